#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <tl/expected.hpp>

namespace platform {

// What holds the screen in front of the user.
enum class FrontWindow : uint8_t {
    Ordinary = 1,
    Fullscreen = 2,
    Game = 3,
};

// Tells what the active window is, for the presentation watcher.
class FrontWindowSource {
public:
    virtual ~FrontWindowSource() = default;
    // Fails when it cannot be told at the moment (no display, no window
    // manager that publishes the active window).
    virtual tl::expected<FrontWindow, std::string> query() = 0;
    // Whether `query` can ever answer Game.
    virtual bool tells_games() const = 0;
};

// The X server's view through EWMH: the root window's _NET_ACTIVE_WINDOW
// with _NET_WM_STATE_FULLSCREEN in its _NET_WM_STATE is Fullscreen. X11
// publishes nothing that marks a game, so it never answers Game. Nothing
// when no display opens.
std::unique_ptr<FrontWindowSource> make_x11_front_window_source();

// Answers what it was told; failing ("unknown") until told anything.
class FixedFrontWindowSource final : public FrontWindowSource {
public:
    explicit FixedFrontWindowSource(std::optional<FrontWindow> front = std::nullopt, bool tells_games = false);
    tl::expected<FrontWindow, std::string> query() override;
    bool tells_games() const override { return m_tells_games; }
    void set(std::optional<FrontWindow> front);

private:
    mutable std::mutex m_lock;
    std::optional<FrontWindow> m_front;
    bool m_tells_games;
};

// "ordinary", "fullscreen" or "game"; nothing for any other text.
std::optional<FrontWindow> parse_front_window(std::string_view text);

// The X11 source when DISPLAY names a display that opens, else one that
// answers "unknown" (a Wayland-only or headless session).
std::unique_ptr<FrontWindowSource> make_front_window_source();

} // namespace platform
