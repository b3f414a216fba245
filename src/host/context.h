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

// Host commands the pages may call, and from which windows.
class GrantTable {
public:
    void add(std::string command, std::vector<std::string> windows);
    bool contains(std::string_view command) const;
    bool admits(std::string_view command, std::string_view label) const;
    const std::vector<HostCommandGrant>& grants() const { return m_grants; }

private:
    std::vector<HostCommandGrant> m_grants;
    std::map<std::string, size_t, std::less<>> m_index;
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
