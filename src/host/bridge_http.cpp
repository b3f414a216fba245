#include "host/bridge_http.h"

#include "base/lazy_library.h"
#include "base/text.h"
#include "base/url.h"

#include <algorithm>
#include <array>
#include <boost/beast/http.hpp>
#include <brotli/decode.h>
#include <memory>

namespace host::bridge_http {

std::optional<std::string> query_parameter(std::string_view query, std::string_view name)
{
    while (!query.empty()) {
        size_t end = query.find('&');
        std::string_view pair = query.substr(0, end);
        query = end == std::string_view::npos ? std::string_view {} : query.substr(end + 1);
        size_t equals = pair.find('=');
        auto key = base::percent_decode(pair.substr(0, equals));
        if (!key || *key != name)
            continue;
        if (equals == std::string_view::npos)
            return std::string {};
        return base::percent_decode(pair.substr(equals + 1));
    }
    return std::nullopt;
}

std::vector<Cookie> cookies_named(std::string_view header, std::string_view prefix)
{
    std::vector<Cookie> cookies;
    while (!header.empty()) {
        size_t end = header.find(';');
        std::string_view pair = base::trim_blanks(header.substr(0, end));
        header = end == std::string_view::npos ? std::string_view {} : header.substr(end + 1);
        size_t equals = pair.find('=');
        if (equals != std::string_view::npos && pair.substr(0, equals).starts_with(prefix))
            cookies.push_back({ pair.substr(0, equals), pair.substr(equals + 1) });
    }
    return cookies;
}

bool accepts_brotli(std::string_view accept_encoding)
{
    while (!accept_encoding.empty()) {
        size_t end = accept_encoding.find(',');
        std::string_view item = accept_encoding.substr(0, end);
        accept_encoding = end == std::string_view::npos ? std::string_view {} : accept_encoding.substr(end + 1);

        size_t semicolon = item.find(';');
        if (!base::equals_ignoring_ascii_case(base::trim_blanks(item.substr(0, semicolon)), "br"))
            continue;
        if (semicolon == std::string_view::npos)
            return true;
        // "br;q=0" explicitly refuses the coding.
        std::string_view parameters = base::trim_blanks(item.substr(semicolon + 1));
        if (parameters.size() >= 2 && (parameters[0] == 'q' || parameters[0] == 'Q') && parameters[1] == '=') {
            std::string_view weight = base::trim_blanks(parameters.substr(2));
            bool zero = !weight.empty() && std::all_of(weight.begin(), weight.end(), [](char c) { return c == '0' || c == '.'; });
            return !zero;
        }
        return true;
    }
    return false;
}

std::string_view content_type_for(std::string_view key)
{
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 11> types { {
        { "html", "text/html; charset=utf-8" },
        { "js", "text/javascript; charset=utf-8" },
        { "mjs", "text/javascript; charset=utf-8" },
        { "css", "text/css; charset=utf-8" },
        { "json", "application/json" },
        { "svg", "image/svg+xml" },
        { "png", "image/png" },
        { "ico", "image/x-icon" },
        { "woff2", "font/woff2" },
        { "txt", "text/plain; charset=utf-8" },
        { "map", "application/json" },
    } };
    size_t slash = key.rfind('/');
    std::string_view name = slash == std::string_view::npos ? key : key.substr(slash + 1);
    size_t dot = name.rfind('.');
    if (dot != std::string_view::npos) {
        std::string_view extension = name.substr(dot + 1);
        for (const auto& [known, type] : types) {
            if (base::equals_ignoring_ascii_case(extension, known))
                return type;
        }
    }
    return "application/octet-stream";
}

namespace {

struct BrotliDecoder {
    decltype(BrotliDecoderCreateInstance)* create = nullptr;
    decltype(BrotliDecoderDecompressStream)* decompress = nullptr;
    decltype(BrotliDecoderDestroyInstance)* destroy = nullptr;
};

// libbrotlidec is opened with the first asset a client cannot take
// compressed, not by the loader at every start; nothing when it is missing.
const BrotliDecoder* brotli_decoder()
{
    static const BrotliDecoder* api = []() -> const BrotliDecoder* {
        static base::LazyLibrary library { "libbrotlidec.so.1" };
        static BrotliDecoder loaded { library.function<decltype(BrotliDecoderCreateInstance)>("BrotliDecoderCreateInstance"),
            library.function<decltype(BrotliDecoderDecompressStream)>("BrotliDecoderDecompressStream"),
            library.function<decltype(BrotliDecoderDestroyInstance)>("BrotliDecoderDestroyInstance") };
        return loaded.create && loaded.decompress && loaded.destroy ? &loaded : nullptr;
    }();
    return api;
}

} // namespace

std::optional<std::string> brotli_decompress(std::span<const uint8_t> compressed, uint64_t size_hint)
{
    const BrotliDecoder* api = brotli_decoder();
    if (!api)
        return std::nullopt;
    std::unique_ptr<BrotliDecoderState, decltype(api->destroy)> decoder(api->create(nullptr, nullptr, nullptr), api->destroy);
    if (!decoder)
        return std::nullopt;

    std::string output;
    // The recorded size is only a hint; a wrong one just costs a reallocation.
    output.resize(std::clamp<uint64_t>(size_hint, 256, 64 * 1024 * 1024));
    size_t written = 0;
    const uint8_t* next_in = compressed.data();
    size_t available_in = compressed.size();
    for (;;) {
        if (written == output.size())
            output.resize(output.size() * 2);
        auto* next_out = reinterpret_cast<uint8_t*>(output.data()) + written;
        size_t available_out = output.size() - written;
        BrotliDecoderResult result = api->decompress(decoder.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
        written = output.size() - available_out;
        if (result == BROTLI_DECODER_RESULT_SUCCESS) {
            if (available_in != 0)
                return std::nullopt;
            output.resize(written);
            return output;
        }
        if (result != BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT)
            return std::nullopt;
    }
}

std::string_view json_error_detail(std::string_view what)
{
    if (what.starts_with("[json.exception.")) {
        size_t end = what.find("] ");
        if (end != std::string_view::npos)
            return what.substr(end + 2);
    }
    return what;
}

tl::expected<std::string, std::string> parse_request_bytes(std::string_view bytes, uint64_t body_limit)
{
    namespace beast = boost::beast;
    namespace http = beast::http;
    http::request_parser<http::string_body> parser;
    parser.body_limit(body_limit);
    boost::asio::const_buffer remaining(bytes.data(), bytes.size());
    beast::error_code error;
    while (!parser.is_done()) {
        size_t used = parser.put(remaining, error);
        remaining += used;
        if (error == http::error::need_more)
            error = {};
        if (error)
            break;
        if (used == 0) {
            // A connection closed before its first byte ends the stream, as the session's read does.
            if (parser.got_some())
                parser.put_eof(error);
            else
                error = http::error::end_of_stream;
            break;
        }
    }
    if (error)
        return tl::unexpected(error.message());
    if (!parser.is_done())
        return tl::unexpected(std::string("partial message"));
    return std::string(parser.get().target());
}

} // namespace host::bridge_http
