#pragma once

#include "host/json.h"
#include "widgets/plugins.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <tl/expected.hpp>

namespace platform {
class Opener;
}

namespace widgets {

// The catalog of installable widgets and applications: the signed official
// document, the copy built into the program, further documents the user
// added, their pictures, and the installation of a package a catalog lists.
// Nothing here keeps state between calls.

inline constexpr std::chrono::milliseconds CATALOG_TIMEOUT { 5'000 };
inline constexpr uint64_t CATALOG_DOCUMENT_CAP = 4'194'304;
inline constexpr uint64_t CATALOG_SIGNATURE_CAP = 8'192;
inline constexpr std::chrono::milliseconds CATALOG_MEDIA_TIMEOUT { 8'000 };
inline constexpr uint64_t CATALOG_MEDIA_CAP = 2'097'152;
inline constexpr std::chrono::milliseconds PACKAGE_TIMEOUT { 60'000 };
inline constexpr uint64_t PACKAGE_CAP = 33'554'432;

inline constexpr std::string_view PACKAGE_OVER_CAP_TEXT = "el plugin excede el tamaño máximo";
inline constexpr std::string_view PACKAGE_SCHEME_TEXT = "el plugin debe descargarse por https (http solo en loopback)";
inline constexpr std::string_view INSTALLER_URL_TEXT = "URL de instalador inválida (solo https)";

// The official document's address, a build setting; empty when the build
// names no catalog service (then only the built-in document serves).
std::string_view official_catalog_url();
// TROVANE_CATALOG_URL when set and not blank, in development and test
// builds only (used untrimmed); else the official address.
std::string catalog_url();

// The built-in document, parsed anew on every call; {"version": 1, "tools": []}
// should the built-in text ever not parse.
host::Json builtin_catalog_json();
// One JSON value, only JSON white space after it.
std::optional<host::Json> parse_catalog_json(std::string_view bytes);

// The document at `address` once its ".minisig" (the address with the suffix
// appended) verifies under a catalog key; nothing on any failure. A
// signature that is missing or does not verify is logged as a warning.
std::optional<host::Json> fetch_catalog_document(std::string_view address);
// A further catalog, unsigned: https, or http to loopback where allowed.
std::optional<host::Json> fetch_catalog_url(std::string_view address);
// A catalog picture as a data URL; PNG, JPEG and WebP only. A release build
// fetches no picture from a loopback or private address.
std::optional<std::string> fetch_catalog_media(std::string_view address);

// "image/png", "image/jpeg" or "image/webp" by the bytes' signature.
std::optional<std::string_view> image_mime_type(std::string_view bytes);

// Opens an installer's https address in the user's browser.
tl::expected<void, std::string> check_installer_url(std::string_view address, platform::Opener& opener);

struct CatalogPackage {
    std::string url;
    std::string sha256;
    std::string sig;
    std::string expected_id;
    std::string expected_version;
};

// What an installation needs of the program: its plugins folder (resolved
// only after the package has been checked), the installation time, and the
// lock that runs installs one at a time.
struct PackageInstallContext {
    std::function<tl::expected<std::filesystem::path, std::string>()> plugins_dir;
    std::function<uint64_t()> now_ms;
    PluginInstalls* installs = nullptr;
};

// Downloads the package into memory, checks its digest and its publisher
// signature, and installs it with the origin "catalog". Answers its id.
tl::expected<std::string, std::string> install_catalog_package(const CatalogPackage& package, const PackageInstallContext& context);

} // namespace widgets
