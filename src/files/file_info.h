#pragma once

#include "base/record.h"
#include "files/exif.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <utility>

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

// The hashes under way, one per window: a window's new hash stops the one it
// replaces, and once MAX_RUNNING windows are hashing another window's hash
// is refused, so hashes never take the whole blocking pool.
class HashJobs {
public:
    static constexpr size_t MAX_RUNNING = 2;
    using StopFlag = std::shared_ptr<std::atomic<bool>>;

    // The flag the new hash of `label` watches; nothing when the cap is reached.
    std::optional<StopFlag> begin(const std::string& label);
    // The hash of `flag` ended; its window's slot is free unless a newer
    // hash took it.
    void end(const std::string& label, const StopFlag& flag);
    size_t running() const;

private:
    mutable std::mutex m_lock;
    std::map<std::string, StopFlag> m_running;
};

// Encoding from the first 8 KiB, then line endings over at most 256 MiB.
tl::expected<TextStats, std::string> text_stats(const std::string& path);
tl::expected<TextStats, std::string> text_stats_blocking(const std::string& path);
// The encoding rules on a sample: "utf8" (with bom), "utf16le", "utf16be", "other", "binary".
std::pair<std::string, bool> sniff_encoding(std::string_view sample);

} // namespace files
