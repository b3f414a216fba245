#pragma once

#include "base/record.h"
#include "files/exif.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <utility>
#include <vector>

namespace files {

// What the file system knows about one file or folder.
struct FileStat {
    std::string path;
    std::string name;
    std::string parent;
    bool is_dir = false;
    uint64_t size = 0;
    std::string extension;
    std::optional<uint64_t> modified_ms;
    std::optional<uint64_t> created_ms;
    std::optional<uint64_t> accessed_ms;
    bool read_only = false;
    std::optional<uint32_t> width;
    std::optional<uint32_t> height;
    std::optional<ExifSummary> exif;
    bool operator==(const FileStat&) const = default;

    static constexpr base::Fields fields {
        "FileStat",
        base::field("path", &FileStat::path),
        base::field("name", &FileStat::name),
        base::field("parent", &FileStat::parent),
        base::field("isDir", &FileStat::is_dir),
        base::field("size", &FileStat::size),
        base::field("extension", &FileStat::extension),
        base::field("modifiedMs", &FileStat::modified_ms),
        base::field("createdMs", &FileStat::created_ms),
        base::field("accessedMs", &FileStat::accessed_ms),
        base::field("readOnly", &FileStat::read_only),
        base::field("width", &FileStat::width),
        base::field("height", &FileStat::height),
        base::field("exif", &FileStat::exif),
    };
};

struct FileHashes {
    std::string md5;
    std::string sha1;
    std::string sha256;
    std::string sha512;
    uint64_t bytes = 0;
    uint64_t ms = 0;
    bool operator==(const FileHashes&) const = default;

    static constexpr base::Fields fields {
        "FileHashes",
        base::field("md5", &FileHashes::md5),
        base::field("sha1", &FileHashes::sha1),
        base::field("sha256", &FileHashes::sha256),
        base::field("sha512", &FileHashes::sha512),
        base::field("bytes", &FileHashes::bytes),
        base::field("ms", &FileHashes::ms),
    };
};

struct TextStats {
    std::string encoding; // "utf8", "utf16le", "utf16be", "other", "binary"
    bool bom = false;
    std::optional<uint64_t> lines;
    std::string line_ending = "none"; // "lf", "crlf", "cr", "mixed", "none"
    bool final_newline = false;
    uint64_t bytes_read = 0;
    bool truncated = false;
    bool operator==(const TextStats&) const = default;

    static constexpr base::Fields fields {
        "TextStats",
        base::field("encoding", &TextStats::encoding),
        base::field("bom", &TextStats::bom),
        base::field("lines", &TextStats::lines),
        base::field("lineEnding", &TextStats::line_ending),
        base::field("finalNewline", &TextStats::final_newline),
        base::field("bytesRead", &TextStats::bytes_read),
        base::field("truncated", &TextStats::truncated),
    };
};

constexpr size_t IMAGE_HEAD_LIMIT = 524288;
constexpr size_t HASH_BLOCK = 262144;
constexpr size_t TEXT_SNIFF = 8192;
constexpr size_t TEXT_CHUNK = 65536;
constexpr uint64_t TEXT_SCAN_CAP = 268435455;

// The lower-cased text after the last dot of the path's last component; ""
// for none, for a leading dot only (".gitignore") and for "..".
std::string lowercase_extension(std::string_view path);
// The last component and the rest, trailing separators and "." ignored.
std::pair<std::string, std::string> name_and_parent(std::string_view path);
// Width and height from the bytes of a PNG, GIF, BMP, WebP or JPEG head.
std::optional<std::pair<uint32_t, uint32_t>> probe_image_size(std::string_view head);
// Milliseconds since the epoch; nothing before it.
std::optional<uint64_t> epoch_ms(int64_t seconds, uint32_t nanoseconds);

// The body of file_info: `path` as typed, home shorthand allowed.
tl::expected<FileStat, std::string> file_info(std::string_view path, bool read_content);

// Called after each block with the bytes read so far; answering false stops
// the work with the "cancelled" error text.
using HashProgress = std::function<bool(uint64_t bytes)>;
constexpr std::string_view HASH_CANCELLED = "Cálculo cancelado.";

// The four digests of a file in one pass, on the calling thread. Only
// regular files are read: a fifo or a device would never end.
tl::expected<FileHashes, std::string> hash_file(const std::string& path, const HashProgress& progress = {});
// hash_file after refusing a folder; `path` already expanded.
tl::expected<FileHashes, std::string> hash_file_blocking(const std::string& path, const HashProgress& progress = {});

// The hashes asked for, each of its caller's own request: a window's hash
// with an owner the page names (a widget instance) stops the earlier hash
// of that owner in that window, and a hash without one stops nothing. At
// most MAX_RUNNING run at once, so hashes never take the whole blocking
// pool; the others wait their turn without holding a thread.
class HashJobs : public std::enable_shared_from_this<HashJobs> {
public:
    static constexpr size_t MAX_RUNNING = 2;
    using StopFlag = std::shared_ptr<std::atomic<bool>>;
    // Runs the hash; its flag is set once a newer hash of its owner came.
    using Job = std::function<void(const StopFlag& stop)>;
    // Puts a task on the blocking pool.
    using Spawn = std::function<void(std::function<void()>)>;

    // `owner` empty: a request that no other replaces.
    void submit(const std::string& owner, Job job, Spawn spawn);
    size_t running() const;

private:
    struct Waiting {
        std::string owner;
        StopFlag stop;
        Job job;
    };
    // The jobs that may start now; the caller holds the lock.
    std::vector<Waiting> startable_locked();
    void launch(std::vector<Waiting> jobs);

    mutable std::mutex m_lock;
    Spawn m_spawn;
    std::deque<Waiting> m_waiting;
    size_t m_running = 0;
    // The newest hash of each owner.
    std::map<std::string, StopFlag> m_newest;
};

// Encoding from the first 8 KiB, then line endings over at most 256 MiB.
tl::expected<TextStats, std::string> text_stats(const std::string& path);
tl::expected<TextStats, std::string> text_stats_blocking(const std::string& path);
// The encoding rules on a sample: "utf8" (with bom), "utf16le", "utf16be", "other", "binary".
std::pair<std::string, bool> sniff_encoding(std::string_view sample);

} // namespace files
