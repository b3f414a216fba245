#include "web/http.h"

#include "base/http_status.h"
#include "base/text.h"
#include "base/unicode.h"
#include "base/utf8.h"
#include "platform/curl_library.h"
#include "web/curl_handles.h"
#include "web/response_head.h"

#include <algorithm>
#include <memory>

namespace web {

namespace {

using Clock = std::chrono::steady_clock;

uint64_t elapsed_ms(Clock::time_point since)
{
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count());
}

bool is_token_byte(unsigned char c)
{
    static constexpr std::string_view extra = "!#$%&'*+-.^_`|~";
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')
        || extra.find(static_cast<char>(c)) != std::string_view::npos;
}

bool is_token(std::string_view text)
{
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return is_token_byte(static_cast<unsigned char>(c)); });
}

bool valid_header_value(std::string_view value)
{
    return std::none_of(value.begin(), value.end(), [](char c) {
        auto byte = static_cast<unsigned char>(c);
        return (byte < 32 && byte != '\t') || byte == 127;
    });
}

// What one exchange (a request and its redirects) is asked to do.
struct Exchange {
    std::string method;
    base::WebUrl url;
    std::vector<HeaderPair> headers;
    std::optional<std::string> body;
    RedirectRule rule;
    ClientSettings settings;
    bool stop_at_head = false;
    size_t body_limit = REQUEST_BODY_LIMIT;
};

struct ExchangeResult {
    uint16_t status = 0;
    std::string content_type;
    std::string body;
    // Set at the final response's head; the probe's clock stops there.
    uint64_t head_ms = 0;
};

// The failure of an exchange: before the final head (a ClientError), over
// the body cap, or while the body was read.
struct ExchangeFailure {
    enum class Kind { Request, OverLimit, Body } kind = Kind::Request;
    ClientError error;
};

// The state one hop's callbacks share.
struct Hop : ResponseHead {
    bool in_head = true;
    bool head_done = false;
    bool over_limit = false;
    bool stop_at_head = false;
    size_t body_limit = 0;
    std::string body;
    Clock::time_point started;
    uint64_t head_ms = 0;
};

size_t on_header(char* data, size_t size, size_t count, void* user)
{
    auto& hop = *static_cast<Hop*>(user);
    std::string_view line(data, size * count);
    if (!read_head_line(hop, line))
        return line.size();
    hop.head_done = true;
    hop.head_ms = static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - hop.started).count());
    if (hop.is_redirect() || hop.stop_at_head)
        return 0;
    if (hop.content_length && *hop.content_length > hop.body_limit) {
        hop.over_limit = true;
        return 0;
    }
    if (hop.content_length)
        hop.body.reserve(*hop.content_length);
    return line.size();
}

size_t on_body(char* data, size_t size, size_t count, void* user)
{
    auto& hop = *static_cast<Hop*>(user);
    size_t length = size * count;
    if (hop.body.size() + length > hop.body_limit) {
        hop.over_limit = true;
        hop.body.clear();
        return 0;
    }
    hop.body.append(data, length);
    return length;
}

std::string for_url(std::string_view what, const base::WebUrl& url)
{
    return std::string(what) + " for url (" + url.serialize() + ")";
}

tl::expected<ExchangeResult, ExchangeFailure> perform(Exchange exchange)
{
    auto fail = [](std::string description, std::vector<std::string> causes = {}) {
        return tl::unexpected(ExchangeFailure { ExchangeFailure::Kind::Request, { std::move(description), std::move(causes) } });
    };
    const platform::CurlApi* api = platform::curl_api();
    if (!api)
        return fail("builder error", { "libcurl could not be loaded" });

    auto started = Clock::now();
    auto deadline = started + exchange.settings.timeout;
    std::vector<base::WebUrl> requested;

    while (true) {
        auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (remaining.count() <= 0)
            return fail(for_url("error sending request", exchange.url), { "operation timed out" });

        std::vector<std::string> header_lines;
        bool has_content_type = false;
        for (const auto& [name, value] : exchange.headers) {
            has_content_type = has_content_type || base::equals_ignoring_ascii_case(name, "content-type");
            // curl reads "Name:" followed by nothing but blanks as "remove the
            // header", and "Name;" as the header with an empty value: what a
            // receiver reads from a value of only blanks, which are not part of it.
            bool blank = value.find_first_not_of(" \t") == std::string::npos;
            header_lines.push_back(blank ? name + ";" : name + ": " + value);
        }
        bool sends_body = exchange.body && !exchange.body->empty();
        if (sends_body && !has_content_type)
            header_lines.emplace_back("Content-Type:");
        if (sends_body)
            header_lines.emplace_back("Expect:");
        auto header_list = make_list(api, header_lines);
        auto resolve_list = make_list(api, exchange.settings.resolve);

        EasyHandle easy(api->easy_init(), EasyCleanup { api });
        if (!easy)
            return fail("builder error", { "the HTTP client could not be created" });
        CURL* curl = easy.get();
        char error_buffer[CURL_ERROR_SIZE] = {};
        Hop hop;
        hop.stop_at_head = exchange.stop_at_head;
        hop.body_limit = exchange.body_limit;
        hop.started = started;

        std::string address = exchange.url.serialize();
        set_hop_options(api, curl, address, remaining, error_buffer, on_header, on_body, &hop);
        if (header_list)
            api->easy_setopt(curl, CURLOPT_HTTPHEADER, header_list.get());
        if (resolve_list)
            api->easy_setopt(curl, CURLOPT_RESOLVE, resolve_list.get());
        if (!exchange.settings.ca_file.empty())
            api->easy_setopt(curl, CURLOPT_CAINFO, exchange.settings.ca_file.c_str());
        if (exchange.method == "HEAD")
            api->easy_setopt(curl, CURLOPT_NOBODY, 1L);
        else if (exchange.method != "GET" || sends_body)
            api->easy_setopt(curl, CURLOPT_CUSTOMREQUEST, exchange.method.c_str());
        if (sends_body) {
            api->easy_setopt(curl, CURLOPT_POSTFIELDS, exchange.body->data());
            api->easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(exchange.body->size()));
        }

        CURLcode code = api->easy_perform(curl);
        if (hop.over_limit)
            return tl::unexpected(ExchangeFailure { ExchangeFailure::Kind::OverLimit, {} });
        bool aborted_at_head = code == CURLE_WRITE_ERROR && hop.head_done && (hop.is_redirect() || hop.stop_at_head);
        if (code != CURLE_OK && !aborted_at_head) {
            std::vector<std::string> causes { api->easy_strerror(code) };
            if (error_buffer[0])
                causes.emplace_back(error_buffer);
            if (code == CURLE_URL_MALFORMAT)
                return fail(for_url("builder error", exchange.url), causes);
            if (hop.head_done)
                return tl::unexpected(ExchangeFailure {
                    ExchangeFailure::Kind::Body, { for_url("error reading the response body", exchange.url), std::move(causes) } });
            return fail(for_url("error sending request", exchange.url), causes);
        }

        if (!hop.is_redirect())
            return ExchangeResult { hop.status, std::move(hop.content_type), std::move(hop.body), hop.head_ms };

        auto target = base::resolve_web_url(exchange.url, hop.location);
        if (!target)
            return fail(for_url("error following redirect", exchange.url), { "the redirect's address does not parse" });
        requested.push_back(exchange.url);
        if (auto refusal = exchange.rule(RedirectAttempt { *target, requested }))
            return fail(for_url("error following redirect", exchange.url), { *refusal });
        if (target->scheme != "http" && target->scheme != "https")
            return fail(for_url("builder error", *target), { "unsupported scheme " + target->scheme });

        if (target->host != exchange.url.host || base::effective_port(*target) != base::effective_port(exchange.url)) {
            std::erase_if(exchange.headers, [](const HeaderPair& pair) { return is_stripped_on_new_host(pair.first); });
        }
        bool to_get = hop.status == 303 ? exchange.method != "HEAD" : (hop.status == 301 || hop.status == 302) && exchange.method == "POST";
        if (to_get) {
            exchange.method = "GET";
            exchange.body.reset();
            std::erase_if(exchange.headers, [](const HeaderPair& pair) {
                auto name = base::ascii_lowercase(pair.first);
                return name == "content-type" || name == "content-length" || name == "content-encoding" || name == "transfer-encoding";
            });
        }
        exchange.url = std::move(*target);
    }
}

} // namespace

std::string error_chain_text(const ClientError& error)
{
    std::string text = error.description;
    for (const auto& cause : error.causes) {
        if (cause.empty() || text.find(cause) != std::string::npos)
            continue;
        text += ": " + cause;
    }
    return text;
}

std::optional<std::string> http_method(std::string_view method)
{
    std::string upper(base::trim_white_space(method));
    for (char& c : upper) {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    }
    if (!is_token(upper))
        return std::nullopt;
    return upper;
}

base::Json response_record(HttpResponse response)
{
    std::string body = std::move(response.body);
    response.body.clear();
    base::Json record = base::to_json(response);
    record["body"] = std::move(body);
    return record;
}

tl::expected<HttpResponse, std::string> send_request(std::string_view method, std::string_view url, const std::vector<HeaderPair>& headers,
    const std::optional<std::string>& body, const ClientSettings& settings)
{
    auto address = base::trim_white_space(url);
    if (!address.starts_with("https://") && !address.starts_with("http://"))
        return tl::unexpected(std::string("Solo se permiten requests http(s)."));
    auto upper = http_method(method);
    if (!upper)
        return tl::unexpected("Método inválido: " + std::string(method));

    Exchange exchange;
    exchange.method = *upper;
    exchange.rule = redirect_guarded(find_sensitive_header(headers));
    exchange.settings = settings;
    exchange.body = body;
    for (const auto& [name, value] : headers) {
        if (base::trim_white_space(name).empty())
            continue;
        // Refused before anything is sent: a CR or LF would start a header of its own.
        if (!is_token(name))
            return tl::unexpected(error_chain_text({ "builder error", { "invalid HTTP header name: " + base::escape_controls(name) } }));
        if (!valid_header_value(value))
            return tl::unexpected(error_chain_text({ "builder error", { "invalid HTTP header value for " + name } }));
        exchange.headers.emplace_back(name, value);
    }
    auto parsed = base::parse_web_url_or_fault(address);
    if (!parsed)
        return tl::unexpected(error_chain_text({ "builder error", { parsed.error() } }));
    if (!parsed->host || parsed->host->empty())
        return tl::unexpected(error_chain_text({ "builder error", { "empty host" } }));
    exchange.url = std::move(*parsed);

    auto started = Clock::now();
    auto result = perform(std::move(exchange));
    if (!result) {
        if (result.error().kind == ExchangeFailure::Kind::OverLimit)
            return tl::unexpected(std::string(REQUEST_BODY_LIMIT_TEXT));
        if (result.error().kind == ExchangeFailure::Kind::Body)
            return tl::unexpected(result.error().error.description);
        return tl::unexpected(error_chain_text(result.error().error));
    }
    HttpResponse response;
    response.status = result->status;
    response.ok = result->status >= 200 && result->status <= 299;
    response.statusText = std::string(base::http_status_text(result->status));
    bool plain = std::all_of(result->content_type.begin(), result->content_type.end(), [](char c) {
        auto byte = static_cast<unsigned char>(c);
        return byte == '\t' || (byte >= 32 && byte <= 126);
    });
    response.contentType = plain ? result->content_type : std::string();
    response.body = base::decode_utf8_lossy(std::move(result->body));
    response.elapsedMs = elapsed_ms(started);
    return response;
}

tl::expected<UrlCheck, std::string> probe_url(std::string_view url, const ClientSettings& settings)
{
    auto trimmed = base::trim_white_space(url);
    if (trimmed.empty())
        return tl::unexpected(std::string("URL vacía."));
    std::string address(trimmed);
    if (!address.starts_with("http://") && !address.starts_with("https://"))
        address = "https://" + address;

    UrlCheck check;
    auto started = Clock::now();
    auto parsed = base::parse_web_url(address);
    if (!parsed || !parsed->host || parsed->host->empty()) {
        check.error = "builder error";
        check.elapsedMs = elapsed_ms(started);
        return check;
    }
    Exchange exchange;
    exchange.method = "GET";
    exchange.url = std::move(*parsed);
    exchange.rule = redirect_guarded(std::nullopt);
    exchange.settings = settings;
    exchange.stop_at_head = true;
    auto result = perform(std::move(exchange));
    if (!result) {
        check.error = result.error().error.description;
        check.elapsedMs = elapsed_ms(started);
        return check;
    }
    check.reachable = true;
    check.status = result->status;
    check.ok = result->status >= 200 && result->status <= 299;
    check.elapsedMs = result->head_ms;
    return check;
}

} // namespace web
