#include "commands/command.h"
#include "commands/grants.h"
#include "host/panic.h"
#include "lan/lan.h"

#include <fmt/format.h>

namespace cmd {

namespace {

constexpr size_t SHORTEST_NAME = 8;
constexpr size_t LONGEST_NAME = 28;

// Reads the arguments, runs the body and answers, on the calling thread. An
// exception escaping the body is a panic of this call only: the page gets an
// error instead of a call that never settles.
void run_command(const Command& command, host::InvokeMessage& message)
{
    JsonResult result;
    try {
        Call call(message);
        if (command.later) {
            command.later(call, [reply = message.reply](JsonResult later) {
                if (reply)
                    reply->answer(later);
            });
            return;
        }
        result = command.body(call);
    } catch (const std::exception& exception) {
        auto text = fmt::format("command `{}` panicked: {}", command.name, exception.what());
        host::panic(text);
        result = host::error(std::move(text));
    } catch (...) {
        auto text = fmt::format("command `{}` panicked", command.name);
        host::panic(text);
        result = host::error(std::move(text));
    }
    if (message.reply)
        message.reply->answer(result);
}

// The command of that name; names of other lengths are never looked up.
const Command* find_command(const CommandTable& table, std::string_view name)
{
    if (name.size() < SHORTEST_NAME || name.size() > LONGEST_NAME)
        return nullptr;
    return table.find(name);
}

// Runs a found command as its mode says: here, or as a task of the runtime.
void start_command(const Command& command, host::InvokeMessage& message)
{
    switch (command.mode) {
    case RunMode::Sync:
    case RunMode::Inline:
    case RunMode::Later:
        return run_command(command, message);
    case RunMode::Async:
    case RunMode::Blocking: {
        if (!message.app) {
            auto text = fmt::format("command `{}` has no application to run on", command.name);
            host::panic(text);
            if (message.reply)
                message.reply->reject(text);
            return;
        }
        // The command stays where it is: a table is filled once, before any
        // call, and outlives the runtime its tasks run on.
        auto task_message = std::make_shared<host::InvokeMessage>(std::move(message));
        auto task = [command = &command, task_message] { run_command(*command, *task_message); };
        if (command.mode == RunMode::Blocking)
            task_message->app->runtime().spawn_blocking(std::move(task));
        else
            task_message->app->runtime().spawn(std::move(task));
        return;
    }
    }
}

} // namespace

void CommandTable::add(std::string name, RunMode mode, CommandBody body)
{
    if (!m_index.try_emplace(name, m_commands.size()).second)
        host::fatal(fmt::format("command `{}` is registered twice", name));
    m_commands.push_back(Command { std::move(name), mode, std::move(body) });
}

void CommandTable::add_later(std::string name, LaterBody body)
{
    if (!m_index.try_emplace(name, m_commands.size()).second)
        host::fatal(fmt::format("command `{}` is registered twice", name));
    m_commands.push_back(Command { std::move(name), RunMode::Later, {}, std::move(body) });
}

const Command* CommandTable::find(std::string_view name) const
{
    auto found = m_index.find(name);
    return found == m_index.end() ? nullptr : &m_commands[found->second];
}

std::vector<std::string> CommandTable::names() const
{
    std::vector<std::string> names;
    names.reserve(m_commands.size());
    for (const auto& command : m_commands)
        names.push_back(command.name);
    return names;
}

const CommandTable& program_commands()
{
    static const CommandTable table = [] {
        CommandTable commands;
        register_shell_commands(commands);
        register_config_commands(commands);
        register_profile_commands(commands);
        register_backup_commands(commands);
        register_system_commands(commands);
        register_deeplink_commands(commands);
        register_window_commands(commands);
        register_secondary_window_commands(commands);
        register_widget_mode_commands(commands);
        register_widget_window_commands(commands);
        register_files_commands(commands);
        register_ics_commands(commands);
        register_keepawake_commands(commands);
        register_float_commands(commands);
        register_widget_data_commands(commands);
        register_plugin_commands(commands);
        register_alert_commands(commands);
        register_timer_commands(commands);
        register_presentation_commands(commands);
        register_sysmon_commands(commands);
        register_scanner_commands(commands);
        register_notification_commands(commands);
        register_web_commands(commands);
        register_assistant_commands(commands);
        register_launcher_commands(commands);
        register_actions_commands(commands);
        register_lan_commands(commands);
        register_updater_commands(commands);
        register_catalog_commands(commands);
        register_clipboard_commands(commands);
        register_remote_commands(commands);
        return commands;
    }();
    return table;
}

bool dispatch_command(const CommandTable& table, host::InvokeMessage& message)
{
    const Command* command = find_command(table, message.command);
    if (!command)
        return false;
    start_command(*command, message);
    return true;
}

bool invoke_handler(host::InvokeMessage& message)
{
    // A page calls only what its kind of window is granted; a name the table
    // does not hold stays not found.
    const Command* command = find_command(program_commands(), message.command);
    if (!command)
        return false;
    if (!command_granted(message.command, message.window_label)) {
        if (message.reply)
            message.reply->reject(host::command_not_allowed(message.command));
        return true;
    }
    // Set before the task exists, so that a lan_stop which runs ahead of
    // this start's task still wins.
    if (message.command == "lan_start" && message.app) {
        if (auto lan = message.app->state().get<lan::LanState>())
            lan->start_wanted.store(true, std::memory_order_seq_cst);
    }
    start_command(*command, message);
    return true;
}

} // namespace cmd
