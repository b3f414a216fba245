#include "base/json_text.h"

#include <atomic>
#include <cstdint>
#include <cstring>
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

using DomParser = nlohmann::detail::json_sax_dom_parser<Json>;

// The parser's own tree builder, told the path of every value so that the
// long integers can be found in the finished tree.
// A long string literal taken out of the text before parsing: the how-manyeth
// literal of the text it is, and its contents.
struct LiftedLiteral {
    size_t ordinal;
    std::string_view contents;
};

class KeepingParser {
public:
    KeepingParser(Json& result, const std::vector<LiftedLiteral>& lifted)
        : m_builder(result, true)
        , m_lifted(lifted)
    {
    }

    bool null() { return value(), m_builder.null(); }
    bool boolean(bool flag) { return value(), m_builder.boolean(flag); }
    bool number_integer(Json::number_integer_t number) { return value(), m_builder.number_integer(number); }
    bool number_unsigned(Json::number_unsigned_t number) { return value(), m_builder.number_unsigned(number); }
    bool number_float(Json::number_float_t number, const std::string& text)
    {
        value();
        if (integer_text(text) && !m_path.empty())
            m_found.emplace_back(pointer(), text);
        return m_builder.number_float(number, text);
    }
    bool string(std::string& text) { return value(), restore(text), m_builder.string(text); }
    bool binary(Json::binary_t& bytes) { return value(), m_builder.binary(bytes); }
    bool start_object(std::size_t size)
    {
        value();
        m_path.push_back({ false, 0, {}, {} });
        return m_builder.start_object(size);
    }
    bool key(std::string& name)
    {
        restore(name);
        auto& level = m_path.back();
        level.key = name;
        if (!level.keys.insert(name).second)
            note_repeated(name);
        return m_builder.key(name);
    }
    bool end_object()
    {
        m_path.pop_back();
        return m_builder.end_object();
    }
    bool start_array(std::size_t size)
    {
        value();
        m_path.push_back({ true, 0, {}, {} });
        return m_builder.start_array(size);
    }
    bool end_array()
    {
        m_path.pop_back();
        return m_builder.end_array();
    }
    template<class Exception> bool parse_error(std::size_t position, const std::string& token, const Exception& exception)
    {
        return m_builder.parse_error(position, token, exception);
    }

    const std::vector<std::pair<Json::json_pointer, std::string>>& found() const { return m_found; }

    // Each object that repeated a key, by its path, with the key.
    std::vector<std::pair<Json::json_pointer, std::string>> repeated() const
    {
        std::vector<std::pair<Json::json_pointer, std::string>> notes;
        for (const auto& [path, key] : m_repeated) {
            Json::json_pointer pointer;
            for (const auto& part : path)
                pointer.push_back(part);
            notes.emplace_back(std::move(pointer), key);
        }
        return notes;
    }

private:
    struct Level {
        bool array;
        size_t next_index;
        std::string key;
        // An object's keys so far.
        std::set<std::string> keys;
    };

    // The current object repeats `name`: the value it held is replaced, so
    // what was noted inside that value no longer exists.
    void note_repeated(const std::string& name)
    {
        std::vector<std::string> path;
        for (size_t index = 0; index + 1 < m_path.size(); ++index)
            path.push_back(m_path[index].key);
        std::vector<std::string> replaced = path;
        replaced.push_back(name);
        std::erase_if(m_repeated, [&](const auto& note) {
            return note.first.size() >= replaced.size() && std::equal(replaced.begin(), replaced.end(), note.first.begin());
        });
        // The outermost object moves with the value: its own keys are not kept.
        if (m_path.size() > 1)
            m_repeated.emplace_back(std::move(path), name);
    }

    // Literals reach the parser's handler in the order of the text.
    void restore(std::string& text)
    {
        if (m_next_lifted < m_lifted.size() && m_lifted[m_next_lifted].ordinal == m_literal)
            text.assign(m_lifted[m_next_lifted++].contents);
        ++m_literal;
    }

    // A value begins: inside an array it takes the next index.
    void value()
    {
        if (!m_path.empty() && m_path.back().array)
            m_path.back().key = std::to_string(m_path.back().next_index++);
    }

    Json::json_pointer pointer() const
    {
        Json::json_pointer path;
        for (const auto& level : m_path)
            path.push_back(level.key);
        return path;
    }

    DomParser m_builder;
    const std::vector<LiftedLiteral>& m_lifted;
    size_t m_next_lifted = 0;
    size_t m_literal = 0;
    std::vector<Level> m_path;
    std::vector<std::pair<Json::json_pointer, std::string>> m_found;
    std::vector<std::pair<std::vector<std::string>, std::string>> m_repeated;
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

// Where the literal whose opening quote is at `open` ends (its closing
// quote), or text.size() when it does not; `plain` tells whether it held
// only printable ASCII without escapes. Skips its contents with memchr.
size_t literal_end(std::string_view text, size_t open, bool& plain, bool check = true)
{
    plain = true;
    const char* begin = text.data();
    const char* end = begin + text.size();
    const char* at = begin + open + 1;
    for (;;) {
        const char* quote = static_cast<const char*>(std::memchr(at, '"', static_cast<size_t>(end - at)));
        const char* stop = quote ? quote : end;
        const char* escape = static_cast<const char*>(std::memchr(at, '\\', static_cast<size_t>(stop - at)));
        if (!escape) {
            if (plain && check)
                plain = printable_ascii(at, stop);
            return static_cast<size_t>(stop - begin);
        }
        plain = false;
        if (escape + 1 >= end)
            return text.size();
        at = escape + 2;
    }
}

// Literals at least this long are lifted out of a text before it is parsed.
constexpr size_t LIFTED_LITERAL_BYTES = 4096;

} // namespace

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

ParsedJson finish_parse(ParsedJson parsed, const KeepingParser& keeping)
{
    std::vector<std::pair<const Json*, std::string>> repeated;
    for (const auto& [path, key] : keeping.repeated()) {
        if (parsed.value.contains(path) && parsed.value.at(path).is_object())
            repeated.emplace_back(&parsed.value.at(path), key);
    }
    if (!repeated.empty())
        parsed.repeated_keys = std::make_shared<const RepeatedKeys>(std::move(repeated));
    if (keeping.found().empty())
        return parsed;
    // The tree is complete, so its nodes stay where they are, also when the
    // value moves; a later member of the same name replaced an earlier one.
    std::vector<std::pair<const Json*, std::string>> digits;
    for (const auto& [path, number] : keeping.found()) {
        const Json* node = parsed.value.contains(path) ? &parsed.value.at(path) : nullptr;
        if (!node || !node->is_number_float())
            continue;
        std::erase_if(digits, [&](const auto& earlier) { return earlier.first == node; });
        digits.emplace_back(node, number);
    }
    if (!digits.empty())
        parsed.long_integers = std::make_shared<const LongIntegers>(std::move(digits));
    return parsed;
}

} // namespace

ParsedJson parse_json_text(std::string_view text)
{
    // The parser's lexer copies a literal a byte at a time, twice. A long
    // literal of printable ASCII without escapes is valid as it stands, so
    // it is taken out (left as "") and its contents put back as the parser
    // hands the literal over: the text parses to the same value, or fails
    // where it would fail anyway, and then the whole text is parsed again for
    // the parser's own account of where.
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
            if (plain && close - index - 1 >= LIFTED_LITERAL_BYTES) {
                lifted.push_back({ ordinal, text.substr(index + 1, close - index - 1) });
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
            return finish_parse(std::move(parsed), keeping);
        } catch (const Json::exception&) {
            parsed = {};
        }
    }
    static const std::vector<LiftedLiteral> none;
    KeepingParser keeping(parsed.value, none);
    Json::sax_parse(text, &keeping);
    return finish_parse(std::move(parsed), keeping);
}

} // namespace base
