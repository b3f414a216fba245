#pragma once

#include "platform/file_descriptor.h"

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <tl/expected.hpp>

namespace lan {

inline constexpr std::string_view PARTIAL_SUFFIX = ".qvrn-part";
// Partial files are written in this folder of the program's own inside
// Downloads (same file system, so the finished file is renamed out of it),
// never beside the user's files, so a sweep takes no file of the user's.
inline constexpr std::string_view PARTIALS_FOLDER = ".trovane-incoming";
inline constexpr std::string_view DEFAULT_IMAGE_NAME = "imagen.png";
inline constexpr std::string_view DEFAULT_FILE_NAME = "archivo";
// A cleaned name longer than this many bytes is shortened, keeping its
// extension, so that it and its ".qvrn-part" and " (9998)" forms fit a file name.
inline constexpr size_t MAX_CLEAN_NAME_BYTES = 200;

// XDG_DOWNLOAD_DIR (xdg-user-dirs), else ~/Downloads; created when missing.
tl::expected<std::filesystem::path, std::string> lan_downloads_dir();
// The partial files' folder in `downloads`, created (0700) when missing;
// anything there but a folder of this user's (a link among them) is refused.
tl::expected<std::filesystem::path, std::string> lan_partials_dir(const std::filesystem::path& downloads);
// Whether `folder` is a real folder of this user's (not a link).
bool lan_is_own_folder(const std::filesystem::path& folder);

// A name from another computer made safe to place: no separators, controls,
// bidirectional marks or `"*:<>?|`, no trailing dots or blanks, no reserved
// device name, at most MAX_CLEAN_NAME_BYTES bytes; `fallback` when nothing is left.
std::string lan_sanitize_file_name(std::string_view name, std::string_view fallback);
bool is_reserved_device_name(std::string_view name);

struct ReservedFile {
    platform::FileDescriptor file;
    std::filesystem::path path;
};

// Creates the first free name of "<stem>.<ext>", "<stem> (1).<ext>" … "(9998)"
// in `folder` with O_EXCL, never through a link.
tl::expected<ReservedFile, std::string> lan_unique_path(const std::filesystem::path& folder, std::string_view name);
// The same, calling `claim` with each candidate before it is created and
// `release` with a candidate that turned out taken or failed.
tl::expected<ReservedFile, std::string> lan_unique_path(const std::filesystem::path& folder, std::string_view name,
    const std::function<void(const std::filesystem::path&)>& claim, const std::function<void(const std::filesystem::path&)>& release);

// Marks a file as downloaded from another computer (user.xdg.origin.url)
// where the file system keeps extended attributes; a failure is only logged.
void mark_zone_identifier(const std::filesystem::path& path, std::string_view origin);

// The bytes of a base64 data URL (or bare base64); "data URL inválido: …".
tl::expected<std::string, std::string> decode_data_url(std::string_view text);

// Body of lan_save_image: the image saved as "<stem>.png" in Downloads.
tl::expected<std::string, std::string> lan_save_image_run(std::string_view filename, std::string_view data_url);

// Writes `bytes` to a new free name in `folder`: through a temporary sibling
// renamed without replacing, so a failure leaves nothing under a clean name.
tl::expected<std::filesystem::path, std::string> lan_place_bytes(
    const std::filesystem::path& folder, std::string_view name, std::string_view bytes, std::string_view origin);

} // namespace lan
