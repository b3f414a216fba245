#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>
#include <vector>

namespace host {

// The shared state objects by type: one object per type, for the whole process.
class StateRegistry {
public:
    StateRegistry() = default;
    ~StateRegistry();
    StateRegistry(const StateRegistry&) = delete;
    StateRegistry& operator=(const StateRegistry&) = delete;

    // A second object of a type already registered is a programming error
    // that stops the process.
    template<class T> void manage(std::shared_ptr<T> object, std::string type_name)
    {
        add(std::type_index(typeid(T)), std::static_pointer_cast<void>(std::move(object)), std::move(type_name));
    }

    template<class T> std::shared_ptr<T> get() const { return std::static_pointer_cast<T>(find(std::type_index(typeid(T)))); }

    // The object of type T; its absence is a programming error that stops
    // the process.
    template<class T> T& require(std::string_view type_name) const
    {
        auto object = get<T>();
        if (!object)
            missing(type_name);
        return *object;
    }

    // Type names in registration order.
    std::vector<std::string> registered() const;

private:
    void add(std::type_index type, std::shared_ptr<void> object, std::string type_name);
    std::shared_ptr<void> find(std::type_index type) const;
    [[noreturn]] static void missing(std::string_view type_name);

    mutable std::mutex m_lock;
    std::unordered_map<std::type_index, std::shared_ptr<void>> m_objects;
    std::vector<std::string> m_order;
};

} // namespace host
