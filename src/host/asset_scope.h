#pragma once

#include "host/bridge.h"

#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <tl/expected.hpp>

namespace host {

// The asset protocol's scope: the files the page may load through
// "/asset/<path>". A file gets in only when the user chose it (a picker's
// answer or a drop on a window) and it is audio or video; nothing leaves
// until the process ends.
class AssetScope {
public:
    // A path the user picked or dropped; kept in canonical form.
    void note_chosen(const std::filesystem::path& path);
    bool was_chosen(const std::filesystem::path& canonical) const;

    // Admits one canonical path, or answers why not.
    tl::expected<void, std::string> allow(const std::filesystem::path& canonical);
    bool allowed(const std::filesystem::path& canonical) const;

    // The scheme's answer for a request path ("/home/me/clip.mp4"): the
    // file's bytes (one range at a time) when it is admitted and its path is
    // already canonical, so no "..", no link and no other file get through.
    UriResponse serve(const UriRequest& request) const;

private:
    mutable std::mutex m_lock;
    std::set<std::string> m_chosen;
    std::set<std::string> m_allowed;
};

// The MIME type of a file name from the shared MIME database ("audio/x-wav").
std::string guess_mime_type(const std::string& file_name);
bool is_media_mime_type(const std::string& mime_type);

} // namespace host
