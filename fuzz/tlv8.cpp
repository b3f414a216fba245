#include "remote/tlv8.h"

#include "targets.h"

#include <cstdlib>

namespace fuzz {

void tlv8(std::string_view bytes)
{
    auto items = remote::tlv8_decode(bytes);
    if (!items)
        return;
    std::vector<remote::TlvInput> inputs;
    for (const auto& item : *items)
        inputs.push_back({ item.type, item.value });
    // Neighbouring items of one type join when read back; nothing else changes.
    auto again = remote::tlv8_decode(remote::tlv8_encode(inputs));
    if (!again || again->size() > items->size())
        std::abort();
    for (uint8_t type = 0; type < 255; ++type) {
        if ((remote::tlv_find(*items, type) == nullptr) != (remote::tlv_find(*again, type) == nullptr))
            std::abort();
    }
}

} // namespace fuzz
