#include "platform/install_tree.h"

#include "platform/files.h"

#include <cerrno>
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

namespace platform {

tl::expected<std::filesystem::path, std::string> make_private_temp_folder(const std::filesystem::path& parent, std::string_view prefix)
{
    std::string pattern = (parent / (std::string(prefix) + "XXXXXX")).string();
    if (!::mkdtemp(pattern.data()))
        return tl::unexpected(pattern + ": " + os_error_text(errno));
    return std::filesystem::path(pattern);
}

tl::expected<void, std::string> exchange_paths(const std::filesystem::path& first, const std::filesystem::path& second)
{
    if (::renameat2(AT_FDCWD, first.c_str(), AT_FDCWD, second.c_str(), RENAME_EXCHANGE) != 0)
        return tl::unexpected(first.string() + ": " + os_error_text(errno));
    return {};
}

bool folder_writable(const std::filesystem::path& folder)
{
    return ::access(folder.c_str(), W_OK | X_OK) == 0;
}

} // namespace platform
