#include "widgets/plugin_scheme.h"

#include "base/text.h"
#include "platform/file_descriptor.h"

#include <array>
#include <cerrno>
#include <charconv>
#include <fcntl.h>
#include <fmt/format.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace widgets {

namespace {

constexpr std::array<std::pair<std::string_view, std::string_view>, 30> MIME_TYPES { {
    { "js", "text/javascript" },
    { "mjs", "text/javascript" },
    { "css", "text/css" },
    { "json", "application/json" },
    { "wasm", "application/wasm" },
    { "txt", "text/plain" },
    { "md", "text/plain" },
    { "csv", "text/csv" },
    { "svg", "image/svg+xml" },
    { "png", "image/png" },
    { "jpg", "image/jpeg" },
    { "jpeg", "image/jpeg" },
    { "gif", "image/gif" },
    { "webp", "image/webp" },
    { "avif", "image/avif" },
    { "ico", "image/x-icon" },
    { "mp3", "audio/mpeg" },
    { "m4a", "audio/mp4" },
    { "aac", "audio/mp4" },
    { "ogg", "audio/ogg" },
    { "oga", "audio/ogg" },
    { "wav", "audio/wav" },
    { "opus", "audio/opus" },
    { "flac", "audio/flac" },
    { "mp4", "video/mp4" },
    { "webm", "video/webm" },
    { "ttf", "font/ttf" },
    { "otf", "font/otf" },
    { "woff", "font/woff" },
    { "woff2", "font/woff2" },
} };

host::UriResponse plugin_response(int status, std::string_view type, std::string body)
{
    return { status, { { "Content-Type", std::string(type) }, { "Access-Control-Allow-Origin", "*" } }, std::move(body) };
}

bool is_media(std::string_view type)
{
    return type.starts_with("audio/") || type.starts_with("video/");
}

// The file beneath `folder`, each component opened without following a link.
platform::FileDescriptor open_beneath(int folder, std::string_view relative)
{
    std::vector<std::string> components;
    size_t start = 0;
    while (start <= relative.size()) {
        size_t end = relative.find('/', start);
        std::string_view component = relative.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        start = end == std::string_view::npos ? relative.size() + 1 : end + 1;
        if (!component.empty() && component != ".")
            components.emplace_back(component);
    }
    if (components.empty())
        return {};
    platform::FileDescriptor current(::fcntl(folder, F_DUPFD_CLOEXEC, 0));
    for (size_t index = 0; index < components.size() && current; ++index) {
        bool last = index + 1 == components.size();
        int flags = O_RDONLY | O_NOFOLLOW | O_CLOEXEC | (last ? O_NONBLOCK : O_DIRECTORY);
        current = platform::FileDescriptor(::openat(current.get(), components[index].c_str(), flags));
    }
    return current;
}

struct ByteRange {
    uint64_t first = 0;
    uint64_t last = 0;
};

std::optional<uint64_t> parse_number(std::string_view text)
{
    uint64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc {} || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// One "bytes=a-b", "bytes=a-" or "bytes=-n" range of a file of `size`
// bytes; nothing when it cannot be satisfied or is not of that form.
std::optional<ByteRange> parse_range(std::string_view header, uint64_t size)
{
    header = base::trim_blanks(header);
    if (!header.starts_with("bytes="))
        return std::nullopt;
    std::string_view ranges = base::trim_blanks(header.substr(6));
    size_t dash = ranges.find('-');
    if (dash == std::string_view::npos || ranges.find(',') != std::string_view::npos)
        return std::nullopt;
    auto first_text = base::trim_blanks(ranges.substr(0, dash));
    auto last_text = base::trim_blanks(ranges.substr(dash + 1));
    if (first_text.empty()) {
        auto suffix = parse_number(last_text);
        if (!suffix || *suffix == 0 || size == 0)
            return std::nullopt;
        return ByteRange { size - std::min(*suffix, size), size - 1 };
    }
    auto first = parse_number(first_text);
    if (!first || *first >= size)
        return std::nullopt;
    uint64_t last = size - 1;
    if (!last_text.empty()) {
        auto given = parse_number(last_text);
        if (!given || *given < *first)
            return std::nullopt;
        last = std::min(*given, size - 1);
    }
    return ByteRange { *first, last };
}

std::optional<std::string> read_span(int file, uint64_t offset, uint64_t length)
{
    std::string bytes(length, '\0');
    uint64_t done = 0;
    while (done < length) {
        auto got = ::pread(file, bytes.data() + done, length - done, static_cast<off_t>(offset + done));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return std::nullopt;
        }
        if (got == 0)
            break;
        done += static_cast<uint64_t>(got);
    }
    bytes.resize(done);
    return bytes;
}

} // namespace

std::string_view plugin_mime_type(std::string_view path)
{
    std::string_view name = path.substr(path.find_last_of('/') == std::string_view::npos ? 0 : path.find_last_of('/') + 1);
    size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0)
        return "application/octet-stream";
    std::string extension = base::ascii_lowercase(name.substr(dot + 1));
    for (const auto& [known, type] : MIME_TYPES) {
        if (known == extension)
            return type;
    }
    return "application/octet-stream";
}

host::UriResponse serve_plugin_file(
    const tl::expected<std::filesystem::path, std::string>& plugins, std::string_view raw_path, std::string_view range)
{
    if (!plugins)
        return plugin_response(500, "text/plain", "plugins dir");
    std::string_view relative = raw_path;
    while (relative.starts_with('/'))
        relative.remove_prefix(1);
    if (relative.empty() || relative.find("..") != std::string_view::npos || relative.find('%') != std::string_view::npos
        || relative.find('\\') != std::string_view::npos || relative.find('\0') != std::string_view::npos)
        return plugin_response(400, "text/plain", "bad path");

    platform::FileDescriptor folder(::open(plugins->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder)
        return plugin_response(404, "text/plain", "not found");
    platform::FileDescriptor file = open_beneath(folder.get(), relative);
    struct stat status { };
    if (!file || ::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode))
        return plugin_response(404, "text/plain", "not found");

    std::string_view type = plugin_mime_type(relative);
    auto size = static_cast<uint64_t>(status.st_size);
    if (is_media(type) && !base::trim_blanks(range).empty()) {
        auto wanted = parse_range(range, size);
        if (!wanted) {
            auto refused = plugin_response(416, "text/plain", "range not satisfiable");
            refused.headers["Content-Range"] = fmt::format("bytes */{}", size);
            return refused;
        }
        auto bytes = read_span(file.get(), wanted->first, wanted->last - wanted->first + 1);
        if (!bytes)
            return plugin_response(404, "text/plain", "not found");
        auto partial = plugin_response(206, type, std::move(*bytes));
        partial.headers["Content-Range"] = fmt::format("bytes {}-{}/{}", wanted->first, wanted->last, size);
        partial.headers["Accept-Ranges"] = "bytes";
        return partial;
    }
    auto bytes = read_span(file.get(), 0, size);
    if (!bytes)
        return plugin_response(404, "text/plain", "not found");
    auto answer = plugin_response(200, type, std::move(*bytes));
    if (is_media(type))
        answer.headers["Accept-Ranges"] = "bytes";
    return answer;
}

} // namespace widgets
