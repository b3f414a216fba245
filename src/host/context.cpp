#include "host/context.h"

#include <algorithm>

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
        if (pattern_index < pattern.size() && pattern[pattern_index] == '*') {
            star = pattern_index++;
            star_label = label_index;
        } else if (pattern_index < pattern.size() && pattern[pattern_index] == label[label_index]) {
            ++pattern_index;
            ++label_index;
        } else if (star != std::string_view::npos) {
            pattern_index = star + 1;
            label_index = ++star_label;
        } else {
            return false;
        }
    }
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

} // namespace host
