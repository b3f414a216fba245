#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <vector>

namespace platform {

// What a later launch hands to the running instance.
struct InstanceMessage {
    std::vector<std::string> args;
    std::string cwd;
    bool operator==(const InstanceMessage&) const = default;
};

// One JSON object {"args":[…],"cwd":…}; bytes that are not UTF-8 become U+FFFD.
std::string encode_instance_message(const InstanceMessage& message);
tl::expected<InstanceMessage, std::string> decode_instance_message(std::string_view bytes);

// $XDG_RUNTIME_DIR/<id>, else the local application folder.
std::optional<std::filesystem::path> instance_folder(std::string_view id);

// Called on the server's own thread, once per later launch.
using SecondLaunchHandler = std::function<void(InstanceMessage message)>;

// The running instance's end of the socket: answers later launches until it
// is destroyed, which stops its thread and removes its socket file. Each
// connection is read on its own, with a short deadline, so a quiet one
// holds up no later launch. A socket file (or folder) removed meanwhile is
// made again.
class InstanceServer {
public:
    virtual ~InstanceServer() = default;
    virtual const std::filesystem::path& socket_path() const = 0;
};

enum class InstanceRole {
    // This process is the instance: `server` answers later launches. When
    // the socket could not be made there is none (`failure` says why), and
    // the lock still keeps later launches from running beside it.
    First,
    // The running instance took `message`.
    HandedOver,
    // An instance holds the lock or the socket but did not take `message`
    // in time (see `failure`): this launch must not run beside it.
    Unanswered,
};

// Where an instance keeps what makes it the one: its application folder
// (the roaming one, where the stores live), whose lock file it holds for its
// whole life, and the folder of its socket.
struct InstanceFolders {
    // Nothing: no lock is held, and only the socket decides.
    std::optional<std::filesystem::path> app;
    std::filesystem::path socket;
};

// The lock on "instance.lock" in the application folder; released when it
// is destroyed (or when the process ends).
class InstanceLock {
public:
    virtual ~InstanceLock() = default;
};

struct InstanceClaim {
    InstanceRole role = InstanceRole::HandedOver;
    std::unique_ptr<InstanceServer> server;
    // Held by the first instance, apart from the server: a process that
    // stops answering keeps it until it ends.
    std::unique_ptr<InstanceLock> lock;
    std::string failure;
};

// The lock file "instance.lock" in the application folder decides first:
// while another process holds it, that process is the instance for these
// folders, and `message` goes to the socket it named in the file, wherever
// that socket is (a launch with another runtime folder finds it too),
// waiting while it is missing (the instance makes it again) or not yet
// bound. Once this process holds the lock (or without an application
// folder), the socket "instance.sock" in the socket folder (created 0700,
// owned by this user) decides: when a live instance answers on it,
// `message` is handed over (waiting for its answer well past the server's
// deadline for a quiet connection, and trying again when it closes
// unanswered); otherwise (no socket, or a stale one left by a crash, which
// is replaced) this process binds it (0600), serves it and names it in the
// lock file. Only peers of the same user are heard.
tl::expected<InstanceClaim, std::string> claim_instance(
    const InstanceFolders& folders, const InstanceMessage& message, SecondLaunchHandler handler);

} // namespace platform
