#pragma once

#include "host/app.h"
#include "shell/deeplink_channel.h"
#include "shell/deeplink_links.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace shell {

inline constexpr std::string_view DEEP_LINK_EVENT = "deep-link";
inline constexpr std::string_view NEW_URL_EVENT = "deep-link://new-url";

// The deep-link states of an application: its channel and its single-instance slot.
void register_deep_link_states(host::AppBuilder& builder);
// The application's channel; nothing when it was built without it.
std::shared_ptr<DeepLinkChannel> deep_links(host::App& app);
// Points the application's channel at `app`: its clock, the popover, its events, the log.
void attach_deep_links(host::App& app);

// The schemes the host's deep-link service is configured with ("deep-link"
// settings, desktop.schemes).
std::vector<std::string> configured_schemes(const host::AppContext& context);
// The deep-link service's command-line rule: exactly one argument after the
// program path that parses as a URL of a configured scheme.
std::optional<std::string> link_from_command_line(const std::vector<std::string>& args, const std::vector<std::string>& schemes);
// The service's command-line handling: reports the link as "deep-link://new-url".
void deep_link_service_handle_cli(host::App& app, const std::vector<std::string>& args);

void handle_deep_link(host::App& app, const std::string& link);
// Logs what a second launch carried and hands its arguments to the deep-link
// service; true only for a single argument that is a link of the scheme.
// Relative paths among the arguments are the second launch's, from `cwd`.
bool on_second_instance(host::App& app, const std::vector<std::string>& args, const std::filesystem::path& cwd = {});
// Runs on the event loop of the running instance for every second launch.
void second_instance_callback(host::App& app, const std::vector<std::string>& args, const std::string& cwd);
// The set-up hook's step: listens to "deep-link://new-url" and delivers the
// links the program was started with.
void register_deep_link_handler(host::App& app);

// The "single-instance" service's on_build: a second launch hands its
// arguments to the running instance and ends the process (exit 0) here; the
// first instance starts answering later launches.
void single_instance_on_build(host::App& app);
// The "deep-link" service's on_build: the channel attached to the application
// and the desktop's scheme-handler entry brought up to date.
void deep_link_on_build(host::App& app);
// A page of the application started loading.
void deep_links_on_page_load(host::App& app, const std::string& label);

} // namespace shell
