#include "host/hotkeys.h"

#include <array>
#include <cctype>
#include <fmt/format.h>
#include <fmt/ranges.h>
#include <optional>
#include <utility>
#include <vector>

namespace host {

namespace {

std::string lowered(std::string_view text)
{
    std::string result(text);
    for (auto& c : result)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return result;
}

// X keysyms of the KeyboardEvent.code names the settings view writes.
std::optional<uint32_t> keysym_of(std::string_view code)
{
    std::string name = lowered(code);
    if (name.size() == 4 && name.starts_with("key") && name[3] >= 'a' && name[3] <= 'z')
        return static_cast<uint32_t>(name[3]);
    if (name.size() == 6 && name.starts_with("digit") && name[5] >= '0' && name[5] <= '9')
        return static_cast<uint32_t>(name[5]);
    if (name.size() >= 2 && name.size() <= 3 && name[0] == 'f') {
        int number = 0;
        for (size_t index = 1; index < name.size(); ++index) {
            if (!std::isdigit(static_cast<unsigned char>(name[index])))
                return std::nullopt;
            number = number * 10 + (name[index] - '0');
        }
        if (number >= 1 && number <= 24)
            return 0xffbe + static_cast<uint32_t>(number - 1);
        return std::nullopt;
    }
    static const std::array<std::pair<std::string_view, uint32_t>, 26> named { {
        { "space", 0x20 },
        { "enter", 0xff0d },
        { "tab", 0xff09 },
        { "escape", 0xff1b },
        { "backspace", 0xff08 },
        { "delete", 0xffff },
        { "insert", 0xff63 },
        { "home", 0xff50 },
        { "end", 0xff57 },
        { "pageup", 0xff55 },
        { "pagedown", 0xff56 },
        { "arrowleft", 0xff51 },
        { "arrowup", 0xff52 },
        { "arrowright", 0xff53 },
        { "arrowdown", 0xff54 },
        { "minus", 0x2d },
        { "equal", 0x3d },
        { "bracketleft", 0x5b },
        { "bracketright", 0x5d },
        { "backslash", 0x5c },
        { "semicolon", 0x3b },
        { "quote", 0x27 },
        { "backquote", 0x60 },
        { "comma", 0x2c },
        { "period", 0x2e },
        { "slash", 0x2f },
    } };
    for (const auto& [each, keysym] : named) {
        if (name == each)
            return keysym;
    }
    return std::nullopt;
}

} // namespace

tl::expected<Shortcut, std::string> parse_shortcut(std::string_view text)
{
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
        text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
        text.remove_suffix(1);
    Shortcut shortcut;
    std::vector<std::string_view> parts;
    for (size_t end; (end = text.find('+')) != std::string_view::npos; text.remove_prefix(end + 1))
        parts.push_back(text.substr(0, end));
    parts.push_back(text);
    auto unknown = [&] { return tl::unexpected(fmt::format("atajo inválido: {}", fmt::join(parts, "+"))); };
    for (size_t index = 0; index + 1 < parts.size(); ++index) {
        std::string name = lowered(parts[index]);
        if (name == "ctrl" || name == "control")
            shortcut.modifiers |= MODIFIER_CONTROL;
        else if (name == "alt")
            shortcut.modifiers |= MODIFIER_ALT;
        else if (name == "shift")
            shortcut.modifiers |= MODIFIER_SHIFT;
        else if (name == "super" || name == "meta" || name == "cmd")
            shortcut.modifiers |= MODIFIER_SUPER;
        else
            return unknown();
    }
    auto keysym = keysym_of(parts.back());
    if (!keysym)
        return unknown();
    shortcut.keysym = *keysym;
    return shortcut;
}

std::string shortcut_taken_text(std::string_view text)
{
    return fmt::format("el atajo {} ya lo tiene otra aplicación", text);
}

std::string shortcut_duplicate_text(std::string_view text)
{
    return fmt::format("el atajo {} ya está registrado", text);
}

tl::expected<void, std::string> HotkeyModel::register_shortcut(const std::string& text, HotkeyHandler handler)
{
    auto shortcut = parse_shortcut(text);
    if (!shortcut)
        return tl::unexpected(shortcut.error());
    if (m_taken.contains(*shortcut))
        return tl::unexpected(shortcut_taken_text(text));
    if (m_handlers.contains(*shortcut))
        return tl::unexpected(shortcut_duplicate_text(text));
    m_handlers.emplace(*shortcut, std::move(handler));
    return {};
}

void HotkeyModel::unregister_shortcut(const std::string& text)
{
    if (auto shortcut = parse_shortcut(text))
        m_handlers.erase(*shortcut);
}

bool HotkeyModel::is_registered(const std::string& text) const
{
    auto shortcut = parse_shortcut(text);
    return shortcut && m_handlers.contains(*shortcut);
}

bool HotkeyModel::press(const std::string& text, HotkeyState state)
{
    auto shortcut = parse_shortcut(text);
    if (!shortcut)
        return false;
    auto found = m_handlers.find(*shortcut);
    if (found == m_handlers.end())
        return false;
    // A copy: the handler may re-register every shortcut.
    auto handler = found->second;
    handler(state);
    return true;
}

} // namespace host
