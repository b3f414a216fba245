#include "platform/zip_reader.h"

#include "base/lazy_library.h"
#include "base/utf8.h"

#include <zip.h>

namespace platform {

namespace {

struct Zip {
    decltype(zip_error_init)* error_init = nullptr;
    decltype(zip_error_fini)* error_fini = nullptr;
    decltype(zip_error_strerror)* error_text = nullptr;
    decltype(zip_source_buffer_create)* source_buffer = nullptr;
    decltype(zip_source_free)* source_free = nullptr;
    decltype(zip_open_from_source)* open_source = nullptr;
    decltype(zip_discard)* discard = nullptr;
    decltype(zip_strerror)* archive_error = nullptr;
    decltype(zip_get_num_entries)* entries = nullptr;
    decltype(zip_get_name)* name = nullptr;
    decltype(zip_stat_init)* stat_init = nullptr;
    decltype(zip_stat_index)* stat = nullptr;
    decltype(zip_file_get_external_attributes)* attributes = nullptr;
    decltype(zip_fopen_index)* open_file = nullptr;
    decltype(zip_fread)* read = nullptr;
    decltype(zip_fclose)* close_file = nullptr;
    decltype(zip_file_strerror)* file_error = nullptr;
    std::string error;
};

const Zip& zip()
{
    static const Zip functions = [] {
        static base::LazyLibrary library { "libzip.so.4" };
        Zip loaded;
        if (!library.available()) {
            loaded.error = library.error();
            return loaded;
        }
#define TROVANE_ZIP_FUNCTION(member, symbol) loaded.member = library.function<decltype(symbol)>(#symbol)
        TROVANE_ZIP_FUNCTION(error_init, zip_error_init);
        TROVANE_ZIP_FUNCTION(error_fini, zip_error_fini);
        TROVANE_ZIP_FUNCTION(error_text, zip_error_strerror);
        TROVANE_ZIP_FUNCTION(source_buffer, zip_source_buffer_create);
        TROVANE_ZIP_FUNCTION(source_free, zip_source_free);
        TROVANE_ZIP_FUNCTION(open_source, zip_open_from_source);
        TROVANE_ZIP_FUNCTION(discard, zip_discard);
        TROVANE_ZIP_FUNCTION(archive_error, zip_strerror);
        TROVANE_ZIP_FUNCTION(entries, zip_get_num_entries);
        TROVANE_ZIP_FUNCTION(name, zip_get_name);
        TROVANE_ZIP_FUNCTION(stat_init, zip_stat_init);
        TROVANE_ZIP_FUNCTION(stat, zip_stat_index);
        TROVANE_ZIP_FUNCTION(attributes, zip_file_get_external_attributes);
        TROVANE_ZIP_FUNCTION(open_file, zip_fopen_index);
        TROVANE_ZIP_FUNCTION(read, zip_fread);
        TROVANE_ZIP_FUNCTION(close_file, zip_fclose);
        TROVANE_ZIP_FUNCTION(file_error, zip_file_strerror);
#undef TROVANE_ZIP_FUNCTION
        if (!loaded.error_init || !loaded.error_fini || !loaded.error_text || !loaded.source_buffer || !loaded.source_free
            || !loaded.open_source || !loaded.discard || !loaded.archive_error || !loaded.entries || !loaded.name || !loaded.stat_init
            || !loaded.stat || !loaded.attributes || !loaded.open_file || !loaded.read || !loaded.close_file || !loaded.file_error)
            loaded.error = "libzip lacks the reading functions";
        return loaded;
    }();
    return functions;
}

// The upper half of code page 437; its lower half is ASCII.
// clang-format off
constexpr char16_t CP437_HIGH[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};
// clang-format on

// A stored name as text: UTF-8 when it is valid UTF-8, else code page 437.
// Control bytes stay what they are, so the safe-path rule still sees them
// (libzip's own guess turns them into pictures such as U+263A).
std::string entry_name_text(std::string_view raw)
{
    if (base::is_valid_utf8(raw))
        return std::string(raw);
    std::string text;
    for (char byte : raw) {
        auto value = static_cast<unsigned char>(byte);
        base::append_utf8(text, value < 0x80 ? char32_t(value) : char32_t(CP437_HIGH[value - 0x80]));
    }
    return text;
}

} // namespace

struct ZipArchive::Handle {
    zip_t* archive = nullptr;
    ~Handle()
    {
        if (archive)
            zip().discard(archive);
    }
};

struct ZipArchive::Reader::File {
    zip_file_t* file = nullptr;
    ~File()
    {
        if (file)
            zip().close_file(file);
    }
};

ZipArchive::ZipArchive(std::unique_ptr<Handle> handle)
    : m_handle(std::move(handle))
{
}
ZipArchive::ZipArchive(ZipArchive&&) noexcept = default;
ZipArchive::~ZipArchive() = default;

ZipArchive::Reader::Reader(std::unique_ptr<File> file)
    : m_file(std::move(file))
{
}
ZipArchive::Reader::Reader(Reader&&) noexcept = default;
ZipArchive::Reader::~Reader() = default;

tl::expected<ZipArchive, std::string> ZipArchive::open(std::string_view bytes)
{
    const Zip& functions = zip();
    if (!functions.error.empty())
        return tl::unexpected(functions.error);
    zip_error_t error;
    functions.error_init(&error);
    zip_source_t* source = functions.source_buffer(bytes.data(), bytes.size(), 0, &error);
    zip_t* archive = source ? functions.open_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error) : nullptr;
    if (!archive) {
        std::string text = functions.error_text(&error);
        if (source)
            functions.source_free(source);
        functions.error_fini(&error);
        return tl::unexpected(text);
    }
    functions.error_fini(&error);
    auto handle = std::make_unique<Handle>();
    handle->archive = archive;
    return ZipArchive(std::move(handle));
}

uint64_t ZipArchive::entry_count() const
{
    auto count = zip().entries(m_handle->archive, 0);
    return count < 0 ? 0 : static_cast<uint64_t>(count);
}

tl::expected<ZipArchive::Entry, std::string> ZipArchive::entry(uint64_t index) const
{
    const Zip& functions = zip();
    Entry entry;
    const char* raw = functions.name(m_handle->archive, index, ZIP_FL_ENC_RAW);
    if (!raw)
        return tl::unexpected(std::string(functions.archive_error(m_handle->archive)));
    entry.raw_name = raw;
    entry.name = entry_name_text(entry.raw_name);
    zip_stat_t stat;
    functions.stat_init(&stat);
    if (functions.stat(m_handle->archive, index, 0, &stat) != 0)
        return tl::unexpected(std::string(functions.archive_error(m_handle->archive)));
    if (stat.valid & ZIP_STAT_SIZE)
        entry.size = stat.size;
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    if (functions.attributes(m_handle->archive, index, 0, &system, &attributes) == 0 && system == ZIP_OPSYS_UNIX)
        entry.unix_mode = attributes >> 16;
    return entry;
}

tl::expected<ZipArchive::Reader, std::string> ZipArchive::open_entry(uint64_t index) const
{
    const Zip& functions = zip();
    zip_file_t* file = functions.open_file(m_handle->archive, index, 0);
    if (!file)
        return tl::unexpected(std::string(functions.archive_error(m_handle->archive)));
    auto handle = std::make_unique<Reader::File>();
    handle->file = file;
    return Reader(std::move(handle));
}

tl::expected<size_t, std::string> ZipArchive::Reader::read(char* buffer, size_t size)
{
    auto got = zip().read(m_file->file, buffer, size);
    if (got < 0)
        return tl::unexpected(std::string(zip().file_error(m_file->file)));
    return static_cast<size_t>(got);
}

} // namespace platform
