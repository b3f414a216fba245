#include "base/try.h"
#include "host/host_operations.h"
#include "platform/folders.h"

#include <filesystem>
#include <system_error>

namespace host::operations {

namespace {

namespace fs = std::filesystem;

// Lexically normal form without a trailing separator; "." for nothing.
std::string normalize_text(std::string_view text)
{
    if (text.empty())
        return ".";
    std::string normal = fs::path(text).lexically_normal().string();
    while (normal.size() > 1 && normal.back() == '/')
        normal.pop_back();
    return normal.empty() ? "." : normal;
}

std::string strip_trailing_separators(std::string text)
{
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    return text;
}

// Parts joined by one separator each, as a relative or absolute path text.
std::string join_texts(const std::vector<std::string>& parts)
{
    std::string joined;
    for (const std::string& part : parts) {
        if (part.empty())
            continue;
        if (!joined.empty() && joined.back() != '/')
            joined += '/';
        joined += part;
    }
    return normalize_text(joined);
}

tl::expected<fs::path, std::string> resolve_directory(const AppContext& context, std::string_view directory)
{
    const std::string& identifier = context.identity.identifier;
    std::optional<fs::path> folder;
    if (directory == "AppData" || directory == "AppConfig") {
        folder = platform::roaming_app_dir(identifier);
    } else if (directory == "AppLocalData") {
        folder = platform::local_app_dir(identifier);
    } else if (directory == "AppLog") {
        if (auto local = platform::local_app_dir(identifier))
            folder = *local / "logs";
    } else if (directory == "Home") {
        folder = platform::home_dir();
    } else if (directory == "Download") {
        folder = platform::downloads_dir();
    } else if (directory == "Executable") {
        std::error_code failure;
        fs::path executable = fs::read_symlink("/proc/self/exe", failure);
        if (!failure)
            folder = executable.parent_path();
    } else if (directory == "Temp") {
        std::error_code failure;
        fs::path temporary = fs::temp_directory_path(failure);
        if (!failure)
            folder = temporary;
    } else {
        return error(
            fmt::format("invalid args `directory` for command `plugin:path|resolve_directory`: unknown directory `{}`", directory));
    }
    if (!folder || folder->empty())
        return error(fmt::format("unknown path: the {} folder could not be found", directory));
    return *folder;
}

} // namespace

void register_path_operations(OperationTable& table)
{
    table["plugin:path|resolve_directory"] = [](Call& call) -> JsonResult {
        auto directory = TRY(call.args.required<std::string>("directory"));
        auto folder = TRY(resolve_directory(call.app.context(), directory));
        return folder.string();
    };
    table["plugin:path|join"] = [](Call& call) -> JsonResult {
        auto paths = TRY(call.args.required<std::vector<std::string>>("paths"));
        return join_texts(paths);
    };
    table["plugin:path|resolve"] = [](Call& call) -> JsonResult {
        auto paths = TRY(call.args.required<std::vector<std::string>>("paths"));
        // A later absolute part starts over, as a shell's cd would.
        std::vector<std::string> parts;
        for (std::string& part : paths) {
            if (!part.empty() && part.front() == '/')
                parts.clear();
            parts.push_back(std::move(part));
        }
        if (parts.empty() || parts.front().empty() || parts.front().front() != '/') {
            std::error_code failure;
            fs::path current = fs::current_path(failure);
            if (failure)
                return error(fmt::format("cannot resolve a relative path: {}", failure.message()));
            parts.insert(parts.begin(), current.string());
        }
        return join_texts(parts);
    };
    table["plugin:path|normalize"] = [](Call& call) -> JsonResult {
        auto path = TRY(call.args.required<std::string>("path"));
        return normalize_text(path);
    };
    table["plugin:path|is_absolute"] = [](Call& call) -> JsonResult {
        auto path = TRY(call.args.required<std::string>("path"));
        return fs::path(path).is_absolute();
    };
    table["plugin:path|basename"] = [](Call& call) -> JsonResult {
        auto path = TRY(call.args.required<std::string>("path"));
        std::string name = fs::path(strip_trailing_separators(path)).filename().string();
        if (name.empty() || name == "/")
            return error(fmt::format("`{}` has no base name", path));
        return name;
    };
    table["plugin:path|dirname"] = [](Call& call) -> JsonResult {
        auto path = TRY(call.args.required<std::string>("path"));
        std::string trimmed = strip_trailing_separators(path);
        if (trimmed.empty() || trimmed == "/")
            return error(fmt::format("`{}` has no parent folder", path));
        std::string parent = fs::path(trimmed).parent_path().string();
        return parent.empty() ? "." : parent;
    };
    table["plugin:path|extname"] = [](Call& call) -> JsonResult {
        auto path = TRY(call.args.required<std::string>("path"));
        std::string extension = fs::path(strip_trailing_separators(path)).filename().extension().string();
        return extension.empty() ? extension : extension.substr(1);
    };
}

} // namespace host::operations
