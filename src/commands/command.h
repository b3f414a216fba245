#pragma once

#include "host/app.h"
#include "host/invoke.h"
#include "host/json.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace cmd {

using host::Json;
using host::JsonResult;

enum class RunMode {
    Sync, // on the event-loop thread, answered before the handler returns
    Async, // as a task on the asynchronous runtime
    Inline, // inside the handler itself, on the event-loop thread
    Blocking, // as a task on the runtime's pool for blocking work
    Later, // started on the event-loop thread, answered by the body once it has its outcome
};

// One call as a command sees it: its arguments, the values supplied by the
// host (application, calling window, shared state) and nothing else.
// Every reader answers the value or the argument error text of the call.
class Call {
public:
    explicit Call(host::InvokeMessage& message)
        : m_message(message)
    {
    }

    const std::string& name() const { return m_message.command; }
    host::App& app() const { return *m_message.app; }
    const std::string& window_label() const { return m_message.window_label; }
    std::shared_ptr<host::Window> window() const;
    const host::InvokeMessage& message() const { return m_message; }
    // Whether the calling window's page is confined to its own window and stores.
    bool confined() const;
    // A confined window acts on its own window only: nothing, or the
    // refusal "window `<target>` not allowed by ACL".
    tl::expected<void, std::string> admit_window(std::string_view target) const;
    // For a body that answers later, from another thread: the call's reply,
    // taken out of the call, so that what the body returns is not sent.
    std::shared_ptr<host::Reply> take_reply() { return std::move(m_message.reply); }

    // A required page argument: "invalid args `<key>` for command `<name>`: <detail>".
    template<class T> tl::expected<T, std::string> required(std::string_view key) const;
    // An optional page argument: absent or null is nothing.
    template<class T> tl::expected<std::optional<T>, std::string> optional(std::string_view key) const;
    // A shared state object by its type; fails with the host's
    // state-not-managed text when the type was never registered.
    template<class T> tl::expected<std::shared_ptr<T>, std::string> state(std::string_view parameter = "state") const
    {
        if (auto object = app().state().get<T>())
            return object;
        return tl::unexpected(state_not_managed(parameter));
    }

private:
    // The value under `key`, nothing when absent, or the detail why the
    // payload has no page arguments to give (bytes, unparsable body).
    tl::expected<const Json*, std::string> lookup(std::string_view key) const;
    std::string invalid_args(std::string_view key, std::string_view detail) const;
    std::string state_not_managed(std::string_view parameter) const;
    host::InvokeMessage& m_message;
};

using CommandBody = std::function<JsonResult(Call&)>;
// A body that answers later, once, from the thread that finishes it; it reads
// its arguments before it returns.
using Answer = std::function<void(JsonResult)>;
using LaterBody = std::function<void(Call&, Answer)>;

// A body's answer from a feature's outcome: null, or the value, or its error text.
inline JsonResult null_or_error(const tl::expected<void, std::string>& done)
{
    if (!done)
        return host::error(done.error());
    return nullptr;
}

template<class T> JsonResult value_or_error(tl::expected<T, std::string> result)
{
    if (!result)
        return host::error(std::move(result.error()));
    return Json(std::move(*result));
}

struct Command {
    std::string name;
    RunMode mode;
    CommandBody body;
    // RunMode::Later's body.
    LaterBody later = {};
};

class CommandTable {
public:
    void add(std::string name, RunMode mode, CommandBody body);
    void add_later(std::string name, LaterBody body);
    const Command* find(std::string_view name) const;
    std::vector<std::string> names() const;
    size_t size() const { return m_commands.size(); }

private:
    struct NameHash {
        using is_transparent = void;
        size_t operator()(std::string_view name) const { return std::hash<std::string_view> {}(name); }
    };

    // In registration order, which names() keeps.
    std::vector<Command> m_commands;
    // Name to position in m_commands, built as the table fills.
    std::unordered_map<std::string, size_t, NameHash, std::equal_to<>> m_index;
};

// The program's commands, every group registered.
const CommandTable& program_commands();

// The name match and start; answers taken (true) or declined.
bool dispatch_command(const CommandTable& table, host::InvokeMessage& message);
// The handler given to the host: the window's grant and one step of its own,
// then the program's command started as dispatch_command starts it.
bool invoke_handler(host::InvokeMessage& message);

// Each command group registers its wrappers.
void register_shell_commands(CommandTable& table);
void register_config_commands(CommandTable& table);
void register_profile_commands(CommandTable& table);
void register_backup_commands(CommandTable& table);
void register_system_commands(CommandTable& table);
void register_deeplink_commands(CommandTable& table);
void register_window_commands(CommandTable& table);
// The detached widget windows and the settings and catalog windows.
void register_secondary_window_commands(CommandTable& table);
// Full-screen and HUD widget windows, and the stream subscriptions.
void register_widget_mode_commands(CommandTable& table);
// The widget, private widget and instance windows.
void register_widget_window_commands(CommandTable& table);
// The native file pickers.
void register_files_commands(CommandTable& table);
void register_ics_commands(CommandTable& table);
// The keep-awake holds, their status and the session restore.
void register_keepawake_commands(CommandTable& table);
// Floating windows, sticky notes and widget overlays.
void register_float_commands(CommandTable& table);
// A widget's data for its backup file.
void register_widget_data_commands(CommandTable& table);
// The installed widget plugins, the shipped ones and their installs.
void register_plugin_commands(CommandTable& table);
// The alert windows' answers and the alert settings.
void register_alert_commands(CommandTable& table);
// The countdown timers.
void register_timer_commands(CommandTable& table);
// The presentation mode's state, its manual switch and its two settings.
void register_presentation_commands(CommandTable& table);
// The system monitor's one-shot figures, process memory and local addresses.
void register_sysmon_commands(CommandTable& table);
// The disk-usage and git repository scanners.
void register_scanner_commands(CommandTable& table);
// Desktop notifications, their schedule and the unread count.
void register_notification_commands(CommandTable& table);
// The outgoing requests, the URL probe and the two background watchers.
void register_web_commands(CommandTable& table);
// The catalog documents, their pictures and the installs from a catalog.
void register_catalog_commands(CommandTable& table);
// The coding assistant's usage log scan.
void register_assistant_commands(CommandTable& table);
// Installed applications: their status, inspection and launch.
void register_launcher_commands(CommandTable& table);
// The command runner and the companion applications' actions.
void register_actions_commands(CommandTable& table);
// The LAN service, sends, the transfer table, consent and the firewall rules.
void register_lan_commands(CommandTable& table);
// The clipboard history, the concealed write, the library's clipboard read and voice typing.
void register_clipboard_commands(CommandTable& table);
// The updater: offers, the install lock, re-checks and the native install.
void register_updater_commands(CommandTable& table);
// The TV remote: discovery, pairing, buttons, power state and forgetting.
void register_remote_commands(CommandTable& table);

} // namespace cmd

#include "commands/args.h"
