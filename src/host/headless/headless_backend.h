#pragma once

#include "host/backend.h"

#include <atomic>
#include <mutex>

namespace host {

// The back end without a display; its services are the in-process forms,
// which tests reach through it.
class HeadlessBackend final : public Backend {
public:
    HeadlessBackend(std::vector<Monitor> monitors, bool print_windows);

    std::string name() const override { return "headless"; }
    std::vector<Monitor> monitors() const override;
    PhysicalPosition cursor_position() const override;

    Tray& tray() override { return m_tray; }
    GlobalHotkeys& hotkeys() override { return m_hotkeys; }
    platform::Clipboard& clipboard() override { return m_clipboard; }
    platform::Dialogs& dialogs() override { return m_dialogs; }
    platform::Notifier& notifier() override { return m_notifier; }

    tl::expected<void, std::string> window_created(Window& window, const std::string& url) override;
    // A drag the page starts ends where the drag target says (no pointer to follow).
    void window_changed(Window& window, WindowChange change) override;
    void window_destroyed(const std::string&) override { }

    // Replaces the monitors and reports the display change.
    void set_monitors(std::vector<Monitor> monitors);
    bool compositing() const override { return m_compositing; }
    bool page_reports_drops() const override { return true; }
    void set_compositing(bool on) { m_compositing = on; }
    void set_cursor_position(std::optional<PhysicalPosition> position) { m_cursor = position; }
    // Where a window a drag starts on ends up (its outer top-left, physical);
    // nothing: it stays. TROVANE_DRAG_TO="x,y" sets it at start.
    void set_drag_target(std::optional<PhysicalPosition> target)
    {
        std::lock_guard lock(m_lock);
        m_drag_to = target;
    }

    TrayModel& tray_model() { return m_tray; }
    HotkeyModel& hotkey_model() { return m_hotkeys; }
    platform::MemoryClipboard& memory_clipboard() { return m_clipboard; }
    platform::ScriptedDialogs& scripted_dialogs() { return m_dialogs; }

private:
    mutable std::mutex m_lock;
    std::vector<Monitor> m_monitors;
    bool m_print_windows;
    std::optional<PhysicalPosition> m_cursor;
    std::optional<PhysicalPosition> m_drag_to;
    std::atomic<bool> m_compositing { false };
    TrayModel m_tray;
    HotkeyModel m_hotkeys;
    platform::MemoryClipboard m_clipboard;
    platform::ScriptedDialogs m_dialogs;
    platform::RecordingNotifier m_notifier;
};

} // namespace host
