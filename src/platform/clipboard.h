#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <tl/expected.hpp>
#include <vector>

namespace platform {

// What the clipboard holds. An image is PNG bytes.
struct ClipboardContent {
    std::optional<std::string> text;
    std::optional<std::string> html;
    std::optional<std::string> png;
    // Further forms by target name ("text/uri-list", a marker), with their bytes.
    std::map<std::string, std::string> others = {};
};

// The targets whose presence asks clipboard monitors to leave the content
// alone: the password managers' hint that Linux clipboard managers honour,
// and the two names the other desktop's monitors look for.
inline constexpr std::string_view PASSWORD_MANAGER_HINT = "x-kde-passwordManagerHint";
inline const std::vector<std::string>& concealed_markers()
{
    static const std::vector<std::string> markers { std::string(PASSWORD_MANAGER_HINT), "Clipboard Viewer Ignore",
        "ExcludeClipboardContentFromMonitorProcessing" };
    return markers;
}

// The desktop's clipboard. Safe from any thread.
class Clipboard {
public:
    virtual ~Clipboard() = default;
    virtual tl::expected<std::optional<std::string>, std::string> read_text() = 0;
    virtual tl::expected<std::optional<std::string>, std::string> read_html() = 0;
    virtual tl::expected<std::optional<std::string>, std::string> read_png() = 0;
    virtual tl::expected<void, std::string> write_text(const std::string& text) = 0;
    // HTML with the plain text that applications without HTML paste.
    virtual tl::expected<void, std::string> write_html(const std::string& html, const std::string& alternative_text) = 0;
    // Fails when the bytes are not an image.
    virtual tl::expected<void, std::string> write_png(const std::string& png) = 0;
    virtual tl::expected<void, std::string> clear() = 0;
    // Moves on every change of the contents, by this program or another.
    virtual uint64_t sequence_number() const = 0;

    // The names of the forms the content is offered in.
    virtual tl::expected<std::vector<std::string>, std::string> targets();
    // The bytes of one form; nothing when it is not offered.
    virtual tl::expected<std::optional<std::string>, std::string> read_target(const std::string& target);
    // The text, offered with the markers of concealed_markers() (the hint
    // holding "secret"), so that clipboard monitors skip it.
    virtual tl::expected<void, std::string> write_concealed(const std::string& text);
    // Waits until sequence_number() moves past `seen`, `within` passes or a
    // stop is requested; answers whether it moved. An implementation that
    // calls announce_change() wakes it at once; otherwise it is a poll.
    bool wait_for_change(uint64_t seen, std::chrono::milliseconds within, std::stop_token stop);

protected:
    // Wakes wait_for_change; an implementation calls it after each change.
    void announce_change();

private:
    std::mutex m_change_lock;
    std::condition_variable_any m_change;
};

// A clipboard inside the process: for headless runs and tests.
class MemoryClipboard final : public Clipboard {
public:
    tl::expected<std::optional<std::string>, std::string> read_text() override;
    tl::expected<std::optional<std::string>, std::string> read_html() override;
    tl::expected<std::optional<std::string>, std::string> read_png() override;
    tl::expected<void, std::string> write_text(const std::string& text) override;
    tl::expected<void, std::string> write_html(const std::string& html, const std::string& alternative_text) override;
    tl::expected<void, std::string> write_png(const std::string& png) override;
    tl::expected<void, std::string> clear() override;
    uint64_t sequence_number() const override;
    tl::expected<std::vector<std::string>, std::string> targets() override;
    tl::expected<std::optional<std::string>, std::string> read_target(const std::string& target) override;
    tl::expected<void, std::string> write_concealed(const std::string& text) override;

    // What another program would put there.
    void set_content(ClipboardContent content);

private:
    mutable std::mutex m_lock;
    ClipboardContent m_content;
    uint64_t m_sequence = 0;
};

} // namespace platform
