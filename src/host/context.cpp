/*
 * Decides which windows may call host commands, open store files and act on other windows, by
 * testing window labels against "*" patterns. add() fills a sorted list of grants and an index
 * into it, which admits() consults; a command without a grant is refused. confine() adds scopes: a
 * label that matches one is limited to its own window and to the stores its matching scopes name,
 * while other labels are not limited in either.
 */
#include "host/context.h"

#include <algorithm>
#include <optional>

namespace host {

bool label_matches(std::string_view pattern, std::string_view label)
{
    // Greedy matcher with one backtrack point: on a mismatch the last "*"
    // absorbs one more character. Linear in practice, no recursion.
    size_t pattern_index = 0;
    size_t label_index = 0;
    size_t star = std::string_view::npos;
    size_t star_label = 0;
    while (label_index < label.size()) {
        // Tested before the literal comparison, since a label may itself contain "*" and would
        // otherwise use up the wildcard as a plain character.
        if (pattern_index < pattern.size() && pattern[pattern_index] == '*') {
            star = pattern_index++;
            star_label = label_index;
        } else if (pattern_index < pattern.size() && pattern[pattern_index] == label[label_index]) {
            ++pattern_index;
            ++label_index;
        } else if (star != std::string_view::npos) {
            // For "a*bc" and "abbc", the star first stands for nothing and "c" fails against the
            // second "b"; the retry lets it absorb one "b", and the rest matches.
            pattern_index = star + 1;
            label_index = ++star_label;
        } else {
            return false;
        }
    }
    // Stars left over match the empty run, so "main*" accepts "main". An empty pattern accepts
    // only an empty label.
    while (pattern_index < pattern.size() && pattern[pattern_index] == '*')
        ++pattern_index;
    return pattern_index == pattern.size();
}

void GrantTable::add(std::string command, std::vector<std::string> windows)
{
    if (auto found = m_index.find(command); found != m_index.end()) {
        // A second grant of the same command widens it to the windows of both.
        auto& existing = m_grants[found->second].windows;
        for (auto& pattern : windows) {
            if (std::find(existing.begin(), existing.end(), pattern) == existing.end())
                existing.push_back(std::move(pattern));
        }
        return;
    }
    auto position = std::lower_bound(m_grants.begin(), m_grants.end(), command,
        [](const HostCommandGrant& grant, const std::string& name) { return grant.command < name; });
    size_t index = static_cast<size_t>(position - m_grants.begin());
    m_grants.insert(position, HostCommandGrant { std::move(command), std::move(windows) });
    // Inserting shifts every later grant, so their positions are written again. Adding "b" to "a"
    // and "c" puts "b" at 1 and moves "c" to 2.
    for (size_t later = index; later < m_grants.size(); ++later)
        m_index[m_grants[later].command] = later;
}

bool GrantTable::contains(std::string_view command) const
{
    return m_index.find(command) != m_index.end();
}

bool GrantTable::admits(std::string_view command, std::string_view label) const
{
    auto found = m_index.find(command);
    if (found == m_index.end())
        return false;
    const auto& patterns = m_grants[found->second].windows;
    return std::any_of(patterns.begin(), patterns.end(), [&](const std::string& pattern) { return label_matches(pattern, label); });
}

namespace {

bool any_matches(const std::vector<std::string>& patterns, std::string_view text)
{
    return std::any_of(patterns.begin(), patterns.end(), [&](const std::string& pattern) { return label_matches(pattern, text); });
}

// The store name of "config/<name>.json" or "profiles/<id>/<name>.json".
std::optional<std::string_view> store_name(std::string_view path)
{
    constexpr std::string_view suffix = ".json";
    if (path.starts_with("config/")) {
        path.remove_prefix(7);
    } else if (path.starts_with("profiles/")) {
        path.remove_prefix(9);
        size_t slash = path.find('/');
        // Refuses an empty profile id, and a path that ends without a file part.
        if (slash == 0 || slash == std::string_view::npos)
            return std::nullopt;
        path.remove_prefix(slash + 1);
    } else {
        return std::nullopt;
    }
    // A further slash is refused because "*" in a store pattern would match across it.
    // "config/note.data.json" gives "note.data"; "config/.json" and "config/a/b.json" give
    // nothing.
    if (!path.ends_with(suffix) || path.size() == suffix.size() || path.find('/') != std::string_view::npos)
        return std::nullopt;
    return path.substr(0, path.size() - suffix.size());
}

} // namespace

void GrantTable::confine(ServiceScope scope)
{
    m_scopes.push_back(std::move(scope));
}

bool GrantTable::confined(std::string_view label) const
{
    return std::any_of(m_scopes.begin(), m_scopes.end(), [&](const ServiceScope& scope) { return any_matches(scope.windows, label); });
}

// Scopes add up: one matching pair of window and store pattern is enough, in whichever scope it
// stands. A confined label is refused any path that store_name() cannot parse.
bool GrantTable::admits_store(std::string_view path, std::string_view label) const
{
    if (!confined(label))
        return true;
    auto name = store_name(path);
    if (!name)
        return false;
    for (const ServiceScope& scope : m_scopes) {
        for (const std::string& window : scope.windows) {
            if (!label_matches(window, label))
                continue;
            // "$id" is what the window pattern's one "*", at its end, stood for.
            std::string_view id;
            // For "overlay-*" and "overlay-dino", the pattern has 9 characters, so the label from
            // offset 8, "dino", becomes the id. Patterns of another shape leave it empty.
            if (window.ends_with('*') && window.find('*') == window.size() - 1)
                id = label.substr(window.size() - 1);
            for (const std::string& store : scope.stores) {
                std::string pattern = store;
                // With id "dino", "$id.*" becomes "dino.*" and matches "dino.data". Without an id
                // the store is skipped, as the pattern would shrink to ".*".
                if (size_t at = pattern.find(STORE_ID_MARK); at != std::string::npos) {
                    // A "*" in the label must not widen the pattern.
                    if (id.empty() || id.find('*') != std::string_view::npos)
                        continue;
                    pattern.replace(at, STORE_ID_MARK.size(), id);
                }
                if (label_matches(pattern, *name))
                    return true;
            }
        }
    }
    return false;
}

// A window always reaches itself, even when confined; reaching another depends only on the
// caller's label, not on the target's scopes.
bool GrantTable::admits_window(std::string_view target, std::string_view label) const
{
    return target == label || !confined(label);
}

} // namespace host
