/*
 * Converts between typed values and a byte string of type, length and value records. One length
 * byte holds at most 255, so the encoder splits longer values and the decoder joins neighbouring
 * records of the same type.
 */
#include "remote/tlv8.h"

#include <algorithm>

namespace remote {

std::string tlv8_encode(const std::vector<TlvInput>& items)
{
    std::string bytes;
    for (const auto& item : items) {
        if (item.value.empty()) {
            bytes.push_back(static_cast<char>(item.type));
            bytes.push_back('\0');
            continue;
        }
        // A value of 600 bytes becomes records of 255, 255 and 90 bytes.
        for (size_t offset = 0; offset < item.value.size(); offset += 255) {
            size_t count = std::min<size_t>(255, item.value.size() - offset);
            bytes.push_back(static_cast<char>(item.type));
            bytes.push_back(static_cast<char>(count));
            bytes.append(item.value.substr(offset, count));
        }
    }
    return bytes;
}

std::optional<TlvItems> tlv8_decode(std::string_view bytes)
{
    TlvItems items;
    std::optional<uint8_t> previous_type;
    size_t position = 0;
    while (position < bytes.size()) {
        // A missing length byte or a value cut short rejects the whole input, not just the last
        // record.
        if (bytes.size() - position < 2)
            return std::nullopt;
        auto type = static_cast<uint8_t>(bytes[position]);
        auto length = static_cast<uint8_t>(bytes[position + 1]);
        if (bytes.size() - position - 2 < length)
            return std::nullopt;
        std::string_view value = bytes.substr(position + 2, length);
        // Equal types join whatever their length, so two separate values stay apart only with
        // another type between them.
        if (previous_type == type)
            items.back().value.append(value);
        else
            items.push_back({ type, std::string(value) });
        previous_type = type;
        position += 2 + length;
    }
    return items;
}

// Returns the first match; the pointer lasts only while items is alive and unchanged.
const std::string* tlv_find(const TlvItems& items, uint8_t type)
{
    for (const auto& item : items) {
        if (item.type == type)
            return &item.value;
    }
    return nullptr;
}

} // namespace remote
