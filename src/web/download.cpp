#include "web/download.h"

#include "base/build_flags.h"
#include "base/text.h"
#include "platform/curl_library.h"
#include "web/curl_handles.h"
#include "web/response_head.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace web {

namespace {

using DownloadClock = std::chrono::steady_clock;

constexpr std::string_view PLAIN_HTTP_REFUSED = "el redirect viola la política de URL (https, o http solo loopback)";
constexpr std::string_view INTERNAL_REFUSED = "la dirección es local o privada";

// What one hop's callbacks share.
struct DownloadHop : web::ResponseHead {
    InternalAddressGuard address;
    bool head_done = false;
    bool over_cap = false;
    bool status_refused = false;
    bool write_failed = false;
    uint64_t cap = 0;
    uint64_t received = 0;
    std::string* memory = nullptr;
    std::FILE* file = nullptr;
};

size_t on_download_header(char* data, size_t size, size_t count, void* user)
{
    auto& hop = *static_cast<DownloadHop*>(user);
    std::string_view line(data, size * count);
    if (!web::read_head_line(hop, line))
        return line.size();
    hop.head_done = true;
    if (hop.is_redirect())
        return 0;
    if (hop.status < 200 || hop.status > 299) {
        hop.status_refused = true;
        return 0;
    }
    // A declared length above the cap is refused before any of the body is read.
    if (hop.content_length && *hop.content_length > hop.cap) {
        hop.over_cap = true;
        return 0;
    }
    if (hop.memory && hop.content_length)
        hop.memory->reserve(*hop.content_length);
    return line.size();
}

size_t on_download_body(char* data, size_t size, size_t count, void* user)
{
    auto& hop = *static_cast<DownloadHop*>(user);
    size_t length = size * count;
    if (hop.received + length > hop.cap) {
        hop.over_cap = true;
        return 0;
    }
    hop.received += length;
    if (hop.memory) {
        hop.memory->append(data, length);
    } else if (hop.file && std::fwrite(data, 1, length, hop.file) != length) {
        hop.write_failed = true;
        return 0;
    }
    return length;
}

// The address as an error text may show it: no user information, no query values.
std::string for_address(std::string_view what, const base::WebUrl& url)
{
    return std::string(what) + " for url (" + base::redact_url(url.serialize()) + ")";
}

std::string joined(std::string text, const std::vector<std::string>& causes)
{
    for (const auto& cause : causes) {
        if (!cause.empty() && text.find(cause) == std::string::npos)
            text += ": " + cause;
    }
    return text;
}

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

std::filesystem::path partial_path(const std::filesystem::path& target)
{
    auto partial = target;
    partial += ".part-" + std::to_string(::getpid());
    return partial;
}

// The hop's own verdict: the scheme this build follows, and the address.
std::optional<std::string> hop_refusal(const DownloadRequest& request, const base::WebUrl& url)
{
    if (url.scheme == "http" && !request.allow_loopback_http)
        return std::string(PLAIN_HTTP_REFUSED);
    if (request.refuse_internal && is_internal_url(url))
        return std::string(INTERNAL_REFUSED);
    return std::nullopt;
}

} // namespace

bool development_or_test_build()
{
#ifdef TROVANE_TEST_BUILD
    return true;
#else
    return base::IS_DEV_BUILD.load();
#endif
}

std::string DownloadRequest::default_ca_file()
{
#ifdef TROVANE_TEST_BUILD
    if (const char* authority = std::getenv("TROVANE_TEST_CA"); authority && *authority)
        return authority;
#endif
    return {};
}

tl::expected<Downloaded, DownloadFailure> download(const DownloadRequest& request, const DownloadSink& sink)
{
    using Kind = DownloadFailure::Kind;
    auto fail = [](Kind kind, std::string text, uint16_t status = 0) {
        return tl::unexpected(DownloadFailure { kind, std::move(text), status });
    };
    const platform::CurlApi* api = platform::curl_api();
    if (!api)
        return fail(Kind::Request, "builder error: libcurl could not be loaded");

    const auto* to_file = std::get_if<ToFile>(&sink);
    std::filesystem::path partial;
    std::unique_ptr<std::FILE, FileCloser> file;
    auto drop_partial = [&] {
        file.reset();
        if (!partial.empty()) {
            std::error_code ignored;
            std::filesystem::remove(partial, ignored);
        }
    };

    auto deadline = DownloadClock::now() + request.timeout;
    std::vector<base::WebUrl> requested;
    base::WebUrl url = request.url;
    if (auto refusal = hop_refusal(request, url))
        return fail(Kind::Request, joined(for_address("error sending request", url), { *refusal }));
    std::string memory;

    while (true) {
        auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - DownloadClock::now());
        if (remaining.count() <= 0) {
            drop_partial();
            return fail(Kind::Request, joined(for_address("error sending request", url), { "operation timed out" }));
        }
        if (to_file) {
            drop_partial();
            partial = partial_path(to_file->path);
            file.reset(std::fopen(partial.c_str(), "wbe"));
            if (!file)
                return fail(Kind::File, partial.string() + ": " + std::generic_category().message(errno));
        }
        memory.clear();

        EasyHandle easy(api->easy_init(), EasyCleanup { api });
        if (!easy) {
            drop_partial();
            return fail(Kind::Request, "builder error: the HTTP client could not be created");
        }
        CURL* curl = easy.get();
        char error_buffer[CURL_ERROR_SIZE] = {};
        DownloadHop hop;
        hop.cap = request.cap;
        hop.address.refuse = request.refuse_internal;
        hop.memory = to_file ? nullptr : &memory;
        hop.file = file.get();

        std::string address = url.serialize();
        auto header_list = make_list(api, request.header_lines);
        set_hop_options(api, curl, address, remaining, error_buffer, on_download_header, on_download_body, &hop);
        if (header_list)
            api->easy_setopt(curl, CURLOPT_HTTPHEADER, header_list.get());
        api->easy_setopt(curl, CURLOPT_PREREQFUNCTION, refuse_internal_connection);
        api->easy_setopt(curl, CURLOPT_PREREQDATA, &hop.address);
        if (!request.ca_file.empty())
            api->easy_setopt(curl, CURLOPT_CAINFO, request.ca_file.c_str());

        CURLcode code = api->easy_perform(curl);
        if (hop.address.refused) {
            drop_partial();
            return fail(Kind::Request, joined(for_address("error sending request", url), { std::string(INTERNAL_REFUSED) }));
        }
        if (hop.over_cap) {
            drop_partial();
            return fail(Kind::OverCap, request.overflow_text);
        }
        if (hop.write_failed) {
            drop_partial();
            return fail(Kind::File, partial.string() + ": " + std::generic_category().message(errno));
        }
        if (hop.status_refused) {
            drop_partial();
            return fail(Kind::Status, std::to_string(hop.status), hop.status);
        }
        bool aborted_at_redirect = code == CURLE_WRITE_ERROR && hop.head_done && hop.is_redirect();
        if (code != CURLE_OK && !aborted_at_redirect) {
            drop_partial();
            std::vector<std::string> causes { api->easy_strerror(code) };
            if (error_buffer[0])
                causes.emplace_back(error_buffer);
            if (hop.head_done)
                return fail(Kind::Body, joined(for_address("error decoding response body", url), causes));
            return fail(Kind::Request, joined(for_address("error sending request", url), causes));
        }

        if (!hop.is_redirect()) {
            Downloaded done;
            done.status = hop.status;
            done.content_type = std::move(hop.content_type);
            done.size = hop.received;
            done.final_url = url;
            if (!to_file) {
                done.body = std::move(memory);
                return done;
            }
            bool flushed = std::fflush(file.get()) == 0 && ::fsync(::fileno(file.get())) == 0;
            file.reset();
            std::error_code renamed;
            if (flushed)
                std::filesystem::rename(partial, to_file->path, renamed);
            if (!flushed || renamed) {
                auto text = to_file->path.string() + ": " + (renamed ? renamed.message() : std::generic_category().message(errno));
                drop_partial();
                return fail(Kind::File, text);
            }
            return done;
        }

        auto target = base::resolve_web_url(url, hop.location);
        if (!target) {
            drop_partial();
            return fail(Kind::Request, joined(for_address("error following redirect", url), { "the redirect's address does not parse" }));
        }
        requested.push_back(url);
        auto refusal = request.rule ? request.rule(RedirectAttempt { *target, requested }) : std::nullopt;
        if (!refusal && target->scheme != "http" && target->scheme != "https")
            refusal = "unsupported scheme " + target->scheme;
        if (!refusal)
            refusal = hop_refusal(request, *target);
        if (refusal) {
            drop_partial();
            return fail(Kind::Request, joined(for_address("error following redirect", url), { *refusal }));
        }
        url = std::move(*target);
    }
}

} // namespace web
