/*
 * Converts between OpackValue trees and their compact binary form, in which a tag byte gives the
 * kind and often a small value or length as well. Encoding visits the variant with Encoder, which
 * calls opack_encode again for the items of arrays and dictionaries. Decoding runs one OpackReader
 * over the bytes: read guards the depth, read_value picks a branch by tag, and collections call
 * read for their items. While it goes, the reader builds a table of scalars that later
 * back-references name by index, so the rules for what enters that table are part of the format.
 * The remaining functions compare, search and build values.
 */
#include "remote/opack.h"

#include "base/utf8.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <unordered_set>

namespace remote {

OpackValue OpackValue::array(OpackArray elements)
{
    return { std::move(elements) };
}

OpackValue OpackValue::dict(OpackDict entries)
{
    return { std::move(entries) };
}

namespace {

// Lowest byte first: 300 in two bytes is 2C 01. Bits beyond `count` bytes are dropped, so callers
// pick a width that fits.
void append_little_endian(std::string& output, uint64_t number, size_t count)
{
    for (size_t index = 0; index < count; ++index)
        output.push_back(static_cast<char>((number >> (8 * index)) & 0xff));
}

// Up to 32 the length sits in the tag itself. Only strings have a three-byte form, so a length of
// 70000 is 63 70 11 01 for a string but 93 70 11 01 00 for data.
void opack_encode_length(std::string& output, bool data, size_t length)
{
    if (length <= 32) {
        output.push_back(static_cast<char>((data ? 0x70 : 0x40) + length));
    } else if (length <= 0xff) {
        output.push_back(static_cast<char>(data ? 0x91 : 0x61));
        append_little_endian(output, length, 1);
    } else if (length <= 0xffff) {
        output.push_back(static_cast<char>(data ? 0x92 : 0x62));
        append_little_endian(output, length, 2);
    } else if (data || length > 0xffffff) {
        output.push_back(static_cast<char>(data ? 0x93 : 0x64));
        append_little_endian(output, length, 4);
    } else {
        output.push_back(static_cast<char>(0x63));
        append_little_endian(output, length, 3);
    }
}

struct Encoder {
    std::string& output;

    void operator()(const OpackNull&) { output.push_back(0x04); }
    void operator()(bool flag) { output.push_back(flag ? 0x01 : 0x02); }
    void operator()(int64_t number)
    {
        // These values take the tags 0x08 to 0x2F: 0 is 08 and 39 is 2F, while 40 needs two bytes,
        // 30 28.
        if (number >= 0 && number <= 39) {
            output.push_back(static_cast<char>(0x08 + number));
            return;
        }
        auto bits = static_cast<uint64_t>(number);
        // The reader extends the shorter widths with zeros, so a negative number must go out in
        // all eight bytes; -1 in one byte would come back as 255.
        if (number < 0 || bits > 0xffffffffu) {
            output.push_back(0x33);
            append_little_endian(output, bits, 8);
        } else if (bits <= 0xff) {
            output.push_back(0x30);
            append_little_endian(output, bits, 1);
        } else if (bits <= 0xffff) {
            output.push_back(0x31);
            append_little_endian(output, bits, 2);
        } else {
            output.push_back(0x32);
            append_little_endian(output, bits, 4);
        }
    }
    void operator()(double number)
    {
        output.push_back(0x36);
        append_little_endian(output, std::bit_cast<uint64_t>(number), 8);
    }
    void operator()(const std::string& text)
    {
        opack_encode_length(output, false, text.size());
        output.append(text);
    }
    void operator()(const OpackData& data)
    {
        opack_encode_length(output, true, data.bytes.size());
        output.append(data.bytes);
    }
    void operator()(const OpackUuid& uuid)
    {
        output.push_back(0x05);
        output.append(reinterpret_cast<const char*>(uuid.bytes.data()), uuid.bytes.size());
    }
    void operator()(const OpackArray& elements)
    {
        // The low four bits hold a count of up to 14. The fifteenth pattern, DF, means open-ended,
        // so longer arrays write no count and close with 03 instead.
        output.push_back(static_cast<char>(elements.size() < 15 ? 0xD0 + elements.size() : 0xDF));
        for (const auto& element : elements)
            opack_encode(element, output);
        if (elements.size() >= 15)
            output.push_back(0x03);
    }
    void operator()(const OpackDict& entries)
    {
        // The count is of entries, not of keys and values: two entries give E2 followed by four
        // values.
        output.push_back(static_cast<char>(entries.size() < 15 ? 0xE0 + entries.size() : 0xEF));
        for (const auto& entry : entries) {
            opack_encode(entry.key, output);
            opack_encode(entry.value, output);
        }
        if (entries.size() >= 15)
            output.push_back(0x03);
    }
};

// A reader serves one decoding: position, reference table and limits all build up and are not
// reset. An empty optional from any method fails the whole decoding.
class OpackReader {
public:
    explicit OpackReader(std::string_view data)
        : m_data(data)
    {
    }

    std::optional<OpackValue> read()
    {
        // Scalars count as a level too, so one may sit inside at most 31 nested collections. The
        // limit keeps the recursion through read_array and read_dict from exhausting the stack.
        if (m_depth >= OPACK_MAX_DEPTH)
            return std::nullopt;
        ++m_depth;
        auto value = read_value();
        --m_depth;
        return value;
    }

private:
    std::optional<uint64_t> read_uint(size_t count)
    {
        // m_pos never exceeds the size, so the subtraction cannot wrap. Callers ask for at most 8
        // bytes, which keeps the shift below 64.
        if (m_data.size() - m_pos < count)
            return std::nullopt;
        uint64_t number = 0;
        for (size_t index = 0; index < count; ++index)
            number |= static_cast<uint64_t>(static_cast<uint8_t>(m_data[m_pos + index])) << (8 * index);
        m_pos += count;
        return number;
    }

    std::optional<std::string_view> read_bytes(uint64_t count)
    {
        // Compared as 64 bits before any narrowing, and without adding to m_pos, so a huge stated
        // length fails here instead of wrapping around. The view points into the input; callers
        // copy from it.
        if (m_data.size() - m_pos < count)
            return std::nullopt;
        auto bytes = m_data.substr(m_pos, static_cast<size_t>(count));
        m_pos += static_cast<size_t>(count);
        return bytes;
    }

    // The identity of a value the table may hold (scalars only), such that
    // two values are equal exactly when their keys are; a NaN has none.
    static std::optional<std::string> reference_key(const OpackValue& value)
    {
        // The kind leads the key, so the string "a" and the data "a" stay apart, as do the integer
        // 1 and the floating 1.0.
        std::string key(1, static_cast<char>(value.value.index()));
        if (const auto* number = value.as_integer()) {
            key.append(reinterpret_cast<const char*>(number), sizeof(*number));
        } else if (const auto* floating = std::get_if<double>(&value.value)) {
            if (std::isnan(*floating))
                return std::nullopt;
            // -0.0 and 0.0 are equal but differ in their bits, so both use the key of 0.0.
            double normal = *floating == 0.0 ? 0.0 : *floating;
            key.append(reinterpret_cast<const char*>(&normal), sizeof(normal));
        } else if (const auto* text = value.as_string()) {
            key.append(*text);
        } else if (const auto* data = value.as_data()) {
            key.append(data->bytes);
        } else if (const auto* uuid = std::get_if<OpackUuid>(&value.value)) {
            key.append(reinterpret_cast<const char*>(uuid->bytes.data()), uuid->bytes.size());
        }
        return key;
    }

    // Values a later back-reference may name; an equal one is not entered twice.
    std::optional<OpackValue> remember(OpackValue value)
    {
        auto key = reference_key(value);
        // A repeated value takes no new index, or every later reference would be off. After "a",
        // "b", "a", "c" the table holds a, b, c, and A2 names "c".
        if (key && m_known.contains(*key))
            return value;
        // A full table fails the decoding, as a value left out would shift later indexes. A repeat
        // of a known value still passes, having returned above.
        if (m_refs.size() >= OPACK_MAX_REFERENCES)
            return std::nullopt;
        if (key)
            m_known.insert(std::move(*key));
        m_refs.push_back(value);
        return value;
    }

    std::optional<OpackValue> resolve_reference(uint64_t index)
    {
        if (index >= m_refs.size())
            return std::nullopt;
        const OpackValue& target = m_refs[static_cast<size_t>(index)];
        // Each use of a reference copies its target, so a short input could unfold into a very
        // large result. Every use is charged at least 16 bytes against a common budget: a 1 MiB
        // text can be named four times, and the fifth fails.
        size_t charge = 16;
        if (const auto* text = target.as_string(); text && text->size() > 16)
            charge = text->size();
        if (const auto* data = target.as_data(); data && data->bytes.size() > 16)
            charge = data->bytes.size();
        m_ref_bytes += charge;
        if (m_ref_bytes > OPACK_MAX_REFERENCE_BYTES)
            return std::nullopt;
        // Returned without going through remember, since the target is in the table already.
        return target;
    }

    std::optional<OpackValue> read_text(uint64_t length)
    {
        auto bytes = read_bytes(length);
        if (!bytes)
            return std::nullopt;
        // The decoded text enters the table, not the raw bytes, so later references yield the same
        // repaired text.
        return remember(OpackValue::string(base::decode_utf8_lossy(*bytes)));
    }

    std::optional<OpackValue> read_data(uint64_t length)
    {
        auto bytes = read_bytes(length);
        if (!bytes)
            return std::nullopt;
        return remember(OpackValue::data(std::string(*bytes)));
    }

    // Whether an open-ended collection goes on; consumes its end byte.
    std::optional<bool> more_in_open_collection()
    {
        if (m_pos >= m_data.size())
            return std::nullopt;
        // No value starts with 03, so one byte is enough to tell the end mark from another item.
        if (m_data[m_pos] == 0x03) {
            ++m_pos;
            return false;
        }
        return true;
    }

    // Whether a collection has another item: up to `count` of them, or up to
    // an open-ended one's end byte; nothing when the input ends first.
    std::optional<bool> another_item(size_t read_so_far, size_t count, bool open_ended)
    {
        if (!open_ended)
            return read_so_far < count;
        return more_in_open_collection();
    }

    // The count is only a bound for the loop and nothing is reserved from it. Arrays themselves do
    // not enter the reference table, though their scalars do, in reading order.
    std::optional<OpackValue> read_array(size_t count, bool open_ended)
    {
        OpackArray elements;
        for (;;) {
            auto more = another_item(elements.size(), count, open_ended);
            if (!more)
                return std::nullopt;
            if (!*more)
                break;
            auto element = read();
            if (!element)
                return std::nullopt;
            elements.push_back(std::move(*element));
        }
        return OpackValue::array(std::move(elements));
    }

    std::optional<OpackValue> read_dict(size_t count, bool open_ended)
    {
        OpackDict entries;
        for (;;) {
            auto more = another_item(entries.size(), count, open_ended);
            if (!more)
                return std::nullopt;
            if (!*more)
                break;
            // Keys go through read like values, so they may be of any kind and take table indexes,
            // each key before its value.
            auto key = read();
            if (!key)
                return std::nullopt;
            auto value = read();
            if (!value)
                return std::nullopt;
            entries.push_back({ std::move(*key), std::move(*value) });
        }
        return OpackValue::dict(std::move(entries));
    }

    std::optional<OpackValue> read_value()
    {
        if (m_pos >= m_data.size())
            return std::nullopt;
        // Tags with a meaning of their own are handled in the switch; those that carry a small
        // number, length, index or count fall through to the ranges below it.
        auto type = static_cast<uint8_t>(m_data[m_pos++]);
        switch (type) {
        case 0x01:
            return OpackValue::boolean(true);
        case 0x02:
            return OpackValue::boolean(false);
        case 0x04:
            return OpackValue::null();
        case 0x05: {
            auto bytes = read_bytes(16);
            if (!bytes)
                return std::nullopt;
            OpackUuid uuid;
            std::memcpy(uuid.bytes.data(), bytes->data(), 16);
            return remember({ uuid });
        }
        case 0x06:
        case 0x33: {
            auto number = read_uint(8);
            if (!number)
                return std::nullopt;
            // 06 is read just like 33, so the difference is lost and encoding the value again does
            // not bring 06 back.
            return remember(OpackValue::integer(static_cast<int64_t>(*number)));
        }
        case 0x30:
        case 0x31:
        case 0x32: {
            // Tags 30, 31 and 32 stand for 1, 2 and 4 bytes.
            auto number = read_uint(size_t { 1 } << (type - 0x30));
            if (!number)
                return std::nullopt;
            return remember(OpackValue::integer(static_cast<int64_t>(*number)));
        }
        case 0x35: {
            auto bits = read_uint(4);
            if (!bits)
                return std::nullopt;
            // Widened to double, which is exact; encoding it again writes the eight-byte form.
            return remember(OpackValue::floating(std::bit_cast<float>(static_cast<uint32_t>(*bits))));
        }
        case 0x36: {
            auto bits = read_uint(8);
            if (!bits)
                return std::nullopt;
            return remember(OpackValue::floating(std::bit_cast<double>(*bits)));
        }
        case 0x61:
        case 0x62:
        case 0x63:
        case 0x64: {
            auto length = read_uint(type - 0x60u);
            if (!length)
                return std::nullopt;
            return read_text(*length);
        }
        case 0x91:
        case 0x92:
        case 0x93:
        case 0x94: {
            // Data widths double with each tag, while the string tags above step through 1, 2, 3
            // and 4 bytes.
            static constexpr size_t widths[] = { 1, 2, 4, 8 };
            auto length = read_uint(widths[type - 0x91]);
            if (!length)
                return std::nullopt;
            return read_data(*length);
        }
        case 0xC1:
        case 0xC2:
        case 0xC3:
        case 0xC4: {
            auto index = read_uint(type - 0xC0u);
            if (!index)
                return std::nullopt;
            return resolve_reference(*index);
        }
        case 0xDF:
            return read_array(0, true);
        case 0xEF:
            return read_dict(0, true);
        default:
            break;
        }
        // Returned without remember: these small integers, like booleans and null, take no table
        // index, whereas an integer with its own bytes does, even a small one such as 30 05.
        if (type >= 0x08 && type <= 0x2F)
            return OpackValue::integer(type - 0x08);
        if (type >= 0x40 && type <= 0x60)
            return read_text(type - 0x40u);
        if (type >= 0x70 && type <= 0x90)
            return read_data(type - 0x70u);
        // A0 to C0 name indexes 0 to 32 directly; higher ones need C1 to C4 with the index in the
        // following bytes.
        if (type >= 0xA0 && type <= 0xC0)
            return resolve_reference(type - 0xA0u);
        if (type >= 0xD0 && type <= 0xDE)
            return read_array(type & 0x0F, false);
        if (type >= 0xE0 && type <= 0xEE)
            return read_dict(type & 0x0F, false);
        // Any tag left over fails, including an end mark 03 outside an open-ended collection.
        return std::nullopt;
    }

    std::string_view m_data;
    size_t m_pos = 0;
    size_t m_depth = 0;
    // A value's position here is its index in back-references, so entries must not be removed or
    // reordered.
    std::vector<OpackValue> m_refs;
    // The reference_key of each entry in m_refs except NaNs, which have no key and are entered
    // every time.
    std::unordered_set<std::string> m_known;
    size_t m_ref_bytes = 0;
};

} // namespace

void opack_encode(const OpackValue& value, std::string& output)
{
    std::visit(Encoder { output }, value.value);
}

std::string opack_encode(const OpackValue& value)
{
    std::string output;
    opack_encode(value, output);
    return output;
}

std::optional<OpackValue> opack_decode(std::string_view bytes)
{
    // A fresh reader each time, so references cannot reach values from an earlier call. Empty
    // input gives nothing.
    return OpackReader(bytes).read();
}

bool opack_value_eq(const OpackValue& first, const OpackValue& second)
{
    // Different kinds are unequal even when the numbers match, as with 1 and 1.0. The test also
    // ensures that std::get below finds the same kind and does not throw.
    if (first.value.index() != second.value.index())
        return false;
    return std::visit(
        [&](const auto& left) -> bool {
            using Kind = std::decay_t<decltype(left)>;
            const auto& right = std::get<Kind>(second.value);
            if constexpr (std::is_same_v<Kind, OpackNull>) {
                return true;
            } else if constexpr (std::is_same_v<Kind, OpackData> || std::is_same_v<Kind, OpackUuid>) {
                return left.bytes == right.bytes;
            } else if constexpr (std::is_same_v<Kind, OpackArray>) {
                if (left.size() != right.size())
                    return false;
                for (size_t index = 0; index < left.size(); ++index) {
                    if (!opack_value_eq(left[index], right[index]))
                        return false;
                }
                return true;
            } else if constexpr (std::is_same_v<Kind, OpackDict>) {
                if (left.size() != right.size())
                    return false;
                // Entries are compared in place, so two dictionaries with the same entries in a
                // different order are unequal.
                for (size_t index = 0; index < left.size(); ++index) {
                    if (!opack_value_eq(left[index].key, right[index].key) || !opack_value_eq(left[index].value, right[index].value))
                        return false;
                }
                return true;
            } else {
                // For doubles this makes a NaN unequal to itself and -0.0 equal to 0.0, in line
                // with reference_key.
                return left == right;
            }
        },
        first.value);
}

// The pointer leads into `value` and lives no longer than it does. Null covers both a missing key
// and a value that is no dictionary; keys that are not strings are passed over.
const OpackValue* opack_dict_get(const OpackValue& value, std::string_view key)
{
    const auto* entries = value.as_dict();
    if (!entries)
        return nullptr;
    for (const auto& entry : *entries) {
        if (const auto* text = entry.key.as_string(); text && *text == key)
            return &entry.value;
    }
    return nullptr;
}

void opack_append_pairs(OpackDict& entries, const OpackPairs& pairs)
{
    // Existing keys are not looked for. A pair whose key is already present is still added and
    // encoded, but opack_dict_get keeps finding the earlier one.
    for (const auto& [key, value] : pairs)
        entries.push_back({ OpackValue::string(std::string(key)), value });
}

OpackValue opack_dict_from_pairs(OpackPairs pairs)
{
    OpackDict entries;
    entries.reserve(pairs.size());
    // The pairs were taken by value, so their values can be moved out. The keys are views and are
    // copied here, so their text need only last until this returns.
    for (auto& pair : pairs)
        entries.push_back({ OpackValue::string(std::string(pair.first)), std::move(pair.second) });
    return OpackValue::dict(std::move(entries));
}

} // namespace remote
