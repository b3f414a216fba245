#pragma once

#include "host/app.h"

#include <memory>
#include <string>
#include <vector>

namespace shell {

// The host services in the order they are registered.
std::vector<std::string> host_service_order();
void register_host_services(host::AppBuilder& builder, const host::AppContext& context);
// The 13 shared state objects, in their order.
void register_shared_states(host::AppBuilder& builder, const host::Clock& clock);
std::unique_ptr<host::Backend> choose_backend(const std::vector<std::string>& args);
tl::expected<void, std::string> setup_app(host::App& app);

} // namespace shell
