/*
 * Picks and creates the window back end for a run. choose_backend_kind() is a pure decision from
 * the arguments, the variable's value and whether a display is present; make_backend() reads the
 * environment, calls it and builds the result. The two differ on failure: an unknown name is an
 * error, while a GTK back end that will not open may still give way to the headless one.
 */
#include "base/try.h"
#include "host/backend.h"
#include "host/log.h"

#include <algorithm>
#include <cstdlib>
#include <fmt/format.h>

namespace host {

namespace {

constexpr std::string_view HOST_OPTION = "--host=";
constexpr std::string_view PRINT_WINDOWS_OPTION = "--print-windows";

tl::expected<BackendKind, std::string> kind_named(std::string_view name, std::string_view source)
{
    if (name == "gtk")
        return BackendKind::Gtk;
    if (name == "headless")
        return BackendKind::Headless;
    return tl::unexpected(fmt::format("{} \"{}\" names no back end; use gtk or headless", source, name));
}

bool has_value(const char* variable)
{
    return variable && *variable;
}

} // namespace

tl::expected<BackendKind, std::string> choose_backend_kind(
    const std::vector<std::string>& args, std::string_view host_variable, bool display_present)
{
    // The last option wins, as with most programs.
    std::optional<std::string_view> asked;
    for (const auto& arg : args) {
        // "--host=" with nothing after it still counts as asked, with an empty name, and
        // kind_named() rejects it; an empty variable is skipped instead.
        if (std::string_view(arg).starts_with(HOST_OPTION))
            asked = std::string_view(arg).substr(HOST_OPTION.size());
    }
    if (asked)
        return kind_named(*asked, "--host");
    if (!host_variable.empty())
        return kind_named(host_variable, "TROVANE_HOST");
    return display_present ? BackendKind::Gtk : BackendKind::Headless;
}

tl::expected<std::unique_ptr<Backend>, std::string> make_backend(const std::vector<std::string>& args)
{
    const char* variable = std::getenv("TROVANE_HOST");
    bool display_present = has_value(std::getenv("DISPLAY")) || has_value(std::getenv("WAYLAND_DISPLAY"));
    // The first argument is the program itself.
    std::vector<std::string> options(args.size() > 1 ? args.begin() + 1 : args.end(), args.end());
    auto kind = TRY(choose_backend_kind(options, variable ? variable : "", display_present));
    if (kind == BackendKind::Headless)
        return make_headless_backend();

    // Records whether the user named a back end. The GTK choice may have come from the display
    // alone, and only then is falling back to headless acceptable.
    bool named = has_value(variable);
    for (const auto& option : options)
        named = named || option.starts_with(HOST_OPTION);
    auto gtk = make_gtk_backend();
    if (gtk) {
        // Only the GTK back end needs the option, as the headless one prints its windows anyway.
        if (std::find(options.begin(), options.end(), PRINT_WINDOWS_OPTION) != options.end())
            (*gtk)->print_windows();
        return std::move(*gtk);
    }
    if (named)
        return tl::unexpected(gtk.error());
    log_warn("desktop_lib::host", fmt::format("app: {}; sigo sin ventanas (headless)", gtk.error()));
    return make_headless_backend();
}

} // namespace host
