#include "context/csp.h"

#include "base/text.h"
#include "context/settings.h"

#include <algorithm>
#include <array>
#include <fmt/format.h>
#include <vector>

namespace ctx {

namespace {

constexpr std::array<std::string_view, 10> DIRECTIVE_ORDER = {
    "default-src",
    "connect-src",
    "script-src",
    "style-src",
    "img-src",
    "media-src",
    "font-src",
    "frame-src",
    "object-src",
    "base-uri",
};

// Origins of the host's own schemes on other hosts; on the bridge they are
// same-origin paths.
constexpr std::array<std::string_view, 6> SCHEME_ORIGINS = {
    "ipc:",
    "http://ipc.localhost",
    "plugin:",
    "http://plugin.localhost",
    "asset:",
    "http://asset.localhost",
};

std::string join_sources(const std::vector<std::string_view>& sources)
{
    std::string joined;
    for (std::string_view source : sources) {
        if (!joined.empty())
            joined += ' ';
        joined += source;
    }
    return joined;
}

} // namespace

host::CspPolicy production_policy()
{
    return {
        { "default-src", "'self' ipc: http://ipc.localhost" },
        { "connect-src", "'self' ipc: http://ipc.localhost plugin: http://plugin.localhost" },
        { "script-src", "'self' plugin: http://plugin.localhost" },
        { "style-src", "'self' 'unsafe-inline' plugin: http://plugin.localhost" },
        { "img-src", fmt::format("'self' data: blob: plugin: http://plugin.localhost {} {}", THUMBNAIL_HOSTS[0], THUMBNAIL_HOSTS[1]) },
        { "media-src", "'self' https: blob: data: plugin: http://plugin.localhost asset: http://asset.localhost" },
        { "font-src", "'self' data:" },
        { "frame-src", "https:" },
        { "object-src", "'none'" },
        { "base-uri", "'self'" },
    };
}

host::CspPolicy development_policy()
{
    host::CspPolicy policy = production_policy();
    policy["connect-src"] = "'self' ipc: http://ipc.localhost ws://localhost:1420 http://localhost:1420 plugin: http://plugin.localhost";
    return policy;
}

std::string policy_text(const host::CspPolicy& policy)
{
    std::vector<std::string> others;
    for (const auto& [name, sources] : policy) {
        if (std::find(DIRECTIVE_ORDER.begin(), DIRECTIVE_ORDER.end(), name) == DIRECTIVE_ORDER.end())
            others.push_back(name);
    }
    std::sort(others.begin(), others.end());

    std::string text;
    auto append = [&](std::string_view name) {
        auto found = policy.find(std::string(name));
        if (found == policy.end())
            return;
        if (!text.empty())
            text += "; ";
        text += name;
        if (!found->second.empty()) {
            text += ' ';
            text += found->second;
        }
    };
    for (std::string_view name : DIRECTIVE_ORDER)
        append(name);
    for (const std::string& name : others)
        append(name);
    return text;
}

std::string page_policy(const host::AppContext& context, std::string_view page_key, uint16_t port)
{
    std::string socket_origins = fmt::format("ws://127.0.0.1:{} ws://localhost:{}", port, port);
    host::CspPolicy served;
    for (const auto& [name, sources] : context.csp) {
        std::vector<std::string_view> kept;
        for (std::string_view source : base::split_any(sources, " ")) {
            if (std::find(SCHEME_ORIGINS.begin(), SCHEME_ORIGINS.end(), source) == SCHEME_ORIGINS.end())
                kept.push_back(source);
        }
        if (name == "connect-src")
            kept.push_back(socket_origins);
        if (name == "script-src") {
            for (const std::string& hash : context.assets.script_hashes)
                kept.push_back(hash);
            if (auto page = context.assets.page_hashes.find(std::string(page_key)); page != context.assets.page_hashes.end()) {
                for (const std::string& hash : page->second)
                    kept.push_back(hash);
            }
        }
        served[name] = join_sources(kept);
    }
    return policy_text(served);
}

} // namespace ctx
