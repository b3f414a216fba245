#include "files/file_info.h"

#include "base/try.h"
#include "base/unicode.h"
#include "base/utf8.h"
#include "config/folders.h"
#include "platform/digests.h"
#include "platform/files.h"

#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <fmt/format.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace files {

namespace {

// A descriptor closed on every path out.
class FileHandle {
public:
    explicit FileHandle(int descriptor)
        : m_descriptor(descriptor)
    {
    }
    ~FileHandle()
    {
        if (m_descriptor >= 0)
            ::close(m_descriptor);
    }
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    int get() const { return m_descriptor; }

private:
    int m_descriptor;
};

// Opens a regular file for reading. Non-blocking first, so that a fifo
// without a writer cannot hold the caller; the flag is dropped once the file
// is known to be regular.
tl::expected<std::unique_ptr<FileHandle>, std::string> open_regular(const std::string& path)
{
    int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (descriptor < 0)
        return tl::unexpected(platform::os_error_numbered(errno));
    auto handle = std::make_unique<FileHandle>(descriptor);
    struct stat info { };
    if (::fstat(descriptor, &info) != 0)
        return tl::unexpected(platform::os_error_numbered(errno));
    if (!S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode))
        return tl::unexpected(fmt::format("no es un archivo común ({})", platform::os_error_numbered(EINVAL)));
    int flags = ::fcntl(descriptor, F_GETFL);
    if (flags >= 0)
        ::fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK);
    return handle;
}

// One read request, retried only when a signal interrupted it.
ssize_t read_some(int descriptor, char* buffer, size_t size)
{
    for (;;) {
        ssize_t got = ::read(descriptor, buffer, size);
        if (got >= 0 || errno != EINTR)
            return got;
    }
}

bool is_folder(const std::string& path)
{
    struct stat info { };
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

uint32_t be32(std::string_view bytes, size_t at)
{
    return (uint32_t(uint8_t(bytes[at])) << 24) | (uint32_t(uint8_t(bytes[at + 1])) << 16) | (uint32_t(uint8_t(bytes[at + 2])) << 8)
        | uint32_t(uint8_t(bytes[at + 3]));
}
uint32_t le32(std::string_view bytes, size_t at)
{
    return (uint32_t(uint8_t(bytes[at + 3])) << 24) | (uint32_t(uint8_t(bytes[at + 2])) << 16) | (uint32_t(uint8_t(bytes[at + 1])) << 8)
        | uint32_t(uint8_t(bytes[at]));
}
uint32_t be16(std::string_view bytes, size_t at)
{
    return (uint32_t(uint8_t(bytes[at])) << 8) | uint32_t(uint8_t(bytes[at + 1]));
}
uint32_t le16(std::string_view bytes, size_t at)
{
    return (uint32_t(uint8_t(bytes[at + 1])) << 8) | uint32_t(uint8_t(bytes[at]));
}
uint32_t le24(std::string_view bytes, size_t at)
{
    return (uint32_t(uint8_t(bytes[at + 2])) << 16) | (uint32_t(uint8_t(bytes[at + 1])) << 8) | uint32_t(uint8_t(bytes[at]));
}

constexpr uint32_t JPEG_SOF_MASK = 0xEEEF;

std::optional<std::pair<uint32_t, uint32_t>> probe_jpeg(std::string_view b)
{
    size_t n = b.size();
    size_t p = 2;
    while (p + 9 < n) {
        auto byte = uint8_t(b[p]);
        if (byte != 0xFF) {
            ++p;
            continue;
        }
        auto marker = uint8_t(b[p + 1]);
        if (marker == 0xFF) {
            ++p;
        } else if (marker == 0xD8 || marker == 0xD9 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
            p += 2;
        } else if (marker >= 0xC0 && marker <= 0xCF && (JPEG_SOF_MASK >> (marker - 0xC0)) & 1) {
            return std::pair { be16(b, p + 7), be16(b, p + 5) };
        } else {
            p += 2 + be16(b, p + 2);
        }
    }
    return std::nullopt;
}

std::string hex(const unsigned char* bytes, unsigned length)
{
    static constexpr char DIGITS[] = "0123456789abcdef";
    std::string text;
    text.reserve(length * 2);
    for (unsigned i = 0; i < length; ++i) {
        text += DIGITS[bytes[i] >> 4];
        text += DIGITS[bytes[i] & 15];
    }
    return text;
}

// MD5, SHA-1, SHA-256 and SHA-512 of one file, in that order.
tl::expected<std::array<platform::Digest, 4>, std::string> start_digests()
{
    using platform::Digest;
    using platform::DigestKind;
    auto md5 = Digest::start(DigestKind::Md5);
    auto sha1 = Digest::start(DigestKind::Sha1);
    auto sha256 = Digest::start(DigestKind::Sha256);
    auto sha512 = Digest::start(DigestKind::Sha512);
    for (auto* started : { &md5, &sha1, &sha256, &sha512 }) {
        if (!*started)
            return tl::unexpected(started->error());
    }
    return std::array<Digest, 4> { std::move(*md5), std::move(*sha1), std::move(*sha256), std::move(*sha512) };
}

} // namespace

std::string lowercase_extension(std::string_view path)
{
    auto [name, parent] = name_and_parent(path);
    (void)parent;
    if (name == path && (name.ends_with("..") || name == "/"))
        return "";
    size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0 || dot + 1 == name.size())
        return "";
    return base::unicode_lowercase(base::decode_utf8_lossy(std::string_view(name).substr(dot + 1)));
}

std::pair<std::string, std::string> name_and_parent(std::string_view path)
{
    std::string_view rest = path;
    // Trailing separators and "." components say nothing about the entry.
    for (;;) {
        if (rest.size() > 1 && rest.ends_with('/')) {
            rest.remove_suffix(1);
        } else if (rest.size() > 1 && rest.ends_with("/.")) {
            rest.remove_suffix(2);
        } else if (rest == ".") {
            rest = {};
            break;
        } else {
            break;
        }
    }
    if (rest.empty() || rest == "/")
        return { std::string(path), "" };
    size_t slash = rest.rfind('/');
    std::string_view component = slash == std::string_view::npos ? rest : rest.substr(slash + 1);
    std::string_view before = slash == std::string_view::npos ? std::string_view {} : rest.substr(0, slash);
    while (before.size() > 1 && before.ends_with('/'))
        before.remove_suffix(1);
    if (slash == 0)
        before = "/";
    if (component == "..")
        return { std::string(path), std::string(before) };
    return { std::string(component), std::string(before) };
}

std::optional<std::pair<uint32_t, uint32_t>> probe_image_size(std::string_view b)
{
    size_t n = b.size();
    if (n >= 24 && b.substr(0, 8) == std::string_view("\x89PNG\r\n\x1a\n", 8))
        return std::pair { be32(b, 16), be32(b, 20) };
    if (n >= 10 && (b.substr(0, 6) == "GIF87a" || b.substr(0, 6) == "GIF89a"))
        return std::pair { le16(b, 6), le16(b, 8) };
    if (n >= 26 && b.substr(0, 2) == "BM") {
        auto magnitude = [](uint32_t raw) {
            auto value = static_cast<int64_t>(static_cast<int32_t>(raw));
            return static_cast<uint32_t>(value < 0 ? -value : value);
        };
        return std::pair { magnitude(le32(b, 18)), magnitude(le32(b, 22)) };
    }
    if (n >= 30 && b.substr(0, 4) == "RIFF" && b.substr(8, 4) == "WEBP" && b.substr(12, 3) == "VP8") {
        switch (b[15]) {
        case 'X':
            return std::pair { 1 + le24(b, 24), 1 + le24(b, 27) };
        case 'L': {
            if (uint8_t(b[20]) != 0x2F)
                return std::nullopt;
            uint32_t bits = le32(b, 21);
            return std::pair { (bits & 0x3FFF) + 1, ((bits >> 14) & 0x3FFF) + 1 };
        }
        case ' ':
            return std::pair { le16(b, 26) & 0x3FFF, le16(b, 28) & 0x3FFF };
        default:
            return std::nullopt;
        }
    }
    if (n >= 12 && uint8_t(b[0]) == 0xFF && uint8_t(b[1]) == 0xD8)
        return probe_jpeg(b);
    return std::nullopt;
}

std::optional<uint64_t> epoch_ms(int64_t seconds, uint32_t nanoseconds)
{
    if (seconds < 0)
        return std::nullopt;
    return static_cast<uint64_t>(seconds) * 1000 + nanoseconds / 1000000;
}

tl::expected<FileStat, std::string> file_info(std::string_view typed, bool read_content)
{
    if (base::trim_white_space(typed).empty())
        return tl::unexpected(std::string("Ruta vacía."));
    auto resolved = TRY(config::expand_home(typed));
    const std::string& path = resolved;

    struct statx info { };
    if (::statx(AT_FDCWD, path.c_str(), 0, STATX_BASIC_STATS | STATX_BTIME, &info) != 0)
        return tl::unexpected(fmt::format("No existe la ruta: {}", path));

    FileStat stat;
    stat.path = path;
    std::tie(stat.name, stat.parent) = name_and_parent(path);
    stat.is_dir = S_ISDIR(info.stx_mode);
    stat.size = stat.is_dir ? 0 : info.stx_size;
    // The owner cannot write it: the nearest thing to a read-only attribute.
    stat.read_only = (info.stx_mode & S_IWUSR) == 0;
    if (!stat.is_dir)
        stat.extension = lowercase_extension(path);
    stat.modified_ms = epoch_ms(info.stx_mtime.tv_sec, info.stx_mtime.tv_nsec);
    // A file system without birth times may still set the bit and report 0.
    if ((info.stx_mask & STATX_BTIME) && (info.stx_btime.tv_sec != 0 || info.stx_btime.tv_nsec != 0))
        stat.created_ms = epoch_ms(info.stx_btime.tv_sec, info.stx_btime.tv_nsec);
    stat.accessed_ms = epoch_ms(info.stx_atime.tv_sec, info.stx_atime.tv_nsec);

    static constexpr std::array<std::string_view, 6> PROBED { "png", "jpg", "jpeg", "gif", "bmp", "webp" };
    bool probed = std::find(PROBED.begin(), PROBED.end(), stat.extension) != PROBED.end();
    if (read_content && !stat.is_dir && probed && S_ISREG(info.stx_mode)) {
        if (auto handle = open_regular(path)) {
            std::string head(IMAGE_HEAD_LIMIT, '\0');
            size_t filled = 0;
            bool failed = false;
            while (filled < head.size()) {
                ssize_t got = read_some((*handle)->get(), head.data() + filled, head.size() - filled);
                if (got < 0) {
                    failed = true;
                    break;
                }
                if (got == 0)
                    break;
                filled += static_cast<size_t>(got);
            }
            if (!failed) {
                head.resize(filled);
                if (auto size = probe_image_size(head)) {
                    stat.width = size->first;
                    stat.height = size->second;
                }
                if (head.size() >= 6 && uint8_t(head[0]) == 0xFF && uint8_t(head[1]) == 0xD8)
                    stat.exif = read_exif_summary(head);
            }
        }
    }
    return stat;
}

tl::expected<FileHashes, std::string> hash_file(const std::string& path, const HashProgress& progress)
{
    auto start = std::chrono::steady_clock::now();
    auto handle = open_regular(path);
    if (!handle)
        return tl::unexpected("No se pudo abrir: " + handle.error());
    auto digests = start_digests();
    if (!digests)
        return tl::unexpected("No se pudo hashear el archivo: " + digests.error());
    std::vector<char> buffer(HASH_BLOCK, '\0');
    uint64_t total = 0;
    for (;;) {
        ssize_t got = read_some((*handle)->get(), buffer.data(), buffer.size());
        if (got < 0)
            return tl::unexpected("No se pudo leer: " + platform::os_error_numbered(errno));
        if (got == 0)
            break;
        for (auto& digest : *digests)
            digest.update(buffer.data(), static_cast<size_t>(got));
        total += static_cast<uint64_t>(got);
        if (progress && !progress(total))
            return tl::unexpected(std::string(HASH_CANCELLED));
    }
    std::array<std::string, 4> texts;
    for (size_t i = 0; i < texts.size(); ++i) {
        auto digest = (*digests)[i].finish();
        texts[i] = hex(digest.data(), static_cast<unsigned>(digest.size()));
    }
    auto elapsed = std::chrono::steady_clock::now() - start;
    auto ms = std::max<int64_t>(0, std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
    return FileHashes { texts[0], texts[1], texts[2], texts[3], total, static_cast<uint64_t>(ms) };
}

void HashJobs::submit(const std::string& owner, Job job, Spawn spawn)
{
    std::vector<Waiting> ready;
    {
        std::lock_guard lock(m_lock);
        m_spawn = std::move(spawn);
        auto stop = std::make_shared<std::atomic<bool>>(false);
        if (!owner.empty()) {
            auto [newest, added] = m_newest.try_emplace(owner, stop);
            if (!added) {
                newest->second->store(true);
                newest->second = stop;
            }
        }
        m_waiting.push_back({ owner, std::move(stop), std::move(job) });
        ready = startable_locked();
    }
    launch(std::move(ready));
}

std::vector<HashJobs::Waiting> HashJobs::startable_locked()
{
    std::vector<Waiting> ready;
    while (m_running < MAX_RUNNING && !m_waiting.empty()) {
        ready.push_back(std::move(m_waiting.front()));
        m_waiting.pop_front();
        ++m_running;
    }
    return ready;
}

void HashJobs::launch(std::vector<Waiting> jobs)
{
    if (jobs.empty())
        return;
    Spawn spawn;
    {
        std::lock_guard lock(m_lock);
        spawn = m_spawn;
    }
    for (auto& each : jobs) {
        spawn([self = shared_from_this(), each = std::move(each)] {
            each.job(each.stop);
            std::vector<Waiting> ready;
            {
                std::lock_guard lock(self->m_lock);
                --self->m_running;
                if (auto newest = self->m_newest.find(each.owner); newest != self->m_newest.end() && newest->second == each.stop)
                    self->m_newest.erase(newest);
                ready = self->startable_locked();
            }
            self->launch(std::move(ready));
        });
    }
}

size_t HashJobs::running() const
{
    std::lock_guard lock(m_lock);
    return m_running;
}

tl::expected<FileHashes, std::string> hash_file_blocking(const std::string& path, const HashProgress& progress)
{
    if (is_folder(path))
        return tl::unexpected(std::string("Es una carpeta: no se puede hashear."));
    return hash_file(path, progress);
}

std::pair<std::string, bool> sniff_encoding(std::string_view sample)
{
    size_t n = sample.size();
    if (n >= 3 && sample.substr(0, 3) == "\xEF\xBB\xBF")
        return { "utf8", true };
    if (n >= 2 && sample.substr(0, 2) == "\xFF\xFE")
        return { "utf16le", true };
    if (n >= 2 && sample.substr(0, 2) == "\xFE\xFF")
        return { "utf16be", true };
    if (sample.find('\0') != std::string_view::npos) {
        size_t odd = 0, even = 0;
        for (size_t i = 0; i < n; ++i) {
            if (sample[i] == '\0')
                ++(i % 2 ? odd : even);
        }
        if (3 * odd > n)
            return { "utf16le", false };
        if (3 * even > n)
            return { "utf16be", false };
        return { "binary", false };
    }
    return { base::is_valid_utf8(sample) ? "utf8" : "other", false };
}

tl::expected<TextStats, std::string> text_stats(const std::string& path)
{
    auto handle = open_regular(path);
    if (!handle)
        return tl::unexpected("No se pudo abrir: " + handle.error());
    int descriptor = (*handle)->get();
    std::vector<char> sample(TEXT_SNIFF, '\0');
    ssize_t sniffed = read_some(descriptor, sample.data(), sample.size());
    if (sniffed < 0)
        return tl::unexpected("No se pudo leer: " + platform::os_error_numbered(errno));
    TextStats stats;
    std::tie(stats.encoding, stats.bom) = sniff_encoding(std::string_view(sample.data(), static_cast<size_t>(sniffed)));
    if (stats.encoding != "utf8" && stats.encoding != "other") {
        stats.bytes_read = static_cast<uint64_t>(sniffed);
        return stats;
    }

    if (::lseek(descriptor, 0, SEEK_SET) < 0)
        return tl::unexpected("No se pudo leer: " + platform::os_error_numbered(errno));
    std::vector<char> chunk(TEXT_CHUNK, '\0');
    uint64_t lone_lf = 0, crlf = 0, lone_cr = 0, total = 0;
    unsigned char previous = 0;
    for (;;) {
        ssize_t got = read_some(descriptor, chunk.data(), chunk.size());
        if (got < 0)
            return tl::unexpected("No se pudo leer: " + platform::os_error_numbered(errno));
        if (got == 0)
            break;
        for (ssize_t i = 0; i < got; ++i) {
            auto byte = static_cast<unsigned char>(chunk[i]);
            if (byte == '\n')
                ++(previous == '\r' ? crlf : lone_lf);
            else if (previous == '\r')
                ++lone_cr;
            previous = byte;
        }
        total += static_cast<uint64_t>(got);
        if (total > TEXT_SCAN_CAP) {
            stats.truncated = true;
            break;
        }
    }
    uint64_t cr = lone_cr + (previous == '\r' ? 1 : 0);
    bool ends_in_break = total > 0 && (previous == '\n' || previous == '\r');
    stats.lines = total == 0 ? 0 : lone_lf + crlf + cr + (ends_in_break ? 0 : 1);
    stats.final_newline = ends_in_break;
    int kinds = (lone_lf > 0) + (crlf > 0) + (cr > 0);
    stats.line_ending = kinds >= 2 ? "mixed" : lone_lf ? "lf" : crlf ? "crlf" : cr ? "cr" : "none";
    stats.bytes_read = total;
    return stats;
}

tl::expected<TextStats, std::string> text_stats_blocking(const std::string& path)
{
    if (is_folder(path))
        return tl::unexpected(std::string("Es una carpeta."));
    return text_stats(path);
}

} // namespace files
