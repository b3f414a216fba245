/*
 * Tells whether the window in front is an ordinary or a fullscreen one by reading window manager
 * properties from the X server. The factory picks the X11 source when a display can be reached and
 * a source with a settable answer otherwise, so callers use one interface. libxcb is loaded at run
 * time through a table of function pointers that xcb() fills once; the X11 code goes through that
 * table. An answer that cannot be determined is an error with the text "unknown", kept apart from
 * an ordinary window.
 */
#include "platform/front_window.h"

#include "base/lazy_library.h"

#include <cstdlib>
#include <cstring>
#include <vector>
#include <xcb/xcb.h>

namespace platform {

namespace {

constexpr std::string_view UNKNOWN = "unknown";

// libxcb is opened on the first check of the front window, not at start-up:
// a headless start or a hand-over never maps it.
struct XcbApi {
    // decltype takes only the types from the header, so the pointers match the library's
    // signatures without linking against it.
    decltype(xcb_connect)* connect = nullptr;
    decltype(xcb_connection_has_error)* connection_has_error = nullptr;
    decltype(xcb_disconnect)* disconnect = nullptr;
    decltype(xcb_get_property)* get_property = nullptr;
    decltype(xcb_get_property_reply)* get_property_reply = nullptr;
    decltype(xcb_get_property_value)* get_property_value = nullptr;
    decltype(xcb_get_property_value_length)* get_property_value_length = nullptr;
    decltype(xcb_get_setup)* get_setup = nullptr;
    decltype(xcb_intern_atom)* intern_atom = nullptr;
    decltype(xcb_intern_atom_reply)* intern_atom_reply = nullptr;
    decltype(xcb_screen_next)* screen_next = nullptr;
    decltype(xcb_setup_roots_iterator)* setup_roots_iterator = nullptr;
};

// Null when the library or one of its functions is missing.
const XcbApi* xcb()
{
    // The initializer of a local static runs once even when threads arrive together. A failed load
    // is remembered as well, so it is not tried again.
    static const XcbApi* api = []() -> const XcbApi* {
        static base::LazyLibrary library { "libxcb.so.1" };
        // Static because the returned pointer refers to it after the lambda has ended.
        static XcbApi loaded;
        loaded.connect = library.function<decltype(xcb_connect)>("xcb_connect");
        loaded.connection_has_error = library.function<decltype(xcb_connection_has_error)>("xcb_connection_has_error");
        loaded.disconnect = library.function<decltype(xcb_disconnect)>("xcb_disconnect");
        loaded.get_property = library.function<decltype(xcb_get_property)>("xcb_get_property");
        loaded.get_property_reply = library.function<decltype(xcb_get_property_reply)>("xcb_get_property_reply");
        loaded.get_property_value = library.function<decltype(xcb_get_property_value)>("xcb_get_property_value");
        loaded.get_property_value_length = library.function<decltype(xcb_get_property_value_length)>("xcb_get_property_value_length");
        loaded.get_setup = library.function<decltype(xcb_get_setup)>("xcb_get_setup");
        loaded.intern_atom = library.function<decltype(xcb_intern_atom)>("xcb_intern_atom");
        loaded.intern_atom_reply = library.function<decltype(xcb_intern_atom_reply)>("xcb_intern_atom_reply");
        loaded.screen_next = library.function<decltype(xcb_screen_next)>("xcb_screen_next");
        loaded.setup_roots_iterator = library.function<decltype(xcb_setup_roots_iterator)>("xcb_setup_roots_iterator");
        // All or nothing: callers check the table once for null and then call its members without
        // further checks.
        bool complete = loaded.connect && loaded.connection_has_error && loaded.disconnect && loaded.get_property
            && loaded.get_property_reply && loaded.get_property_value && loaded.get_property_value_length && loaded.get_setup
            && loaded.intern_atom && loaded.intern_atom_reply && loaded.screen_next && loaded.setup_roots_iterator;
        return complete ? &loaded : nullptr;
    }();
    return api;
}

// xcb reports errors per request, so a window that goes away between the
// two reads is a failed read here, not a process-wide error handler's call.
class XcbFrontWindowSource final : public FrontWindowSource {
public:
    // Takes over the connection, which the destructor closes. The atoms are looked up here once,
    // so that a query needs at most two round trips to the server.
    explicit XcbFrontWindowSource(xcb_connection_t* connection, xcb_window_t root)
        : m_connection(connection)
        , m_root(root)
    {
        m_active = intern("_NET_ACTIVE_WINDOW");
        m_state = intern("_NET_WM_STATE");
        m_fullscreen = intern("_NET_WM_STATE_FULLSCREEN");
    }
    ~XcbFrontWindowSource() override { xcb()->disconnect(m_connection); }
    XcbFrontWindowSource(const XcbFrontWindowSource&) = delete;
    XcbFrontWindowSource& operator=(const XcbFrontWindowSource&) = delete;

    tl::expected<FrontWindow, std::string> query() override
    {
        // Held for the whole query, so callers on several threads take turns and the two property
        // reads of one answer stay together.
        std::lock_guard guard(m_lock);
        if (xcb()->connection_has_error(m_connection) || !m_active || !m_state || !m_fullscreen)
            return tl::unexpected(std::string(UNKNOWN));
        // No _NET_ACTIVE_WINDOW at all: no window manager that publishes it.
        auto active = property(m_root, m_active, XCB_ATOM_WINDOW);
        if (!active || !active->present)
            return tl::unexpected(std::string(UNKNOWN));
        // The property exists but names no window, for example when the desktop has the focus.
        // That is a known state, unlike a missing property.
        if (active->items.empty() || active->items.front() == XCB_WINDOW_NONE)
            return FrontWindow::Ordinary;
        // A window without a state property gives a present-less result with no items and ends as
        // ordinary; only a failed read is unknown.
        auto states = property(active->items.front(), m_state, XCB_ATOM_ATOM);
        if (!states)
            return tl::unexpected(std::string(UNKNOWN));
        // A window can carry several states at once, maximized and fullscreen for instance, so the
        // whole list is searched.
        for (uint32_t state : states->items) {
            if (state == m_fullscreen)
                return FrontWindow::Fullscreen;
        }
        return FrontWindow::Ordinary;
    }

    // query answers only Ordinary or Fullscreen, so a game in front shows up as one of these.
    bool tells_games() const override { return false; }

private:
    xcb_atom_t intern(const char* name)
    {
        // The 0 asks the server to create the atom if it does not exist yet, so XCB_ATOM_NONE as
        // the result means that the request failed.
        auto cookie = xcb()->intern_atom(m_connection, 0, static_cast<uint16_t>(std::strlen(name)), name);
        xcb_intern_atom_reply_t* reply = xcb()->intern_atom_reply(m_connection, cookie, nullptr);
        xcb_atom_t atom = XCB_ATOM_NONE;
        if (reply)
            atom = reply->atom;
        // xcb replies are allocated with malloc and belong to the caller; free accepts the null of
        // a failed request.
        std::free(reply);
        return atom;
    }

    struct Property {
        // Separates a property that is not set from one that is set but has no items; query
        // answers these differently for the active window.
        bool present = false;
        std::vector<uint32_t> items;
    };

    // The 32-bit items of a property; nothing when the read fails (the window is gone).
    std::optional<Property> property(xcb_window_t window, xcb_atom_t name, xcb_atom_t type)
    {
        // The last two numbers are offset and length in units of 32 bits, so at most 64 items, or
        // 256 bytes, are fetched.
        auto cookie = xcb()->get_property(m_connection, 0, window, name, type, 0, 64);
        xcb_generic_error_t* error = nullptr;
        xcb_get_property_reply_t* reply = xcb()->get_property_reply(m_connection, cookie, &error);
        // The error is requested only so that it is delivered here and not to the event queue; the
        // null reply already tells of the failure.
        std::free(error);
        if (!reply)
            return std::nullopt;
        Property found;
        found.present = reply->type != XCB_ATOM_NONE;
        // A property of another type or item width stays present but yields no items, since its
        // bytes must not be read as 32-bit values.
        if (reply->type == type && reply->format == 32) {
            auto* values = static_cast<uint32_t*>(xcb()->get_property_value(reply));
            // The length is in bytes: 12 bytes are 3 items.
            int count = xcb()->get_property_value_length(reply) / 4;
            // The values lie inside the reply, so they are copied before it is freed.
            found.items.assign(values, values + count);
        }
        std::free(reply);
        return found;
    }

    std::mutex m_lock;
    xcb_connection_t* m_connection;
    xcb_window_t m_root;
    // The atoms stay XCB_ATOM_NONE when their lookup fails. They are not looked up again, so such
    // a source answers unknown from then on.
    xcb_atom_t m_active = XCB_ATOM_NONE;
    xcb_atom_t m_state = XCB_ATOM_NONE;
    xcb_atom_t m_fullscreen = XCB_ATOM_NONE;
};

} // namespace

std::unique_ptr<FrontWindowSource> make_x11_front_window_source()
{
    if (!xcb())
        return nullptr;
    int screen_number = 0;
    xcb_connection_t* connection = xcb()->connect(nullptr, &screen_number);
    // xcb_connect reports failure through a connection in an error state, and that object still
    // has to be released with disconnect.
    if (!connection || xcb()->connection_has_error(connection)) {
        if (connection)
            xcb()->disconnect(connection);
        return nullptr;
    }
    auto screens = xcb()->setup_roots_iterator(xcb()->get_setup(connection));
    // Walks to the screen that the display name selects: for ":0.1" the number is 1 and the
    // iterator moves one step. rem counts the screens left and stops the walk at the end of the
    // list.
    for (int index = 0; index < screen_number && screens.rem; ++index)
        xcb()->screen_next(&screens);
    if (!screens.rem) {
        xcb()->disconnect(connection);
        return nullptr;
    }
    // From here the source owns the connection; the returns above had to close it themselves.
    return std::make_unique<XcbFrontWindowSource>(connection, screens.data->root);
}

FixedFrontWindowSource::FixedFrontWindowSource(std::optional<FrontWindow> front, bool tells_games)
    : m_front(front)
    , m_tells_games(tells_games)
{
}

tl::expected<FrontWindow, std::string> FixedFrontWindowSource::query()
{
    // The same lock is taken in set, so the answer can be changed from another thread while
    // queries run.
    std::lock_guard guard(m_lock);
    if (!m_front)
        return tl::unexpected(std::string(UNKNOWN));
    return *m_front;
}

void FixedFrontWindowSource::set(std::optional<FrontWindow> front)
{
    std::lock_guard guard(m_lock);
    m_front = front;
}

// Matches whole lower-case words only; other text, the empty one included, gives nothing, so the
// caller can tell a bad value from a valid one.
std::optional<FrontWindow> parse_front_window(std::string_view text)
{
    if (text == "ordinary")
        return FrontWindow::Ordinary;
    if (text == "fullscreen")
        return FrontWindow::Fullscreen;
    if (text == "game")
        return FrontWindow::Game;
    return std::nullopt;
}

std::unique_ptr<FrontWindowSource> make_front_window_source()
{
    // An empty DISPLAY counts as unset, which avoids loading libxcb without a display to connect
    // to.
    const char* display = std::getenv("DISPLAY");
    if (display && *display) {
        if (auto x11 = make_x11_front_window_source())
            return x11;
    }
    // Reached also when X11 was tried and failed, so the caller gets a source in either case and
    // need not test for null.
    return std::make_unique<FixedFrontWindowSource>();
}

} // namespace platform
