#include "files/ics.h"

#include "base/text.h"

#include <system_error>

namespace files {

namespace {

bool has_ics_extension(const std::filesystem::path& path)
{
    // path::extension() keeps the dot and, like the rule wants, gives a
    // dot-file such as ".ics" no extension at all.
    auto extension = path.extension().string();
    if (extension.size() != 4)
        return false;
    return base::equals_ignoring_ascii_case(std::string_view(extension).substr(1), "ics");
}

} // namespace

std::optional<std::filesystem::path> ics_arg_from_argv(const std::vector<std::string>& args)
{
    return ics_arg_from_argv(args, {});
}

std::optional<std::filesystem::path> ics_arg_from_argv(const std::vector<std::string>& args, const std::filesystem::path& base_folder)
{
    for (size_t index = 1; index < args.size(); ++index) {
        std::filesystem::path path(args[index]);
        if (!has_ics_extension(path))
            continue;
        if (path.is_relative() && !base_folder.empty())
            path = base_folder / path;
        std::error_code error;
        if (std::filesystem::is_regular_file(path, error))
            return path;
    }
    return std::nullopt;
}

void ics_opened_from_os(host::App& app, const std::filesystem::path& path)
{
    // FIXME: read the calendar file and deliver it to the front end (queued
    // until take_pending_ics, else emitted as "ics-opened").
    (void)app;
    (void)path;
}

void ics_cold_start(host::App& app)
{
    if (auto path = ics_arg_from_argv(app.args()))
        ics_opened_from_os(app, *path);
}

} // namespace files
