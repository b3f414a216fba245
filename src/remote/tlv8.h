#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace remote {

// The item types of the pairing messages.
enum TlvType : uint8_t {
    TLV_METHOD = 0,
    TLV_IDENTIFIER = 1,
    TLV_SALT = 2,
    TLV_PUBLIC_KEY = 3,
    TLV_PROOF = 4,
    TLV_ENCRYPTED_DATA = 5,
    TLV_STATE = 6,
    TLV_ERROR = 7,
    TLV_RETRY_DELAY = 8,
    TLV_SIGNATURE = 10,
    TLV_DEVICE_INFO = 17,
};

struct TlvItem {
    uint8_t type = 0;
    std::string value;
    bool operator==(const TlvItem&) const = default;
};

// Items in the order they came; a type may occur more than once.
using TlvItems = std::vector<TlvItem>;

struct TlvInput {
    uint8_t type = 0;
    std::string_view value;
};

// Values over 255 bytes are split over consecutive fragments of their type.
std::string tlv8_encode(const std::vector<TlvInput>& items);
// Consecutive fragments of one type join into one item; nothing when a
// fragment runs past the end.
std::optional<TlvItems> tlv8_decode(std::string_view bytes);

// The value of the first item of `type`.
const std::string* tlv_find(const TlvItems& items, uint8_t type);

} // namespace remote
