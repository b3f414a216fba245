// The sanitizers' defaults for the programs of the sanitized trees: the
// first report ends the process with a failure, so no run goes green past
// one. AddressSanitizer stops by itself; UBSan and ThreadSanitizer go on
// unless told. ASAN_OPTIONS, UBSAN_OPTIONS and TSAN_OPTIONS are read after
// these and win.

extern "C" __attribute__((visibility("default"), used)) const char* __asan_default_options()
{
    return "halt_on_error=1:detect_leaks=1";
}

extern "C" __attribute__((visibility("default"), used)) const char* __ubsan_default_options()
{
    return "halt_on_error=1:print_stacktrace=1";
}

extern "C" __attribute__((visibility("default"), used)) const char* __tsan_default_options()
{
    return "halt_on_error=1:second_deadlock_stack=1";
}
