#pragma once

#include <initializer_list>
#include <mutex>
#include <string>
#include <vector>

namespace base {

// A system library opened the first time a function of it is asked for,
// instead of by the dynamic loader at start-up: a launch that never uses it
// (a hand-over, a headless start) does not map it and what it depends on.
// Thread-safe; the library stays loaded for the life of the process.
class LazyLibrary {
public:
    // `names` are tried in order (the sonames of the versions we accept).
    LazyLibrary(std::initializer_list<const char*> names);
    LazyLibrary(const LazyLibrary&) = delete;
    LazyLibrary& operator=(const LazyLibrary&) = delete;

    // The function `name` as `Function*` (`decltype(the_declared_function)`),
    // or null when the library or the symbol is missing.
    template<typename Function> Function* function(const char* name)
    {
        // POSIX guarantees the object-to-function pointer conversion dlsym relies on.
        return reinterpret_cast<Function*>(symbol(name));
    }

    bool available();
    // Why the library could not be opened; empty while it could.
    std::string error();

private:
    void* symbol(const char* name);
    void open();

    std::vector<std::string> m_names;
    std::once_flag m_opened;
    void* m_handle = nullptr;
    std::string m_error;
};

} // namespace base
