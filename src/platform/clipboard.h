#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <tl/expected.hpp>

namespace platform {

// What the clipboard holds. An image is PNG bytes.
struct ClipboardContent {
    std::optional<std::string> text;
    std::optional<std::string> html;
    std::optional<std::string> png;
};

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

    // What another program would put there.
    void set_content(ClipboardContent content);

private:
    mutable std::mutex m_lock;
    ClipboardContent m_content;
    uint64_t m_sequence = 0;
};

} // namespace platform
