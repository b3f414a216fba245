// Every reader of JSON from outside refuses a document nested past the
// limit, however acceptable the rest of it is, before anything copies or
// writes the value out.

#include "../shell/test_folders.h"
#include "alerts/alarms.h"
#include "alerts/alert.h"
#include "assistant/mcp_clients.h"
#include "config/json_value.h"
#include "config/profiles.h"
#include "config/store_files.h"
#include "desktop/actions_settings.h"
#include "lan/lan_protocol.h"
#include "platform/single_instance.h"
#include "power/keepawake_session.h"
#include "remote/device_store.h"
#include "updater/update_check.h"
#include "widgets/catalog.h"
#include "widgets/plugins.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Parent folders are made first because an ofstream opens no file in a folder that doesn't exist.
// The stream is a temporary, so it is flushed and closed when the statement ends, and a reader
// called next sees the whole text.
void write_text(const fs::path& path, const std::string& text)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// The object `text` with one more member, "x": `value`.
std::string with_member(std::string text, const std::string& value)
{
    // The last '}' closes the outermost object as long as nothing after the object contains one.
    // The inserted text starts with a comma, so the object must already have a member: {"a":1}
    // with value [] becomes {"a":1,"x":[]}.
    text.insert(text.rfind('}'), R"(,"x":)" + value);
    return text;
}

TEST(OutsideJson, every_reader_refuses_a_document_nested_past_the_limit)
{
    // 100,000 opening brackets closed by as many: balanced, valid JSON, so its depth is the only
    // thing to object to.
    const std::string deep = std::string(100'000, '[') + std::string(100'000, ']');
    shell_test::TempFolder folder { "trovane-outside-json-" };
    struct Case {
        const char* reader;
        // True when the reader turned the document down. Readers show that differently: an empty
        // result, an empty list, a fallback value or an error.
        std::function<bool()> refuses;
    };
    // The lambdas hold `deep` and `folder` by reference, so they may only run while this test body
    // does. Those that write files each use a subfolder of their own, so no case sees another's.
    const std::vector<Case> cases {
        { "document reader", [&] { return !config::parse_json_value(R"({"a":1,"deep":)" + deep + "}"); } },
        { "plugin manifest",
            [&] {
                fs::path plugins = folder.path() / "plugins";
                write_text(plugins / "deep" / "manifest.json", R"({"id":"deep","name":"Deep","version":"1.0.0","x":)" + deep + "}");
                // The refused manifest leaves its plugin out of the list instead of failing the
                // whole listing.
                return widgets::list_installed_plugins(plugins).dump() == "[]";
            } },
        { "plugin origin record",
            [&] {
                fs::path plugins = folder.path() / "origins";
                write_text(plugins / "kept" / "manifest.json", R"({"id":"kept","name":"Kept","version":"1.0.0"})");
                write_text(plugins / "kept" / ".origin.json", R"({"channel":"local","x":)" + deep + "}");
                auto listed = widgets::list_installed_plugins(plugins);
                // Only the origin record is too deep here, so the plugin must still be listed by
                // its good manifest, with a null origin.
                return listed.size() == 1 && listed[0]["manifest"]["id"] == "kept" && listed[0]["origin"].is_null();
            } },
        { "plugin folder to install",
            [&] {
                fs::path source = folder.path() / "source";
                write_text(source / "manifest.json", R"({"id":"source","name":"Source","version":"1.0.0","x":)" + deep + "}");
                auto installed = widgets::install_plugin_dir(folder.path() / "installed", source.string(), 1);
                // The start of the message is checked too, so that a failure for some other
                // reason, such as a missing folder, doesn't pass as a refusal.
                return !installed && installed.error().starts_with("manifest.json inválido");
            } },
        { "shipped plugin index", [&] { return !widgets::parse_bundled_index(R"({"plugins":[],"x":)" + deep + "}"); } },
        { "catalog", [&] { return !widgets::parse_catalog_json(R"({"plugins":[],"x":)" + deep + "}"); } },
        { "update answer",
            [&] {
                auto outcome = updater::check_endpoints({ "https://updates.test/latest.json" }, "1.0.0",
                    [&](const std::string&) -> tl::expected<updater::EndpointAnswer, std::string> {
                        // Answers in place of the network, with status 200 and a higher version
                        // than the 1.0.0 passed in, so neither is a reason for the check to fail.
                        return updater::EndpointAnswer { 200, R"({"version":"9.0.0","x":)" + deep + "}" };
                    });
                return std::holds_alternative<updater::CheckFailed>(outcome);
            } },
        { "LAN datagram", [&] { return !lan::read_discovery_datagram(R"({"id":"peer","x":)" + deep + "}", "self", "10.0.0.2"); } },
        { "LAN header", [&] { return !lan::parse_lan_header(R"({"kind":"text","x":)" + deep + "}"); } },
        { "single-instance message", [&] { return !platform::decode_instance_message(R"({"args":["a"],"cwd":"/","x":)" + deep + "}"); } },
        { "MCP client config",
            [&] {
                return !assistant::merge_client_config(assistant::ClientFormat::JsonMcpServers, R"({"x":)" + deep + "}",
                    assistant::McpServerEntry { "trovane", "http://127.0.0.1:1/mcp", "t" });
            } },
        { "MCP client config with comments",
            [&] {
                return !assistant::merge_jsonc(
                    "// mine\n{\"x\":" + deep + "}", "mcpServers", "trovane", base::Json { { "url", "http://127.0.0.1:1/mcp" } });
            } },
        { "fired alarms", [&] { return alerts::parse_fired_registry(R"({"fired":{"a":1},"x":)" + deep + "}").empty(); } },
        { "device flags", [&] { return !alerts::parse_device_flag(R"({"data":{"f":true},"x":)" + deep + "}", "f"); } },
        { "active profile",
            [&] {
                auto active = config::parse_active_profile(R"({"data":{"activeProfile":"work"},"x":)" + deep + "}");
                // Two levels: the outer result must be there, while the inner one is empty, so
                // "work" is not taken as the active profile.
                return active && !*active;
            } },
        { "actions store",
            [&] {
                write_text(folder.path() / "stores" / "actions.json", R"({"data":{"allowScripts":true},"x":)" + deep + "}");
                // The file says true, so false shows that nothing was taken from it.
                return !desktop::scripts_allowed(folder.path() / "stores");
            } },
        { "store file",
            [&] {
                write_text(folder.path() / "app" / "notes.json", R"({"data":{"a":1},"x":)" + deep + "}");
                auto quarantined = config::quarantine_store_if_corrupt(folder.path() / "app", "notes.json", 1);
                // The outer result must hold a value, and that value must say the file was
                // quarantined.
                return quarantined && *quarantined;
            } },
        { "application config",
            [&] {
                write_text(folder.path() / "config" / "app.config.json", R"({"data":{"theme":"dark"},"x":)" + deep + "}");
                // The file holds "dark", so "light" can only be the fallback passed in.
                return config::read_app_config_string(folder.path() / "config", "theme", "light") == "light";
            } },
        { "keep-awake session",
            [&] {
                auto session = power::session_json(power::HoldRecord {});
                // The unchanged session must parse first; this ties the refusal to the added
                // member.
                return session && power::parse_session(*session) && !power::parse_session(with_member(*session, deep));
            } },
        { "paired devices",
            [&] { return !remote::parse_paired_devices(R"([{"id":"a","name":"A","address":"1.2.3.4:5","x":)" + deep + "}]"); } },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.reader);
        // EXPECT rather than ASSERT, so one reader that accepts the document doesn't keep the
        // later ones from being tried.
        EXPECT_TRUE(test.refuses());
    }
}

} // namespace
