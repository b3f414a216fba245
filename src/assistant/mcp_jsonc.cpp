/*
 * Puts one server entry into a JSON text with comments while leaving the bytes around it as they
 * were. merge_jsonc drives it: a Scanner checks the structure and yields byte offsets, one edit is
 * made on a copy, and the copy is returned only if its strict reading matches the expected value.
 * The helpers share nothing but the text and offsets into it, so the offsets hold only until that
 * one edit. A ScanFault passes up from a failed scan and becomes the invalid-json refusal.
 */
#include "assistant/mcp_clients.h"
#include "base/json_text.h"
#include "base/try.h"

#include <algorithm>
#include <fmt/format.h>

// VS Code's mcp.json (and Cursor's, in practice) is JSON with comments and
// trailing commas. Such a file is edited in place: a scanner finds where the
// servers object and the server's own member stand, the entry is written
// there, and every other byte, comments included, stays. The result, read as
// strict JSON, must equal the old file with only the entry changed.

namespace assistant {

namespace {

// Offsets are bytes into the scanned text, and value_end is one past the value. For {"a": 1} they
// are key_start 1, value_start 6 and value_end 7. The key is decoded, so it matches a plain name
// even when the file writes it with escapes.
struct Member {
    std::string key;
    size_t key_start = 0;
    size_t value_start = 0;
    size_t value_end = 0;
};

// Why the scan stopped, and where (a byte offset), as the page words it.
struct ScanFault {
    std::string_view reason;
    std::optional<size_t> at;
};

template<class T> using Scanned = tl::expected<T, ScanFault>;

// The offsets are those of the two braces themselves. Members stand in file order: insert_member
// takes the first for the indent and the last for the place.
struct ObjectSpan {
    size_t open = 0;
    size_t close = 0;
    std::vector<Member> members;
};

// Holds only a view, so the text must outlive the scanner. It keeps no position, which lets
// merge_jsonc scan the servers object again on its own.
class Scanner {
public:
    explicit Scanner(std::string_view text)
        : m_text(text)
    {
    }

    // Blanks and comments from `at`; the position after them.
    Scanned<size_t> skip_blank(size_t at) const
    {
        while (at < m_text.size()) {
            char c = m_text[at];
            if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
                at += 1;
            } else if (m_text.substr(at, 2) == "//") {
                size_t end = m_text.find('\n', at);
                at = end == std::string_view::npos ? m_text.size() : end + 1;
            } else if (m_text.substr(at, 2) == "/*") {
                size_t end = m_text.find("*/", at + 2);
                if (end == std::string_view::npos)
                    return tl::unexpected(ScanFault { "unclosed-comment", at });
                at = end + 2;
            } else {
                break;
            }
        }
        return at;
    }

    // The offset given must be that of the opening quote. A backslash skips the next character, so
    // "a\"b" at offset 0 gives 6, one past the closing quote.
    Scanned<size_t> string_end(size_t at) const
    {
        for (size_t i = at + 1; i < m_text.size(); ++i) {
            if (m_text[i] == '\\')
                i += 1;
            else if (m_text[i] == '"')
                return i + 1;
        }
        return tl::unexpected(ScanFault { "unclosed-string", at });
    }

    // The end of the value that starts at `at`.
    Scanned<size_t> value_end(size_t at) const
    {
        if (at >= m_text.size())
            return tl::unexpected(ScanFault { "unexpected-end", std::nullopt });
        char c = m_text[at];
        if (c == '"')
            return string_end(at);
        if (c == '{') {
            auto object = TRY(object_at(at));
            return object.close + 1;
        }
        if (c == '[')
            return array_end(at);
        // A number or a bare word is only delimited here, not checked: tru passes the scan and is
        // refused when merge_jsonc reads the strict text.
        size_t end = at;
        while (
            end < m_text.size() && std::string_view("+-.0123456789abcdefghijklmnopqrstuvwxyzE").find(m_text[end]) != std::string_view::npos)
            end += 1;
        if (end == at)
            return tl::unexpected(ScanFault { "unexpected-character", at });
        return end;
    }

    // Must be given the offset of a "{", and recurses through value_end. The loop ends without a
    // return only when skip_blank met an unclosed comment, whose fault is passed on.
    Scanned<ObjectSpan> object_at(size_t open) const
    {
        ObjectSpan object;
        object.open = open;
        auto at = skip_blank(open + 1);
        while (at) {
            if (*at < m_text.size() && m_text[*at] == '}') {
                object.close = *at;
                return object;
            }
            if (*at >= m_text.size() || m_text[*at] != '"')
                return tl::unexpected(ScanFault { "expected-name", *at });
            Member member;
            member.key_start = *at;
            auto key_end = TRY(string_end(*at));
            auto key = base::read_json(m_text.substr(*at, key_end - *at)).value_or(nullptr);
            if (!key.is_string())
                return tl::unexpected(ScanFault { "expected-name", *at });
            member.key = key.get<std::string>();
            auto colon = skip_blank(key_end);
            if (!colon || *colon >= m_text.size() || m_text[*colon] != ':')
                return tl::unexpected(ScanFault { "expected-colon", colon ? *colon : key_end });
            auto value = TRY(skip_blank(*colon + 1));
            member.value_start = value;
            auto end = TRY(value_end(value));
            member.value_end = end;
            object.members.push_back(std::move(member));
            at = skip_blank(end);
            // After a comma the next round may find the closing brace at once, which is how a
            // trailing comma gets through. Without a comma only the closing brace may follow.
            if (at && *at < m_text.size() && m_text[*at] == ',')
                at = skip_blank(*at + 1);
            else if (at && (*at >= m_text.size() || m_text[*at] != '}'))
                return tl::unexpected(ScanFault { "expected-comma", *at });
        }
        return tl::unexpected(at.error());
    }

    Scanned<size_t> array_end(size_t open) const
    {
        auto at = skip_blank(open + 1);
        while (at) {
            if (*at < m_text.size() && m_text[*at] == ']')
                return *at + 1;
            auto end = TRY(value_end(*at));
            at = skip_blank(end);
            if (at && *at < m_text.size() && m_text[*at] == ',')
                at = skip_blank(*at + 1);
            else if (at && (*at >= m_text.size() || m_text[*at] != ']'))
                return tl::unexpected(ScanFault { "expected-comma", *at });
        }
        return tl::unexpected(at.error());
    }

    // The text without comments and trailing commas: strict JSON when the
    // scan found none of either (string contents are copied as they are).
    std::string strict() const
    {
        std::string out;
        for (size_t i = 0; i < m_text.size();) {
            char c = m_text[i];
            if (c == '"') {
                size_t end = string_end(i).value_or(m_text.size());
                out.append(m_text.substr(i, end - i));
                i = end;
            } else if (m_text.substr(i, 2) == "//" || m_text.substr(i, 2) == "/*") {
                size_t next = skip_blank(i).value_or(m_text.size());
                // A blank takes the comment's place so that the tokens on either side do not join:
                // 1 and 2 with a comment between them become 1 2, not 12.
                out += ' ';
                i = next;
            } else if (c == ',') {
                // The look-ahead passes blanks and comments, so a comma counts as trailing even
                // when a comment stands between it and the bracket.
                size_t next = skip_blank(i + 1).value_or(m_text.size());
                if (next < m_text.size() && (m_text[next] == '}' || m_text[next] == ']'))
                    i += 1;
                else
                    out += m_text[i++];
            } else {
                out += m_text[i++];
            }
        }
        return out;
    }

private:
    std::string_view m_text;
};

// The blanks and tabs that begin the line holding the offset, cut off at the offset itself. For
// the brace in a line such as "a": { set in by four blanks, the result is those four blanks.
std::string line_indent(std::string_view text, size_t at)
{
    size_t start = text.rfind('\n', at == 0 ? 0 : at - 1);
    start = start == std::string_view::npos ? 0 : start + 1;
    size_t end = start;
    while (end < at && (text[end] == ' ' || text[end] == '\t'))
        end += 1;
    return std::string(text.substr(start, end - start));
}

// The value written at a member's place: its lines after the first indented like the member.
std::string render(const host::Json& value, const std::string& indent, int unit)
{
    // The replace handler substitutes bytes that are not UTF-8 instead of throwing. The text then
    // differs from the entry, and merge_jsonc's final comparison refuses it.
    std::string dumped = value.dump(unit, ' ', false, host::Json::error_handler_t::replace);
    std::string out;
    for (char c : dumped) {
        out += c;
        if (c == '\n')
            out += indent;
    }
    return out;
}

std::string member_text(const std::string& key, const host::Json& value, const std::string& indent, int unit)
{
    return host::Json(key).dump() + ": " + render(value, indent, unit);
}

// A new member at the end of `object`.
void insert_member(std::string& text, const ObjectSpan& object, const std::string& key, const host::Json& value, int unit)
{
    std::string outer = line_indent(text, object.open);
    if (object.members.empty()) {
        std::string indent = outer + std::string(static_cast<size_t>(unit), ' ');
        std::string inside = text.substr(object.open + 1, object.close - object.open - 1);
        // With only blanks inside, the whole inside is replaced and the closing brace lands on its
        // own line at the object's indent. A comment has to stay, so the member goes in front of
        // it, with a comma that ends up trailing.
        bool blank = inside.find_first_not_of(" \t\r\n") == std::string::npos;
        std::string added = "\n" + indent + member_text(key, value, indent, unit);
        if (blank)
            text.replace(object.open + 1, object.close - object.open - 1, added + "\n" + outer);
        else
            text.insert(object.open + 1, added + ",");
        return;
    }
    const Member& last = object.members.back();
    std::string indent = line_indent(text, object.members.front().key_start);
    // Written right after the last value and not before the closing brace, so a trailing comma
    // already there follows the new member: {"a": 1,} keeps its old comma between the new member
    // and the brace.
    text.insert(last.value_end, ",\n" + indent + member_text(key, value, indent, unit));
}

// The reader's own message is dropped, because a position in it would refer to the stripped text,
// whose offsets differ from the file's.
Scanned<host::Json> parse_strict(const Scanner& scanner)
{
    auto value = base::read_json(scanner.strict());
    if (!value)
        return tl::unexpected(ScanFault { "syntax", std::nullopt });
    return std::move(*value);
}

} // namespace

// True when stripping changes nothing. It does not mean that the text is valid JSON: an unfinished
// {"a" counts as plain too.
bool is_plain_json(std::string_view text)
{
    return Scanner(text).strict() == text;
}

tl::expected<std::string, std::string> merge_jsonc(
    std::string_view text, const std::string& key, const std::string& name, const host::Json& entry)
{
    auto invalid = [&](const ScanFault& fault) { return tl::unexpected(invalid_json_refusal(text, fault.reason, fault.at)); };
    Scanner scanner(text);
    // The scan of the members recurses into their values.
    if (base::json_nesting_exceeds(scanner.strict()))
        return tl::unexpected(too_deep_refusal());
    auto start = scanner.skip_blank(0);
    if (!start)
        return invalid(start.error());
    if (*start >= text.size() || text[*start] != '{') {
        if (parse_strict(scanner))
            return tl::unexpected(base::coded_refusal("not-object"));
        return invalid(ScanFault { "expected-object", *start });
    }
    auto top = scanner.object_at(*start);
    if (!top)
        return invalid(top.error());
    auto after = scanner.skip_blank(top->close + 1);
    if (!after || *after != text.size())
        return invalid(ScanFault { "trailing-text", after ? *after : top->close + 1 });
    auto before = parse_strict(scanner);
    if (!before)
        return invalid(before.error());

    // The first top-level member's indent is taken as the file's step: members set in by four give
    // 4, while {"a":1} on one line has no indent and falls back to 2.
    size_t first_indent = top->members.empty() ? 0 : line_indent(text, top->members.front().key_start).size();
    int unit = first_indent == 0 ? 2 : static_cast<int>(first_indent);
    std::string result(text);
    auto servers = std::find_if(top->members.begin(), top->members.end(), [&](const Member& m) { return m.key == key; });
    if (servers == top->members.end()) {
        insert_member(result, *top, key, host::Json { { name, entry } }, unit);
    } else {
        if (text[servers->value_start] != '{')
            return tl::unexpected(base::coded_refusal("servers-not-object", { { "key", key } }));
        auto object = scanner.object_at(servers->value_start);
        if (!object)
            return invalid(object.error());
        auto own = std::find_if(object->members.begin(), object->members.end(), [&](const Member& m) { return m.key == name; });
        // The offsets were taken from the input text; they fit the result because it is still an
        // unchanged copy and only one of the branches edits it.
        if (own != object->members.end())
            result.replace(own->value_start, own->value_end - own->value_start, render(entry, line_indent(text, own->key_start), unit));
        else
            insert_member(result, *object, name, entry, unit);
    }

    // Only the entry may differ.
    auto merged = parse_strict(Scanner(result));
    // Built from the old value and not from the edited text, so an edit that touched anything else
    // shows up as a difference.
    host::Json expected = *before;
    expected[key][name] = entry;
    if (!merged || *merged != expected)
        return tl::unexpected(base::coded_refusal("json-unsafe-merge"));
    return result;
}

} // namespace assistant
