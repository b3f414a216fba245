#include "host/hotkeys.h"

#include "base/try.h"

#include <X11/keysym.h>
#include <algorithm>
#include <cctype>
#include <charconv>
#include <fmt/format.h>
#include <optional>
#include <vector>

namespace host {

namespace {

std::string lowered(std::string_view text)
{
    std::string result(text);
    std::transform(result.begin(), result.end(), result.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return result;
}

std::optional<uint32_t> modifier_of(const std::string& name)
{
    static const std::map<std::string, uint32_t, std::less<>> modifiers = {
        { "shift", MODIFIER_SHIFT },
        { "ctrl", MODIFIER_CONTROL },
        { "control", MODIFIER_CONTROL },
        // The "command" names of other desktops mean control here.
        { "cmdorctrl", MODIFIER_CONTROL },
        { "commandorcontrol", MODIFIER_CONTROL },
        { "alt", MODIFIER_ALT },
        { "option", MODIFIER_ALT },
        { "super", MODIFIER_SUPER },
        { "meta", MODIFIER_SUPER },
        { "cmd", MODIFIER_SUPER },
        { "command", MODIFIER_SUPER },
    };
    auto found = modifiers.find(name);
    if (found == modifiers.end())
        return std::nullopt;
    return found->second;
}

// KeyboardEvent.code names, lowered, to keysyms.
std::optional<uint32_t> keysym_of(const std::string& code)
{
    if (code.size() == 4 && code.starts_with("key") && code[3] >= 'a' && code[3] <= 'z')
        return XK_a + static_cast<uint32_t>(code[3] - 'a');
    if (code.size() == 6 && code.starts_with("digit") && std::isdigit(static_cast<unsigned char>(code[5])))
        return XK_0 + static_cast<uint32_t>(code[5] - '0');
    if (code.size() == 7 && code.starts_with("numpad") && std::isdigit(static_cast<unsigned char>(code[6])))
        return XK_KP_0 + static_cast<uint32_t>(code[6] - '0');
    if (code.size() >= 2 && code.size() <= 3 && code[0] == 'f') {
        unsigned number = 0;
        auto [end, failure] = std::from_chars(code.data() + 1, code.data() + code.size(), number);
        if (failure == std::errc() && end == code.data() + code.size() && number >= 1 && number <= 24 && code[1] != '0')
            return XK_F1 + (number - 1);
        return std::nullopt;
    }
    static const std::map<std::string, uint32_t, std::less<>> named = {
        { "space", XK_space },
        { "enter", XK_Return },
        { "tab", XK_Tab },
        { "escape", XK_Escape },
        { "backspace", XK_BackSpace },
        { "delete", XK_Delete },
        { "insert", XK_Insert },
        { "home", XK_Home },
        { "end", XK_End },
        { "pageup", XK_Page_Up },
        { "pagedown", XK_Page_Down },
        { "arrowup", XK_Up },
        { "arrowdown", XK_Down },
        { "arrowleft", XK_Left },
        { "arrowright", XK_Right },
        { "minus", XK_minus },
        { "equal", XK_equal },
        { "bracketleft", XK_bracketleft },
        { "bracketright", XK_bracketright },
        { "backslash", XK_backslash },
        { "semicolon", XK_semicolon },
        { "quote", XK_apostrophe },
        { "backquote", XK_grave },
        { "comma", XK_comma },
        { "period", XK_period },
        { "slash", XK_slash },
        { "intlbackslash", XK_less },
        { "numpadadd", XK_KP_Add },
        { "numpadsubtract", XK_KP_Subtract },
        { "numpadmultiply", XK_KP_Multiply },
        { "numpaddivide", XK_KP_Divide },
        { "numpaddecimal", XK_KP_Decimal },
        { "numpadenter", XK_KP_Enter },
        { "printscreen", XK_Print },
        { "scrolllock", XK_Scroll_Lock },
        { "pause", XK_Pause },
        { "contextmenu", XK_Menu },
        { "audiovolumeup", 0x1008ff13 },
        { "audiovolumedown", 0x1008ff11 },
        { "audiovolumemute", 0x1008ff12 },
        { "mediaplaypause", 0x1008ff14 },
        { "mediastop", 0x1008ff15 },
        { "mediatracknext", 0x1008ff17 },
        { "mediatrackprevious", 0x1008ff16 },
    };
    auto found = named.find(code);
    if (found == named.end())
        return std::nullopt;
    return found->second;
}

tl::expected<Shortcut, std::string> refuse(std::string_view text, std::string_view detail)
{
    return tl::unexpected(fmt::format("the shortcut \"{}\" cannot be read: {}", text, detail));
}

} // namespace

tl::expected<Shortcut, std::string> parse_shortcut(std::string_view text)
{
    std::vector<std::string> parts;
    size_t start = 0;
    while (true) {
        size_t plus = text.find('+', start);
        std::string_view part = text.substr(start, plus == std::string_view::npos ? std::string_view::npos : plus - start);
        while (!part.empty() && part.front() == ' ')
            part.remove_prefix(1);
        while (!part.empty() && part.back() == ' ')
            part.remove_suffix(1);
        if (part.empty())
            return refuse(text, "an empty part");
        parts.push_back(lowered(part));
        if (plus == std::string_view::npos)
            break;
        start = plus + 1;
    }
    Shortcut shortcut;
    for (size_t index = 0; index + 1 < parts.size(); ++index) {
        auto modifier = modifier_of(parts[index]);
        if (!modifier)
            return refuse(text, fmt::format("\"{}\" is not a modifier", parts[index]));
        if (shortcut.modifiers & *modifier)
            return refuse(text, fmt::format("\"{}\" is repeated", parts[index]));
        shortcut.modifiers |= *modifier;
    }
    if (modifier_of(parts.back()))
        return refuse(text, "no key after the modifiers");
    auto keysym = keysym_of(parts.back());
    if (!keysym)
        return refuse(text, fmt::format("\"{}\" is not a key code", parts.back()));
    shortcut.keysym = *keysym;
    return shortcut;
}

std::string shortcut_taken_text(std::string_view text)
{
    return fmt::format("the shortcut \"{}\" is held by another application", text);
}

std::string shortcut_duplicate_text(std::string_view text)
{
    return fmt::format("the shortcut \"{}\" is registered already", text);
}

tl::expected<void, std::string> HotkeyModel::register_shortcut(const std::string& text, HotkeyHandler handler)
{
    auto shortcut = TRY(parse_shortcut(text));
    if (m_handlers.contains(shortcut))
        return tl::unexpected(shortcut_duplicate_text(text));
    if (m_taken.contains(shortcut))
        return tl::unexpected(shortcut_taken_text(text));
    m_handlers.emplace(shortcut, std::move(handler));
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
    // A copy: the handler may unregister itself.
    HotkeyHandler handler = found->second;
    if (handler)
        handler(state);
    return true;
}

} // namespace host
