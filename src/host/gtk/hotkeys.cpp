/*
 * Grabs shortcuts for the whole desktop on the X root window and calls their handlers on press and
 * release. Registering parses the text, turns its key into a keycode and grabs it on the server; a
 * GDK event filter then matches incoming key events against the table of grabs. The server's grabs
 * and the table are kept in step: an entry exists only while its keys are grabbed. On other
 * displays a substitute takes the same calls and refuses each registration.
 */
#include "base/try.h"
#include "host/gtk/gtk_services.h"

#include <gtk/gtk.h>
#ifdef GDK_WINDOWING_X11
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#endif

#include <map>

namespace host {

namespace {

#ifdef GDK_WINDOWING_X11

// NumLock and CapsLock must not keep a shortcut from firing, so each one is
// grabbed with every combination of them.
constexpr unsigned LOCK_MASKS[] = { 0, LockMask, Mod2Mask, LockMask | Mod2Mask };

// GDK's filter list holds a bare pointer to this object, so it must stay at one address and take
// its filter out before it goes.
class X11Hotkeys final : public GlobalHotkeys {
public:
    X11Hotkeys(GdkDisplay* display)
        : m_display(display)
        , m_xdisplay(gdk_x11_display_get_xdisplay(display))
    {
        m_root = DefaultRootWindow(m_xdisplay);
        // Without detectable auto-repeat a held key reports a release before every repeat.
        XkbSetDetectableAutoRepeat(m_xdisplay, True, nullptr);
        // A null window makes this a filter for the events of all windows, which is why filter()
        // checks for the root window itself.
        gdk_window_add_filter(nullptr, filter, this);
    }

    ~X11Hotkeys() override
    {
        // The filter goes first, so no event can reach the table while it is being emptied.
        gdk_window_remove_filter(nullptr, filter, this);
        unregister_all();
    }

    // Either all lock variants are grabbed and the entry is stored, or nothing stays behind. A
    // text that does not parse returns the parser's error through TRY.
    tl::expected<void, std::string> register_shortcut(const std::string& text, HotkeyHandler handler) override
    {
        auto shortcut = TRY(parse_shortcut(text));
        // Compared in parsed form, so two spellings that parse alike count as the same shortcut.
        if (m_grabs.contains(shortcut))
            return tl::unexpected(shortcut_duplicate_text(text));
        KeyCode code = XKeysymToKeycode(m_xdisplay, shortcut.keysym);
        if (code == 0)
            return tl::unexpected(std::string("the shortcut \"") + text + "\" names a key this keyboard does not have");
        unsigned modifiers = x_modifiers(shortcut.modifiers);

        // Without a trap, a grab refused because another client holds the key would end the
        // program through GDK's X error handler.
        gdk_x11_display_error_trap_push(m_display);
        // Control+Shift is the mask 5; with CapsLock (2) and NumLock (16) added, the key is
        // grabbed with 5, 7, 21 and 23.
        for (unsigned lock : LOCK_MASKS)
            XGrabKey(m_xdisplay, code, modifiers | lock, m_root, False, GrabModeAsync, GrabModeAsync);
        // Grabs are only queued requests; the sync makes the server answer them while the trap is
        // still set.
        XSync(m_xdisplay, False);
        int error = gdk_x11_display_error_trap_pop(m_display);
        if (error != 0) {
            // Part of the grabs may have succeeded; none may stay.
            ungrab(code, modifiers);
            return tl::unexpected(shortcut_taken_text(text));
        }
        m_grabs.emplace(shortcut, Grab { code, modifiers, std::move(handler), false });
        return {};
    }

    // A text that does not parse or is not registered is ignored.
    void unregister_shortcut(const std::string& text) override
    {
        auto shortcut = parse_shortcut(text);
        if (!shortcut)
            return;
        auto found = m_grabs.find(*shortcut);
        if (found == m_grabs.end())
            return;
        ungrab(found->second.code, found->second.modifiers);
        m_grabs.erase(found);
    }

    void unregister_all() override
    {
        for (auto& [shortcut, grab] : m_grabs)
            ungrab(grab.code, grab.modifiers);
        m_grabs.clear();
    }

    bool is_registered(const std::string& text) const override
    {
        auto shortcut = parse_shortcut(text);
        return shortcut && m_grabs.contains(*shortcut);
    }

private:
    struct Grab {
        KeyCode code;
        unsigned modifiers;
        HotkeyHandler handler;
        // Between the press and its release, which may come after some of
        // the modifiers went up.
        bool down;
    };

    // Maps our modifier bits to X ones, with Alt as Mod1 and Super as Mod4: Control and Alt
    // together give 4 | 8 = 12.
    static unsigned x_modifiers(uint32_t modifiers)
    {
        unsigned mask = 0;
        if (modifiers & MODIFIER_SHIFT)
            mask |= ShiftMask;
        if (modifiers & MODIFIER_CONTROL)
            mask |= ControlMask;
        if (modifiers & MODIFIER_ALT)
            mask |= Mod1Mask;
        if (modifiers & MODIFIER_SUPER)
            mask |= Mod4Mask;
        return mask;
    }

    // Must use the lock variants register_shortcut used. Errors are ignored, since after a failed
    // registration some of these grabs may not exist.
    void ungrab(KeyCode code, unsigned modifiers)
    {
        gdk_x11_display_error_trap_push(m_display);
        for (unsigned lock : LOCK_MASKS)
            XUngrabKey(m_xdisplay, code, modifiers | lock, m_root);
        XSync(m_xdisplay, False);
        gdk_x11_display_error_trap_pop_ignored(m_display);
    }

    // Runs for each event before GDK translates it. A match is removed from the queue; anything
    // else continues unchanged.
    static GdkFilterReturn filter(GdkXEvent* native, GdkEvent*, gpointer data)
    {
        auto* self = static_cast<X11Hotkeys*>(data);
        auto* event = static_cast<XEvent*>(native);
        if ((event->type != KeyPress && event->type != KeyRelease) || event->xkey.window != self->m_root)
            return GDK_FILTER_CONTINUE;
        // Drops the lock and mouse button bits so the state compares with the stored mask: Control
        // with NumLock arrives as 20 and becomes 4.
        unsigned modifiers = event->xkey.state & (ShiftMask | ControlMask | Mod1Mask | Mod4Mask);
        bool press = event->type == KeyPress;
        for (auto& [shortcut, grab] : self->m_grabs) {
            if (grab.code != event->xkey.keycode)
                continue;
            // A press must have exactly the registered modifiers. A release is matched by the down
            // flag alone, so letting go of Control before the key still ends the shortcut.
            if (press ? grab.modifiers != modifiers : !grab.down)
                continue;
            grab.down = press;
            // A copy: the handler may unregister itself.
            HotkeyHandler handler = grab.handler;
            if (handler)
                handler(press ? HotkeyState::Pressed : HotkeyState::Released);
            // Returns without going on in the loop, because the handler may have changed the table
            // it walks.
            return GDK_FILTER_REMOVE;
        }
        return GDK_FILTER_CONTINUE;
    }

    GdkDisplay* m_display;
    Display* m_xdisplay;
    ::Window m_root;
    std::map<Shortcut, Grab> m_grabs;
};

#endif

// Outside X11 there is no way to grab keys for the whole desktop.
class UnavailableHotkeys final : public GlobalHotkeys {
public:
    tl::expected<void, std::string> register_shortcut(const std::string& text, HotkeyHandler) override
    {
        // A malformed text gets its parse error here too; only a valid one is told about the
        // missing display.
        TRY(parse_shortcut(text));
        return tl::unexpected(std::string("global shortcuts need an X11 display"));
    }
    void unregister_shortcut(const std::string&) override { }
    void unregister_all() override { }
    bool is_registered(const std::string&) const override { return false; }
};

} // namespace

// Decided at run time, because a build with X11 support may also run on Wayland or without a
// display.
std::unique_ptr<GlobalHotkeys> make_x11_hotkeys()
{
#ifdef GDK_WINDOWING_X11
    GdkDisplay* display = gdk_display_get_default();
    if (display && GDK_IS_X11_DISPLAY(display))
        return std::make_unique<X11Hotkeys>(display);
#endif
    return std::make_unique<UnavailableHotkeys>();
}

} // namespace host
