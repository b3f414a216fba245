#include "files/ics.h"

#include "base/text.h"
#include "base/utf8.h"
#include "host/log.h"
#include "platform/files.h"

#include <fmt/format.h>
#include <iterator>
#include <system_error>

namespace files {

host::Json to_json(const IcsFile& file)
{
    host::Json json = host::Json::object();
    json["path"] = file.path;
    json["name"] = file.name;
    json["text"] = file.text;
    if (!file.error.empty())
        json["error"] = file.error;
    return json;
}

std::optional<size_t> IcsPending::queue_unless_taken(IcsFile file)
{
    std::lock_guard lock(m_lock);
    if (m_taken)
        return std::nullopt;
    if (m_files.size() >= ICS_MAX_PENDING)
        m_files.pop_front();
    m_files.push_back(std::move(file));
    return m_files.size();
}

std::vector<IcsFile> IcsPending::take()
{
    std::lock_guard lock(m_lock);
    m_taken = true;
    std::vector<IcsFile> files(std::make_move_iterator(m_files.begin()), std::make_move_iterator(m_files.end()));
    m_files.clear();
    return files;
}

bool has_ics_extension(const std::filesystem::path& path)
{
    // path::extension() keeps the dot and, like the rule wants, gives a
    // dot-file such as ".ics" no extension at all.
    auto extension = path.extension().string();
    if (extension.size() != 4)
        return false;
    return base::equals_ignoring_ascii_case(std::string_view(extension).substr(1), "ics");
}

bool is_ics_file(const std::filesystem::path& path)
{
    std::error_code error;
    return has_ics_extension(path) && std::filesystem::is_regular_file(path, error);
}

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

tl::expected<std::string, std::string> read_ics_capped(const std::filesystem::path& path)
{
    std::error_code error;
    auto status = std::filesystem::status(path, error);
    if (error)
        return tl::unexpected(fmt::format("no pude mirar el archivo: {}", error.message()));
    if (!std::filesystem::is_regular_file(status))
        return tl::unexpected(std::string("no es un archivo"));
    auto size = std::filesystem::file_size(path, error);
    if (error)
        return tl::unexpected(fmt::format("no pude mirar el archivo: {}", error.message()));
    if (size > ICS_MAX_BYTES)
        return tl::unexpected(fmt::format("pesa {} bytes y el techo es {}", size, ICS_MAX_BYTES));
    auto read = platform::read_file_prefix(path, ICS_MAX_BYTES + 1);
    if (!read)
        return tl::unexpected(fmt::format("no pude leerlo: {}", read.error()));
    std::string bytes = std::move(*read);
    // A file grown past the cap since its size was taken is not cut short.
    if (bytes.size() > ICS_MAX_BYTES)
        return tl::unexpected(fmt::format("pesa {} bytes y el techo es {}", bytes.size(), ICS_MAX_BYTES));
    // Text in another encoding is imported with its ill-formed bytes replaced.
    return base::decode_utf8_lossy(bytes);
}

std::string ics_display_name(const std::filesystem::path& path)
{
    auto name = path.filename().string();
    if (name.empty() || !base::is_valid_utf8(name))
        return "archivo.ics";
    return name;
}

tl::expected<IcsFile, IcsLoadFailure> load_ics_file(const std::string& path)
{
    auto name = ics_display_name(path);
    auto text = read_ics_capped(path);
    if (!text)
        return tl::unexpected(IcsLoadFailure { name, text.error() });
    return IcsFile { path, std::move(name), std::move(*text), {} };
}

void deliver_ics(host::App& app, IcsFile file)
{
    auto pending = app.state().get<IcsPending>();
    if (!pending)
        return;
    if (pending->show_popover)
        pending->show_popover(app);
    auto name = file.name;
    auto payload = to_json(file);
    if (auto count = pending->queue_unless_taken(std::move(file))) {
        host::log_info(ICS_TARGET, fmt::format("ics: «{}» → encolado, el webview todavía no lo pidió ({} en cola)", name, *count));
        return;
    }
    app.events().emit(std::string(ICS_OPENED_EVENT), payload);
    host::log_info(ICS_TARGET, fmt::format("ics: «{}» → emitido al webview", name));
}

void ics_opened_from_os(host::App& app, const std::filesystem::path& path)
{
    auto file = load_ics_file(path.string());
    if (!file) {
        host::log_warn(ICS_TARGET, fmt::format("ics: no pude abrir «{}» — {}", file.error().name, file.error().error));
        deliver_ics(app, IcsFile { path.string(), file.error().name, {}, file.error().error });
        return;
    }
    host::log_info(ICS_TARGET, fmt::format("ics: «{}» ({} bytes) abierto desde el SO", file->name, file->text.size()));
    deliver_ics(app, std::move(*file));
}

void ics_cold_start(host::App& app)
{
    if (auto path = ics_arg_from_argv(app.args())) {
        host::log_info(ICS_TARGET, "ics: la app la lanzó un .ics (arranque en frío)");
        ics_opened_from_os(app, *path);
    }
}

} // namespace files
