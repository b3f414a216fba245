#include "base/lazy_library.h"

#include <dlfcn.h>

namespace base {

LazyLibrary::LazyLibrary(std::initializer_list<const char*> names)
    : m_names(names.begin(), names.end())
{
}

void LazyLibrary::open()
{
    std::call_once(m_opened, [this] {
        for (const auto& name : m_names) {
            m_handle = ::dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
            if (m_handle)
                return;
            if (const char* failure = ::dlerror(); failure && m_error.empty())
                m_error = failure;
        }
        if (m_error.empty())
            m_error = "no library name to open";
    });
}

void* LazyLibrary::symbol(const char* name)
{
    open();
    return m_handle ? ::dlsym(m_handle, name) : nullptr;
}

bool LazyLibrary::available()
{
    open();
    return m_handle != nullptr;
}

std::string LazyLibrary::error()
{
    open();
    return m_handle ? std::string() : m_error;
}

} // namespace base
