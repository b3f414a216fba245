#pragma once

#include <cstddef>
#include <filesystem>
#include <memory_resource>
#include <string>
#include <tl/expected.hpp>
#include <vector>

namespace platform {

// The running program's file (the target of /proc/self/exe); after the file
// was replaced, the new file at the same path.
tl::expected<std::filesystem::path, std::string> current_executable();

// Replaces this process with the running program, started with `argv`
// (argv[0] included, as it was given). Returns only when that fails.
// The real path is executed, not /proc/self/exe, so the new process is
// listed under the program's own name.
tl::expected<void, std::string> reexecute_self(const std::vector<std::string>& argv);

// Hands the pages of freed memory back to the system. The allocator keeps
// what a large structure freed for later use; after a structure of many
// small allocations goes (a disk scan's tree), most of it would otherwise
// stay resident.
void return_freed_memory();

// Memory mapped from the system for each request and unmapped when it is
// given back: the upstream of a pool that a structure owns, so that nothing
// of the structure stays behind among the threads' heaps once it goes, at
// any size. Requests failing to map throw std::bad_alloc, as new does.
class MappedMemory final : public std::pmr::memory_resource {
private:
    void* do_allocate(size_t bytes, size_t alignment) override;
    void do_deallocate(void* pointer, size_t bytes, size_t alignment) override;
    bool do_is_equal(const std::pmr::memory_resource& other) const noexcept override { return this == &other; }
};

} // namespace platform
