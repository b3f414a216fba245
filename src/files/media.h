#pragma once

#include "base/record.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <vector>

namespace host {
class AssetScope;
}

namespace files {

struct MediaFile {
    std::string path; // canonical: absolute, links resolved
    std::string name;
    uint64_t size = 0;
    std::string ext;
    bool operator==(const MediaFile&) const = default;

    static constexpr base::Fields fields {
        "MediaFile",
        base::field("path", &MediaFile::path),
        base::field("name", &MediaFile::name),
        base::field("size", &MediaFile::size),
        base::field("ext", &MediaFile::ext),
    };
};

// An installed application, as the page names it.
struct AppRef {
    std::string name;
    std::optional<std::string> bundle_id;
    std::optional<std::string> path;
    bool operator==(const AppRef&) const = default;

    static constexpr base::Fields fields {
        "AppRef",
        base::field("name", &AppRef::name),
        base::field("bundleId", &AppRef::bundle_id),
        base::field("path", &AppRef::path),
    };
};

// Admits one file the user picked or dropped to the asset scope, so that
// the page can play it.
tl::expected<MediaFile, std::string> allow_asset_file(host::AssetScope& scope, std::string_view path);

// The executable of one of the players the media widget offers, by its
// name (and bundle id, when given): the program of its installed desktop
// entry for audio or video, else its program on PATH. A page-given path
// answers none.
std::optional<std::string> resolve_player(const AppRef& app);
// A player installed here for a file: the name its desktop entry shows and
// the entry's id ("mpv.desktop"), which the page hands back as an AppRef's
// bundle id.
struct MediaPlayer {
    std::string name;
    std::string bundle_id;
    bool operator==(const MediaPlayer&) const = default;

    static constexpr base::Fields fields {
        "MediaPlayer",
        base::field("name", &MediaPlayer::name),
        base::field("bundleId", &MediaPlayer::bundle_id),
    };
};

// The media type of a local media file, by its extension; "" for another file.
std::string_view media_type_of(std::string_view path);
// The installed applications that open the file's media type, as a file
// manager's "Open with" lists them: the entries that declare the type and
// whose program is there, by name. A path that names no file is refused as
// allow_asset_file refuses it.
tl::expected<std::vector<MediaPlayer>, std::string> media_players(std::string_view path);
// Starts the player with the file as its only argument, without waiting.
// An AppRef whose bundle id is a desktop entry's id starts that entry's
// program when the entry opens the file's type. Its refusals are codes the
// page words (base::coded_refusal): no home folder for "~"; no file at the
// path (path); no such player installed (name); the player did not start
// (name, errno and the system's text as error).
inline constexpr std::string_view MEDIA_HOME_UNKNOWN = "home-unknown";
inline constexpr std::string_view MEDIA_FILE_GONE = "file-gone";
inline constexpr std::string_view MEDIA_PLAYER_MISSING = "player-missing";
inline constexpr std::string_view MEDIA_PLAYER_FAILED = "player-failed";
tl::expected<void, std::string> open_with_app(const AppRef& app, std::string_view path);

} // namespace files
