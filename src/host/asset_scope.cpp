/*
 * Decides which local files the page may load and answers its requests for them. A path passes
 * through two sets: note_chosen() records what the user picked, and allow() adds it to the
 * admitted set if it was recorded and its name maps to audio or video. serve() consults the
 * admitted set before it opens a file, and reads at most 8 MiB into memory per answer. Both sets
 * hold canonical path strings under one mutex, which is held for the set operations and not while
 * files are read.
 */
#include "host/asset_scope.h"

#include "platform/gio_library.h"

#include <charconv>
#include <fcntl.h>
#include <fmt/format.h>
#include <gio/gio.h>
#include <sys/stat.h>
#include <unistd.h>

namespace host {

namespace {

namespace fs = std::filesystem;

// One response carries at most this much; the media element asks for the rest.
constexpr uint64_t MAX_RANGE_BYTES = 8 * 1024 * 1024;

// Resolves links and dots against the file system, so the file has to exist; a path that cannot be
// resolved gives nothing instead of an exception.
std::optional<std::string> canonical_text(const fs::path& path)
{
    std::error_code error;
    auto canonical = fs::canonical(path, error);
    if (error)
        return std::nullopt;
    return canonical.string();
}

UriResponse status(int code, std::string text)
{
    return UriResponse { code, { { "Content-Type", "text/plain; charset=utf-8" } }, std::move(text) };
}

// "bytes=a-b", "bytes=a-" or "bytes=-n" against a file of `size` bytes.
std::optional<std::pair<uint64_t, uint64_t>> parse_range(std::string_view header, uint64_t size)
{
    // An empty file has no byte a range could name. serve() answers 416 whenever this function
    // gives nothing, for malformed headers as well.
    if (!header.starts_with("bytes=") || size == 0)
        return std::nullopt;
    header.remove_prefix(6);
    // A list such as "bytes=0-1,5-9" is refused as a whole, since an answer holds one range.
    if (header.find(',') != std::string_view::npos)
        return std::nullopt;
    size_t dash = header.find('-');
    if (dash == std::string_view::npos)
        return std::nullopt;
    auto number = [](std::string_view text) -> std::optional<uint64_t> {
        uint64_t value = 0;
        auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
        // The whole text must be digits: "12x" fails because parsing ends early, and a number
        // beyond 64 bits fails with an error.
        if (error != std::errc() || end != text.data() + text.size() || text.empty())
            return std::nullopt;
        return value;
    };
    auto first_text = header.substr(0, dash);
    auto last_text = header.substr(dash + 1);
    if (first_text.empty()) {
        auto suffix = number(last_text);
        if (!suffix || *suffix == 0)
            return std::nullopt;
        // Counts back from the end: "bytes=-500" of 1000 bytes gives 500 to 999. Without the min,
        // a suffix longer than the file would wrap below zero.
        uint64_t length = std::min(*suffix, size);
        return std::pair { size - length, size - 1 };
    }
    auto first = number(first_text);
    if (!first || *first >= size)
        return std::nullopt;
    uint64_t last = size - 1;
    if (!last_text.empty()) {
        auto given = number(last_text);
        if (!given || *given < *first)
            return std::nullopt;
        // An end past the file is cut to it: "bytes=900-2000" of 1000 bytes gives 900 to 999.
        last = std::min(*given, size - 1);
    }
    return std::pair { *first, last };
}

} // namespace

void AssetScope::note_chosen(const fs::path& path)
{
    auto canonical = canonical_text(path);
    if (!canonical)
        return;
    std::lock_guard lock(m_lock);
    m_chosen.insert(*canonical);
}

bool AssetScope::was_chosen(const fs::path& canonical) const
{
    std::lock_guard lock(m_lock);
    return m_chosen.contains(canonical.string());
}

tl::expected<void, std::string> AssetScope::allow(const fs::path& canonical)
{
    // was_chosen() takes the mutex itself, so it has to return before the lock below is taken.
    if (!was_chosen(canonical))
        return tl::unexpected(fmt::format("«{}» no lo eligió ni lo arrastró el usuario", canonical.string()));
    if (!is_media_mime_type(guess_mime_type(canonical.filename().string())))
        return tl::unexpected(fmt::format("«{}» no es un archivo de audio o video", canonical.string()));
    std::lock_guard lock(m_lock);
    m_allowed.insert(canonical.string());
    return {};
}

bool AssetScope::allowed(const fs::path& canonical) const
{
    std::lock_guard lock(m_lock);
    return m_allowed.contains(canonical.string());
}

UriResponse AssetScope::serve(const UriRequest& request) const
{
    if (request.method != "GET" && request.method != "HEAD")
        return status(405, "method not allowed");
    std::string path = request.path.starts_with('/') ? request.path : "/" + request.path;
    // The path must already be the canonical one that was admitted: a link
    // swapped in later or a ".." detour resolves elsewhere and is refused.
    auto canonical = canonical_text(path);
    // A missing file is refused here too, because it has no canonical path; the 404 below is left
    // for files that resolve and are admitted but do not open.
    if (!canonical || *canonical != path || !allowed(path))
        return status(403, "forbidden");

    // O_NONBLOCK keeps the open from hanging on a FIFO without a writer, and O_NOCTTY keeps a
    // terminal from becoming the controlling one.
    int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (descriptor < 0)
        return status(404, "not found");
    struct stat info { };
    // Checks the opened descriptor, not the path, so the answer concerns the very file that is
    // read below.
    if (::fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(descriptor);
        return status(403, "forbidden");
    }
    uint64_t size = static_cast<uint64_t>(info.st_size);
    UriResponse response;
    response.headers["Content-Type"] = guess_mime_type(fs::path(path).filename().string());
    response.headers["Accept-Ranges"] = "bytes";
    response.headers["Cache-Control"] = "no-cache";
    uint64_t first = 0;
    uint64_t last = size == 0 ? 0 : size - 1;
    auto header = request.headers.find("range");
    if (header != request.headers.end()) {
        auto range = parse_range(header->second, size);
        if (!range) {
            ::close(descriptor);
            auto refused = status(416, "range not satisfiable");
            refused.headers["Content-Range"] = fmt::format("bytes */{}", size);
            return refused;
        }
        std::tie(first, last) = *range;
        // "bytes=0-" of a 20 MiB file becomes 0 to 8388607; Content-Range tells the client where
        // to continue.
        last = std::min(last, first + MAX_RANGE_BYTES - 1);
        response.status = 206;
        response.headers["Content-Range"] = fmt::format("bytes {}-{}/{}", first, last, size);
    } else if (size > MAX_RANGE_BYTES) {
        last = MAX_RANGE_BYTES - 1;
        response.status = 206;
        response.headers["Content-Range"] = fmt::format("bytes {}-{}/{}", first, last, size);
    }
    uint64_t length = size == 0 ? 0 : last - first + 1;
    if (request.method == "GET") {
        response.body.resize(length);
        uint64_t filled = 0;
        while (filled < length) {
            // Reads may come back short, so each one continues at first + filled until the range
            // is complete.
            ssize_t got = ::pread(descriptor, response.body.data() + filled, length - filled, static_cast<off_t>(first + filled));
            if (got <= 0)
                break;
            filled += static_cast<uint64_t>(got);
        }
        // Drops the zero bytes left at the end when reading stopped early.
        response.body.resize(filled);
    }
    ::close(descriptor);
    return response;
}

std::string guess_mime_type(const std::string& file_name)
{
    gboolean uncertain = FALSE;
    // With no data passed, the guess rests on the name alone. Both returned strings belong to the
    // caller and are released with g_free.
    gchar* type = platform::gio::content_type_guess(file_name.c_str(), nullptr, 0, &uncertain);
    if (!type)
        return "application/octet-stream";
    gchar* mime = platform::gio::content_type_get_mime_type(type);
    g_free(type);
    std::string text = mime ? mime : "application/octet-stream";
    g_free(mime);
    return text;
}

bool is_media_mime_type(const std::string& mime_type)
{
    // The fallback type "application/octet-stream" does not match, so allow() refuses names of
    // unknown type.
    return mime_type.starts_with("audio/") || mime_type.starts_with("video/");
}

} // namespace host
