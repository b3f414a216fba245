#pragma once

#include "host/json.h"
#include "host/window.h"

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace host {

struct Identity {
    std::string product_name;
    std::string version;
    std::string identifier;
};

struct PackageInfo {
    std::string name;
    int version_major = 0;
    int version_minor = 0;
    int version_patch = 0;
    std::string authors;
    std::string description;
    std::string crate_name;
};

// A content-security policy: directive name to its space-separated sources.
// Directive order carries no meaning.
using CspPolicy = std::unordered_map<std::string, std::string>;

// One embedded front-end file, compressed as one Brotli stream.
struct Asset {
    std::string_view key;
    std::span<const uint8_t> brotli;
    uint64_t size = 0;
};

// The three constant tables of the embedded front end.
struct AssetTables {
    std::unordered_map<std::string_view, Asset> assets;
    // "'sha256-<base64>'" of every script asset, ascending byte order.
    std::vector<std::string> script_hashes;
    // Page key ("/index.html") to the hashes of its inline scripts and styles.
    std::unordered_map<std::string, std::vector<std::string>> page_hashes;

    const Asset* find(std::string_view key) const
    {
        auto found = assets.find(key);
        return found == assets.end() ? nullptr : &found->second;
    }
};

// A window-label pattern: "*" is any run of characters, everything else
// matches itself, case-sensitively.
bool label_matches(std::string_view pattern, std::string_view label);

struct HostCommandGrant {
    std::string command;
    std::vector<std::string> windows;
};

// In a scope's store pattern, what the window pattern's final "*" stood for
// in the calling label: "$id.*" lets "overlay-dino" open "dino.data".
inline constexpr std::string_view STORE_ID_MARK = "$id";

// What the pages of some windows may touch through the store and window
// services. A window no scope names is not confined.
struct ServiceScope {
    std::vector<std::string> windows;
    // Store names ("note.data"; "*" as in labels) whose files the windows
    // may open, in the configuration folder or a profile's.
    std::vector<std::string> stores;
};

// Host commands the pages may call, and from which windows.
class GrantTable {
public:
    void add(std::string command, std::vector<std::string> windows);
    bool contains(std::string_view command) const;
    bool admits(std::string_view command, std::string_view label) const;
    const std::vector<HostCommandGrant>& grants() const { return m_grants; }

    // Confines the windows of `scope`: they open only its stores and reach
    // only their own window.
    void confine(ServiceScope scope);
    const std::vector<ServiceScope>& scopes() const { return m_scopes; }
    bool confined(std::string_view label) const;
    // Whether window `label` may open the store file `path` (relative to the
    // application folder, "config/<name>.json" or "profiles/<id>/<name>.json").
    bool admits_store(std::string_view path, std::string_view label) const;
    // Whether window `label` may act on, or ask about, window `target`.
    bool admits_window(std::string_view target, std::string_view label) const;

private:
    std::vector<HostCommandGrant> m_grants;
    std::map<std::string, size_t, std::less<>> m_index;
    std::vector<ServiceScope> m_scopes;
};

// The constant record the host starts from.
struct AppContext {
    Identity identity;
    std::vector<WindowOptions> windows;
    CspPolicy csp;
    CspPolicy dev_csp;
    std::string dev_url;
    std::string frontend_dist;
    std::vector<std::string> bundle_icons;
    // Host-service settings by service name.
    std::map<std::string, Json> plugins;
    PackageInfo package;
    GrantTable grants;
    AssetTables assets;
};

} // namespace host
