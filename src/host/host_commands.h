#pragma once

#include "host/json.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace host {

class App;

using HostAnswer = std::function<void(JsonResult)>;

// Runs one host command ("plugin:<service>|<op>") called by the page of
// `window_label`. A name outside the host's services answers
// command_not_found; a known service's operation not granted to the window
// answers command_not_allowed; a granted operation the host does not carry
// yet answers command_not_found. `answer` is called once: at once, or later
// from the thread that finishes the operation (the loop for a dialog once it
// is closed, the store's writer for a save). Called on the event loop, or on
// any thread for a name that starts_off_loop.
void call_host_command(App& app, const std::string& window_label, const std::string& name, const Json& args, HostAnswer answer);
// The same with arguments the operation may consume (a page's call, whose
// arguments nothing reads afterwards): a large value is moved, not copied.
void call_host_command(App& app, const std::string& window_label, const std::string& name, Json&& args, HostAnswer answer);

// The same for an operation that answers at once; one that answers later
// gives an error here without running. Safe from any thread.
JsonResult call_host_command(App& app, const std::string& window_label, const std::string& name, const Json& args);

// An operation of a service that lives above the host (the updater's self-update
// service), answered once, on any thread. The name is "plugin:<service>|<op>"
// of a known service; the grant table still decides which windows may call it.
using ExtraOperation = std::function<void(App& app, const std::string& window_label, const Json& args, HostAnswer answer)>;
// Set by the composition root before the first page calls.
void register_extra_operation(std::string name, ExtraOperation operation);

// Whether a page's call of `name` starts on the thread it arrives on
// instead of the event loop: the store service's operations, whose state is
// safe from any thread (a save is answered by the store's writer). Closing
// a resource is another service's and stays on the loop.
bool starts_off_loop(std::string_view name);

// The back end's own call of a host service's operation: no grant applies,
// so it reaches what pages may not (the dialogs, the clipboard's image and
// clear). `window_label` is the window the call is made for.
void call_host_service(App& app, const std::string& window_label, const std::string& name, const Json& args, HostAnswer answer);

// The BCP-47 tag of a POSIX locale name ("es_AR.UTF-8" gives "es-AR");
// nothing for the empty name, "C" and "POSIX".
std::optional<std::string> locale_to_bcp47(std::string_view posix_locale);

// The locale of the user's messages: the first set of LC_ALL, LC_MESSAGES and
// LANG, as BCP-47.
std::optional<std::string> locale_from_variables(std::string_view lc_all, std::string_view lc_messages, std::string_view lang);

// locale_from_variables over this process's environment.
std::optional<std::string> system_locale();

} // namespace host
