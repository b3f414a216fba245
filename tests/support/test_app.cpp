#include "test_app.h"

#include "app/startup_steps.h"

#include <gtest/gtest.h>

namespace test_support {

host::Monitor full_hd_monitor()
{
    return { "M1", { 0, 0 }, { 1920, 1080 }, 1.0, { 0, 0 }, { 1920, 1080 } };
}

host::AppContext context_of(std::string identifier)
{
    host::AppContext context;
    context.identity.identifier = std::move(identifier);
    return context;
}

tl::expected<std::unique_ptr<host::App>, std::string> build_test_app(TestAppOptions options)
{
    host::AppBuilder builder;
    builder.args(std::move(options.args)).runtime_threads(options.runtime_threads);
    if (options.backend)
        builder.backend(std::move(options.backend));
    else if (options.monitors)
        builder.backend(host::make_headless_backend(std::move(*options.monitors), false));
    else
        builder.backend(host::make_headless_backend());
    if (options.clock)
        builder.clock(options.clock);
    if (options.shared_states)
        shell::register_shared_states(builder, options.clock ? *options.clock : *host::system_clock());
    if (options.module_states)
        shell::register_module_states(builder);
    if (options.configure)
        options.configure(builder);
    return builder.build(std::move(options.context));
}

std::unique_ptr<host::App> test_app(TestAppOptions options)
{
    auto built = build_test_app(std::move(options));
    EXPECT_TRUE(built.has_value()) << (built ? "" : built.error());
    return built ? std::move(*built) : nullptr;
}

} // namespace test_support
