#include "lan/lan_placement.h"

#include "base/try.h"
#include "base/unicode.h"
#include "base/utf8.h"
#include "host/log.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/random.h"

#include <array>
#include <cerrno>
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace lan {

namespace {

constexpr std::string_view LAN_PLACEMENT_TARGET = "desktop_lib::lan";
constexpr size_t MAX_NAME_ATTEMPTS = 9999;

bool is_removed_from_names(char32_t code_point)
{
    return code_point <= 0x1f || (code_point >= 0x7f && code_point <= 0x9f) || (code_point >= 0x202a && code_point <= 0x202e)
        || (code_point >= 0x2066 && code_point <= 0x2069);
}

std::string_view trim_trailing_dots_and_spaces(std::string_view text)
{
    while (!text.empty() && (text.back() == '.' || text.back() == ' '))
        text.remove_suffix(1);
    return text;
}

std::pair<std::string, std::string> split_stem(std::string_view name)
{
    size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0)
        return { std::string(name), {} };
    return { std::string(name.substr(0, dot)), std::string(name.substr(dot)) };
}

std::string shortened(std::string name)
{
    if (name.size() <= MAX_CLEAN_NAME_BYTES)
        return name;
    auto [stem, suffix] = split_stem(name);
    if (suffix.size() > 32)
        suffix.clear();
    std::string cut(base::utf8_prefix(stem, MAX_CLEAN_NAME_BYTES - suffix.size()));
    cut = std::string(trim_trailing_dots_and_spaces(base::trim_white_space(cut)));
    return cut + suffix;
}

constexpr std::array<std::string_view, 32> RESERVED_NAMES { "CON", "PRN", "AUX", "NUL", "COM0", "COM1", "COM2", "COM3", "COM4", "COM5",
    "COM6", "COM7", "COM8", "COM9", "LPT0", "LPT1", "LPT2", "LPT3", "LPT4", "LPT5", "LPT6", "LPT7", "LPT8", "LPT9", "CONIN$", "CONOUT$",
    "COM\u00b9", "COM\u00b2", "COM\u00b3", "LPT\u00b9", "LPT\u00b2", "LPT\u00b3" };

bool equals_ascii_case_insensitive(std::string_view left, std::string_view right)
{
    if (left.size() != right.size())
        return false;
    for (size_t index = 0; index < left.size(); ++index) {
        auto lower = [](char character) { return character >= 'A' && character <= 'Z' ? static_cast<char>(character + 32) : character; };
        if (lower(left[index]) != lower(right[index]))
            return false;
    }
    return true;
}

int base64_symbol(char character)
{
    if (character >= 'A' && character <= 'Z')
        return character - 'A';
    if (character >= 'a' && character <= 'z')
        return character - 'a' + 26;
    if (character >= '0' && character <= '9')
        return character - '0' + 52;
    if (character == '+')
        return 62;
    if (character == '/')
        return 63;
    return -1;
}

tl::expected<std::string, std::string> decode_base64_described(std::string_view text)
{
    size_t padding = 0;
    while (padding < 2 && padding < text.size() && text[text.size() - 1 - padding] == '=')
        ++padding;
    std::string_view symbols = text.substr(0, text.size() - padding);
    for (size_t index = 0; index < symbols.size(); ++index) {
        if (base64_symbol(symbols[index]) < 0)
            return tl::unexpected(
                fmt::format("Invalid symbol {}, offset {}.", static_cast<unsigned>(static_cast<unsigned char>(symbols[index])), index));
    }
    if (text.size() % 4 != 0)
        return tl::unexpected(std::string(padding > 0 ? "Invalid padding" : "Invalid input length."));
    std::string bytes;
    bytes.reserve(symbols.size() / 4 * 3 + 2);
    uint32_t group = 0;
    int filled = 0;
    for (char character : symbols) {
        group = (group << 6) | static_cast<uint32_t>(base64_symbol(character));
        if (++filled == 4) {
            bytes.push_back(static_cast<char>(group >> 16));
            bytes.push_back(static_cast<char>((group >> 8) & 0xff));
            bytes.push_back(static_cast<char>(group & 0xff));
            group = 0;
            filled = 0;
        }
    }
    if (filled == 2) {
        if (group & 0x0f)
            return tl::unexpected(fmt::format("Invalid last symbol {}, offset {}.",
                static_cast<unsigned>(static_cast<unsigned char>(symbols.back())), symbols.size() - 1));
        bytes.push_back(static_cast<char>(group >> 4));
    } else if (filled == 3) {
        if (group & 0x03)
            return tl::unexpected(fmt::format("Invalid last symbol {}, offset {}.",
                static_cast<unsigned>(static_cast<unsigned char>(symbols.back())), symbols.size() - 1));
        bytes.push_back(static_cast<char>(group >> 10));
        bytes.push_back(static_cast<char>((group >> 2) & 0xff));
    } else if (filled == 1) {
        return tl::unexpected(std::string("Invalid input length."));
    }
    return bytes;
}

tl::expected<void, std::string> write_everything(int descriptor, std::string_view bytes)
{
    if (int error = platform::write_all(descriptor, bytes); error != 0)
        return tl::unexpected(platform::os_error_numbered(error));
    return {};
}

} // namespace

tl::expected<fs::path, std::string> lan_downloads_dir()
{
    auto folder = platform::downloads_dir();
    if (!folder)
        return tl::unexpected(std::string("No se pudo resolver el home."));
    std::error_code failure;
    fs::create_directories(*folder, failure);
    if (failure)
        return tl::unexpected(failure.message());
    return *folder;
}

bool lan_is_own_folder(const fs::path& folder)
{
    struct stat status { };
    return ::lstat(folder.c_str(), &status) == 0 && S_ISDIR(status.st_mode) && status.st_uid == ::geteuid();
}

tl::expected<fs::path, std::string> lan_partials_dir(const fs::path& downloads)
{
    fs::path folder = downloads / PARTIALS_FOLDER;
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return tl::unexpected(platform::os_error_numbered(errno));
    if (!lan_is_own_folder(folder))
        return tl::unexpected(fmt::format("{} no es una carpeta propia", folder.string()));
    return folder;
}

bool is_reserved_device_name(std::string_view name)
{
    std::string_view base = name.substr(0, name.find('.'));
    while (!base.empty() && base.back() == ' ')
        base.remove_suffix(1);
    for (auto reserved : RESERVED_NAMES) {
        if (equals_ascii_case_insensitive(base, reserved))
            return true;
    }
    return false;
}

std::string lan_sanitize_file_name(std::string_view name, std::string_view fallback)
{
    std::string kept;
    for (size_t position = 0; position < name.size();) {
        auto step = base::read_utf8(name, position);
        if (!step.code_point)
            base::append_utf8(kept, 0xfffd);
        else if (!is_removed_from_names(*step.code_point))
            kept.append(name.substr(position, step.length));
        position += step.length;
    }
    size_t separator = kept.find_last_of("/\\");
    std::string last = separator == std::string::npos ? kept : kept.substr(separator + 1);
    std::string cleaned(base::trim_white_space(last));
    for (char& character : cleaned) {
        if (std::string_view("\"*:<>?|").find(character) != std::string_view::npos)
            character = '_';
    }
    cleaned = std::string(base::trim_white_space(trim_trailing_dots_and_spaces(cleaned)));
    cleaned = shortened(std::move(cleaned));
    if (cleaned.empty() || cleaned == "." || cleaned == "..")
        return std::string(fallback);
    if (is_reserved_device_name(cleaned)) {
        size_t dot = cleaned.find('.');
        std::string base = cleaned.substr(0, dot);
        while (!base.empty() && base.back() == ' ')
            base.pop_back();
        std::string rest = dot == std::string::npos ? std::string() : cleaned.substr(dot);
        return base + "_file" + rest;
    }
    return cleaned;
}

tl::expected<ReservedFile, std::string> lan_unique_path(const fs::path& folder, std::string_view name)
{
    return lan_unique_path(folder, name, nullptr, nullptr);
}

tl::expected<ReservedFile, std::string> lan_unique_path(const fs::path& folder, std::string_view name,
    const std::function<void(const fs::path&)>& claim, const std::function<void(const fs::path&)>& release)
{
    auto invalid = [&] { return tl::unexpected(fmt::format("nombre de archivo inválido: {}", name)); };
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string_view::npos || name.find('\0') != std::string_view::npos
        || is_reserved_device_name(name))
        return invalid();
    auto [stem, suffix] = split_stem(name);
    if (stem.empty() || !base::is_valid_utf8(stem))
        stem = "archivo";
    for (size_t attempt = 0; attempt < MAX_NAME_ATTEMPTS; ++attempt) {
        std::string candidate = attempt == 0 ? std::string(name) : fmt::format("{} ({}){}", stem, attempt, suffix);
        fs::path path = folder / candidate;
        if (claim)
            claim(path);
        int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (descriptor >= 0)
            return ReservedFile { platform::FileDescriptor(descriptor), path };
        int failure = errno;
        if (release)
            release(path);
        if (failure != EEXIST)
            return tl::unexpected(platform::os_error_numbered(failure));
    }
    return tl::unexpected(std::string("demasiados archivos con ese nombre"));
}

void mark_zone_identifier(const fs::path& path, std::string_view origin)
{
    if (::setxattr(path.c_str(), "user.xdg.origin.url", origin.data(), origin.size(), 0) == 0)
        return;
    int failure = errno;
    // A file system without user attributes keeps the file unmarked, as asked.
    if (failure == ENOTSUP)
        return;
    host::log_warn(LAN_PLACEMENT_TARGET,
        fmt::format("[lan] no se pudo marcar {} como bajado de la red: {}", path.string(), platform::os_error_numbered(failure)));
}

tl::expected<std::string, std::string> decode_data_url(std::string_view text)
{
    size_t comma = text.find(',');
    std::string_view data = comma == std::string_view::npos ? text : text.substr(comma + 1);
    data = base::trim_white_space(data);
    auto bytes = decode_base64_described(data);
    if (!bytes)
        return tl::unexpected(fmt::format("data URL inválido: {}", bytes.error()));
    return bytes;
}

tl::expected<fs::path, std::string> lan_place_bytes(
    const fs::path& folder, std::string_view name, std::string_view bytes, std::string_view origin)
{
    auto reserved = TRY(lan_unique_path(folder, name));
    reserved.file.reset();
    std::array<unsigned char, 8> random {};
    platform::fill_random(random);
    std::string tag;
    for (unsigned char byte : random)
        tag += fmt::format("{:02x}", byte);
    fs::path temporary = folder / fmt::format(".{}.{}.tmp", reserved.path.filename().string(), tag);
    auto give_up = [&](std::string text) -> tl::expected<fs::path, std::string> {
        ::unlink(temporary.c_str());
        ::unlink(reserved.path.c_str());
        return tl::unexpected(std::move(text));
    };
    platform::FileDescriptor file(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (!file)
        return give_up(platform::os_error_numbered(errno));
    if (auto written = write_everything(file.get(), bytes); !written)
        return give_up(written.error());
    if (::fsync(file.get()) != 0 || file.close() != 0)
        return give_up(platform::os_error_numbered(errno));
    mark_zone_identifier(temporary, origin);
    if (::rename(temporary.c_str(), reserved.path.c_str()) != 0)
        return give_up(platform::os_error_numbered(errno));
    return reserved.path;
}

tl::expected<std::string, std::string> lan_save_image_run(std::string_view filename, std::string_view data_url)
{
    auto folder = TRY(lan_downloads_dir());
    auto bytes = TRY(decode_data_url(data_url));
    std::string cleaned = lan_sanitize_file_name(filename, DEFAULT_IMAGE_NAME);
    auto [stem, suffix] = split_stem(cleaned);
    if (stem.empty())
        stem = "imagen";
    auto saved = TRY(lan_place_bytes(folder, stem + ".png", bytes, "lan:"));
    return saved.string();
}

} // namespace lan
