#pragma once

#include <time.h>

namespace bench {

// The CPU time so far of what `clock` measures, in seconds.
inline double cpu_seconds(clockid_t clock)
{
    timespec now {};
    clock_gettime(clock, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// The calling thread's CPU time so far, in seconds.
inline double thread_cpu_seconds()
{
    return cpu_seconds(CLOCK_THREAD_CPUTIME_ID);
}

// The process's CPU time so far (all its threads), in seconds.
inline double process_cpu_seconds()
{
    return cpu_seconds(CLOCK_PROCESS_CPUTIME_ID);
}

} // namespace bench
