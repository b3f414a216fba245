#include "host/state.h"

#include "host/panic.h"

namespace host {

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
