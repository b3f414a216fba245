#pragma once

#include "base/json.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <tl/expected.hpp>
#include <vector>

namespace host {
class App;
}

namespace platform {
class Clipboard;
}

namespace desktop {

// The history holds this many texts at most, newest first.
inline constexpr size_t HISTORY_MAX_ENTRIES = 6;
// The largest text the watcher captures, in UTF-8 bytes.
inline constexpr size_t CAPTURE_MAX_BYTES = 262144;
// The watcher's wait while capture is on, and while it is off.
inline constexpr std::chrono::milliseconds CAPTURE_POLL { 1000 };
inline constexpr std::chrono::milliseconds IDLE_POLL { 3000 };

// The capture flag and the captured entries. Memory only: nothing of it is
// ever written to disk.
class ClipboardHistory {
public:
    ClipboardHistory() = default;
    ~ClipboardHistory();
    ClipboardHistory(const ClipboardHistory&) = delete;
    ClipboardHistory& operator=(const ClipboardHistory&) = delete;

    std::vector<std::string> entries() const;
    bool capturing() const { return m_capturing.load(); }
    bool watcher_started() const { return m_watcher_started.load(); }

    // Capture on: answers true the first time only, when the caller must
    // start the watcher with start_watcher().
    bool enable();
    // Capture off and the history emptied; answers whether it held entries.
    bool disable();
    // Adds a captured text at the head, unless capture is off meanwhile;
    // answers the new list, or nothing when the text was dropped or already
    // heads the list (a change read twice announces nothing new).
    std::optional<std::vector<std::string>> push(const std::string& text);
    // Removes every entry equal to the text; answers the list left.
    std::vector<std::string> remove(const std::string& text);

    // The watcher's thread, stopped (and joined) by stop_watcher() or the
    // destructor; the body gets the stop token.
    void start_watcher(std::function<void(std::stop_token)> body);
    void stop_watcher();

private:
    mutable std::mutex m_lock;
    std::vector<std::string> m_entries;
    std::atomic<bool> m_capturing { false };
    std::atomic<bool> m_watcher_started { false };
    std::jthread m_watcher;
};

// What the watcher and the commands need of the application.
struct ClipboardLinks {
    platform::Clipboard* clipboard = nullptr;
    // "clipboard-history" with the list; failures ignored.
    std::function<void(const std::vector<std::string>&)> emit;
    // The exit has begun: the watcher ends at its next wake-up.
    std::function<bool()> exit_sealed;
};

ClipboardLinks clipboard_links(host::App& app);

// The text of a change the watcher captures, or nothing: concealed content,
// a file list, no text, a blank text or one over CAPTURE_MAX_BYTES.
std::optional<std::string> poll_clipboard_text(platform::Clipboard& clipboard, uint64_t& last_sequence);
// The watcher's loop: wakes on the clipboard's change announcements where it
// makes them (else every CAPTURE_POLL) while capturing, every IDLE_POLL while
// not; ends on a stop request or once the exit is sealed.
void clipboard_watch(ClipboardHistory& history, const ClipboardLinks& links, std::stop_token stop);

void clipboard_set_capture(ClipboardHistory& history, const ClipboardLinks& links, bool enabled);
void clipboard_remove(ClipboardHistory& history, const ClipboardLinks& links, const std::string& text);
// The text with the markers that clipboard monitors (ours included) honour.
tl::expected<void, std::string> clipboard_write_concealed(platform::Clipboard& clipboard, const std::string& text);

// What the clipboard read for the library answers.
struct ClipboardRead {
    enum class Kind { Text, Empty, Secret, File, TooLarge, Unavailable };
    Kind kind = Kind::Empty;
    std::string text;
    std::string reason;
};
std::string_view clipboard_read_kind_name(ClipboardRead::Kind kind);
base::Json to_json(const ClipboardRead& read);

ClipboardRead read_clipboard_content(platform::Clipboard& clipboard, uint64_t max_bytes);
// The command's body around read_clipboard_content: the log line, and a
// failure of the blocking work turned into "unavailable".
ClipboardRead clipboard_read_for_library(platform::Clipboard& clipboard, uint64_t max_bytes);

// The rules of the HTML step, for the tests.
bool is_concealed(const std::vector<std::string>& targets);
// A file list: copied files, or a URI list of file URIs only.
bool is_file_list(const std::vector<std::string>& targets, const std::function<std::optional<std::string>(const std::string&)>& read);
std::string cut_html_fragment(std::string_view html);
std::optional<std::string> flatten_html_fragment(std::string_view fragment, std::string_view plain);
std::string decode_entities(std::string_view run);
void ensure_line_break(std::string& buffer);
std::string tag_name(std::string_view tag);
std::string strip_whitespace(std::string_view text);
bool is_white_space(char32_t code_point);

} // namespace desktop
