/*
 * Lets pages make HTTP requests, probe a URL and run the site and news watchers. The one-off
 * commands answer with their result; the watchers work on a shared state and reach the app through
 * the WatchEnvironment built here. That environment turns a closed app into an answer a watcher
 * can handle: sealed, or a failed delivery.
 */
#include "alerts/notifications.h"
#include "base/record.h"
#include "base/try.h"
#include "commands/command.h"
#include "web/http.h"
#include "web/newswatch.h"
#include "web/sitemon.h"

#include <fmt/format.h>

namespace cmd {

namespace {

constexpr std::string_view APP_GONE_TEXT = "la aplicación ya se cerró";

// The watchers' view of the application; a detached watcher thread may
// outlive it, so every call goes through while_alive.
web::WatchEnvironment watch_environment(host::App& app)
{
    // alive runs the given function only while the app exists and answers false otherwise. Each
    // callback below captures the app's reference beside it and touches that reference only inside
    // such a function.
    auto alive = app.while_alive();
    web::WatchEnvironment environment;
    environment.clock = app.shared_clock();
    environment.exit_sealed = [alive, &app] {
        // Starts as true because the function does not run once the app is gone: a watcher then
        // reads sealed and can stop.
        bool sealed = true;
        alive([&] { sealed = app.loop().sealed(); });
        return sealed;
    };
    environment.emit = [alive, &app](const std::string& event, const host::Json& payload) -> web::WatchEnvironment::Delivery {
        if (!alive([&] { app.events().emit(event, payload); }))
            return tl::unexpected(std::string(APP_GONE_TEXT));
        return {};
    };
    // Only the page of `label` listens: with none listening the event would be lost.
    environment.emit_to
        = [alive, &app](const std::string& label, const std::string& event, const host::Json& payload) -> web::WatchEnvironment::Delivery {
        bool heard = false;
        if (!alive([&] {
                // Asked and sent within one call of alive, so the app cannot go away between the
                // question and the delivery.
                heard = app.events().heard(label, event);
                if (heard)
                    app.events().emit_to(label, event, payload);
            }))
            return tl::unexpected(std::string(APP_GONE_TEXT));
        // Comes after the check for a closed app, since heard is false in that case too and would
        // give the wrong reason.
        if (!heard)
            return tl::unexpected(fmt::format("ninguna página de la ventana «{}» escucha «{}»", label, event));
        return {};
    };
    environment.notify = [alive, &app](const std::string& tag, const std::string& title, const std::string& body) {
        alive([&] { alerts::deliver_notification(app, tag, title, body); });
    };
    return environment;
}

} // namespace

void register_web_commands(CommandTable& table)
{
    // Both block on the network for up to their time-out: the blocking pool's work.
    table.add("http_request", RunMode::Blocking, [](Call& call) -> JsonResult {
        auto method = TRY(call.required<std::string>("method"));
        auto url = TRY(call.required<std::string>("url"));
        // A list of pairs and not a map, so the order and repeated names survive the reading.
        auto headers = TRY(call.required<std::vector<std::pair<std::string, std::string>>>("headers"));
        auto content = TRY(call.optional<base::Content>("body"));
        // Stays unset when the page sends no body, so no body and an empty body remain different.
        std::optional<std::string> body;
        if (content)
            body = std::move(content->value);
        auto response = web::send_request(method, url, headers, body);
        if (!response)
            return host::error(response.error());
        return web::response_record(std::move(*response));
    });

    table.add("check_url", RunMode::Blocking, [](Call& call) -> JsonResult {
        auto url = TRY(call.required<std::string>("url"));
        auto check = web::probe_url(url);
        if (!check)
            return host::error(check.error());
        return base::to_json(*check);
    });

    table.add("sitemon_watch_start", RunMode::Sync, [](Call& call) -> JsonResult {
        auto state = TRY(call.state<web::SiteMonState>());
        auto targets = TRY(call.required<std::vector<web::SiteTarget>>("targets"));
        auto interval = TRY(call.required<uint64_t>("intervalMin"));
        auto notify_recovery = TRY(call.required<bool>("notifyRecovery"));
        auto notify = TRY(call.required<bool>("notify"));
        // The watch gets the state handle itself, where stopping only needs the object behind it;
        // the probe is passed in as a function.
        return Json(web::sitemon_watch_start(state, std::move(targets), interval, notify_recovery, notify, watch_environment(call.app()),
            [](const std::string& url) { return web::probe_url(url); }));
    });

    table.add("sitemon_watch_stop", RunMode::Sync, [](Call& call) -> JsonResult {
        auto state = TRY(call.state<web::SiteMonState>());
        web::sitemon_watch_stop(*state);
        return nullptr;
    });

    table.add("news_watch_start", RunMode::Sync, [](Call& call) -> JsonResult {
        auto state = TRY(call.state<web::NewsWatchState>());
        auto targets = TRY(call.required<std::vector<web::NewsTarget>>("targets"));
        return Json(web::news_watch_start(state, std::move(targets), watch_environment(call.app()),
            [](const web::NewsTarget& source) { return web::fetch_news_source(source); }));
    });

    table.add("news_watch_stop", RunMode::Sync, [](Call& call) -> JsonResult {
        auto state = TRY(call.state<web::NewsWatchState>());
        web::news_watch_stop(*state);
        return nullptr;
    });
}

} // namespace cmd
