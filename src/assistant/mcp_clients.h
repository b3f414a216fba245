#pragma once

#include "base/refusal.h"
#include "host/json.h"

#include <optional>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <vector>

namespace assistant {

inline constexpr size_t MCP_CLIENT_FILE_LIMIT = 4'194'304;

enum class ClientFormat {
    JsonMcpServers, // "mcpServers" maps the server names (Cursor)
    JsonServers, // "servers", entries typed "http" (VS Code)
    CodexToml, // [mcp_servers.<name>] tables (Codex CLI)
    StateFile, // another program's own state; only its folder is looked at
};

// A known client file, relative to the home folder.
struct KnownClientFile {
    std::string relative;
    ClientFormat format;
};

// The environment the policy reads: $HOME and $XDG_CONFIG_HOME.
struct ClientEnvironment {
    std::optional<std::string> home;
    std::optional<std::string> xdg_config_home;
};

ClientEnvironment client_environment();

// The five files, the config-folder ones under ~/.config and, when it lies in
// the home folder elsewhere, under $XDG_CONFIG_HOME too.
std::vector<KnownClientFile> known_client_files(const ClientEnvironment& environment);

enum class ClientAccess { Folder, Read, Write };

struct AdmittedClientPath {
    // As the caller gave it, trimmed and with "~" expanded.
    std::string path;
    ClientFormat format;
    // Components below the canonical home, the file's name last.
    std::vector<std::string> components;
    std::string canonical_home;
};

tl::expected<AdmittedClientPath, std::string> check_mcp_client_path(
    std::string_view path, ClientAccess access, const ClientEnvironment& environment);

// {"path", "text", "dirExists"}.
tl::expected<host::Json, std::string> read_mcp_client_config(std::string_view path, bool dir_only, const ClientEnvironment& environment);

// The server's entry as a client file registers it.
struct McpServerEntry {
    std::string name;
    std::string url;
    std::string token;
};

McpServerEntry mcp_server_entry(bool dev_build, std::string token);

// The "invalid-json" refusal: why the text is no JSON ("reason", a code) and,
// when known, where ("line" and "column", from 1, the column in characters).
std::string invalid_json_refusal(std::string_view text, std::string_view reason, std::optional<size_t> at = std::nullopt);
// The same for the JSON reader's own message.
std::string invalid_json_refusal(std::string_view reader_message);
// The "invalid-json" refusal of a text nested deeper than the reader goes.
std::string too_deep_refusal();

// The file's text with the entry merged in; the error says why nothing may be written.
tl::expected<std::string, std::string> merge_client_config(ClientFormat format, std::string_view text, const McpServerEntry& entry);
tl::expected<std::string, std::string> merge_codex_toml(std::string_view text, const McpServerEntry& entry);
// JSON with comments or trailing commas, edited in place around the entry.
bool is_plain_json(std::string_view text);
tl::expected<std::string, std::string> merge_jsonc(
    std::string_view text, const std::string& key, const std::string& name, const host::Json& entry);

// Merges the entry into the file and writes it (a ".bak" of the old one
// beside it); answers the path written.
tl::expected<std::string, std::string> write_mcp_client_config(
    std::string_view path, const McpServerEntry& entry, const ClientEnvironment& environment);

} // namespace assistant
