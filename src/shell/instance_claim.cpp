#include "shell/instance_claim.h"

#include "platform/folders.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <system_error>

namespace shell {

namespace {

// Later launches heard before the application exists wait here in order;
// once it is attached they go straight to its loop.
class LaterLaunches {
public:
    void arrived(platform::InstanceMessage message)
    {
        std::lock_guard lock(m_lock);
        if (m_deliver)
            m_deliver(std::move(message));
        else
            m_waiting.push_back(std::move(message));
    }

    void attach(std::function<void(platform::InstanceMessage)> deliver)
    {
        std::lock_guard lock(m_lock);
        m_deliver = std::move(deliver);
        for (auto& message : m_waiting)
            m_deliver(std::move(message));
        m_waiting.clear();
    }

private:
    std::mutex m_lock;
    std::function<void(platform::InstanceMessage)> m_deliver;
    std::vector<platform::InstanceMessage> m_waiting;
};

// The process holds at most one instance socket; the early claim is kept
// here until the application adopts it.
struct EarlyClaim {
    bool attempted = false;
    std::unique_ptr<platform::InstanceServer> server;
    std::unique_ptr<platform::InstanceLock> lock;
    std::shared_ptr<LaterLaunches> later = std::make_shared<LaterLaunches>();
};

EarlyClaim& early_claim()
{
    static EarlyClaim claim;
    return claim;
}

struct HeldInstance {
    std::unique_ptr<platform::InstanceServer> server;
    std::unique_ptr<platform::InstanceLock> lock;
};

// Claims the instance for `identifier`; a handed-over launch ends here.
// Nothing held when this process goes on without the socket.
HeldInstance claim_or_hand_over(std::string_view identifier, const std::vector<std::string>& args, platform::SecondLaunchHandler handler)
{
    // The log file is not open yet: what goes wrong here goes to standard error.
    auto folder = platform::instance_folder(identifier);
    if (!folder) {
        std::fprintf(stderr, "trovane: sin carpeta para el socket de instancia única; sigo sin ella\n");
        return {};
    }
    std::error_code error;
    auto cwd = std::filesystem::current_path(error);
    platform::InstanceMessage message { args, cwd.string() };
    auto claim = platform::claim_instance({ platform::roaming_app_dir(identifier), *folder }, message, std::move(handler));
    if (!claim) {
        std::fprintf(stderr, "trovane: instancia única no disponible (%s); sigo sin ella\n", claim.error().c_str());
        return {};
    }
    if (claim->role == platform::InstanceRole::Unanswered) {
        // Another instance runs on these folders: a second one beside it
        // would write the same files.
        std::fprintf(stderr, "trovane: la instancia que ya corre no tomó los argumentos (%s); no arranco otra\n", claim->failure.c_str());
        std::fflush(stdout);
        std::fflush(stderr);
        std::_Exit(1);
    }
    if (claim->role == platform::InstanceRole::HandedOver) {
        // Handed over: this launch is done. No window of ours exists yet, and
        // the runtime's threads (when there are any) must not outlive static
        // destruction, so the process ends here without unwinding.
        std::fflush(stdout);
        std::fflush(stderr);
        std::_Exit(0);
    }
    if (!claim->server)
        std::fprintf(stderr, "trovane: sin socket de instancia única (%s); sigo sin él\n", claim->failure.c_str());
    return { std::move(claim->server), std::move(claim->lock) };
}

} // namespace

void claim_single_instance_early(std::string_view identifier, const std::vector<std::string>& args)
{
    auto& early = early_claim();
    early.attempted = true;
    auto held = claim_or_hand_over(
        identifier, args, [later = early.later](platform::InstanceMessage message) { later->arrived(std::move(message)); });
    early.server = std::move(held.server);
    early.lock = std::move(held.lock);
}

void claim_single_instance(host::App& app, LaterLaunchHandler on_later_launch)
{
    // An application built without the slot (in tests) does not claim.
    auto slot = app.state().get<InstanceSlot>();
    if (!slot)
        return;
    auto deliver = [&app, on_later_launch](platform::InstanceMessage later) {
        // Refused once the exit is sealed.
        app.loop().post([&app, on_later_launch, later = std::move(later)] { on_later_launch(app, later.args, later.cwd); });
    };
    auto& early = early_claim();
    if (early.attempted) {
        // Claimed (or given up) before the application was built.
        early.attempted = false;
        if (!early.server && !early.lock)
            return;
        slot->server = std::move(early.server);
        slot->lock = std::move(early.lock);
        early.later->attach(std::move(deliver));
        return;
    }
    auto held = claim_or_hand_over(app.context().identity.identifier, app.args(), std::move(deliver));
    slot->server = std::move(held.server);
    slot->lock = std::move(held.lock);
}

void release_single_instance(host::App& app)
{
    if (auto slot = app.state().get<InstanceSlot>())
        slot->server.reset();
}

} // namespace shell
