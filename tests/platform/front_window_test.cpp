#include "../support/display.h"
#include "platform/front_window.h"

#include <cstring>
#include <gtest/gtest.h>
#include <xcb/xcb.h>

namespace platform {
namespace {

TEST(FrontWindowSetting, names_parse_and_others_do_not)
{
    EXPECT_EQ(parse_front_window("ordinary"), FrontWindow::Ordinary);
    EXPECT_EQ(parse_front_window("fullscreen"), FrontWindow::Fullscreen);
    EXPECT_EQ(parse_front_window("game"), FrontWindow::Game);
    EXPECT_EQ(parse_front_window("Fullscreen"), std::nullopt);
    EXPECT_EQ(parse_front_window(""), std::nullopt);
}

TEST(FrontWindowSetting, fixed_source_is_unknown_until_told)
{
    FixedFrontWindowSource source;
    EXPECT_FALSE(source.query().has_value());
    EXPECT_FALSE(source.tells_games());
    source.set(FrontWindow::Fullscreen);
    EXPECT_EQ(source.query().value(), FrontWindow::Fullscreen);
}

// Writes the EWMH properties the way a window manager publishes them.
class Ewmh {
public:
    Ewmh()
        : m_connection(xcb_connect(nullptr, nullptr))
    {
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
        m_active = atom("_NET_ACTIVE_WINDOW");
        m_state = atom("_NET_WM_STATE");
        m_fullscreen = atom("_NET_WM_STATE_FULLSCREEN");
        m_above = atom("_NET_WM_STATE_ABOVE");
    }
    ~Ewmh() { xcb_disconnect(m_connection); }

    xcb_window_t window()
    {
        xcb_window_t id = xcb_generate_id(m_connection);
        xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, id, m_root, 0, 0, 10, 10, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
            XCB_COPY_FROM_PARENT, 0, nullptr);
        return id;
    }
    void destroy(xcb_window_t window) { xcb_destroy_window(m_connection, window); }
    void set_active(xcb_window_t window) { replace(m_root, m_active, XCB_ATOM_WINDOW, { window }); }
    void set_state(xcb_window_t window, bool fullscreen)
    {
        std::vector<uint32_t> atoms { m_above };
        if (fullscreen)
            atoms.push_back(m_fullscreen);
        replace(window, m_state, XCB_ATOM_ATOM, atoms);
    }
    void sync() { free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr)); }

private:
    xcb_atom_t atom(const char* name)
    {
        auto* reply = xcb_intern_atom_reply(m_connection, xcb_intern_atom(m_connection, 0, std::strlen(name), name), nullptr);
        xcb_atom_t found = reply->atom;
        free(reply);
        return found;
    }
    void replace(xcb_window_t window, xcb_atom_t name, xcb_atom_t type, const std::vector<uint32_t>& values)
    {
        xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, window, name, type, 32, values.size(), values.data());
        sync();
    }

    xcb_connection_t* m_connection;
    xcb_window_t m_root;
    xcb_atom_t m_active, m_state, m_fullscreen, m_above;
};

TEST(GtkDisplayFrontWindow, active_window_state_tells_full_screen)
{
    if (!test_support::own_display())
        GTEST_SKIP() << "needs tests/gtk/with-display.sh";
    auto source = make_x11_front_window_source();
    ASSERT_TRUE(source);
    EXPECT_FALSE(source->tells_games());
    Ewmh ewmh;
    auto window = ewmh.window();
    ewmh.set_state(window, true);
    ewmh.set_active(window);
    EXPECT_EQ(source->query().value(), FrontWindow::Fullscreen);
    ewmh.set_state(window, false);
    EXPECT_EQ(source->query().value(), FrontWindow::Ordinary);
    ewmh.set_active(XCB_WINDOW_NONE);
    EXPECT_EQ(source->query().value(), FrontWindow::Ordinary);
    // The active window went away between the two reads.
    ewmh.set_active(window);
    ewmh.destroy(window);
    ewmh.sync();
    EXPECT_FALSE(source->query().has_value());
}

} // namespace
} // namespace platform
