#include "base/unicode.h"

#include "base/utf8.h"

#include <clocale>
#include <cwctype>
#include <locale.h>

namespace base {

namespace {

// The classification tables of the C.UTF-8 locale, independent of the
// process's own locale; null where the locale is missing.
locale_t unicode_locale()
{
    static locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    return locale;
}

bool is_white_space(char32_t code_point)
{
    return (code_point >= 0x09 && code_point <= 0x0D) || code_point == 0x20 || code_point == 0x85 || code_point == 0xA0
        || code_point == 0x1680 || (code_point >= 0x2000 && code_point <= 0x200A) || code_point == 0x2028 || code_point == 0x2029
        || code_point == 0x202F || code_point == 0x205F || code_point == 0x3000;
}

} // namespace

bool is_unicode_alphanumeric(char32_t code_point)
{
    locale_t locale = unicode_locale();
    if (!locale)
        return code_point < 0x80 && std::iswalnum(static_cast<wint_t>(code_point));
    return iswalnum_l(static_cast<wint_t>(code_point), locale);
}

std::string unicode_lowercase(std::string_view text)
{
    std::string out;
    for (size_t position = 0; position < text.size();) {
        auto step = read_utf8(text, position);
        if (!step.code_point) {
            out.append(text.substr(position, step.length));
        } else {
            char32_t lower = *step.code_point;
            if (auto* locale = unicode_locale())
                lower = static_cast<char32_t>(towlower_l(static_cast<wint_t>(lower), locale));
            else if (lower >= 'A' && lower <= 'Z')
                lower = lower - 'A' + 'a';
            append_utf8(out, lower);
        }
        position += step.length;
    }
    return out;
}

std::string_view trim_white_space(std::string_view text)
{
    size_t start = std::string_view::npos;
    size_t end = 0;
    for (size_t position = 0; position < text.size();) {
        auto step = read_utf8(text, position);
        if (!step.code_point || !is_white_space(*step.code_point)) {
            if (start == std::string_view::npos)
                start = position;
            end = position + step.length;
        }
        position += step.length;
    }
    if (start == std::string_view::npos)
        return {};
    return text.substr(start, end - start);
}

} // namespace base
