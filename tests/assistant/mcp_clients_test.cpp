#include "assistant/mcp_clients.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <random>
#include <sstream>

namespace assistant {
namespace {

namespace fs = std::filesystem;
using host::Json;

constexpr const char* CLIENT_TOKEN = "0123456789abcdef0123456789abcdef";

std::string read_whole(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void write_fixture(const fs::path& path, const std::string& text)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// A home folder of its own, with a sibling outside it.
class McpClients : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = fs::temp_directory_path() / ("trovane-mcp-clients-" + std::to_string(std::random_device {}()));
        home = root / "home";
        outside = root / "outside";
        fs::create_directories(home);
        fs::create_directories(outside);
        environment.home = home.string();
    }
    void TearDown() override { fs::remove_all(root); }

    std::string at(const std::string& relative) const { return (home / relative).string(); }

    fs::path root, home, outside;
    ClientEnvironment environment;
    McpServerEntry entry = mcp_server_entry(false, CLIENT_TOKEN);
};

TEST_F(McpClients, only_the_known_files_under_home_are_admitted)
{
    struct Case {
        std::string path;
        ClientAccess access;
        std::string error;
    };
    const std::string h = home.string();
    const Case cases[] = {
        { "~/.cursor/mcp.json", ClientAccess::Write, "" },
        { " " + h + "/.config/Code/User/mcp.json", ClientAccess::Write, "" },
        { h + "//.codex/./config.toml", ClientAccess::Read, "" },
        { h + "/.claude.json", ClientAccess::Folder, "" },
        { h + "/.config/Claude/claude_desktop_config.json", ClientAccess::Folder, "" },
        { h + "/.claude.json", ClientAccess::Read,
            "Por seguridad no se lee " + h
                + "/.claude.json: es el archivo de estado de otro programa (sólo se mira si su carpeta existe)." },
        { h + "/.claude.json", ClientAccess::Write,
            "Por seguridad sólo se escribe el archivo de config de un cliente MCP conocido: " + h + "/.claude.json" },
        { h + "/.CURSOR/MCP.JSON", ClientAccess::Read,
            "Por seguridad sólo se lee el archivo de config de un cliente MCP conocido: " + h + "/.CURSOR/MCP.JSON" },
        { h + "/.bashrc", ClientAccess::Write,
            "Por seguridad sólo se escribe el archivo de config de un cliente MCP conocido: " + h + "/.bashrc" },
        { h + "/.cursor/../.cursor/mcp.json", ClientAccess::Write,
            "La ruta no puede contener «..»: " + h + "/.cursor/../.cursor/mcp.json" },
        { ".cursor/mcp.json", ClientAccess::Write, "La ruta tiene que ser absoluta: .cursor/mcp.json" },
        { "", ClientAccess::Read, "La ruta tiene que ser absoluta: " },
        { "/etc/.cursor/mcp.json", ClientAccess::Write,
            "Por seguridad sólo se escribe el archivo de config de un cliente MCP conocido: /etc/.cursor/mcp.json" },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.path);
        auto admitted = check_mcp_client_path(test.path, test.access, environment);
        EXPECT_EQ(admitted ? "" : admitted.error(), test.error);
    }
    ClientEnvironment homeless;
    EXPECT_EQ(check_mcp_client_path("~/.cursor/mcp.json", ClientAccess::Read, homeless).error(), "No se pudo resolver el home (~).");
    EXPECT_EQ(
        check_mcp_client_path("/x/.cursor/mcp.json", ClientAccess::Read, homeless).error(), "No se pudo resolver el home del usuario.");
}

TEST_F(McpClients, a_link_out_of_home_is_refused_for_reading_and_writing)
{
    fs::create_directory_symlink(outside, home / ".cursor");
    write_fixture(outside / "mcp.json", "{}");
    std::string refusal = "Por seguridad sólo se escribe dentro de tu carpeta personal (" + fs::canonical(home).string() + ").";
    EXPECT_EQ(read_mcp_client_config(at(".cursor/mcp.json"), false, environment).error(), refusal);
    EXPECT_EQ(write_mcp_client_config(at(".cursor/mcp.json"), entry, environment).error(), refusal);
    EXPECT_EQ(read_whole(outside / "mcp.json"), "{}");

    // A link to a file outside is refused the same way.
    fs::create_directories(home / ".codex");
    write_fixture(outside / "config.toml", "x = 1\n");
    fs::create_symlink(outside / "config.toml", home / ".codex" / "config.toml");
    EXPECT_EQ(write_mcp_client_config(at(".codex/config.toml"), entry, environment).error(), refusal);
    EXPECT_EQ(read_whole(outside / "config.toml"), "x = 1\n");
}

TEST_F(McpClients, reads_answer_the_folder_and_the_text)
{
    auto missing = read_mcp_client_config("~/.cursor/mcp.json", false, environment);
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->dump(), R"({"path":")" + at(".cursor/mcp.json") + R"(","text":null,"dirExists":false})");

    write_fixture(home / ".cursor" / "mcp.json", R"({"mcpServers":{}})");
    EXPECT_EQ((*read_mcp_client_config("~/.cursor/mcp.json", false, environment))["text"], R"({"mcpServers":{}})");
    EXPECT_EQ((*read_mcp_client_config("~/.cursor/mcp.json", true, environment))["text"], nullptr);

    fs::create_directories(home / ".config" / "Claude");
    write_fixture(home / ".claude.json", "{\"secret\":1}");
    auto state = read_mcp_client_config(at(".claude.json"), true, environment);
    EXPECT_EQ((*state)["dirExists"], true);
    EXPECT_EQ((*state)["text"], nullptr);

    write_fixture(home / ".cursor" / "mcp.json", std::string(MCP_CLIENT_FILE_LIMIT + 1, ' '));
    EXPECT_EQ(read_mcp_client_config("~/.cursor/mcp.json", false, environment).error(),
        at(".cursor/mcp.json") + " pesa 4194305 bytes, más del techo de 4194304. No se toca.");
}

TEST_F(McpClients, writes_merge_the_entry_and_keep_a_backup_of_the_state_before)
{
    auto path = home / ".config" / "Code" / "User" / "mcp.json";
    auto first = write_mcp_client_config("~/.config/Code/User/mcp.json", entry, environment);
    ASSERT_TRUE(first) << first.error();
    EXPECT_EQ(*first, path.string());
    EXPECT_FALSE(fs::exists(path.string() + ".bak"));
    std::string written = read_whole(path);
    EXPECT_EQ(written, R"({
  "servers": {
    "trovane": {
      "type": "http",
      "url": "http://127.0.0.1:41434/mcp",
      "headers": {
        "Authorization": "Bearer 0123456789abcdef0123456789abcdef"
      }
    }
  }
}
)");
    EXPECT_EQ(fs::status(path).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);

    write_fixture(path, R"({"inputs":[],"servers":{"other":{"url":"x"},"trovane":{"url":"old"},"last":{}}})");
    auto dev = mcp_server_entry(true, CLIENT_TOKEN);
    ASSERT_TRUE(write_mcp_client_config(path.string(), entry, environment));
    ASSERT_TRUE(write_mcp_client_config(path.string(), dev, environment));
    auto merged = Json::parse(read_whole(path));
    std::vector<std::string> names;
    for (const auto& [name, _] : merged["servers"].items())
        names.push_back(name);
    EXPECT_EQ(names, (std::vector<std::string> { "other", "trovane", "last", "trovane-dev" }));
    EXPECT_EQ(merged["inputs"], Json::array());
    EXPECT_EQ(merged["servers"]["trovane-dev"]["url"], "http://127.0.0.1:41433/mcp");
    EXPECT_EQ(Json::parse(read_whole(path.string() + ".bak"))["servers"]["trovane"]["url"], "http://127.0.0.1:41434/mcp");
}

TEST_F(McpClients, a_file_that_cannot_be_merged_is_left_untouched)
{
    const std::pair<std::string, std::string> cases[] = {
        { R"({"mcpServers": []})", "servers-not-object (key=mcpServers)" },
        { R"({"mcpServers": null})", "servers-not-object (key=mcpServers)" },
        { "[1, 2]", "not-object" },
        { "{ nope", "invalid-json (reason=syntax, line=1, column=4)" },
    };
    auto path = home / ".cursor" / "mcp.json";
    for (const auto& [text, error] : cases) {
        SCOPED_TRACE(text);
        write_fixture(path, text);
        auto written = write_mcp_client_config(path.string(), entry, environment);
        ASSERT_FALSE(written);
        EXPECT_EQ(written.error().substr(0, error.size()), error);
        EXPECT_EQ(read_whole(path), text);
        EXPECT_FALSE(fs::exists(path.string() + ".bak"));
    }
}

TEST_F(McpClients, writes_go_through_a_link_inside_home_and_past_a_leftover_temporary)
{
    write_fixture(home / "dotfiles" / "cursor.json", R"({"keep":true})");
    fs::create_directories(home / ".cursor");
    fs::create_symlink(home / "dotfiles" / "cursor.json", home / ".cursor" / "mcp.json");
    write_fixture(home / "dotfiles" / ".cursor.json.trovane-tmp", "half");
    ASSERT_TRUE(write_mcp_client_config(at(".cursor/mcp.json"), entry, environment));
    EXPECT_TRUE(fs::is_symlink(home / ".cursor" / "mcp.json"));
    auto merged = Json::parse(read_whole(home / "dotfiles" / "cursor.json"));
    EXPECT_EQ(merged["keep"], true);
    EXPECT_EQ(merged["mcpServers"]["trovane"]["headers"]["Authorization"], std::string("Bearer ") + CLIENT_TOKEN);
    EXPECT_FALSE(fs::exists(home / "dotfiles" / ".cursor.json.trovane-tmp"));
    EXPECT_EQ(read_whole(home / "dotfiles" / "cursor.json.bak"), R"({"keep":true})");
}

// A file with comments or trailing commas keeps every byte but the entry.
TEST(McpJsonc, comments_and_trailing_commas_stay_around_the_entry)
{
    auto entry = mcp_server_entry(false, CLIENT_TOKEN);
    const std::string bearer = std::string("Bearer ") + CLIENT_TOKEN;
    const std::string typed = "{\n      \"type\": \"http\",\n      \"url\": \"http://127.0.0.1:41434/mcp\",\n      \"headers\": {\n        "
                              "\"Authorization\": \""
        + bearer + "\"\n      }\n    }";
    struct Case {
        ClientFormat format;
        std::string text;
        std::string merged;
    };
    const Case cases[] = {
        { ClientFormat::JsonServers,
            "// VS Code\n{\n  \"servers\": {\n    // mine\n    \"other\": { \"command\": \"x\" }, // stdio\n  },\n  \"inputs\": [],\n}\n",
            "// VS Code\n{\n  \"servers\": {\n    // mine\n    \"other\": { \"command\": \"x\" },\n    \"trovane\": " + typed
                + ", // stdio\n  },\n  \"inputs\": [],\n}\n" },
        { ClientFormat::JsonServers, "{\n  /* old */ \"servers\": { \"trovane\": { \"url\": \"old\" } },\n}",
            "{\n  /* old */ \"servers\": { \"trovane\": {\n    \"type\": \"http\",\n    \"url\": \"http://127.0.0.1:41434/mcp\",\n    "
            "\"headers\": {\n      "
            "\"Authorization\": \""
                + bearer + "\"\n    }\n  } },\n}" },
        { ClientFormat::JsonMcpServers, "{\n    \"theme\": \"dark\", // mine\n}\n",
            "{\n    \"theme\": \"dark\",\n    \"mcpServers\": {\n        \"trovane\": {\n            \"url\": "
            "\"http://127.0.0.1:41434/mcp\",\n            "
            "\"headers\": {\n                \"Authorization\": \""
                + bearer + "\"\n            }\n        }\n    }, // mine\n}\n" },
        { ClientFormat::JsonMcpServers, "{ \"mcpServers\": {} } // empty\n",
            "{ \"mcpServers\": {\n  \"trovane\": {\n    \"url\": \"http://127.0.0.1:41434/mcp\",\n    \"headers\": {\n      "
            "\"Authorization\": \""
                + bearer + "\"\n    }\n  }\n} } // empty\n" },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.text);
        auto merged = merge_client_config(test.format, test.text, entry);
        ASSERT_TRUE(merged) << merged.error();
        EXPECT_EQ(*merged, test.merged);
    }

    const std::pair<std::string, std::string> refused[] = {
        { "{ \"mcpServers\": [], // list\n}", "servers-not-object (key=mcpServers)" },
        { "{ /* open\n \"mcpServers\": {} }", "invalid-json (reason=unclosed-comment, line=1, column=3)" },
        { "// note\n[1, 2]", "not-object" },
        { "{ \"a\": 1 } // x\n{}", "invalid-json (reason=trailing-text, line=2, column=1)" },
        { "// é\n{ \"a\" 1 }", "invalid-json (reason=expected-colon, line=2, column=7)" },
        { "// é\n{ \"a\": 1, x }", "invalid-json (reason=expected-name, line=2, column=11)" },
    };
    for (const auto& [text, error] : refused) {
        SCOPED_TRACE(text);
        auto merged = merge_client_config(ClientFormat::JsonMcpServers, text, entry);
        ASSERT_FALSE(merged);
        EXPECT_EQ(merged.error().substr(0, error.size()), error);
    }
}

// The page words a refusal from its code and its parameters.
TEST(McpClientMerge, each_refusal_answers_its_code)
{
    auto entry = mcp_server_entry(false, CLIENT_TOKEN);
    struct Case {
        ClientFormat format;
        std::string text;
        std::string error;
    };
    const Case cases[] = {
        { ClientFormat::StateFile, "{}", "copy-only" },
        { ClientFormat::JsonMcpServers, "{ \"a\": ", "invalid-json (reason=syntax, line=1, column=8)" },
        { ClientFormat::JsonMcpServers, std::string(600, '[') + std::string(600, ']'), "invalid-json (reason=too-deep, levels=512)" },
        { ClientFormat::JsonMcpServers, "// mine\n{ \"a\" 1 }", "invalid-json (reason=expected-colon, line=2, column=7)" },
        { ClientFormat::JsonMcpServers, "// mine\n{ \"a\": 1 ", "invalid-json (reason=expected-comma, line=2, column=10)" },
        { ClientFormat::JsonMcpServers, "// mine\n{ \"a\": \"open", "invalid-json (reason=unclosed-string, line=2, column=8)" },
        { ClientFormat::JsonMcpServers, "\"text\"", "not-object" },
        { ClientFormat::JsonServers, "// mine\n7", "not-object" },
        { ClientFormat::JsonServers, R"({"servers": "x"})", "servers-not-object (key=servers)" },
        { ClientFormat::JsonServers, "{ \"servers\": 1, }", "servers-not-object (key=servers)" },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.text);
        auto merged = merge_client_config(test.format, test.text, entry);
        ASSERT_FALSE(merged);
        EXPECT_EQ(merged.error(), test.error);
    }
}

TEST(McpCodexToml, the_server_table_is_replaced_or_appended_and_the_rest_kept)
{
    const std::string block = "[mcp_servers.trovane]\nurl = \"http://127.0.0.1:41434/mcp\"\nhttp_headers = { Authorization = \"Bearer "
        + std::string(CLIENT_TOKEN) + "\" }\n";
    const std::pair<std::string, std::string> cases[] = {
        { "", block },
        { "model = \"o3\"", "model = \"o3\"\n\n" + block },
        { "model = \"o3\"\n", "model = \"o3\"\n\n" + block },
        { "model = \"o3\"\n\n", "model = \"o3\"\n\n" + block },
        { "[mcp_servers.trovane]\nurl = \"old\"\nhttp_headers = { Authorization = \"Bearer old\" }\n# keep me\n[other]\nx = 1\n",
            block + "# keep me\n[other]\nx = 1\n" },
        { "a = 1\n[mcp_servers.trovane]\nurl = \"old\"", "a = 1\n" + block },
        { "a = 1\n  [ mcp_servers . \"trovane\" ]  \nurl = \"old\"\n\n[other]\n", "a = 1\n" + block + "\n[other]\n" },
        { "[mcp_servers.trovane] # mine\nurl = \"old\"\n", block },
        { "[mcp_servers.'trovane']\nurl = 'old'\n", block },
        { "[mcp_servers.trovanex]\nurl = \"x\"\n", "[mcp_servers.trovanex]\nurl = \"x\"\n\n" + block },
        // The parser knows a "[" inside a multi-line string opens no table.
        { "[mcp_servers.trovane]\nnote = \"\"\"\n[not.a.table]\n\"\"\"\n[other] # after\nx = '''\nkeep\n'''\n",
            block + "[other] # after\nx = '''\nkeep\n'''\n" },
        { "# top comment\n[mcp_servers.github]\nurl = \"https://example.invalid\"\n\n[mcp_servers.trovane]\nurl = \"old\"\n\n# "
          "tail\n[[profiles]]\nname = "
          "\"a\"\n",
            "# top comment\n[mcp_servers.github]\nurl = \"https://example.invalid\"\n\n" + block
                + "\n# tail\n[[profiles]]\nname = \"a\"\n" },
    };
    auto entry = mcp_server_entry(false, CLIENT_TOKEN);
    for (const auto& [text, merged] : cases) {
        SCOPED_TRACE(text);
        auto answer = merge_codex_toml(text, entry);
        ASSERT_TRUE(answer) << answer.error();
        EXPECT_EQ(*answer, merged);
    }
}

TEST(McpCodexToml, text_it_cannot_merge_safely_is_refused)
{
    auto entry = mcp_server_entry(false, CLIENT_TOKEN);
    const std::pair<std::string, std::string> cases[] = {
        { "a = 1\nx = = 1\n", "toml-invalid (line=2, column=5)" },
        { "mcp_servers.trovane.url = \"old\"\n", "toml-table-form (name=trovane)" },
        { "[mcp_servers]\ntrovane = { url = \"old\" }\n", "toml-table-form (name=trovane)" },
        // The entry's own keys would clash with a sub-table that stays.
        { "[mcp_servers.trovane]\nurl = \"old\"\n[mcp_servers.trovane.http_headers]\nAuthorization = \"x\"\n",
            "toml-unsafe-merge (name=trovane)" },
    };
    for (const auto& [text, error] : cases) {
        SCOPED_TRACE(text);
        auto answer = merge_codex_toml(text, entry);
        ASSERT_FALSE(answer);
        EXPECT_EQ(answer.error(), error);
    }
}

} // namespace
} // namespace assistant
