// A store's contents: reading and changing its keys, a reload's new contents, and the change event every window holding it hears.
#include "base/json_text.h"
#include "base/try.h"
#include "host/log.h"
#include "host/store.h"
#include "host/store_internal.h"

#include <fmt/format.h>
#include <set>

namespace host {

using namespace store_detail;

namespace {

constexpr std::string_view STORE_TARGET = "desktop_lib::store";

} // namespace

std::string store_detail::too_deep(std::string_view what)
{
    return fmt::format("{} nests deeper than {} levels", what, base::MAX_JSON_DEPTH);
}

void StoreService::collect_changes(const OpenStore& store, const std::vector<std::string>& keys, std::vector<Emission>& out) const
{
    for (const auto& [label, resources] : m_resources) {
        if (m_dependencies.heard && !m_dependencies.heard(label, STORE_CHANGE_EVENT))
            continue;
        for (const auto& [rid, open] : resources) {
            if (open.get() != &store)
                continue;
            for (const std::string& key : keys) {
                auto value = store.data.find(key);
                bool exists = value != store.data.end();
                out.push_back({ label,
                    Json { { "path", store.relative }, { "resourceId", rid }, { "key", key }, { "exists", exists },
                        { "value", exists ? *value : Json(nullptr) } } });
            }
        }
    }
}

void StoreService::deliver(std::vector<Emission> emissions)
{
    if (!m_dependencies.emit_to)
        return;
    for (auto& emission : emissions)
        m_dependencies.emit_to(emission.label, STORE_CHANGE_EVENT, emission.payload);
}

void StoreService::after_change(OpenStore& store)
{
    if (!store.auto_save)
        return;
    store.writer->write_soon([relative = store.relative](const tl::expected<void, std::string>& written) {
        if (!written)
            log_warn(STORE_TARGET, fmt::format("automatic save of {} failed: {}", relative, written.error()));
    });
}

tl::expected<std::pair<Json, bool>, std::string> StoreService::get(const std::string& label, uint64_t rid, const std::string& key)
{
    std::lock_guard lock(m_lock);
    auto store = TRY(find(label, rid));
    auto value = store->data.find(key);
    if (value == store->data.end())
        return std::pair { Json(nullptr), false };
    return std::pair { *value, true };
}

tl::expected<void, std::string> StoreService::set(const std::string& label, uint64_t rid, const std::string& key, const Json& value)
{
    if (base::json_value_nesting_exceeds(value))
        return error(too_deep(fmt::format("the value of `{}`", key)));
    return keep(label, rid, key, Json(value));
}

tl::expected<void, std::string> StoreService::set(const std::string& label, uint64_t rid, const std::string& key, Json&& value)
{
    if (base::json_value_nesting_exceeds(value))
        return error(too_deep(fmt::format("the value of `{}`", key)));
    return keep(label, rid, key, std::move(value));
}

tl::expected<void, std::string> StoreService::keep(const std::string& label, uint64_t rid, const std::string& key, Json&& value)
{
    std::vector<Emission> emissions;
    {
        std::lock_guard lock(m_lock);
        auto store = TRY(find(label, rid));
        {
            std::lock_guard contents(store->data_lock);
            store->data[key] = std::move(value);
        }
        after_change(*store);
        collect_changes(*store, { key }, emissions);
    }
    deliver(std::move(emissions));
    return {};
}

tl::expected<bool, std::string> StoreService::remove(const std::string& label, uint64_t rid, const std::string& key)
{
    std::vector<Emission> emissions;
    {
        std::lock_guard lock(m_lock);
        auto store = TRY(find(label, rid));
        {
            std::lock_guard contents(store->data_lock);
            if (store->data.erase(key) == 0)
                return false;
        }
        after_change(*store);
        collect_changes(*store, { key }, emissions);
    }
    deliver(std::move(emissions));
    return true;
}

tl::expected<bool, std::string> StoreService::has(const std::string& label, uint64_t rid, const std::string& key)
{
    std::lock_guard lock(m_lock);
    auto store = TRY(find(label, rid));
    return store->data.contains(key);
}

tl::expected<std::vector<std::string>, std::string> StoreService::keys(const std::string& label, uint64_t rid)
{
    std::lock_guard lock(m_lock);
    auto store = TRY(find(label, rid));
    std::vector<std::string> names;
    for (const auto& [key, value] : store->data.items())
        names.push_back(key);
    return names;
}

tl::expected<std::vector<Json>, std::string> StoreService::values(const std::string& label, uint64_t rid)
{
    std::lock_guard lock(m_lock);
    auto store = TRY(find(label, rid));
    std::vector<Json> all;
    for (const auto& [key, value] : store->data.items())
        all.push_back(value);
    return all;
}

tl::expected<std::vector<std::pair<std::string, Json>>, std::string> StoreService::entries(const std::string& label, uint64_t rid)
{
    std::lock_guard lock(m_lock);
    auto store = TRY(find(label, rid));
    std::vector<std::pair<std::string, Json>> all;
    for (const auto& [key, value] : store->data.items())
        all.emplace_back(key, value);
    return all;
}

tl::expected<size_t, std::string> StoreService::length(const std::string& label, uint64_t rid)
{
    std::lock_guard lock(m_lock);
    auto store = TRY(find(label, rid));
    return store->data.size();
}

namespace {

// The keys whose value differs between two objects, in the order they appear.
std::vector<std::string> changed_keys(const Json& before, const Json& after)
{
    std::vector<std::string> keys;
    std::set<std::string> seen;
    for (const Json* side : { &before, &after }) {
        for (const auto& [key, value] : side->items()) {
            if (!seen.insert(key).second)
                continue;
            auto old_value = before.find(key);
            auto new_value = after.find(key);
            bool in_before = old_value != before.end();
            bool in_after = new_value != after.end();
            if (in_before != in_after || (in_before && *old_value != *new_value))
                keys.push_back(key);
        }
    }
    return keys;
}

} // namespace

tl::expected<void, std::string> StoreService::clear(const std::string& label, uint64_t rid)
{
    std::vector<Emission> emissions;
    {
        std::lock_guard lock(m_lock);
        auto store = TRY(find(label, rid));
        std::vector<std::string> keys = changed_keys(store->data, Json::object());
        {
            std::lock_guard contents(store->data_lock);
            store->data = Json::object();
        }
        after_change(*store);
        collect_changes(*store, keys, emissions);
    }
    deliver(std::move(emissions));
    return {};
}

tl::expected<void, std::string> StoreService::reset(const std::string& label, uint64_t rid)
{
    std::vector<Emission> emissions;
    {
        std::lock_guard lock(m_lock);
        auto store = TRY(find(label, rid));
        std::vector<std::string> keys = changed_keys(store->data, store->defaults);
        {
            std::lock_guard contents(store->data_lock);
            store->data = store->defaults;
        }
        after_change(*store);
        collect_changes(*store, keys, emissions);
    }
    deliver(std::move(emissions));
    return {};
}

tl::expected<void, std::string> StoreService::apply_reload(const std::shared_ptr<OpenStore>& store, StoreFileRead read)
{
    std::vector<Emission> emissions;
    {
        std::lock_guard lock(m_lock);
        if (read.state == FileState::Unparsable) {
            std::lock_guard contents(store->data_lock);
            store->unparsable_on_disk = true;
            return error(read.error);
        }
        Json data = read.state == FileState::Absent ? store->defaults : std::move(read.contents);
        std::vector<std::string> keys = changed_keys(store->data, data);
        std::lock_guard contents(store->data_lock);
        store->unparsable_on_disk = false;
        store->data = std::move(data);
        collect_changes(*store, keys, emissions);
    }
    deliver(std::move(emissions));
    return {};
}

} // namespace host
