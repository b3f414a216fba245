#include "power/sysmon.h"

namespace power {

void start_sysmon_sampler(host::App& app)
{
    // FIXME: start the sampler of processor, memory and GPU figures (/proc, /sys) that feeds the tray.
    (void)app;
}

} // namespace power
