/*
 * Registers the clipboard and dictation commands. The history commands share one
 * desktop::ClipboardHistory held in the application's state, and answer the state-not-managed
 * error when it was never registered. The concealed write and the library read go to the backend's
 * clipboard instead and need no history.
 */
#include "base/try.h"
#include "commands/command.h"
#include "desktop/clipboard.h"
#include "desktop/dictation.h"
#include "host/backend.h"

namespace cmd {

void register_clipboard_commands(CommandTable& table)
{
    table.add("clipboard_history", RunMode::Sync, [](Call& call) -> JsonResult {
        auto history = TRY(call.state<desktop::ClipboardHistory>());
        return Json(history->entries());
    });

    table.add("clipboard_remove", RunMode::Sync, [](Call& call) -> JsonResult {
        auto history = TRY(call.state<desktop::ClipboardHistory>());
        // The page names the entry by its text, not by a position, so a list that has changed
        // since the page read it cannot shift the choice.
        auto text = TRY(call.required<base::Content>("text")).value;
        desktop::clipboard_remove(*history, desktop::clipboard_links(call.app()), text);
        return nullptr;
    });

    table.add("clipboard_set_capture", RunMode::Sync, [](Call& call) -> JsonResult {
        // The state is looked up before the argument, so when both are missing the page sees the
        // state error.
        auto history = TRY(call.state<desktop::ClipboardHistory>());
        auto enabled = TRY(call.required<bool>("enabled"));
        desktop::clipboard_set_capture(*history, desktop::clipboard_links(call.app()), enabled);
        return nullptr;
    });

    table.add("clipboard_write_concealed", RunMode::Sync, [](Call& call) -> JsonResult {
        auto text = TRY(call.required<base::Content>("text")).value;
        return null_or_error(desktop::clipboard_write_concealed(call.app().backend().clipboard(), text));
    });

    table.add("clipboard_read_for_library", RunMode::Blocking, [](Call& call) -> JsonResult {
        // The page must send the byte limit itself, as an absent one is an argument error; the
        // read runs on the blocking pool, off the event loop.
        auto max_bytes = TRY(call.required<uint64_t>("maxBytes"));
        return desktop::to_json(desktop::clipboard_read_for_library(call.app().backend().clipboard(), max_bytes));
    });

    table.add("dictation_status", RunMode::Sync, [](Call&) -> JsonResult { return Json(desktop::dictation_status()); });

    table.add("start_dictation", RunMode::Async, [](Call& call) -> JsonResult {
        (void)call.window_label();
        return null_or_error(desktop::start_dictation());
    });

    table.add("open_dictation_settings", RunMode::Sync, [](Call&) -> JsonResult { return null_or_error(desktop::open_speech_settings()); });
}

} // namespace cmd
