/*
 * Compares the front end's TypeScript sources with the back end's command table and window grants.
 * Plain text scanners pull out the commands that modules send, the wrappers they import and the
 * stores they create. The tests then ask whether those commands exist and whether the windows
 * showing those pages may use them. The scanners rely on the sources' formatting, so several tests
 * require a minimum number of finds; otherwise an empty scan would pass. The last test sends
 * refused calls through invoke_handler to see the actual answer.
 */
#include "commands/command.h"
#include "commands/grants.h"
#include "context/app_context.h"
#include "host/invoke.h"
#include "recorded_call.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fmt/format.h>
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

// The first argument of the call at `at` ("(" after an optional type
// argument): a quoted text, or the name it stands under.
struct Argument {
    // Held without its quotation marks; the flag below tells a literal from a name.
    std::string text;
    bool quoted = false;
};

// The position must be the one just after the function's name. If no call opens there, as in an
// import list or in a longer word such as sender, the result is empty.
std::optional<Argument> first_argument(std::string_view source, size_t at)
{
    // Steps over a type argument by counting angle brackets. For invoke<Map<string, number>>("x")
    // the depth goes 1, 2, 1, 0, and the loop stops at the parenthesis.
    for (int depth = 0; at < source.size() && (depth > 0 || source[at] == '<'); ++at) {
        if (source[at] == '<')
            ++depth;
        else if (source[at] == '>')
            --depth;
    }
    if (at >= source.size() || source[at] != '(')
        return std::nullopt;
    // The argument may stand on the line below the parenthesis.
    at = source.find_first_not_of(" \n", at + 1);
    if (at == std::string_view::npos)
        return std::nullopt;
    if (source[at] != '"') {
        // For createStore(APP_CONFIG_STORE, …) this cuts at the comma and gives APP_CONFIG_STORE.
        // If no end character follows, the rest of the source is taken.
        size_t end = source.find_first_of(",) \n", at);
        return Argument { std::string(source.substr(at, end - at)), false };
    }
    size_t end = source.find('"', at + 1);
    if (end == std::string_view::npos)
        return std::nullopt;
    return Argument { std::string(source.substr(at + 1, end - at - 1)), true };
}

// The quoted name that opens the call at `at`, or nothing.
std::optional<std::string> called_name(std::string_view source, size_t at)
{
    auto argument = first_argument(source, at);
    if (!argument || !argument->quoted)
        return std::nullopt;
    std::string name = std::move(argument->text);
    // Keeps texts shaped like a command, such as run_command, and drops others such as app.config,
    // which has a dot. The casts are needed because these character functions are undefined for
    // negative char values.
    bool command_like = !name.empty() && std::islower(static_cast<unsigned char>(name[0]))
        && std::all_of(name.begin(), name.end(),
            [](char c) { return std::islower(static_cast<unsigned char>(c)) || std::isdigit(static_cast<unsigned char>(c)) || c == '_'; });
    return command_like ? std::optional(name) : std::nullopt;
}

// A file that cannot be opened gives an empty string and no error, so callers that need the
// content must check for that.
std::string read_source(const std::filesystem::path& path)
{
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

bool word_start(std::string_view source, size_t at)
{
    // Rejects a match inside a longer word: the send in resend( follows an e and is skipped, while
    // the one in host.send( follows a dot and counts.
    return at == 0 || !(std::isalnum(static_cast<unsigned char>(source[at - 1])) || source[at - 1] == '_');
}

// The command names a module sends itself: the first text of its invoke("…"),
// bridgeInvoke("…") and send("…") calls, in order.
std::vector<std::string> sent_names(std::string_view source)
{
    // Positions are stored with the names because the search goes callee by callee, not in source
    // order.
    std::vector<std::pair<size_t, std::string>> found;
    for (std::string_view callee : { "invoke", "bridgeInvoke", "send" }) {
        for (size_t at = source.find(callee); at != std::string::npos; at = source.find(callee, at + 1)) {
            if (!word_start(source, at))
                continue;
            // called_name also checks the end of the word, since it wants a bracket or parenthesis
            // right after the callee.
            if (auto name = called_name(source, at + callee.size()))
                found.emplace_back(at, *name);
        }
    }
    // Pairs sort by position first, which restores the order of the source. wrapper_functions
    // depends on it when it takes the first name.
    std::sort(found.begin(), found.end());
    std::vector<std::string> names;
    for (auto& [at, name] : found)
        names.push_back(std::move(name));
    return names;
}

std::filesystem::path front_end(std::string_view relative)
{
    // TROVANE_SOURCE_DIR is set at compile time, so the tests read the source tree and need it in
    // place when they run.
    return std::filesystem::path(TROVANE_SOURCE_DIR) / "frontend/src" / relative;
}

// Each exported wrapper function of frontend/src/commands to the command its
// body sends.
std::map<std::string, std::string> wrapper_functions()
{
    std::map<std::string, std::string> wrappers;
    constexpr std::string_view opening = "export function ";
    for (const auto& entry : std::filesystem::directory_iterator(front_end("commands"))) {
        const auto& path = entry.path();
        // Test modules are recognised by a double extension: the stem of a.test.ts is a.test,
        // whose own extension is .test.
        if (path.extension() != ".ts" || path.stem().extension() == ".test")
            continue;
        const std::string source = read_source(path);
        // There is no step expression because the body moves on to the next opening, which it has
        // already searched for.
        for (size_t at = source.find(opening); at != std::string::npos;) {
            size_t name_start = at + opening.size();
            // A generic wrapper has its type parameters before the parenthesis, so the name ends
            // at whichever comes first.
            size_t name_end = source.find_first_of("(<", name_start);
            size_t next = source.find(opening, name_start);
            // The body reaches to the next exported function or the end of the file. Code in
            // between, such as a private helper, therefore counts towards the wrapper above it.
            auto body = std::string_view(source).substr(name_start, (next == std::string::npos ? source.size() : next) - name_start);
            auto sent = sent_names(body);
            // A function that sends nothing gets no entry. One that sends several commands is
            // listed with the first, and a repeated function name keeps its earlier entry.
            if (!sent.empty())
                wrappers.emplace(source.substr(name_start, name_end - name_start), sent.front());
            at = next;
        }
    }
    return wrappers;
}

// The names a module imports from frontend/src/commands ("type" imports left out).
std::vector<std::string> imported_wrappers(std::string_view source)
{
    std::vector<std::string> names;
    for (size_t at = source.find("import {"); at != std::string::npos; at = source.find("import {", at + 1)) {
        size_t close = source.find('}', at);
        // Only the rest of the line after the closing brace is searched for the module path, so
        // the list itself may span lines.
        size_t line_end = source.find('\n', close);
        auto from = source.substr(close, line_end - close);
        if (from.find("commands/") == std::string_view::npos)
            continue;
        // 8 is the length of the opening text, import with its space and brace.
        std::string_view list = source.substr(at + 8, close - at - 8);
        while (!list.empty()) {
            size_t comma = list.find(',');
            std::string_view item = list.substr(0, comma);
            list = comma == std::string_view::npos ? std::string_view {} : list.substr(comma + 1);
            // A trailing comma leaves a blank last item, which is skipped here.
            size_t first = item.find_first_not_of(" \n");
            if (first == std::string_view::npos)
                continue;
            item = item.substr(first);
            if (item.starts_with("type "))
                continue;
            // Keeps the first word, so for a renamed import such as openFile as open the exported
            // name openFile remains, the one wrapper_functions knows.
            names.emplace_back(item.substr(0, item.find_first_of(" \n")));
        }
    }
    return names;
}

// The command names the front end's typed wrappers send: the first text of
// every invoke("…") and send("…") call in frontend/src/commands.
std::map<std::string, std::string> wrapped_commands()
{
    // Keyed by command, unlike wrapper_functions, so it also holds second sends and those outside
    // exported functions. A command sent from several files keeps the first file found, which
    // serves to make failures readable.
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
    // If the folder moved or the wrappers changed their form, the loop below would have little or
    // nothing to check and pass. This floor makes that a failure.
    ASSERT_GT(wrapped.size(), 50u) << "the wrappers were not found or not read";
    const auto& table = program_commands();
    for (const auto& [name, file] : wrapped)
        EXPECT_TRUE(table.find(name)) << name << " (" << file << ") is not a command of the back end";
}

// Every wrapper is callable from the windows that host widgets and plugins,
// and the pages of every other kind of window may call what they import and
// send: the alert, rail-menu and crash views, and what every page's boot,
// language and error boundary send.
TEST(FrontEndCommands, every_wrapper_is_granted_to_the_windows_whose_pages_call_it)
{
    auto wrapped = wrapped_commands();
    ASSERT_GT(wrapped.size(), 50u);
    for (const auto& [name, file] : wrapped) {
        // The agent server's own commands belong to the popover and the settings window.
        bool agent_server = is_agent_server_command(name);
        for (const char* label : { "main", "settings", "widget-notes", "detached-notes", "private-notes", "winst-notes~a" }) {
            // Local programs start only from the windows that host the actions widget.
            if (name == "run_command" && std::string_view(label) == "settings")
                continue;
            // Works in both directions: an agent server command must be granted to main and
            // settings and refused to the other four labels, while any other command must be
            // granted here.
            bool expected = !agent_server || std::string_view(label) == "main" || std::string_view(label) == "settings";
            EXPECT_EQ(command_granted(name, label), expected) << name << " (" << file << ") from " << label;
        }
    }

    auto wrappers = wrapper_functions();
    ASSERT_GT(wrappers.size(), 50u);
    // Pairs window labels with the modules their pages load. Each command found in a module is
    // checked against each label beside it, so two commands in a module of the six alert labels
    // make twelve checks.
    struct Pages {
        std::vector<std::string> labels;
        std::vector<std::string> modules;
    };
    const std::vector<std::string> every_kind = { "main", "alert", "alarm-block-1", "alarm-omega", "rail-menu", "crash", "float-notes:a1",
        "sticky-note-tab", "overlay-x", "settings", "catalog", "widget-notes" };
    const std::vector<Pages> pages = {
        { every_kind, { "boot/boot.tsx", "i18n/provider.tsx", "shell/CrashViews.tsx", "host/store.ts" } },
        { { "alert", "alert-2", "alarm-block", "alarm-block-1", "alarm-omega", "alarm-omega-3" },
            { "shell/alerts/AlertBannerView.tsx", "shell/alerts/AlertCardView.tsx", "shell/alerts/AlertOmegaView.tsx",
                "shell/alerts/AlertActions.tsx", "shell/alerts/hooks.ts", "shell/alerts/preload.ts" } },
        { { "rail-menu" }, { "views/rail-menu/RailMenuWindow.tsx" } },
        { { "crash" }, { "shell/CrashCard.tsx" } },
        { { "float-countdown:1" }, { "views/float/FloatWindow.tsx", "widgets/countdown/CountdownFloat.tsx" } },
        { { "sticky-note-a1" }, { "views/sticky/StickyNoteWindow.tsx" } },
        { { "overlay-paint" }, { "views/overlay/OverlayView.tsx" } },
    };
    size_t checked = 0;
    for (const auto& page : pages) {
        for (const auto& module : page.modules) {
            SCOPED_TRACE(module);
            std::string source = read_source(front_end(module));
            ASSERT_FALSE(source.empty());
            // Commands sent directly are joined below by those behind imported wrappers, so a page
            // is checked for both ways of calling.
            std::vector<std::string> commands = sent_names(source);
            for (const auto& function : imported_wrappers(source)) {
                auto found = wrappers.find(function);
                // Fatal, because the iterator is dereferenced next. An imported function that
                // sends no command is missing from the map as well and fails here.
                ASSERT_NE(found, wrappers.end()) << function << " is no wrapper of frontend/src/commands";
                commands.push_back(found->second);
            }
            for (const auto& command : commands) {
                for (const auto& label : page.labels) {
                    EXPECT_TRUE(command_granted(command, label)) << command << " from " << label;
                    ++checked;
                }
            }
        }
    }
    EXPECT_GT(checked, 30u);
}

// The texts of the front end's constants ("const APP_CONFIG_STORE = \"app.config\"").
const std::map<std::string, std::string>& front_end_constants()
{
    // Scans the whole front end once and keeps the result, since created_stores may ask for
    // several constants.
    static const std::map<std::string, std::string> constants = [] {
        std::map<std::string, std::string> found;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(front_end(""))) {
            const auto& path = entry.path();
            if (path.extension() != ".ts" || path.stem().extension() == ".test")
                continue;
            const std::string source = read_source(path);
            constexpr std::string_view opening = "const ";
            for (size_t at = source.find(opening); at != std::string::npos; at = source.find(opening, at + 1)) {
                size_t name_end = source.find(" = \"", at);
                size_t line_end = source.find('\n', at);
                // A match beyond the end of the line belongs to a later statement, so this
                // constant is not a plain text.
                if (name_end == std::string::npos || name_end > line_end)
                    continue;
                size_t text_end = source.find('"', name_end + 4);
                // The 4 skips the space, equals sign, space and quote. From const APP_CONFIG_STORE
                // = "app.config" this stores APP_CONFIG_STORE with app.config. If two files use
                // the same constant name, the first one read stays.
                found.emplace(source.substr(at + opening.size(), name_end - at - opening.size()),
                    source.substr(name_end + 4, text_end - name_end - 4));
            }
        }
        return found;
    }();
    return constants;
}

// The names of the stores a module creates, by text or by a constant.
std::vector<std::string> created_stores(std::string_view source)
{
    std::vector<std::string> names;
    constexpr std::string_view callee = "createStore";
    for (size_t at = source.find(callee); at != std::string::npos; at = source.find(callee, at + 1)) {
        // The scanner steps over the type argument, so createStore<T>("x") is read like
        // createStore("x").
        auto argument = first_argument(source, at + callee.size());
        if (!argument)
            continue;
        if (argument->quoted) {
            names.push_back(argument->text);
        } else if (std::all_of(argument->text.begin(), argument->text.end(),
                       [](char c) { return std::isupper(static_cast<unsigned char>(c)) || c == '_'; })) {
            auto constant = front_end_constants().find(argument->text);
            EXPECT_NE(constant, front_end_constants().end()) << argument->text;
            if (constant != front_end_constants().end())
                names.push_back(constant->second);
        }
    }
    return names;
}

// The host's store service lets the pages of the alert, rail-menu, crash,
// float, sticky-note and overlay windows open what their views keep, and
// nothing else: the boot's stores for all, a note's for the sticky notes,
// and for an overlay the stores its widget keeps (the widgets' table). Their
// pages act on their own window only.
TEST(FrontEndCommands, every_store_a_confined_page_opens_is_granted_to_its_window)
{
    const host::GrantTable grants = ctx::build_grant_table();
    // A store has to be open in both places it may live. For app.config these are
    // config/app.config.json and profiles/p-abc123/app.config.json, and a refusal of either makes
    // the result false.
    auto admitted = [&](const std::string& store, const std::string& label) {
        return grants.admits_store(fmt::format("config/{}.json", store), label)
            && grants.admits_store(fmt::format("profiles/p-abc123/{}.json", store), label);
    };
    struct Pages {
        std::vector<std::string> labels;
        std::vector<std::string> modules;
    };
    const std::vector<std::string> confined = { "alert", "alert-2", "alarm-block-1", "alarm-omega", "crash", "rail-menu",
        "float-countdown:1", "sticky-note-a1", "overlay-dino" };
    const std::vector<Pages> pages = {
        { confined, { "records/index.ts", "store/client.ts", "profiles/index.ts" } },
        { { "sticky-note-a1" }, { "widgets/note/store.ts" } },
    };
    for (const auto& page : pages) {
        for (const auto& module : page.modules) {
            SCOPED_TRACE(module);
            auto stores = created_stores(read_source(front_end(module)));
            // Without a store to check, the loop below would pass without testing anything.
            ASSERT_FALSE(stores.empty());
            for (const auto& store : stores) {
                for (const auto& label : page.labels)
                    EXPECT_TRUE(admitted(store, label)) << store << " from " << label;
            }
        }
        for (const auto& label : page.labels)
            EXPECT_TRUE(grants.confined(label)) << label;
    }

    // The widgets' table: "  <id>: profile(\"<store>\", …)," and its
    // per-instance stores ("<store>.<instance>").
    const std::string builtins = read_source(front_end("widgets/builtins.tsx"));
    size_t start = builtins.find("const STORES");
    // The table ends at the first closing brace that starts a line, so braces indented inside it
    // do not cut it short.
    size_t end = builtins.find("\n};", start);
    ASSERT_NE(start, std::string::npos);
    std::istringstream table(builtins.substr(start, end - start));
    std::string line;
    std::string widget;
    size_t checked = 0;
    while (std::getline(table, line)) {
        // A line indented by exactly two spaces opens an entry: from "  note: profile(" the id
        // note is cut out. Deeper lines leave widget as it is, so their stores count towards the
        // entry above.
        if (line.starts_with("  ") && !line.starts_with("   ") && line.find(':') != std::string::npos)
            widget = line.substr(2, line.find(':') - 2);
        // Moves from one quoted text to the next by jumping past the closing quote, so the text
        // between two literals is not mistaken for one.
        for (size_t at = line.find('"'); at != std::string::npos; at = line.find('"', line.find('"', at + 1) + 1)) {
            std::string store = line.substr(at + 1, line.find('"', at + 1) - at - 1);
            // These two quoted words are not counted as store names.
            if (store == "global" || store == "profile")
                continue;
            // A per-instance store is asked for under a sample instance, for example notes.a for
            // notes.
            if (line.find("perInstance") != std::string::npos)
                store += ".a";
            EXPECT_TRUE(admitted(store, "overlay-" + widget)) << store << " from overlay-" << widget;
            // The same store must be refused to an id that is one letter longer, so overlay-notex
            // gets nothing from overlay-note. This rules out a match on the mere beginning of the
            // label.
            EXPECT_FALSE(admitted(store, "overlay-" + widget + "x")) << store << " from overlay-" << widget << "x";
            ++checked;
        }
    }
    EXPECT_GT(checked, 30u);

    for (const char* module : { "views/sticky/StickyNoteWindow.tsx", "views/float/FloatWindow.tsx", "views/overlay/OverlayView.tsx",
             "views/rail-menu/RailMenuWindow.tsx", "shell/CrashCard.tsx", "shell/alerts/AlertActions.tsx", "shell/alerts/hooks.ts" }) {
        SCOPED_TRACE(module);
        std::string source = read_source(front_end(module));
        ASSERT_FALSE(source.empty());
        // A search of the text, not a run of the page, so even a call in a rarely taken branch is
        // found.
        EXPECT_EQ(source.find("windowByLabel("), std::string::npos);
    }
}

// What no page of a kind calls is refused with the host's permission error,
// before the command runs; an unknown name stays unknown.
TEST(FrontEndCommands, a_window_calling_beyond_its_grants_gets_the_permission_error)
{
    struct Case {
        const char* label;
        const char* command;
        bool granted;
    };
    // Numbered and suffixed labels appear so that whole families are tried, not just the bare
    // names. The labels somebody and the empty one belong to no kind of window and are refused
    // even set_locale and is_dev_build, which shows that an unknown label gets no default grants.
    const std::vector<Case> cases = {
        { "alert", "read_text_file", false },
        { "alert-1", "media_open_with", false },
        { "alarm-omega-2", "quit_app", false },
        { "rail-menu", "alert_dismiss", false },
        { "crash", "rail_menu_pick", false },
        { "sticky-note-tab", "read_text_file", false },
        { "float-notes:a1", "keep_awake_on", false },
        { "overlay-x", "file_hashes", false },
        { "somebody", "set_locale", false },
        { "", "is_dev_build", false },
        { "alert", "alert_dismiss", true },
        { "rail-menu", "rail_menu_pick", true },
        { "crash", "take_pending_crash_report", true },
        { "sticky-note-tab", "set_locale", true },
        { "main", "read_text_file", true },
        { "winst-notes~a", "media_open_with", true },
        { "settings", "run_command", false },
        { "catalog", "run_command", false },
        { "alert", "run_command", false },
        { "main", "run_command", true },
        { "widget-actions", "run_command", true },
        // Only the popover and the settings window reach the agent server.
        { "widget-notes", "mcp_set_enabled", false },
        { "catalog", "mcp_set_tools", false },
        { "detached-notes", "mcp_client_config_write", false },
        { "private-notes", "mcp_action_result", false },
        { "winst-notes~a", "mcp_client_config_read", false },
        { "alert", "mcp_running", false },
        { "settings", "mcp_client_config_write", true },
        { "main", "mcp_action_result", true },
        // A float's or an overlay's widget may be a plugin's; a sticky note
        // shows only a note and loads no plugin.
        { "float-world-clock:a1", "plugins_list", true },
        { "overlay-world-clock", "plugins_list", true },
        { "sticky-note-tab", "plugins_list", false },
        { "alert", "plugins_list", false },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(std::string(test.label) + " " + test.command);
        // The command must exist, or a refusal would say nothing about the grants: an unknown name
        // is declined in another way, as the end of this test shows.
        ASSERT_TRUE(program_commands().find(test.command));
        EXPECT_EQ(command_granted(test.command, test.label), test.granted);
        // Granted commands stop at the decision. Invoking them would run their bodies, and
        // run_command is among them.
        if (test.granted)
            continue;
        testing::RecordedCall call(test.command, Json { { "path", "/etc/hostname" } });
        // Set by hand before the call is handled, because the grant is decided by the window the
        // message comes from.
        call.message.window_label = test.label;
        // A refused call still counts as taken, since the handler answers it itself with the
        // permission error.
        EXPECT_TRUE(invoke_handler(call.message));
        ASSERT_TRUE(call.answer->has_value());
        EXPECT_EQ(**call.answer, testing::failed(host::command_not_allowed(test.command)));
    }
    testing::RecordedCall unknown("no_such_command_here", Json::object());
    unknown.message.window_label = "alert";
    // Declined without the permission error, although alert is a confined window, so the host is
    // left to answer for the unknown name.
    EXPECT_FALSE(invoke_handler(unknown.message));
}

} // namespace
} // namespace cmd
