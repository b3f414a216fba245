#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tl/expected.hpp>

namespace platform {

// A ZIP archive read in place from bytes the caller keeps alive, through
// libzip, which is opened with the first archive.
class ZipArchive {
public:
    struct Entry {
        std::string raw_name; // the stored bytes
        std::string name; // as text: UTF-8, or code page 437 turned into UTF-8
        std::optional<uint32_t> unix_mode; // from an entry made on Unix
        uint64_t size = 0; // declared, uncompressed
    };

    class Reader {
    public:
        Reader(Reader&&) noexcept;
        ~Reader();
        // Up to `size` bytes; 0 at the end; or the reader's text.
        tl::expected<size_t, std::string> read(char* buffer, size_t size);

    private:
        friend class ZipArchive;
        struct File;
        explicit Reader(std::unique_ptr<File> file);
        std::unique_ptr<File> m_file;
    };

    // The reader's text when the bytes are no archive it can read.
    static tl::expected<ZipArchive, std::string> open(std::string_view bytes);
    ZipArchive(ZipArchive&&) noexcept;
    ~ZipArchive();

    uint64_t entry_count() const;
    tl::expected<Entry, std::string> entry(uint64_t index) const;
    tl::expected<Reader, std::string> open_entry(uint64_t index) const;

private:
    struct Handle;
    explicit ZipArchive(std::unique_ptr<Handle> handle);
    std::unique_ptr<Handle> m_handle;
};

} // namespace platform
