#include "host/panic.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fmt/format.h>
#include <mutex>

namespace host {

namespace {

std::mutex g_hook_lock;

void default_hook(const PanicInfo& info)
{
    std::fprintf(stderr, "thread panicked: %s\n", info.description.c_str());
    std::fflush(stderr);
}

PanicHook& hook_slot()
{
    static PanicHook hook = default_hook;
    return hook;
}

} // namespace

PanicHook take_panic_hook()
{
    std::lock_guard lock(g_hook_lock);
    PanicHook taken = std::move(hook_slot());
    hook_slot() = default_hook;
    return taken ? taken : PanicHook(default_hook);
}

void set_panic_hook(PanicHook hook)
{
    std::lock_guard lock(g_hook_lock);
    hook_slot() = hook ? std::move(hook) : PanicHook(default_hook);
}

void panic(std::string description)
{
    PanicHook hook;
    {
        std::lock_guard lock(g_hook_lock);
        hook = hook_slot();
    }
    hook(PanicInfo { std::move(description), std::this_thread::get_id() });
}

void fatal(std::string description)
{
    panic(std::move(description));
    std::fflush(nullptr);
    std::_Exit(101);
}

bool run_guarded(const std::function<void()>& work, std::string_view where)
{
    try {
        work();
        return true;
    } catch (const std::exception& exception) {
        panic(fmt::format("{}: {}", where, exception.what()));
    } catch (...) {
        panic(fmt::format("{}: unknown exception", where));
    }
    return false;
}

} // namespace host
