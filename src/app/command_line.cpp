/*
 * Answers the help and version switches with a text and an exit code. It neither prints nor exits
 * itself, so the caller can end the process before any start-up work has begun. Arguments it does
 * not know are passed over without an error.
 */
#include "app/command_line.h"

#include "context/app_context.h"

#include <fmt/format.h>

namespace shell {

namespace {

std::string usage(const std::string& program)
{
    return fmt::format("{0} {1}\n"
                       "\n"
                       "Usage: {2} [options] [link | calendar file]\n"
                       "\n"
                       "  --autostart           started at log-in: stay in the notification area\n"
                       "  --show-onboarding     show the welcome pages again\n"
                       "  --host=gtk|headless   the window back end (also TROVANE_HOST)\n"
                       "  --print-windows       print each window's address, as headless does\n"
                       "  -h, --help            print this help and exit\n"
                       "  -V, --version         print the version and exit\n"
                       "\n"
                       "A link of the application's scheme or an .ics file goes to the running\n"
                       "instance, which is started when there is none.\n",
        ctx::PRODUCT_NAME, ctx::VERSION, program);
}

} // namespace

std::optional<EarlyAnswer> early_answer(const std::vector<std::string>& args)
{
    // An empty vector has no front(), so a fixed name stands in; the loop then starts past the end
    // and the answer is nothing.
    std::string program = args.empty() ? "trovane" : args.front();
    // Starts at 1 so that the program's own name is not read as an option.
    for (size_t index = 1; index < args.size(); ++index) {
        const std::string& arg = args[index];
        if (arg == "--help" || arg == "-h")
            return EarlyAnswer { usage(program), 0 };
        if (arg == "--version" || arg == "-V")
            return EarlyAnswer { fmt::format("{} {}\n", ctx::PRODUCT_NAME, ctx::VERSION), 0 };
    }
    return std::nullopt;
}

} // namespace shell
