// Kept as one file because the depth screen, the escaped-literal lifting and the tree
// builder work on the same text positions and must agree on them.

#include "base/json_text.h"

#include "base/utf8.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <fmt/format.h>
#include <map>
#include <mutex>
#include <set>
#include <unordered_map>
#include <utility>
#include <vector>

namespace base {

namespace {

struct Entry {
    std::string digits;
    // The double the parser made of them: a node freed and reused for
    // another value is never taken for the one recorded.
    double value;
};

std::mutex& registry_lock()
{
    static std::mutex lock;
    return lock;
}

std::unordered_map<const Json*, Entry>& registry()
{
    static std::unordered_map<const Json*, Entry> entries;
    return entries;
}

std::mutex& repeated_lock()
{
    static std::mutex lock;
    return lock;
}

std::unordered_map<const Json*, std::set<std::string, std::less<>>>& repeated_registry()
{
    static std::unordered_map<const Json*, std::set<std::string, std::less<>>> entries;
    return entries;
}

// How many parses hold repeated keys: the readers' look-up is skipped while none does.
std::atomic<size_t>& repeated_parses()
{
    static std::atomic<size_t> count { 0 };
    return count;
}

// A number the parser could not hold as an integer but whose text is one.
bool integer_text(std::string_view text)
{
    if (text.starts_with('-'))
        text.remove_prefix(1);
    if (text.empty())
        return false;
    for (char character : text) {
        if (character < '0' || character > '9')
            return false;
    }
    return true;
}

// A long string literal taken out of the text before parsing: the how-manyeth
// literal of the text it is, and its contents as written, which hold escapes
// unless `plain`; then `decoded` holds them decoded (in the one pass that
// checked them), until the parser takes them.
struct LiftedLiteral {
    size_t ordinal;
    std::string_view contents;
    bool plain;
    std::string decoded;
};

bool decode_literal(std::string_view raw, std::string* out);

// Builds the tree from the parser's events, noting the nodes of the long
// integers and the objects that repeat a key as it goes. The parser's own
// builder looks each key up member by member (objects keep their order), so
// this one keeps an index of each open object's keys: every event costs
// constant work (a key's look-up aside) and a parse stays linear in the text.
class KeepingParser {
public:
    KeepingParser(Json& result, std::vector<LiftedLiteral>& lifted)
        : m_result(result)
        , m_lifted(lifted)
    {
    }

    bool null() { return add(Json(nullptr)), true; }
    bool boolean(bool flag) { return add(Json(flag)), true; }
    bool number_integer(Json::number_integer_t number)
    {
        // "-0" is the floating-point zero below zero, as the text's readers
        // take it. The lexer hands a number over as signed only after a
        // leading minus, so a signed 0 is always that literal ("0" comes
        // unsigned).
        if (number == 0)
            return add(Json(-0.0)), true;
        return add(Json(number)), true;
    }
    bool number_unsigned(Json::number_unsigned_t number) { return add(Json(number)), true; }
    bool number_float(Json::number_float_t number, const std::string& text)
    {
        add(Json(number));
        if (integer_text(text) && !m_levels.empty())
            note(m_levels.size() - 1, text, false);
        return true;
    }
    bool string(std::string& text)
    {
        restore(text);
        return add(Json(std::move(text))), true;
    }
    bool binary(Json::binary_t& bytes) { return add(Json(std::move(bytes))), true; }
    bool start_object(std::size_t) { return open(add(Json::object()), false), true; }
    bool key(std::string& name)
    {
        restore(name);
        auto& level = m_levels.back();
        end_member(level);
        auto& members = members_of(*level.node);
        auto [member, fresh] = level.members.try_emplace(name, Member { members.size(), {} });
        if (fresh) {
            // Straight onto the end: the map's own insertion looks for the key first.
            members.emplace_back(name, nullptr);
        } else {
            // The member's value is replaced: what was noted inside it goes.
            m_dropped.push_back(member->second.notes);
            // The outermost object moves with the value: its own keys are not kept.
            if (m_levels.size() > 1)
                note(m_levels.size() - 2, name, true);
        }
        member->second.notes = { m_notes.size(), m_notes.size() };
        level.current = &member->second;
        return true;
    }
    bool end_object() { return close(), true; }
    bool start_array(std::size_t) { return open(add(Json::array()), true), true; }
    bool end_array() { return close(), true; }
    template<class Exception> bool parse_error(std::size_t, const std::string&, const Exception& exception) { throw exception; }

    // The long integers' nodes with their digits, and the objects that
    // repeated a key with the key, of the finished tree.
    void kept(const Json& root, std::vector<std::pair<const Json*, std::string>>& integers,
        std::vector<std::pair<const Json*, std::string>>& repeated)
    {
        // Containers come after the one that holds them; one that held a
        // replaced value may find nothing there.
        std::vector<const Json*> nodes(m_containers.size(), nullptr);
        for (size_t index = 0; index < m_containers.size(); ++index) {
            const auto& container = m_containers[index];
            nodes[index] = container.parent == NONE ? &root : element(nodes[container.parent], container.position);
        }
        std::sort(m_dropped.begin(), m_dropped.end());
        size_t next_dropped = 0;
        size_t dropped_until = 0;
        for (size_t index = 0; index < m_notes.size(); ++index) {
            for (; next_dropped < m_dropped.size() && m_dropped[next_dropped].first <= index; ++next_dropped)
                dropped_until = std::max(dropped_until, m_dropped[next_dropped].second);
            auto& note = m_notes[index];
            const Json* node = element(nodes[note.container], note.position);
            if (index < dropped_until || !node)
                continue;
            if (note.repeated_key)
                repeated.emplace_back(node, std::move(note.text));
            else if (node->is_number_float())
                integers.emplace_back(node, std::move(note.text));
        }
    }

private:
    // The notes from the first to the one before the second.
    using Span = std::pair<size_t, size_t>;

    static constexpr size_t NONE = SIZE_MAX;

    // Where a value is: nodes move until the whole tree is complete (a
    // growing object copies its members), positions do not.
    struct Container {
        size_t parent;
        size_t position;
    };

    struct Note {
        // The value at `position` in the `container`th container.
        size_t container;
        size_t position;
        std::string text;
        bool repeated_key;
    };

    struct Member {
        size_t position;
        // The notes about its value.
        Span notes;
    };

    // An open container: its node stays where it is while it is open, as no
    // container around it grows meanwhile.
    struct Level {
        Json* node = nullptr;
        bool array = false;
        size_t container = 0;
        std::unordered_map<std::string, Member> members;
        Member* current = nullptr;
    };

    // An object's members in their order, as the vector they are kept in.
    static std::vector<Json::object_t::value_type>& members_of(Json& object) { return *object.get_ptr<Json::object_t*>(); }

    static const Json* element(const Json* container, size_t position)
    {
        if (container && container->is_array() && position < container->size())
            return &(*container)[position];
        if (container && container->is_object() && position < container->size())
            return &container->get_ptr<const Json::object_t*>()->begin()[static_cast<std::ptrdiff_t>(position)].second;
        return nullptr;
    }

    // The position of the value `level` was given last.
    static size_t last_position(const Level& level) { return level.array ? level.node->size() - 1 : level.current->position; }

    // The value where the parser's events put it; its node stays put until
    // its container takes the next one.
    Json* add(Json value)
    {
        if (m_levels.empty()) {
            m_result = std::move(value);
            return &m_result;
        }
        Level& level = m_levels.back();
        if (level.array) {
            level.node->get_ptr<Json::array_t*>()->push_back(std::move(value));
            return &level.node->back();
        }
        Json& slot = members_of(*level.node)[level.current->position].second;
        slot = std::move(value);
        return &slot;
    }

    void open(Json* node, bool array)
    {
        m_containers.push_back(
            m_levels.empty() ? Container { NONE, 0 } : Container { m_levels.back().container, last_position(m_levels.back()) });
        auto& level = m_levels.emplace_back();
        level.node = node;
        level.array = array;
        level.container = m_containers.size() - 1;
    }

    void close()
    {
        end_member(m_levels.back());
        m_levels.pop_back();
    }

    void end_member(Level& level)
    {
        if (level.current)
            level.current->notes.second = m_notes.size();
    }

    // A note about the value the container at `depth` was given last.
    void note(size_t depth, const std::string& text, bool repeated_key)
    {
        const Level& level = m_levels[depth];
        m_notes.push_back({ level.container, last_position(level), text, repeated_key });
    }

    // Literals reach the parser's handler in the order of the text.
    void restore(std::string& text)
    {
        if (m_next_lifted < m_lifted.size() && m_lifted[m_next_lifted].ordinal == m_literal) {
            auto& literal = m_lifted[m_next_lifted++];
            if (literal.plain)
                text.assign(literal.contents);
            else
                text = std::move(literal.decoded);
        }
        ++m_literal;
    }

    Json& m_result;
    std::vector<LiftedLiteral>& m_lifted;
    size_t m_next_lifted = 0;
    size_t m_literal = 0;
    std::vector<Level> m_levels;
    std::vector<Container> m_containers;
    std::vector<Note> m_notes;
    std::vector<Span> m_dropped;
};

} // namespace

LongIntegers::LongIntegers(std::vector<std::pair<const Json*, std::string>> digits)
{
    std::lock_guard lock(registry_lock());
    for (auto& [node, text] : digits) {
        registry()[node] = Entry { std::move(text), node->get<double>() };
        m_nodes.push_back(node);
    }
}

LongIntegers::~LongIntegers()
{
    std::lock_guard lock(registry_lock());
    for (const Json* node : m_nodes)
        registry().erase(node);
}

RepeatedKeys::RepeatedKeys(std::vector<std::pair<const Json*, std::string>> keys)
{
    repeated_parses().fetch_add(1);
    std::lock_guard lock(repeated_lock());
    for (auto& [node, key] : keys) {
        repeated_registry()[node].insert(std::move(key));
        m_nodes.push_back(node);
    }
}

RepeatedKeys::~RepeatedKeys()
{
    {
        std::lock_guard lock(repeated_lock());
        for (const Json* node : m_nodes)
            repeated_registry().erase(node);
    }
    repeated_parses().fetch_sub(1);
}

bool key_was_repeated(const Json& object, std::string_view key)
{
    if (!object.is_object() || repeated_parses().load() == 0)
        return false;
    std::lock_guard lock(repeated_lock());
    auto found = repeated_registry().find(&object);
    return found != repeated_registry().end() && found->second.contains(key);
}

std::optional<std::string> long_integer_digits(const Json& value)
{
    if (!value.is_number_float())
        return std::nullopt;
    std::lock_guard lock(registry_lock());
    auto found = registry().find(&value);
    if (found == registry().end() || found->second.value != value.get<double>())
        return std::nullopt;
    return found->second.digits;
}

namespace {

// Whether every byte is 0x20 to 0x7f, eight at a time: a byte below 0x20
// borrows into its top bit when 0x20 is taken off, one of 0x80 or more has it.
bool printable_ascii(const char* at, const char* end)
{
    constexpr uint64_t spaces = 0x2020202020202020ull;
    constexpr uint64_t tops = 0x8080808080808080ull;
    for (; end - at >= 8; at += 8) {
        uint64_t word;
        std::memcpy(&word, at, sizeof word);
        if (((word - spaces) | word) & tops)
            return false;
    }
    for (; at < end; ++at) {
        if (static_cast<unsigned char>(*at) - 0x20u >= 0x60u)
            return false;
    }
    return true;
}

thread_local uint64_t scanned_bytes = 0;

// The first `byte` in [from, to), or null. Escapes come close together in
// a text full of them: the first bytes are looked at by hand, before
// memchr's own set-up would cost more than the search.
const char* find_byte(const char* from, const char* to, char byte)
{
    for (const char* near_end = std::min(to, from + 16); from < near_end; ++from) {
        if (*from == byte)
            return from;
    }
    return from < to ? static_cast<const char*>(std::memchr(from, byte, static_cast<size_t>(to - from))) : nullptr;
}

// Where the literal whose opening quote is at `open` ends (its closing
// quote), or text.size() when it does not; `plain` tells whether it held
// only printable ASCII without escapes. Skips its contents with memchr: the
// closing quote is looked for again only when an escape took the one found.
size_t literal_end(std::string_view text, size_t open, bool& plain, bool check = true)
{
    plain = true;
    const char* begin = text.data();
    const char* end = begin + text.size();
    const char* at = begin + open + 1;
    auto next_quote = [&](const char* from) {
        const char* quote = static_cast<const char*>(std::memchr(from, '"', static_cast<size_t>(end - from)));
        scanned_bytes += static_cast<size_t>((quote ? quote : end) - from);
        return quote ? quote : end;
    };
    const char* stop = next_quote(at);
    for (;;) {
        const char* escape = find_byte(at, stop, '\\');
        scanned_bytes += static_cast<size_t>((escape ? escape : stop) - at);
        if (!escape) {
            if (plain && check)
                plain = printable_ascii(at, stop);
            return static_cast<size_t>(stop - begin);
        }
        plain = false;
        if (escape + 1 >= end)
            return text.size();
        at = escape + 2;
        if (at > stop)
            stop = next_quote(at);
    }
}

int hex_digit(char digit)
{
    if (digit >= '0' && digit <= '9')
        return digit - '0';
    if (digit >= 'a' && digit <= 'f')
        return digit - 'a' + 10;
    if (digit >= 'A' && digit <= 'F')
        return digit - 'A' + 10;
    return -1;
}

// The four hex digits of a \u escape at `at` (its backslash), or nothing.
std::optional<char32_t> unit_at(std::string_view raw, size_t at)
{
    if (at + 6 > raw.size() || raw[at] != '\\' || raw[at + 1] != 'u')
        return std::nullopt;
    char32_t unit = 0;
    for (size_t index = at + 2; index < at + 6; ++index) {
        int digit = hex_digit(raw[index]);
        if (digit < 0)
            return std::nullopt;
        unit = unit * 16 + static_cast<char32_t>(digit);
    }
    return unit;
}

// The contents of a literal (between its quotes, none unescaped inside) as
// the parser would decode them, appended to `out`; with no `out` only
// checked. False where the parser would fail: a control character, invalid
// UTF-8, an unknown escape, a surrogate out of its pair. Runs between the
// bytes that need work are copied whole.
bool decode_literal(std::string_view raw, std::string* out)
{
    // The decoded text is never longer than the escaped one.
    if (out)
        out->reserve(out->size() + raw.size());
    size_t at = 0;
    while (at < raw.size()) {
        size_t run = at;
        while (run < raw.size()) {
            auto byte = static_cast<unsigned char>(raw[run]);
            if (byte == '\\' || byte < 0x20 || byte >= 0x80)
                break;
            ++run;
        }
        scanned_bytes += run - at;
        if (out)
            out->append(raw.substr(at, run - at));
        at = run;
        if (at == raw.size())
            break;
        auto byte = static_cast<unsigned char>(raw[at]);
        if (byte < 0x20)
            return false;
        if (byte >= 0x80) {
            auto step = read_utf8(raw, at);
            if (!step.code_point)
                return false;
            if (out)
                out->append(raw.substr(at, step.length));
            at += step.length;
            continue;
        }
        if (at + 1 >= raw.size())
            return false;
        char replacement = 0;
        switch (raw[at + 1]) {
        case '"':
        case '\\':
        case '/':
            replacement = raw[at + 1];
            break;
        case 'b':
            replacement = '\b';
            break;
        case 'f':
            replacement = '\f';
            break;
        case 'n':
            replacement = '\n';
            break;
        case 'r':
            replacement = '\r';
            break;
        case 't':
            replacement = '\t';
            break;
        case 'u': {
            auto unit = unit_at(raw, at);
            if (!unit || (*unit >= 0xDC00 && *unit <= 0xDFFF))
                return false;
            char32_t code_point = *unit;
            size_t length = 6;
            if (*unit >= 0xD800 && *unit <= 0xDBFF) {
                auto low = unit_at(raw, at + 6);
                if (!low || *low < 0xDC00 || *low > 0xDFFF)
                    return false;
                code_point = 0x10000 + ((*unit - 0xD800) << 10) + (*low - 0xDC00);
                length = 12;
            }
            if (out)
                append_utf8(*out, code_point);
            scanned_bytes += length;
            at += length;
            continue;
        }
        default:
            return false;
        }
        if (out)
            *out += replacement;
        scanned_bytes += 2;
        at += 2;
    }
    return true;
}

// Literals at least this long are lifted out of a text before it is parsed.
constexpr size_t LIFTED_LITERAL_BYTES = 4096;

} // namespace

uint64_t json_scanned_bytes()
{
    return scanned_bytes;
}

bool json_nesting_exceeds(std::string_view text, size_t limit)
{
    size_t depth = 0;
    for (size_t index = 0; index < text.size(); ++index) {
        switch (text[index]) {
        case '"': {
            bool plain;
            index = literal_end(text, index, plain, false);
            break;
        }
        case '[':
        case '{':
            if (++depth > limit)
                return true;
            break;
        case ']':
        case '}':
            if (depth > 0)
                --depth;
            break;
        default:
            break;
        }
    }
    return false;
}

bool json_value_nesting_exceeds(const Json& value, size_t limit)
{
    std::vector<std::pair<const Json*, size_t>> pending { { &value, 0 } };
    while (!pending.empty()) {
        auto [node, depth] = pending.back();
        pending.pop_back();
        if (!node->is_structured())
            continue;
        if (depth + 1 > limit)
            return true;
        for (const Json& child : *node)
            pending.emplace_back(&child, depth + 1);
    }
    return false;
}

namespace {

ParsedJson finish_parse(ParsedJson parsed, KeepingParser& keeping)
{
    std::vector<std::pair<const Json*, std::string>> integers;
    std::vector<std::pair<const Json*, std::string>> repeated;
    keeping.kept(parsed.value, integers, repeated);
    if (!repeated.empty())
        parsed.repeated_keys = std::make_shared<const RepeatedKeys>(std::move(repeated));
    if (!integers.empty())
        parsed.long_integers = std::make_shared<const LongIntegers>(std::move(integers));
    return parsed;
}

// parse_json_text, noting the long integers and repeated keys if `keep`.
ParsedJson parse_text(std::string_view text, bool keep)
{
    // The parser's lexer copies a literal a byte at a time, twice. A long
    // literal that decodes as the parser would decode it is taken out (left
    // as "") and its contents put back, decoded a run at a time, as the
    // parser hands the literal over: the text parses to the same value, or
    // fails where it would fail anyway, and then the whole text is parsed
    // again for the parser's own account of where. A literal the parser
    // would refuse stays in the text for it to refuse.
    std::vector<LiftedLiteral> lifted;
    std::string shortened;
    if (text.size() >= LIFTED_LITERAL_BYTES) {
        size_t copied = 0;
        size_t ordinal = 0;
        for (size_t index = 0; index < text.size(); ++index) {
            if (text[index] != '"')
                continue;
            bool plain;
            size_t close = literal_end(text, index, plain);
            if (close == text.size())
                break;
            auto contents = text.substr(index + 1, close - index - 1);
            std::string decoded;
            if (contents.size() >= LIFTED_LITERAL_BYTES && (plain || decode_literal(contents, &decoded))) {
                lifted.push_back({ ordinal, contents, plain, std::move(decoded) });
                shortened.append(text.substr(copied, index + 1 - copied));
                copied = close;
            }
            ++ordinal;
            index = close;
        }
        if (!lifted.empty())
            shortened.append(text.substr(copied));
    }
    ParsedJson parsed;
    if (!lifted.empty()) {
        try {
            KeepingParser keeping(parsed.value, lifted);
            Json::sax_parse(shortened, &keeping);
            return keep ? finish_parse(std::move(parsed), keeping) : std::move(parsed);
        } catch (const Json::exception&) {
            parsed = {};
        }
    }
    std::vector<LiftedLiteral> none;
    KeepingParser keeping(parsed.value, none);
    Json::sax_parse(text, &keeping);
    return keep ? finish_parse(std::move(parsed), keeping) : std::move(parsed);
}

} // namespace

ParsedJson parse_json_text(std::string_view text)
{
    return parse_text(text, true);
}

namespace {

std::optional<std::string> refusal(std::string_view text, const JsonReading& reading)
{
    // The parser takes a NUL for the end of some inputs; JSON never holds one.
    if (text.find('\0') != std::string_view::npos)
        return std::string("a NUL byte is not JSON");
    if (!reading.byte_order_mark && text.starts_with("\xEF\xBB\xBF"))
        return std::string("a byte-order mark is not JSON");
    if (json_nesting_exceeds(text, reading.max_depth))
        return fmt::format("JSON nested deeper than {} levels", reading.max_depth);
    return std::nullopt;
}

} // namespace

tl::expected<Json, std::string> read_json(std::string_view text, const JsonReading& reading)
{
    if (auto refused = refusal(text, reading))
        return tl::unexpected(std::move(*refused));
    try {
        // The parser's own tree builder takes the square of an object's size.
        if (!reading.observer)
            return parse_text(text, false).value;
        return Json::parse(text.begin(), text.end(), reading.observer, true, false);
    } catch (const Json::exception& failure) {
        return tl::unexpected(std::string(failure.what()));
    }
}

tl::expected<ParsedJson, std::string> read_json_text(std::string_view text, const JsonReading& reading)
{
    if (auto refused = refusal(text, reading))
        return tl::unexpected(std::move(*refused));
    try {
        return parse_json_text(text);
    } catch (const Json::exception& failure) {
        return tl::unexpected(std::string(failure.what()));
    }
}

} // namespace base
