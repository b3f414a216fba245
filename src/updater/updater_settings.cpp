// The updater's settings and environment: its endpoints and key, the transports a build allows, and the development overrides.
#include "base/build_flags.h"
#include "host/app.h"
#include "updater/updater.h"
#include "updater/updater_internal.h"

#include <charconv>
#include <cstdlib>

namespace updater {

using namespace updater_detail;

namespace {

const host::Json* updater_settings(host::App& app)
{
    auto found = app.context().plugins.find("updater");
    return found == app.context().plugins.end() ? nullptr : &found->second;
}

} // namespace

namespace updater_detail {

std::optional<std::string> read_environment(host::App& app, const char* name)
{
    auto& hooks = updater_state(app).hooks;
    if (hooks.environment)
        return hooks.environment(name);
    const char* value = std::getenv(name);
    return value ? std::optional<std::string>(value) : std::nullopt;
}

bool is_dev(host::App& app)
{
    return base::is_dev_identifier(app.context().identity.identifier);
}

host::Json configured_endpoints(host::App& app)
{
#ifdef TROVANE_TEST_SIGNING_KEYS
    // A test build may be pointed at a test's own endpoint.
    if (auto endpoint = read_environment(app, "TROVANE_TEST_UPDATE_ENDPOINT"); endpoint && !endpoint->empty())
        return host::Json::array({ *endpoint });
#endif
    const host::Json* settings = updater_settings(app);
    if (!settings || !settings->is_object() || !settings->contains("endpoints"))
        return nullptr;
    return (*settings)["endpoints"];
}

std::string configured_pubkey(host::App& app)
{
    const host::Json* settings = updater_settings(app);
    if (!settings || !settings->is_object() || !settings->contains("pubkey") || !(*settings)["pubkey"].is_string())
        return {};
    return (*settings)["pubkey"].get<std::string>();
}

// Plain http to a loopback host, and a test authority, only where the build allows it.
bool local_transport_allowed([[maybe_unused]] host::App& app)
{
#ifdef TROVANE_TEST_SIGNING_KEYS
    return true;
#else
    return is_dev(app);
#endif
}

std::string test_ca_file([[maybe_unused]] host::App& app)
{
#ifdef TROVANE_TEST_SIGNING_KEYS
    if (auto ca = read_environment(app, "TROVANE_TEST_CA"))
        return *ca;
#endif
    return {};
}

std::optional<uint64_t> dev_override(host::App& app, const char* name)
{
    if (!is_dev(app))
        return std::nullopt;
    auto value = read_environment(app, name);
    if (!value)
        return std::nullopt;
    return parse_override(*value);
}
} // namespace updater_detail

std::optional<uint64_t> parse_override(std::string_view text)
{
    if (text.starts_with('+'))
        text.remove_prefix(1);
    if (text.empty() || text.front() < '0' || text.front() > '9')
        return std::nullopt;
    uint64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

bool updater_endpoint_is_local(host::App& app)
{
    return endpoints_are_local(configured_endpoints(app));
}

} // namespace updater
