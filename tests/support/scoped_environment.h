#pragma once

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace test_support {

// Sets (a value) or removes (nothing) environment variables for one scope
// and puts back what was there before.
class ScopedEnvironment {
public:
    explicit ScopedEnvironment(std::vector<std::pair<std::string, std::optional<std::string>>> changes)
    {
        for (auto& [name, value] : changes) {
            const char* before = std::getenv(name.c_str());
            m_saved.emplace_back(name, before ? std::optional<std::string>(before) : std::nullopt);
            apply(name, value);
        }
    }
    ~ScopedEnvironment()
    {
        for (auto it = m_saved.rbegin(); it != m_saved.rend(); ++it)
            apply(it->first, it->second);
    }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    static void apply(const std::string& name, const std::optional<std::string>& value)
    {
        if (value)
            ::setenv(name.c_str(), value->c_str(), 1);
        else
            ::unsetenv(name.c_str());
    }

    std::vector<std::pair<std::string, std::optional<std::string>>> m_saved;
};

// libcurl's forward proxy for plain http set to a loopback port, with
// nothing exempt from it.
inline ScopedEnvironment loopback_http_proxy(const std::string& port)
{
    return ScopedEnvironment({ { "http_proxy", "http://127.0.0.1:" + port }, { "no_proxy", std::nullopt }, { "NO_PROXY", std::nullopt },
        { "all_proxy", std::nullopt }, { "ALL_PROXY", std::nullopt } });
}

} // namespace test_support
