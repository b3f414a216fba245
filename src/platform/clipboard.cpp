#include "platform/clipboard.h"

#include "platform/png.h"

namespace platform {

tl::expected<std::optional<std::string>, std::string> MemoryClipboard::read_text()
{
    std::lock_guard lock(m_lock);
    return m_content.text;
}

tl::expected<std::optional<std::string>, std::string> MemoryClipboard::read_html()
{
    std::lock_guard lock(m_lock);
    return m_content.html;
}

tl::expected<std::optional<std::string>, std::string> MemoryClipboard::read_png()
{
    std::lock_guard lock(m_lock);
    return m_content.png;
}

tl::expected<void, std::string> MemoryClipboard::write_text(const std::string& text)
{
    set_content({ text, std::nullopt, std::nullopt });
    return {};
}

tl::expected<void, std::string> MemoryClipboard::write_html(const std::string& html, const std::string& alternative_text)
{
    set_content({ alternative_text, html, std::nullopt });
    return {};
}

tl::expected<void, std::string> MemoryClipboard::write_png(const std::string& png)
{
    if (!png_dimensions(png))
        return tl::unexpected<std::string>("the image is not a PNG");
    set_content({ std::nullopt, std::nullopt, png });
    return {};
}

tl::expected<void, std::string> MemoryClipboard::clear()
{
    set_content({});
    return {};
}

uint64_t MemoryClipboard::sequence_number() const
{
    std::lock_guard lock(m_lock);
    return m_sequence;
}

void MemoryClipboard::set_content(ClipboardContent content)
{
    std::lock_guard lock(m_lock);
    m_content = std::move(content);
    ++m_sequence;
}

} // namespace platform
