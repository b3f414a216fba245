/*
 * Gives Clipboard its default behaviour on top of the plain read and write calls, and implements a
 * whole clipboard in memory. Each change to the memory clipboard goes through set_content, which
 * replaces all forms together, raises the sequence number and then wakes the waiters. A caller
 * takes sequence_number() first and hands it to wait_for_change later, so a change in between is
 * not missed.
 */
#include "platform/clipboard.h"

#include "platform/png.h"

namespace platform {

tl::expected<std::vector<std::string>, std::string> Clipboard::targets()
{
    std::vector<std::string> names;
    // The first test asks whether the read succeeded, the second whether the form is present. A
    // failed read is dropped rather than reported, and an empty string still counts as offered.
    if (auto text = read_text(); text && *text)
        names.push_back("text/plain;charset=utf-8");
    if (auto html = read_html(); html && *html)
        names.push_back("text/html");
    return names;
}

tl::expected<std::optional<std::string>, std::string> Clipboard::read_target(const std::string& target)
{
    if (target == "text/html")
        return read_html();
    if (target == "text/plain;charset=utf-8")
        return read_text();
    return std::nullopt;
}

tl::expected<void, std::string> Clipboard::write_concealed(const std::string& text)
{
    return write_text(text);
}

bool Clipboard::wait_for_change(uint64_t seen, std::chrono::milliseconds within, std::stop_token stop)
{
    std::unique_lock lock(m_change_lock);
    // The condition is tested before the first sleep, so a number that has already moved returns
    // at once. sequence_number() runs here with m_change_lock held.
    return m_change.wait_for(lock, stop, within, [&] { return sequence_number() != seen; });
}

void Clipboard::announce_change()
{
    {
        // Taking the lock for a moment is needed: a waiter holds it from its test until it sleeps,
        // so the notification cannot fall between the two and be lost.
        std::lock_guard lock(m_change_lock);
    }
    m_change.notify_all();
}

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
    // Tested before set_content, so refused bytes leave the content and the sequence number as
    // they were.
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

tl::expected<std::vector<std::string>, std::string> MemoryClipboard::targets()
{
    std::lock_guard lock(m_lock);
    std::vector<std::string> names;
    if (m_content.text)
        names.insert(names.end(), { "UTF8_STRING", "text/plain;charset=utf-8" });
    if (m_content.html)
        names.push_back("text/html");
    if (m_content.png)
        names.push_back("image/png");
    for (const auto& [name, bytes] : m_content.others)
        names.push_back(name);
    return names;
}

tl::expected<std::optional<std::string>, std::string> MemoryClipboard::read_target(const std::string& target)
{
    std::lock_guard lock(m_lock);
    if (target == "text/html")
        return m_content.html;
    if (target == "image/png")
        return m_content.png;
    if (target == "UTF8_STRING" || target == "text/plain;charset=utf-8")
        return m_content.text;
    // The fixed names are answered above, so an entry of `others` under one of those names is not
    // reached.
    if (auto found = m_content.others.find(target); found != m_content.others.end())
        return found->second;
    return std::nullopt;
}

tl::expected<void, std::string> MemoryClipboard::write_concealed(const std::string& text)
{
    ClipboardContent content { text, std::nullopt, std::nullopt };
    // With three markers beside the two names of the text, targets() then lists five.
    for (const auto& marker : concealed_markers())
        content.others[marker] = marker == PASSWORD_MANAGER_HINT ? std::string("secret") : std::string(4, '\0');
    set_content(std::move(content));
    return {};
}

void MemoryClipboard::set_content(ClipboardContent content)
{
    {
        std::lock_guard lock(m_lock);
        m_content = std::move(content);
        ++m_sequence;
    }
    // Called after m_lock is released: wait_for_change takes m_change_lock and then m_lock, and
    // the reverse order here could deadlock.
    announce_change();
}

} // namespace platform
