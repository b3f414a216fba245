#include "base/json_text.h"

#include <atomic>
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
class KeepingParser {
public:
    explicit KeepingParser(Json& result)
        : m_builder(result, true)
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
    bool string(std::string& text) { return value(), m_builder.string(text); }
    bool binary(Json::binary_t& bytes) { return value(), m_builder.binary(bytes); }
    bool start_object(std::size_t size)
    {
        value();
        m_path.push_back({ false, 0, {}, {} });
        return m_builder.start_object(size);
    }
    bool key(std::string& name)
    {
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

bool json_nesting_exceeds(std::string_view text, size_t limit)
{
    size_t depth = 0;
    bool in_string = false;
    bool escaped = false;
    for (char character : text) {
        if (in_string) {
            if (escaped)
                escaped = false;
            else if (character == '\\')
                escaped = true;
            else if (character == '"')
                in_string = false;
            continue;
        }
        switch (character) {
        case '"':
            in_string = true;
            break;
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

ParsedJson parse_json_text(std::string_view text)
{
    ParsedJson parsed;
    KeepingParser keeping(parsed.value);
    Json::sax_parse(text, &keeping);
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

} // namespace base
