#include "base/refusal.h"

namespace base {

std::string coded_refusal(std::string_view code, const RefusalValues& values)
{
    std::string out(code);
    if (values.empty())
        return out;
    out += " (";
    for (size_t index = 0; index < values.size(); ++index) {
        if (index)
            out += ", ";
        out += values[index].first;
        out += '=';
        out += values[index].second;
    }
    return out + ")";
}

} // namespace base
