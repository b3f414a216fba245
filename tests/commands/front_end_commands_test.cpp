#include "commands/command.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>

namespace cmd {
namespace {

// The quoted name that opens the call at `at` ("(" after an optional type
// argument), or nothing.
std::optional<std::string> called_name(std::string_view source, size_t at)
{
    for (int depth = 0; at < source.size() && (depth > 0 || source[at] == '<'); ++at) {
        if (source[at] == '<')
            ++depth;
        else if (source[at] == '>')
            --depth;
    }
    if (at >= source.size() || source[at] != '(')
        return std::nullopt;
    at = source.find_first_not_of(" \n", at + 1);
    if (at == std::string_view::npos || source[at] != '"')
        return std::nullopt;
    size_t end = source.find('"', at + 1);
    if (end == std::string_view::npos)
        return std::nullopt;
    std::string name(source.substr(at + 1, end - at - 1));
    bool command_like = !name.empty() && std::islower(static_cast<unsigned char>(name[0]))
        && std::all_of(name.begin(), name.end(),
            [](char c) { return std::islower(static_cast<unsigned char>(c)) || std::isdigit(static_cast<unsigned char>(c)) || c == '_'; });
    return command_like ? std::optional(name) : std::nullopt;
}

// The command names the front end's typed wrappers send: the first text of
// every invoke("…") and send("…") call in frontend/src/commands.
std::map<std::string, std::string> wrapped_commands()
{
    std::map<std::string, std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(TROVANE_SOURCE_DIR) / "frontend/src/commands")) {
        const auto& path = entry.path();
        if (path.extension() != ".ts" || path.stem().extension() == ".test")
            continue;
        std::ifstream file(path);
        std::stringstream text;
        text << file.rdbuf();
        const std::string source = text.str();
        for (std::string_view callee : { "invoke", "send" }) {
            for (size_t at = source.find(callee); at != std::string::npos; at = source.find(callee, at + 1)) {
                bool word_start = at == 0 || !(std::isalnum(static_cast<unsigned char>(source[at - 1])) || source[at - 1] == '_');
                if (!word_start)
                    continue;
                if (auto name = called_name(source, at + callee.size()))
                    names.emplace(*name, path.filename().string());
            }
        }
    }
    return names;
}

// A menu item whose wrapper names a command the back end lacks does nothing
// and says nothing: every wrapped command must be in the program's table.
TEST(FrontEndCommands, every_wrapped_command_is_a_program_command)
{
    auto wrapped = wrapped_commands();
    ASSERT_GT(wrapped.size(), 50u) << "the wrappers were not found or not read";
    // Called before the back end has them; their callers take the
    // dispatcher's "not found" answer quietly.
    const std::set<std::string> awaited = { "set_scheduled_notifications" };
    const auto& table = program_commands();
    for (const auto& [name, file] : wrapped)
        EXPECT_TRUE(table.find(name) || awaited.contains(name)) << name << " (" << file << ") is not a command of the back end";
}

} // namespace
} // namespace cmd
