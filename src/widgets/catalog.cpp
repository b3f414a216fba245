#include "widgets/catalog.h"

#include "base/http_status.h"
#include "base/json_text.h"
#include "base/text.h"
#include "base/try.h"
#include "base/unicode.h"
#include "base/utf8.h"
#include "base/web_url.h"
#include "host/log.h"
#include "platform/minisign.h"
#include "platform/opener.h"
#include "web/download.h"

#include <cstdlib>
#include <fmt/format.h>

extern "C" const char trovane_builtin_catalog[];
extern "C" const char trovane_builtin_catalog_end[];

#ifndef TROVANE_CATALOG_URL
#define TROVANE_CATALOG_URL ""
#endif

namespace widgets {

namespace {

constexpr std::string_view CATALOG_TARGET = "desktop_lib::catalog";
constexpr std::string_view CATALOG_PLUGINS_TARGET = "desktop_lib::plugins";

std::string_view builtin_catalog_text()
{
    return { trovane_builtin_catalog, static_cast<size_t>(trovane_builtin_catalog_end - trovane_builtin_catalog) };
}

bool is_blank(std::string_view text)
{
    return base::trim_white_space(text).empty();
}

// An address of a further catalog or a picture: https, or http to a loopback
// host (a catalog served from the user's own machine), in every build.
std::optional<base::WebUrl> catalog_source_url(std::string_view text)
{
    auto url = base::parse_web_url(text);
    if (!url)
        return std::nullopt;
    if (url->scheme == "https" || (url->scheme == "http" && web::is_loopback_url(*url)))
        return url;
    return std::nullopt;
}

// Every catalog request, the official document's included: https, or plain
// http to a loopback host (a catalog served from the user's own machine).
web::DownloadRequest catalog_request(base::WebUrl url, std::chrono::milliseconds timeout, uint64_t cap)
{
    web::DownloadRequest request;
    request.url = std::move(url);
    request.allow_loopback_http = true;
    request.timeout = timeout;
    request.cap = cap;
    return request;
}

std::optional<std::string> download_body(const web::DownloadRequest& request)
{
    auto done = web::download(request);
    if (!done)
        return std::nullopt;
    return std::move(done->body);
}

} // namespace

std::string_view official_catalog_url()
{
    return TROVANE_CATALOG_URL;
}

// Every build reads the variable: the document it names is taken only when
// its signature verifies against the catalog key.
std::string catalog_url()
{
    const char* value = std::getenv("TROVANE_CATALOG_URL");
    if (value && base::is_valid_utf8(value) && !is_blank(value))
        return value;
    return std::string(official_catalog_url());
}

std::optional<host::Json> parse_catalog_json(std::string_view bytes)
{
    auto parsed = base::read_json(bytes);
    if (!parsed)
        return std::nullopt;
    return std::move(*parsed);
}

host::Json builtin_catalog_json()
{
    if (auto parsed = parse_catalog_json(builtin_catalog_text()))
        return std::move(*parsed);
    return host::Json { { "version", 1u }, { "tools", host::Json::array() } };
}

std::optional<host::Json> fetch_catalog_document(std::string_view address)
{
    auto url = base::parse_web_url(address);
    if (!url)
        return std::nullopt;
    auto document = download_body(catalog_request(*url, CATALOG_TIMEOUT, CATALOG_DOCUMENT_CAP));
    if (!document)
        return std::nullopt;

    // A document that arrived but cannot be trusted is worth a line in the
    // log: it may be tampering rather than a bad network.
    std::string signature_address = std::string(address) + ".minisig";
    auto refused = [&](std::string_view reason) {
        host::log_warn(CATALOG_TARGET, fmt::format("catálogo: {} descartado: {}", base::redact_url(address), base::redact_urls_in(reason)));
        return std::nullopt;
    };
    auto signature_url = base::parse_web_url(signature_address);
    if (!signature_url)
        return refused("la dirección de la firma no es válida");
    auto signature = web::download(catalog_request(*signature_url, CATALOG_TIMEOUT, CATALOG_SIGNATURE_CAP));
    if (!signature) {
        if (signature.error().kind == web::DownloadFailure::Kind::Status)
            return refused(fmt::format("la firma respondió HTTP {}", signature.error().status));
        if (signature.error().kind == web::DownloadFailure::Kind::OverCap)
            return refused("la firma supera los 8192 bytes");
        return refused(signature.error().text);
    }
    if (!base::is_valid_utf8(signature->body))
        return refused("la firma no es UTF-8");
    auto verified = verify_signature(SignerKind::Catalog, *document, signature->body);
    if (!verified)
        return refused(verified.error());
    return parse_catalog_json(*document);
}

std::optional<host::Json> fetch_catalog_url(std::string_view address)
{
    auto url = catalog_source_url(address);
    if (!url)
        return std::nullopt;
    auto body = download_body(catalog_request(*url, CATALOG_TIMEOUT, CATALOG_DOCUMENT_CAP));
    if (!body)
        return std::nullopt;
    return parse_catalog_json(*body);
}

std::optional<std::string_view> image_mime_type(std::string_view bytes)
{
    if (bytes.size() < 3)
        return std::nullopt;
    if (bytes.size() >= 8 && bytes.starts_with(std::string_view("\x89PNG\r\n\x1a\n", 8)))
        return "image/png";
    if (bytes.starts_with("\xff\xd8\xff"))
        return "image/jpeg";
    if (bytes.size() >= 12 && bytes.substr(0, 4) == "RIFF" && bytes.substr(8, 4) == "WEBP")
        return "image/webp";
    return std::nullopt;
}

std::optional<std::string> fetch_catalog_media(std::string_view address)
{
    auto url = catalog_source_url(address);
    if (!url)
        return std::nullopt;
    auto body = download_body(catalog_request(*url, CATALOG_MEDIA_TIMEOUT, CATALOG_MEDIA_CAP));
    if (!body)
        return std::nullopt;
    auto mime = image_mime_type(*body);
    if (!mime)
        return std::nullopt;
    return "data:" + std::string(*mime) + ";base64," + platform::encode_base64(*body);
}

tl::expected<void, std::string> check_installer_url(std::string_view address, platform::Opener& opener)
{
    if (!address.starts_with("https://"))
        return tl::unexpected(std::string(INSTALLER_URL_TEXT));
    return opener.open(std::string(address));
}

tl::expected<std::string, std::string> install_catalog_package(const CatalogPackage& package, const PackageInstallContext& context)
{
    auto url = base::parse_web_url_or_fault(package.url);
    if (!url)
        return tl::unexpected("URL inválida: " + url.error());
    // Plain http is followed to loopback in every build: the package's hash
    // and signature are checked whatever carried it.
    bool plain_allowed = url->scheme == "http" && web::is_loopback_url(*url);
    if (url->scheme != "https" && !plain_allowed)
        return tl::unexpected(std::string(PACKAGE_SCHEME_TEXT));

    auto request = catalog_request(*url, PACKAGE_TIMEOUT, PACKAGE_CAP);
    request.overflow_text = std::string(PACKAGE_OVER_CAP_TEXT);
    auto downloaded = web::download(request);
    if (!downloaded) {
        if (downloaded.error().kind == web::DownloadFailure::Kind::Status) {
            auto status = downloaded.error().status;
            auto phrase = base::http_status_text(status);
            return tl::unexpected(fmt::format("descarga falló: HTTP {} {}", status, phrase.empty() ? "<unknown status code>" : phrase));
        }
        return tl::unexpected(downloaded.error().text);
    }
    const std::string& bytes = downloaded->body;
    TRY(verify_plugin_sha256(bytes, package.sha256));
    auto signer = TRY(verify_signature(SignerKind::Publisher, bytes, package.sig));
    auto plugins = TRY(context.plugins_dir());

    std::unique_lock<std::mutex> held;
    if (context.installs)
        held = context.installs->hold();
    auto installed = install_plugin_zip(
        plugins, bytes, context.now_ms(), { package.expected_id, package.expected_version }, OriginChannel::Catalog, signer);
    if (!installed)
        return installed;
    host::log_info(CATALOG_PLUGINS_TARGET,
        fmt::format("plugin instalado (remoto): {} v{} desde {}", *installed, package.expected_version, base::redact_url(package.url)));
    return installed;
}

} // namespace widgets
