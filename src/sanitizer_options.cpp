// The sanitizers' defaults for the programs of the sanitized trees: the
// first report ends the process with a failure, so no run goes green past
// one. AddressSanitizer stops by itself; UBSan and ThreadSanitizer go on
// unless told. ASAN_OPTIONS, UBSAN_OPTIONS and TSAN_OPTIONS are read after
// these and win.
//
// The leak check does not follow __tls_get_addr: the libraries loaded
// later (curl, libcrypto, libzip and theirs) put their thread data in
// glibc's dynamic TLS, whose blocks the sanitizer of GCC 12 records from
// that call and, with glibc 2.36, sometimes records at a nonsense address;
// its tracer then crashes reading it at exit ("Tracer caught signal 11").
// Those blocks are heap blocks that each thread's TLS points to, so the
// check still reaches what they hold.

extern "C" __attribute__((visibility("default"), used)) const char* __asan_default_options()
{
    return "halt_on_error=1:detect_leaks=1:intercept_tls_get_addr=0";
}

extern "C" __attribute__((visibility("default"), used)) const char* __ubsan_default_options()
{
    return "halt_on_error=1:print_stacktrace=1";
}

extern "C" __attribute__((visibility("default"), used)) const char* __tsan_default_options()
{
    return "halt_on_error=1:second_deadlock_stack=1";
}
