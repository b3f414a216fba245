#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <tl/expected.hpp>

namespace platform {

// The operating system's text for an errno value.
std::string os_error_text(int error_number);
// The C library's text with the number: "No such file or directory (os error 2)".
std::string os_error_numbered(int error_number);

// Writes all of `bytes` to the descriptor, again after an interruption.
// Answers 0 or the errno of the failed write.
int write_all(int descriptor, std::string_view bytes);

// Who may read a file the program writes: only its user (0600), or anyone
// the umask lets (0666 before it), as desktop entries are.
enum class FileAccess { Private, Shared };

// Writes `bytes` to the sibling "<file name>.tmp", flushes it to the disk,
// renames it onto `path` and flushes the folder, so a crash at any moment
// leaves either the old or the new file. The sibling is removed when any
// step fails. The folder must exist.
tl::expected<void, std::string> write_file_atomic(
    const std::filesystem::path& path, std::string_view bytes, FileAccess access = FileAccess::Private);

// The halves of write_file_atomic, for a caller that names the temporary
// file and renames it later: `bytes` written to `path` (never through a
// link) and flushed to the disk, the file removed when that fails; and a
// rename followed by a flush of the folder.
tl::expected<void, std::string> write_file_flushed(
    const std::filesystem::path& path, std::string_view bytes, FileAccess access = FileAccess::Private);
tl::expected<void, std::string> rename_flushed(const std::filesystem::path& from, const std::filesystem::path& to);

// Creates `path` and every missing folder above it with mode 0700, as
// folders of user data are made; existing folders keep their mode.
std::error_code create_private_folders(const std::filesystem::path& path);

// Takes the rights of group and others off an existing folder of ours
// (not a link); one made before folders were private.
void make_folder_private(const std::filesystem::path& path);

// The whole file, or the operating system's text.
tl::expected<std::string, std::string> read_file_bytes(const std::filesystem::path& path);

// Why read_regular_file gave no contents.
enum class FileRefusal { Absent, NotRegular, TooLarge, Unreadable };

struct FileReadFailure {
    FileRefusal refusal = FileRefusal::Unreadable;
    // The operating system's text, or what was refused.
    std::string text;
    // The file's size, for TooLarge.
    uint64_t size = 0;
};

// A whole regular file of at most `limit` bytes. It is opened without
// following a link in its last component and without blocking, and its
// kind and size are taken from the open descriptor, so a FIFO, a device or
// a folder is refused at once and a file past the limit is never read.
tl::expected<std::string, FileReadFailure> read_regular_file(const std::filesystem::path& path, uint64_t limit);

// At most `limit` bytes of a file, or the operating system's text.
tl::expected<std::string, std::string> read_file_prefix(const std::filesystem::path& path, size_t limit);

// Creates `path` exclusively (never through a link, never over an existing
// entry) and writes `bytes` to it. Answers false, touching nothing, when an
// entry of that name exists; a failed write removes the new file.
tl::expected<bool, std::string> create_file_exclusive(const std::filesystem::path& path, std::string_view bytes);

// renameat2(RENAME_NOREPLACE) in the working folder: 0, or -1 with errno.
using RenameNoReplaceCall = int (*)(const char* from, const char* to);
int rename_noreplace_syscall(const char* from, const char* to);

// Renames `from` to `to` unless an entry named `to` exists, in one step, so
// a file that appears meanwhile is never replaced. Answers false, touching
// nothing, when `to` exists. Where the file system cannot rename that way
// (EINVAL, ENOSYS) a hard link takes the new name and the old one is
// unlinked, which refuses an existing name just as atomically.
tl::expected<bool, std::string> rename_no_replace(
    const std::filesystem::path& from, const std::filesystem::path& to, RenameNoReplaceCall call = rename_noreplace_syscall);

} // namespace platform
