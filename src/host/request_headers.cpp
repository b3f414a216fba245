#include "host/request_headers.h"

#include "base/text.h"

#include <cstdint>
#include <cstring>

namespace host {

namespace {

constexpr size_t LENGTH_BYTES = sizeof(uint32_t);

// Writes the piece's length and the piece at `out`; answers where it ends.
char* put_piece(char* out, std::string_view piece)
{
    auto length = static_cast<uint32_t>(piece.size());
    std::memcpy(out, &length, LENGTH_BYTES);
    std::memcpy(out + LENGTH_BYTES, piece.data(), piece.size());
    return out + LENGTH_BYTES + piece.size();
}

// The piece at `at`, whose length comes before it; `at` moves past it.
std::string_view take_piece(std::string_view text, size_t& at)
{
    uint32_t length;
    std::memcpy(&length, text.data() + at, LENGTH_BYTES);
    auto piece = text.substr(at + LENGTH_BYTES, length);
    at += LENGTH_BYTES + length;
    return piece;
}

} // namespace

void RequestHeaders::reserve(size_t name_and_value_bytes, size_t fields)
{
    m_fields.reserve(m_fields.size() + name_and_value_bytes + 2 * LENGTH_BYTES * fields);
}

void RequestHeaders::add(std::string_view name, std::string_view value)
{
    size_t at = m_fields.size();
    m_fields.resize(at + 2 * LENGTH_BYTES + name.size() + value.size());
    put_piece(put_piece(m_fields.data() + at, name), value);
}

std::optional<std::string> RequestHeaders::find(std::string_view name) const
{
    std::optional<std::string> found;
    std::string_view fields = m_fields;
    for (size_t at = 0; at < fields.size();) {
        auto field = take_piece(fields, at);
        auto value = take_piece(fields, at);
        if (!base::equals_ignoring_ascii_case(field, name))
            continue;
        if (found) {
            found->append(", ");
            found->append(value);
        } else {
            found.emplace(value);
        }
    }
    return found;
}

} // namespace host
