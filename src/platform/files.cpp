/*
 * Writes, renames and reads files through raw POSIX calls and hands failures back as values.
 * Descriptors sit in FileDescriptor, so early returns close them, and the writers share write_all
 * for short or interrupted writes. The atomic write chains two steps whose order matters: the
 * bytes are flushed under a temporary name first, and only then does a rename put them under the
 * real one. Since errno is overwritten by later calls, it is read or passed on before any cleanup
 * runs.
 */
#include "platform/files.h"

#include "platform/file_descriptor.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace platform {

// An empty view answers 0 without calling write. On failure, part of the bytes may already be in
// the file, so callers remove it themselves.
int write_all(int descriptor, std::string_view bytes)
{
    while (!bytes.empty()) {
        ssize_t written = ::write(descriptor, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        // write may take fewer bytes than offered: if it takes 4 of 10, the next round offers the
        // remaining 6.
        bytes.remove_prefix(static_cast<size_t>(written));
    }
    return 0;
}

namespace {

tl::unexpected<std::string> os_failure(int error_number)
{
    return tl::unexpected(os_error_text(error_number));
}

} // namespace

std::string os_error_text(int error_number)
{
    return std::error_code(error_number, std::generic_category()).message();
}

std::string os_error_numbered(int error_number)
{
    return std::string(std::strerror(error_number)) + " (os error " + std::to_string(error_number) + ")";
}

tl::expected<void, std::string> write_file_flushed(const std::filesystem::path& path, std::string_view bytes, FileAccess access)
{
    // The error number arrives by value, so the unlink here cannot change the one that is
    // reported.
    auto fail = [&](int error_number) -> tl::expected<void, std::string> {
        ::unlink(path.c_str());
        return os_failure(error_number);
    };

    // A link planted at the name must not lead the write elsewhere.
    mode_t mode = access == FileAccess::Private ? 0600 : 0666;
    // O_EXCL comes first so that a new file gets exactly the mode asked for, less the umask. Only
    // EEXIST leads to the second open, which empties the file already there.
    FileDescriptor file(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode));
    if (!file && errno == EEXIST) {
        // A file left by an earlier failure keeps its mode through O_CREAT.
        file = FileDescriptor(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, mode));
        if (file && access == FileAccess::Private && ::fchmod(file.get(), 0600) != 0)
            return fail(errno);
    }
    if (!file)
        return fail(errno);
    // write_all answers 0 for success, so the branch is taken only with a real errno.
    if (int failure = write_all(file.get(), bytes))
        return fail(failure);
    // The data must be on the disk before a rename makes it the file, or a
    // crash can leave the new name pointing at empty blocks.
    if (::fsync(file.get()) != 0)
        return fail(errno);
    // Closed by hand because the destructor discards the result of close, and a late write error
    // would go unnoticed.
    if (file.close() != 0)
        return fail(errno);
    return {};
}

tl::expected<void, std::string> rename_flushed(const std::filesystem::path& from, const std::filesystem::path& to)
{
    if (::rename(from.c_str(), to.c_str()) != 0)
        return os_failure(errno);
    // The rename itself is durable once the folder is flushed; a folder that
    // cannot be flushed (some file systems refuse) still holds the new file.
    std::filesystem::path folder = to.parent_path();
    // A bare name such as "a.txt" has an empty parent path, which stands for the working folder
    // and must be opened as ".".
    FileDescriptor directory(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (directory)
        ::fsync(directory.get());
    return {};
}

tl::expected<void, std::string> write_file_atomic(const std::filesystem::path& path, std::string_view bytes, FileAccess access)
{
    // A path such as "dir/" would otherwise turn into the temporary "dir/.tmp" and a rename onto
    // the folder.
    if (!path.has_filename())
        return tl::unexpected(std::string("destination has no file name"));
    std::filesystem::path temporary = path;
    // For "settings.json" this gives "settings.json.tmp" in the same folder. The name is fixed, so
    // two writers of one path at the same time would share the temporary file.
    temporary.replace_filename(path.filename().string() + ".tmp");
    // and_then runs the rename only after a successful write; a failure of either step ends up in
    // the same result and the same cleanup.
    auto written = write_file_flushed(temporary, bytes, access).and_then([&] { return rename_flushed(temporary, path); });
    if (!written)
        ::unlink(temporary.c_str());
    return written;
}

// Works from the leaf upwards: it recurses until it meets an existing folder, then creates the
// missing ones on the way back. An empty path counts as success.
std::error_code create_private_folders(const std::filesystem::path& path)
{
    if (path.empty())
        return {};
    struct stat info { };
    // stat follows links, so a link to a folder passes as an existing folder.
    if (::stat(path.c_str(), &info) == 0)
        return S_ISDIR(info.st_mode) ? std::error_code() : std::make_error_code(std::errc::not_a_directory);
    auto parent = path.parent_path();
    // The root is its own parent, which would recurse for ever without the first test; a relative
    // path ends at an empty parent.
    if (parent != path && !parent.empty()) {
        if (auto failure = create_private_folders(parent))
            return failure;
    }
    // EEXIST is accepted because another process may create the folder after the stat. It also
    // covers a trailing slash: for "a/b/" the parent "a/b" has just been made by the recursion.
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
        return std::error_code(errno, std::generic_category());
    return {};
}

void make_folder_private(const std::filesystem::path& path)
{
    struct stat info { };
    // lstat looks at the entry itself, so a link is left alone. A folder of mode 0755 becomes
    // 0700, while one that is already 0700 gives 0 under the mask 077 and is not touched.
    if (::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() && (info.st_mode & 077) != 0)
        ::chmod(path.c_str(), info.st_mode & 0700);
}

tl::expected<std::string, std::string> read_file_prefix(const std::filesystem::path& path, size_t limit)
{
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file)
        return os_failure(errno);
    std::string bytes;
    char buffer[65536];
    while (bytes.size() < limit) {
        // Never asks for more than is still allowed: with a limit of 100000, full reads of 65536
        // leave 34464 for the second.
        size_t wanted = std::min(sizeof buffer, limit - bytes.size());
        ssize_t count = ::read(file.get(), buffer, wanted);
        if (count < 0) {
            if (errno == EINTR)
                continue;
            return os_failure(errno);
        }
        if (count == 0)
            break;
        bytes.append(buffer, static_cast<size_t>(count));
    }
    return bytes;
}

tl::expected<std::string, FileReadFailure> read_regular_file(const std::filesystem::path& path, uint64_t limit)
{
    auto failure = [](FileRefusal refusal, std::string text, uint64_t size = 0) {
        return tl::unexpected(FileReadFailure { refusal, std::move(text), size });
    };
    // Without O_NONBLOCK, opening a FIFO that has no writer would hang before fstat could refuse
    // it. O_NOCTTY keeps a terminal from becoming the controlling one.
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY));
    if (!file) {
        int error_number = errno;
        if (error_number == ENOENT)
            return failure(FileRefusal::Absent, os_error_text(error_number));
        if (error_number == ELOOP)
            return failure(FileRefusal::NotRegular, "a symbolic link");
        return failure(FileRefusal::Unreadable, os_error_text(error_number));
    }
    struct stat info { };
    if (::fstat(file.get(), &info) != 0)
        return failure(FileRefusal::Unreadable, os_error_text(errno));
    if (!S_ISREG(info.st_mode))
        return failure(FileRefusal::NotRegular, S_ISDIR(info.st_mode) ? "a folder" : "not a regular file");
    uint64_t size = static_cast<uint64_t>(info.st_size);
    if (size > limit)
        return failure(FileRefusal::TooLarge, fmt::format("{} bytes, more than {}", size, limit), size);
    std::string bytes;
    bytes.reserve(static_cast<size_t>(size));
    char buffer[65536];
    // A file that grows while it is read stops at the limit all the same.
    while (bytes.size() <= limit) {
        ssize_t count = ::read(file.get(), buffer, sizeof buffer);
        if (count < 0) {
            if (errno == EINTR)
                continue;
            return failure(FileRefusal::Unreadable, os_error_text(errno));
        }
        if (count == 0)
            return bytes;
        bytes.append(buffer, static_cast<size_t>(count));
    }
    // The size given here is what was read so far, which may be less than the file has grown to.
    return failure(FileRefusal::TooLarge, fmt::format("{} bytes, more than {}", bytes.size(), limit), bytes.size());
}

tl::expected<std::string, std::string> read_file_bytes(const std::filesystem::path& path)
{
    // npos is the largest size_t, so the prefix limit never cuts the file short.
    return read_file_prefix(path, std::string::npos);
}

tl::expected<bool, std::string> create_file_exclusive(const std::filesystem::path& path, std::string_view bytes)
{
    FileDescriptor file(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (!file) {
        if (errno == EEXIST)
            return false;
        return os_failure(errno);
    }
    int failure = write_all(file.get(), bytes);
    // Close is tried only after a complete write, so an earlier write error is not overwritten;
    // otherwise the destructor closes the descriptor.
    if (!failure && file.close() != 0)
        failure = errno;
    if (failure) {
        // The file is ours (created exclusively above), so a half-written
        // one is removed rather than left under the name.
        ::unlink(path.c_str());
        return os_failure(failure);
    }
    return true;
}

int rename_noreplace_syscall(const char* from, const char* to)
{
    return ::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE);
}

// The call is a parameter, so another implementation can stand in for the system call. It must set
// errno when it does not answer 0, because the choice of fallback rests on it.
tl::expected<bool, std::string> rename_no_replace(
    const std::filesystem::path& from, const std::filesystem::path& to, RenameNoReplaceCall call)
{
    if (call(from.c_str(), to.c_str()) == 0)
        return true;
    if (errno == EEXIST)
        return false;
    if (errno != EINVAL && errno != ENOSYS)
        return os_failure(errno);
    // link fails with EEXIST when the new name is taken, so no separate check, with a gap before
    // the rename, is needed.
    if (::link(from.c_str(), to.c_str()) != 0) {
        if (errno == EEXIST)
            return false;
        return os_failure(errno);
    }
    if (::unlink(from.c_str()) != 0) {
        int failure = errno;
        // Both names lead to the file; the new one goes, so the file keeps
        // its old name as if nothing had been tried.
        ::unlink(to.c_str());
        return os_failure(failure);
    }
    return true;
}

} // namespace platform
