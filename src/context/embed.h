#pragma once

// The build-time embedder of the front end. Header-only so that the
// embed_assets tool, which links nothing of the program, and the tests share
// one implementation.

#include "base/try.h"

#include <algorithm>
#include <atomic>
#include <brotli/encode.h>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <openssl/evp.h>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <tl/expected.hpp>
#include <unistd.h>
#include <vector>

namespace ctx {

struct EmbedOptions {
    int quality = 11;
    int window_bits = 22;
};

struct EmbeddedFile {
    std::string key; // "/assets/index-AbCd1234.js"
    uint64_t offset = 0; // into the blob
    uint64_t compressed_size = 0;
    uint64_t size = 0; // decompressed
};

struct EmbedResult {
    std::vector<EmbeddedFile> files; // ascending key order
    std::string blob; // the Brotli streams, back to back
    std::vector<std::string> script_hashes; // ascending
    std::map<std::string, std::vector<std::string>> page_hashes;
};

struct EmbedWrites {
    bool blob_written = false;
    bool index_written = false;
};

namespace embed_detail {

inline std::string lower_ascii(std::string_view text)
{
    std::string lowered(text);
    for (char& c : lowered) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return lowered;
}

inline bool is_html_space(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

inline tl::expected<std::string, std::string> read_file(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return tl::unexpected("cannot open " + path.string());
    std::ostringstream contents;
    contents << in.rdbuf();
    if (in.bad())
        return tl::unexpected("cannot read " + path.string());
    return contents.str();
}

inline tl::expected<std::string, std::string> brotli_compress(std::string_view data, const EmbedOptions& options)
{
    size_t capacity = BrotliEncoderMaxCompressedSize(data.size());
    // Zero means "no bound known" (tiny or huge inputs); an empty input still
    // needs room for its stream header.
    if (capacity == 0)
        capacity = data.size() + 1024;
    std::string encoded(capacity, '\0');
    size_t encoded_size = encoded.size();
    if (!BrotliEncoderCompress(options.quality, options.window_bits, BROTLI_MODE_GENERIC, data.size(),
            reinterpret_cast<const uint8_t*>(data.data()), &encoded_size, reinterpret_cast<uint8_t*>(encoded.data())))
        return tl::unexpected(std::string("Brotli compression failed"));
    encoded.resize(encoded_size);
    return encoded;
}

// "<name>.tmp-<pid>" beside the target, then renamed over it, so a reader never sees half a file.
inline tl::expected<void, std::string> write_file_atomically(const std::filesystem::path& path, std::string_view contents)
{
    std::filesystem::path temporary = path;
    temporary += ".tmp-" + std::to_string(::getpid());
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out)
            return tl::unexpected("cannot create " + temporary.string());
        out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
        out.flush();
        if (!out) {
            out.close();
            std::error_code ignored;
            std::filesystem::remove(temporary, ignored);
            return tl::unexpected("cannot write " + temporary.string());
        }
    }
    std::error_code error;
    std::filesystem::rename(temporary, path, error);
    if (error) {
        std::error_code ignored;
        std::filesystem::remove(temporary, ignored);
        return tl::unexpected("cannot rename " + temporary.string() + ": " + error.message());
    }
    return {};
}

// Leaves an unchanged file alone so its time stamp does not trigger rebuilds.
inline tl::expected<bool, std::string> write_if_changed(const std::filesystem::path& path, std::string_view contents)
{
    std::error_code error;
    if (std::filesystem::is_regular_file(path, error)) {
        auto existing = read_file(path);
        if (existing && *existing == contents)
            return false;
    }
    TRY(write_file_atomically(path, contents));
    return true;
}

// A C++ string literal for arbitrary bytes. Octal escapes, being at most three
// digits long, cannot swallow a following character the way hex escapes do.
inline std::string cpp_literal(std::string_view bytes)
{
    std::string literal = "\"";
    for (unsigned char c : bytes) {
        if (c == '"' || c == '\\' || c == '?' || c < 0x20 || c >= 0x7f) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\%03o", c);
            literal += escaped;
        } else {
            literal += static_cast<char>(c);
        }
    }
    literal += '"';
    return literal;
}

// Skips one tag's attributes from just after its name; answers the position
// after ">" (or the end) and whether a "src" attribute was among them.
inline size_t skip_attributes(std::string_view html, size_t position, bool& has_src)
{
    has_src = false;
    while (position < html.size()) {
        while (position < html.size() && (is_html_space(html[position]) || html[position] == '/'))
            ++position;
        if (position >= html.size())
            break;
        if (html[position] == '>')
            return position + 1;
        size_t name_start = position;
        while (position < html.size() && !is_html_space(html[position]) && html[position] != '=' && html[position] != '>'
            && html[position] != '/')
            ++position;
        if (lower_ascii(html.substr(name_start, position - name_start)) == "src")
            has_src = true;
        while (position < html.size() && is_html_space(html[position]))
            ++position;
        if (position < html.size() && html[position] == '=') {
            ++position;
            while (position < html.size() && is_html_space(html[position]))
                ++position;
            if (position < html.size() && (html[position] == '"' || html[position] == '\'')) {
                char quote = html[position];
                size_t closing = html.find(quote, position + 1);
                position = closing == std::string_view::npos ? html.size() : closing + 1;
            } else {
                while (position < html.size() && !is_html_space(html[position]) && html[position] != '>')
                    ++position;
            }
        }
    }
    return html.size();
}

} // namespace embed_detail

// "'sha256-<standard Base64 with padding>'" of the bytes, the form a
// content-security policy names a script or style by.
inline std::string csp_hash(std::string_view bytes)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digest_size = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &digest_size, EVP_sha256(), nullptr);
    unsigned char encoded[4 * ((EVP_MAX_MD_SIZE + 2) / 3) + 1];
    int encoded_size = EVP_EncodeBlock(encoded, digest, static_cast<int>(digest_size));
    return "'sha256-" + std::string(reinterpret_cast<const char*>(encoded), static_cast<size_t>(encoded_size)) + "'";
}

// Hashes of the page's inline <script> elements (those without a src
// attribute) and <style> elements, in document order, each once.
inline std::vector<std::string> inline_hashes(std::string_view html)
{
    std::vector<std::string> hashes;
    std::string lowered = embed_detail::lower_ascii(html);
    size_t position = 0;
    while ((position = lowered.find('<', position)) != std::string::npos) {
        if (lowered.compare(position, 4, "<!--") == 0) {
            size_t end = lowered.find("-->", position + 4);
            position = end == std::string::npos ? lowered.size() : end + 3;
            continue;
        }
        std::string_view element;
        for (std::string_view name : { std::string_view("script"), std::string_view("style") }) {
            size_t after = position + 1 + name.size();
            if (lowered.compare(position + 1, name.size(), name) == 0
                && (after >= lowered.size() || embed_detail::is_html_space(lowered[after]) || lowered[after] == '>'
                    || lowered[after] == '/')) {
                element = name;
                break;
            }
        }
        if (element.empty()) {
            ++position;
            continue;
        }
        bool has_src = false;
        size_t content_start = embed_detail::skip_attributes(html, position + 1 + element.size(), has_src);
        std::string closing = "</" + std::string(element);
        size_t content_end = lowered.find(closing, content_start);
        if (content_end == std::string::npos)
            content_end = lowered.size();
        if (element == "style" || !has_src) {
            std::string hash = csp_hash(html.substr(content_start, content_end - content_start));
            if (std::find(hashes.begin(), hashes.end(), hash) == hashes.end())
                hashes.push_back(std::move(hash));
        }
        position = content_end;
    }
    return hashes;
}

// Compresses every file under `dist` (keyed "/<relative path>"). A missing or
// empty folder gives empty tables, which still make a valid build.
inline tl::expected<EmbedResult, std::string> collect_assets(const std::filesystem::path& dist, const EmbedOptions& options = {})
{
    namespace fs = std::filesystem;
    EmbedResult result;
    std::error_code error;
    if (!fs::exists(dist, error))
        return result;
    if (!fs::is_directory(dist, error))
        return tl::unexpected(dist.string() + " is not a folder");

    std::vector<std::pair<std::string, fs::path>> sources;
    fs::recursive_directory_iterator walker(dist, fs::directory_options::follow_directory_symlink, error);
    if (error)
        return tl::unexpected("cannot list " + dist.string() + ": " + error.message());
    for (; walker != fs::recursive_directory_iterator(); walker.increment(error)) {
        if (error)
            return tl::unexpected("cannot list " + dist.string() + ": " + error.message());
        if (!walker->is_regular_file(error))
            continue;
        fs::path relative = walker->path().lexically_relative(dist);
        sources.emplace_back("/" + relative.generic_string(), walker->path());
    }
    if (error)
        return tl::unexpected("cannot list " + dist.string() + ": " + error.message());
    std::sort(sources.begin(), sources.end());

    std::vector<std::string> contents(sources.size());
    std::vector<std::string> compressed(sources.size());
    for (size_t index = 0; index < sources.size(); ++index) {
        auto read = TRY(embed_detail::read_file(sources[index].second));
        contents[index] = std::move(read);
    }

    // Quality 11 is slow on the large documents; the files compress independently.
    std::atomic<size_t> next { 0 };
    std::vector<std::string> failures(sources.size());
    {
        unsigned workers = std::clamp<unsigned>(std::thread::hardware_concurrency(), 1, 8);
        std::vector<std::jthread> pool;
        for (unsigned worker = 0; worker < workers; ++worker) {
            pool.emplace_back([&] {
                for (size_t index = next++; index < sources.size(); index = next++) {
                    auto encoded = embed_detail::brotli_compress(contents[index], options);
                    if (encoded)
                        compressed[index] = std::move(*encoded);
                    else
                        failures[index] = sources[index].first + ": " + encoded.error();
                }
            });
        }
    }

    for (size_t index = 0; index < sources.size(); ++index) {
        if (!failures[index].empty())
            return tl::unexpected(failures[index]);
        const std::string& key = sources[index].first;
        result.files.push_back({ key, result.blob.size(), compressed[index].size(), contents[index].size() });
        result.blob += compressed[index];
        fs::path path(key);
        if (path.extension() == ".js")
            result.script_hashes.push_back(csp_hash(contents[index]));
        if (path.extension() == ".html")
            result.page_hashes[key] = inline_hashes(contents[index]);
    }
    std::sort(result.script_hashes.begin(), result.script_hashes.end());
    return result;
}

// The C++ source that defines ctx::embedded_asset_tables() over the blob.
inline std::string render_index_source(const EmbedResult& result)
{
    using embed_detail::cpp_literal;
    std::string source;
    source += "// Written by embed_assets from the built front end; do not edit.\n"
              "#include \"context/assets.h\"\n\n"
              "#include <array>\n\n"
              "extern \"C\" const uint8_t trovane_assets_blob[];\n\n"
              "namespace ctx {\n\nnamespace {\n\n"
              "struct Entry {\n    std::string_view key;\n    uint64_t offset;\n    uint64_t compressed_size;\n    uint64_t size;\n};\n\n"
              "struct Page {\n    std::string_view key;\n    size_t first;\n    size_t count;\n};\n\n";

    source += "constexpr std::array<Entry, " + std::to_string(result.files.size()) + "> ENTRIES { {\n";
    for (const EmbeddedFile& file : result.files)
        source += "    { " + cpp_literal(file.key) + ", " + std::to_string(file.offset) + ", " + std::to_string(file.compressed_size) + ", "
            + std::to_string(file.size) + " },\n";
    source += "} };\n\n";

    source += "constexpr std::array<std::string_view, " + std::to_string(result.script_hashes.size()) + "> SCRIPT_HASHES { {\n";
    for (const std::string& hash : result.script_hashes)
        source += "    " + cpp_literal(hash) + ",\n";
    source += "} };\n\n";

    std::vector<std::string> page_hash_texts;
    std::string pages;
    for (const auto& [key, hashes] : result.page_hashes) {
        pages
            += "    { " + cpp_literal(key) + ", " + std::to_string(page_hash_texts.size()) + ", " + std::to_string(hashes.size()) + " },\n";
        page_hash_texts.insert(page_hash_texts.end(), hashes.begin(), hashes.end());
    }
    source += "constexpr std::array<std::string_view, " + std::to_string(page_hash_texts.size()) + "> PAGE_HASHES { {\n";
    for (const std::string& hash : page_hash_texts)
        source += "    " + cpp_literal(hash) + ",\n";
    source += "} };\n\n";
    source += "constexpr std::array<Page, " + std::to_string(result.page_hashes.size()) + "> PAGES { {\n" + pages + "} };\n\n";

    source += "} // namespace\n\n"
              "host::AssetTables embedded_asset_tables()\n{\n"
              "    host::AssetTables tables;\n"
              "    for (const Entry& entry : ENTRIES)\n"
              "        tables.assets.emplace(entry.key,\n"
              "            host::Asset { entry.key, std::span<const uint8_t>(trovane_assets_blob + entry.offset, entry.compressed_size), "
              "entry.size });\n"
              "    tables.script_hashes.assign(SCRIPT_HASHES.begin(), SCRIPT_HASHES.end());\n"
              "    for (const Page& page : PAGES)\n"
              "        tables.page_hashes.emplace(std::string(page.key),\n"
              "            std::vector<std::string>(PAGE_HASHES.begin() + page.first, PAGE_HASHES.begin() + page.first + page.count));\n"
              "    return tables;\n}\n\n"
              "} // namespace ctx\n";
    return source;
}

// Writes assets_blob.bin and assets_index.cpp into `out`, each only when its
// content changed.
inline tl::expected<EmbedWrites, std::string> write_outputs(const EmbedResult& result, const std::filesystem::path& out)
{
    std::error_code error;
    std::filesystem::create_directories(out, error);
    if (error)
        return tl::unexpected("cannot create " + out.string() + ": " + error.message());
    EmbedWrites writes;
    auto blob = TRY(embed_detail::write_if_changed(out / "assets_blob.bin", result.blob));
    writes.blob_written = blob;
    auto index = TRY(embed_detail::write_if_changed(out / "assets_index.cpp", render_index_source(result)));
    writes.index_written = index;
    return writes;
}

} // namespace ctx
