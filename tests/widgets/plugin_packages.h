#pragma once

#include "platform/run_program.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace plugin_test {

// One entry of a ZIP written by hand, so a test can store what no archiver
// would: climbing names, link mode bits, a size header that lies.
struct ZipEntry {
    std::string name;
    std::string data;
    std::optional<uint32_t> unix_mode = {};
    std::optional<uint32_t> declared_size = {};
    // Whether the entry says its name is UTF-8 (bit 11); without it the
    // name is in the archive's code page.
    bool utf8_name = true;
};

inline uint32_t crc32(std::string_view data)
{
    uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char byte : data) {
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

inline void put16(std::string& out, uint32_t value)
{
    out.push_back(static_cast<char>(value & 0xff));
    out.push_back(static_cast<char>((value >> 8) & 0xff));
}
inline void put32(std::string& out, uint32_t value)
{
    put16(out, value & 0xffff);
    put16(out, value >> 16);
}

// A stored (uncompressed) archive.
inline std::string make_zip(const std::vector<ZipEntry>& entries)
{
    std::string out;
    std::string central;
    for (const auto& entry : entries) {
        uint32_t offset = static_cast<uint32_t>(out.size());
        uint32_t crc = crc32(entry.data);
        uint32_t size = static_cast<uint32_t>(entry.data.size());
        uint32_t declared = entry.declared_size.value_or(size);
        put32(out, 0x04034b50);
        put16(out, 20);
        uint32_t flags = entry.utf8_name ? 0x0800 : 0;
        put16(out, flags);
        put16(out, 0);
        put16(out, 0);
        put16(out, 0x21);
        put32(out, crc);
        put32(out, size);
        put32(out, declared);
        put16(out, static_cast<uint32_t>(entry.name.size()));
        put16(out, 0);
        out += entry.name;
        out += entry.data;

        put32(central, 0x02014b50);
        put16(central, entry.unix_mode ? (3u << 8) | 20 : 20);
        put16(central, 20);
        put16(central, flags);
        put16(central, 0);
        put16(central, 0);
        put16(central, 0x21);
        put32(central, crc);
        put32(central, size);
        put32(central, declared);
        put16(central, static_cast<uint32_t>(entry.name.size()));
        put16(central, 0);
        put16(central, 0);
        put16(central, 0);
        put16(central, 0);
        put32(central, entry.unix_mode ? (*entry.unix_mode << 16) : 0);
        put32(central, offset);
        central += entry.name;
    }
    uint32_t central_offset = static_cast<uint32_t>(out.size());
    out += central;
    put32(out, 0x06054b50);
    put16(out, 0);
    put16(out, 0);
    put16(out, static_cast<uint32_t>(entries.size()));
    put16(out, static_cast<uint32_t>(entries.size()));
    put32(out, static_cast<uint32_t>(central.size()));
    put32(out, central_offset);
    put16(out, 0);
    return out;
}

inline std::string manifest_json(std::string_view id, std::string_view version)
{
    return "{\"id\":\"" + std::string(id) + "\",\"version\":\"" + std::string(version) + "\",\"entry\":\"index.js\"}";
}

inline void write_file(const std::filesystem::path& path, std::string_view bytes)
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

inline std::string read_file(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A key pair made by the real minisign, and signatures made with it.
class MinisignKey {
public:
    // Nothing when minisign is missing.
    static std::optional<MinisignKey> make(const std::filesystem::path& folder)
    {
        std::filesystem::create_directories(folder);
        MinisignKey key;
        key.m_public = folder / "test.pub";
        key.m_secret = folder / "test.key";
        auto run = platform::run_program({ "minisign", "-G", "-W", "-f", "-p", key.m_public.string(), "-s", key.m_secret.string() }, {});
        if (!run || run->exit_code != 0)
            return std::nullopt;
        return key;
    }

    // The Base64 line of the public key.
    std::string public_line() const
    {
        std::istringstream lines(read_file(m_public));
        std::string line;
        std::getline(lines, line);
        std::getline(lines, line);
        return line;
    }

    enum class Form { Prehashed, Legacy };
    std::string sign(const std::filesystem::path& file, Form form = Form::Prehashed) const
    {
        auto signature = file.string() + ".minisig";
        std::vector<std::string> argv { "minisign", "-S", "-s", m_secret.string(), "-m", file.string(), "-x", signature, "-t", "test" };
        if (form == Form::Legacy)
            argv.push_back("-l");
        auto run = platform::run_program(argv, {});
        if (!run || run->exit_code != 0)
            return {};
        return read_file(signature);
    }

private:
    std::filesystem::path m_public;
    std::filesystem::path m_secret;
};

} // namespace plugin_test
