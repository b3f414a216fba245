/*
 * Merges one MCP server entry into the text of a Codex TOML config and returns the new text or a
 * coded refusal. merge_codex_toml renders the entry as a short block, then appends it or puts it
 * in place of the lines of the server's existing table. The helpers split the text, recognise that
 * table's header and collect the header lines that bound it. Parser lines count from 1 and the
 * line vector from 0, so steps between them shift by one.
 */
#include "assistant/mcp_clients.h"
#include "base/text.h"

#include <algorithm>
#include <fmt/format.h>
#include <set>
#include <sstream>

#define TOML_HEADER_ONLY 1
// Set before the include: with exceptions off, toml::parse returns a result to test for success
// instead of throwing.
#define TOML_EXCEPTIONS 0
#include <toml++/toml.h>

// The Codex file is parsed with toml++: the parser's source positions say
// where this server's table starts and where the next table begins, so the
// table is replaced line for line and every comment, table and multi-line
// string elsewhere stays byte for byte; the result is parsed again and must
// hold the entry, or nothing is written.

namespace assistant {

namespace {

std::string toml_string(const std::string& text)
{
    std::ostringstream out;
    out << toml::toml_formatter { toml::value<std::string>(text), toml::format_flags::none };
    return out.str();
}

std::string codex_block(const McpServerEntry& entry)
{
    // The inline table keeps the block to a single header line, so a later merge can replace it
    // whole. The name is written bare and has to be a valid bare TOML key.
    return fmt::format("[mcp_servers.{}]\nurl = {}\nhttp_headers = {{ Authorization = {} }}\n", entry.name, toml_string(entry.url),
        toml_string("Bearer " + entry.token));
}

std::vector<std::string> split_lines(std::string_view text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (true) {
        size_t end = text.find('\n', start);
        lines.emplace_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos)
            break;
        start = end + 1;
    }
    return lines;
}

// "[mcp_servers.<name>]", with blanks around the parts, the name bare or quoted.
bool is_our_header(std::string_view line, const std::string& name)
{
    auto rest = base::trim_blanks(line);
    auto take = [&](std::string_view word) {
        rest = base::trim_blanks(rest);
        if (rest.substr(0, word.size()) != word)
            return false;
        rest = rest.substr(word.size());
        return true;
    };
    if (rest.substr(0, 2) == "[[")
        return false;
    if (!take("[") || !take("mcp_servers") || !take("."))
        return false;
    // A prefix match is enough because the closing bracket must follow: for the name docs,
    // "[mcp_servers.docs2]" leaves "2]" and "[mcp_servers.docs.env]" leaves ".env]", and both
    // fail.
    if (!take(name) && !take("\"" + name + "\"") && !take("'" + name + "'"))
        return false;
    if (!take("]"))
        return false;
    rest = base::trim_blanks(rest);
    return rest.empty() || rest.front() == '#';
}

bool starts_table(const std::string& line)
{
    auto trimmed = base::trim_blanks(line);
    return !trimmed.empty() && trimmed.front() == '[';
}

bool is_comment_or_blank(const std::string& line)
{
    auto trimmed = base::trim_blanks(line);
    return trimmed.empty() || trimmed.front() == '#';
}

// The lines (1-based) where a table or array-of-tables header stands.
void collect_headers(const toml::table& table, const std::vector<std::string>& lines, std::set<size_t>& headers)
{
    // Tables made by dotted keys have a source position too, but their line does not open with a
    // bracket, so they are left out.
    auto note = [&](const toml::node& node) {
        size_t line = node.source().begin.line;
        if (line >= 1 && line <= lines.size() && starts_table(lines[line - 1]))
            headers.insert(line);
    };
    for (const auto& [key, node] : table) {
        if (const auto* child = node.as_table(); child && !child->is_inline()) {
            note(*child);
            collect_headers(*child, lines, headers);
        } else if (const auto* array = node.as_array(); array && array->is_array_of_tables()) {
            for (const auto& element : *array) {
                if (const auto* row = element.as_table(); row && !row->is_inline()) {
                    note(*row);
                    collect_headers(*row, lines, headers);
                }
            }
        }
    }
}

bool holds_entry(const toml::table& document, const McpServerEntry& entry)
{
    auto server = document["mcp_servers"][entry.name];
    return server["url"].value<std::string>() == entry.url
        && server["http_headers"]["Authorization"].value<std::string>() == "Bearer " + entry.token;
}

} // namespace

tl::expected<std::string, std::string> merge_codex_toml(std::string_view text, const McpServerEntry& entry)
{
    std::string block = codex_block(entry);
    if (base::trim_blanks(text).empty())
        return block;

    auto parsed = toml::parse(text);
    if (!parsed) {
        const auto& failure = parsed.error();
        return tl::unexpected(base::coded_refusal("toml-invalid",
            { { "line", std::to_string(failure.source().begin.line) }, { "column", std::to_string(failure.source().begin.column) } }));
    }
    const toml::table& document = parsed.table();

    std::string merged;
    const toml::node* existing = document["mcp_servers"][entry.name].node();
    if (!existing) {
        std::string original(text);
        // Leaves one blank line before the block: "a = 1" gets two breaks, "a = 1\n" gets one.
        std::string separator = original.ends_with("\n\n") ? "" : original.ends_with("\n") ? "\n" : "\n\n";
        merged = original + separator + block;
    } else {
        auto lines = split_lines(text);
        bool trailing_break = lines.size() > 1 && lines.back().empty();
        if (trailing_break)
            lines.pop_back();
        const auto* table = existing->as_table();
        size_t header = existing->source().begin.line;
        // A server written as an inline table or through dotted keys has no header line of its own
        // to replace, so it is refused.
        if (!table || table->is_inline() || header < 1 || header > lines.size() || !is_our_header(lines[header - 1], entry.name))
            return tl::unexpected(base::coded_refusal("toml-table-form", { { "name", entry.name } }));
        std::set<size_t> headers;
        collect_headers(document, lines, headers);
        // Child tables count as the next header too, so [mcp_servers.docs.env] ends the range and
        // stays in the file.
        auto next = headers.upper_bound(header);
        // 0-based: the old table runs from `start` up to `end`.
        size_t start = header - 1;
        size_t end = next == headers.end() ? lines.size() : *next - 1;
        // Comments (and the blank lines among them) right above the next
        // table belong to it.
        size_t keep = end;
        if (next != headers.end()) {
            while (keep - 1 > start && is_comment_or_blank(lines[keep - 1]))
                keep -= 1;
        }
        std::string result;
        for (size_t i = 0; i < start; ++i)
            result += lines[i] + "\n";
        result += block;
        for (size_t i = keep; i < lines.size(); ++i)
            result += lines[i] + "\n";
        merged = std::move(result);
    }

    // Catches clashes with what was left in place, such as a separate
    // [mcp_servers.docs.http_headers] table, which would define http_headers twice.
    auto again = toml::parse(merged);
    if (!again || !holds_entry(again.table(), entry))
        return tl::unexpected(base::coded_refusal("toml-unsafe-merge", { { "name", entry.name } }));
    return merged;
}

} // namespace assistant
