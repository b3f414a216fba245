#pragma once

#include "host/app.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <tl/expected.hpp>
#include <vector>

namespace test_support {

inline constexpr const char* TEST_IDENTIFIER = "com.quorvantel.trovane";

// One 1920 × 1080 monitor at scale 1.
host::Monitor full_hd_monitor();

// What a test application is built from. The defaults: the headless back
// end with one full-HD monitor and no printed window lines, the system
// clock, one runtime thread, an empty context and every state start-up
// registers.
struct TestAppOptions {
    host::AppContext context;
    // Nothing: the headless back end's own default (TROVANE_MONITORS, lines printed).
    std::optional<std::vector<host::Monitor>> monitors = std::vector<host::Monitor> { full_hd_monitor() };
    // Instead of the headless back end.
    std::unique_ptr<host::Backend> backend;
    std::shared_ptr<host::Clock> clock;
    size_t runtime_threads = 1;
    std::vector<std::string> args;
    // The fourteen shared states and the module states, as start-up registers them.
    bool shared_states = true;
    bool module_states = true;
    // Runs last on the builder: handlers, a set-up hook, states of the test's own.
    std::function<void(host::AppBuilder&)> configure;
};

tl::expected<std::unique_ptr<host::App>, std::string> build_test_app(TestAppOptions options);

// The same, failing the current test when the build fails (nothing then).
std::unique_ptr<host::App> test_app(TestAppOptions options = {});

// A context of the given identifier and no window.
host::AppContext context_of(std::string identifier = TEST_IDENTIFIER);

} // namespace test_support
