#include "platform/process.h"

#include "base/try.h"
#include "platform/files.h"

#include <cerrno>
#include <malloc.h>
#include <new>
#include <string_view>
#include <sys/mman.h>
#include <system_error>
#include <unistd.h>

namespace platform {

tl::expected<std::filesystem::path, std::string> current_executable()
{
    std::error_code error;
    auto path = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error)
        return tl::unexpected("no sé dónde está el programa: " + error.message());
    // A program replaced while it runs (an update) links to its old file
    // marked deleted; the file now at that path is the one to start.
    constexpr std::string_view deleted = " (deleted)";
    if (path.native().ends_with(deleted)) {
        std::filesystem::path current = path.native().substr(0, path.native().size() - deleted.size());
        if (std::filesystem::exists(current, error))
            return current;
    }
    return path;
}

tl::expected<void, std::string> reexecute_self(const std::vector<std::string>& argv)
{
    auto executable = TRY(current_executable());
    std::vector<char*> pointers;
    for (auto& argument : argv)
        pointers.push_back(const_cast<char*>(argument.c_str()));
    if (pointers.empty())
        pointers.push_back(const_cast<char*>(executable.c_str()));
    pointers.push_back(nullptr);
    ::execv(executable.c_str(), pointers.data());
    return tl::unexpected("no se pudo reiniciar " + executable.string() + ": " + os_error_text(errno));
}

void return_freed_memory()
{
    ::malloc_trim(0);
}

void* MappedMemory::do_allocate(size_t bytes, size_t alignment)
{
    // Pages are aligned far past anything a pool asks for.
    if (alignment > static_cast<size_t>(::sysconf(_SC_PAGESIZE)))
        throw std::bad_alloc();
    void* mapped = ::mmap(nullptr, bytes == 0 ? 1 : bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED)
        throw std::bad_alloc();
    return mapped;
}

void MappedMemory::do_deallocate(void* pointer, size_t bytes, size_t)
{
    ::munmap(pointer, bytes == 0 ? 1 : bytes);
}

} // namespace platform
