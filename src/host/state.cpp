#include "host/state.h"

#include "host/panic.h"

namespace host {

StateRegistry::~StateRegistry()
{
    // The objects leave the map before any of them is destroyed: a thread that
    // one of them stops on destruction may still look a state up meanwhile,
    // and then finds none instead of a freed entry.
    std::unordered_map<std::type_index, std::shared_ptr<void>> objects;
    {
        std::lock_guard lock(m_lock);
        objects.swap(m_objects);
    }
    objects.clear();
}

void StateRegistry::add(std::type_index type, std::shared_ptr<void> object, std::string type_name)
{
    std::lock_guard lock(m_lock);
    if (m_objects.contains(type))
        fatal("state for type '" + type_name + "' is already being managed");
    m_objects.emplace(type, std::move(object));
    m_order.push_back(std::move(type_name));
}

std::shared_ptr<void> StateRegistry::find(std::type_index type) const
{
    std::lock_guard lock(m_lock);
    auto found = m_objects.find(type);
    return found == m_objects.end() ? nullptr : found->second;
}

void StateRegistry::missing(std::string_view type_name)
{
    fatal("state for type '" + std::string(type_name) + "' is not managed");
}

std::vector<std::string> StateRegistry::registered() const
{
    std::lock_guard lock(m_lock);
    return m_order;
}

} // namespace host
