// The updater's hooks over the real program: the endpoint check, the streamed download, the install, the dialogs and the idle time; the
// state starts with them.
#include "base/http_status.h"
#include "base/try.h"
#include "base/web_url.h"
#include "host/app.h"
#include "host/log.h"
#include "platform/opener.h"
#include "platform/screens.h"
#include "updater/updater.h"
#include "updater/updater_internal.h"
#include "web/download.h"
#include "web/http.h"
#include "windows/tray.h"

#include <fmt/format.h>
#include <future>

namespace updater {

using namespace updater_detail;

namespace {

std::string update_user_agent(host::App& app)
{
    return fmt::format("trovane-updater/{}", app.context().identity.version);
}

CheckOutcome default_check(host::App& app)
{
    host::Json endpoints = configured_endpoints(app);
    std::vector<std::string> urls;
    if (endpoints.is_array()) {
        for (const auto& each : endpoints) {
            if (each.is_string())
                urls.push_back(each.get<std::string>());
        }
    }
    for (const auto& url : urls) {
        bool secure = url.starts_with("https://") || (local_transport_allowed(app) && url_host_is_local(url));
        if (!secure)
            return CheckFailed { "The configured updater endpoint must use a secure protocol like `https`." };
    }
    web::ClientSettings settings;
    settings.timeout = std::chrono::seconds(30);
    settings.ca_file = test_ca_file(app);
    std::string agent = update_user_agent(app);
    auto fetch = [settings, agent](const std::string& url) -> tl::expected<EndpointAnswer, std::string> {
        auto response
            = TRY(web::send_request("GET", url, { { "Accept", "application/json" }, { "User-Agent", agent } }, std::nullopt, settings));
        return EndpointAnswer { response.status, std::move(response.body) };
    };
    return check_endpoints(urls, app.context().identity.version, fetch, check_log(app));
}

tl::expected<void, std::string> stream_download(const std::string& url, const std::filesystem::path& destination, uint64_t cap,
    std::chrono::milliseconds deadline, const std::string& user_agent)
{
    auto parsed = base::parse_web_url(url);
    if (!parsed || !parsed->host)
        return tl::unexpected(fmt::format("invalid download URL `{}`", base::redact_url(url)));
    web::DownloadRequest request;
    request.url = std::move(*parsed);
    request.timeout = deadline;
    request.cap = cap;
    request.overflow_text = std::string(PACKAGE_TOO_LARGE_TEXT);
    request.header_lines = { "Accept: application/octet-stream", "User-Agent: " + user_agent };
    auto done = web::download(request, web::ToFile { destination });
    if (done)
        return {};
    if (done.error().kind == web::DownloadFailure::Kind::Status) {
        std::string_view reason = base::http_status_text(done.error().status);
        return tl::unexpected(fmt::format(
            "Download request failed with status: {} {}", done.error().status, reason.empty() ? "<unknown status code>" : reason));
    }
    return tl::unexpected(done.error().text);
}

std::string default_download_and_install(host::App& app, const OfferedUpdate& update, const std::function<void()>& downloaded)
{
    auto target = running_install_target(app.args());
    if (!target)
        return target.error();
    if (!update.download_url.starts_with("https://"))
        host::log_warn(
            UPDATER_LOG_TARGET, fmt::format("the update download URL {} does not use the `https` protocol", update.download_url));
    auto& hooks = updater_state(app).hooks;
    InstallSettings settings;
    settings.download = hooks.download_file;
    settings.user_agent = update_user_agent(app);
    settings.downloaded = downloaded;
    settings.relaunch = hooks.relaunch;
    settings.cap = hooks.package_cap;
    settings.keys = update_key_lines(configured_pubkey(app));
    return download_and_install_update(update, app.context().identity.version, *target, settings);
}

bool default_ask(host::App& app, const std::string& message, const std::string& accept, const std::string& decline, platform::MessageKind)
{
    auto answered = std::make_shared<std::promise<bool>>();
    auto future = answered->get_future();
    platform::ConfirmOptions options;
    options.title = product_version_title(app);
    options.text = message;
    options.accept_label = accept;
    options.reject_label = decline;
    bool posted = app.loop().post([&app, options, answered] {
        app.backend().dialogs().confirm(options, [answered](bool accepted) { answered->set_value(accepted); });
    });
    if (!posted)
        return false;
    return future.get();
}

void default_tell(host::App& app, const std::string& message, platform::MessageKind kind)
{
    auto closed = std::make_shared<std::promise<void>>();
    auto future = closed->get_future();
    platform::MessageOptions options;
    options.title = product_version_title(app);
    options.text = message;
    options.kind = kind;
    options.ok_label = text_of(texts::native_locale(), NativeText::UpdateClose);
    bool posted = app.loop().post([&app, options, closed] { app.backend().dialogs().message(options, [closed] { closed->set_value(); }); });
    if (posted)
        future.wait();
}

std::optional<uint64_t> default_idle_ms()
{
    static std::mutex lock;
    static std::unique_ptr<platform::ScreenControl> screens;
    std::lock_guard guard(lock);
    if (!screens)
        screens = platform::make_screen_control();
    return screens->idle_ms();
}

} // namespace

UpdaterState::UpdaterState()
{
    hooks.check = default_check;
    hooks.download_and_install = default_download_and_install;
    hooks.download_file = stream_download;
    hooks.relaunch = exec_program;
    hooks.ask = default_ask;
    hooks.tell = default_tell;
    hooks.open_url = [](host::App&, const std::string& url) { (void)platform::opener()->open(url); };
    hooks.rebuild_tray_menu = [](host::App& app) { windows::rebuild_tray_menu(app); };
    hooks.probe = [](host::App& app) { return safe_moment_probe(app); };
    hooks.idle_ms = default_idle_ms;
}

} // namespace updater
