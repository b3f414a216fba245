#pragma once

#include "host/context.h"
#include "host/invoke.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace host {

// A request for one of the host's own URI schemes ("/plugin/…", "/asset/…").
struct UriRequest {
    std::string method;
    std::string path; // after the scheme prefix, percent-decoded, e.g. "my-widget/index.js"
    std::string raw_path; // the same, as the address had it (still percent-encoded)
    std::string query;
    std::map<std::string, std::string> headers; // names in lower case; repeated ones joined by ", "
    std::string window_label; // empty when the request carried no known token
};

struct UriResponse {
    int status = 200;
    std::map<std::string, std::string> headers;
    std::string body;
};

using UriSchemeHandler = std::function<UriResponse(const UriRequest&)>;

// One IPC call that reached the bridge with a known token.
struct IpcCall {
    std::string command;
    std::string window_label;
    Payload payload;
    RequestHeaders headers;
    // The digits of the payload's integers too long for 64 bits.
    std::shared_ptr<const base::LongIntegers> long_integers = nullptr;
    // The keys the payload's objects gave twice.
    std::shared_ptr<const base::RepeatedKeys> repeated_keys = nullptr;
};

struct BridgeLimits {
    size_t max_body_bytes = 64 * 1024 * 1024;
    std::chrono::seconds read_timeout { 30 };
    size_t max_pending_frames = 1024;
    // Connections that have not shown a known token yet. Past this many,
    // every connection accepted (and a check while the excess lasts) closes
    // those that have only waited on their client for tokenless_grace (for
    // a request's head, with part of it or none, or to hang up after a
    // closing answer), oldest first, until this many are left. Accepting
    // never waits for them.
    size_t max_tokenless_connections = 64;
    std::chrono::milliseconds tokenless_grace { 1000 };
    // A token-less connection's time for a request's head: from its start
    // for the first one, from its first byte for a later one (at most
    // read_timeout).
    std::chrono::milliseconds tokenless_head_timeout { 2000 };
    // Descriptors the bridge's connections leave to the rest of the program
    // and to the files its schemes serve, also under a limit lowered while
    // it runs: at that point, or when accept finds none, each newcomer
    // closes at once the oldest token-less connections that only wait on
    // their client, and accepting waits for connections to leave only when
    // none can go.
    size_t descriptor_reserve = 128;
};

// The transport between pages and the back end: a loopback HTTP/1.1 and
// WebSocket server. Each window has a random token bound to its label; every
// call and the event socket carry it.
//
//   GET  /?label=L             the page (index.html), with its policy
//   GET  /assets/…             embedded assets, Brotli when accepted
//   POST /ipc/<command>        X-Trovane-Token; 200 result, 400 error, 401 unknown token
//   GET  /events[?page=<id>]    WebSocket; first text frame is the token
//   *    /plugin/…, /asset/…   the host's URI schemes
class Bridge {
public:
    struct Handlers {
        // Called on a bridge thread; `reply` answers the call once, from any thread.
        std::function<void(IpcCall&& call, std::shared_ptr<Reply> reply)> on_ipc;
        // A page's event socket authenticated for a window. `page` is the id
        // the page gave in the socket's query ("/events?page=…"), the same for
        // every socket one page opens; empty when it gave none or a malformed one.
        std::function<void(const std::string& label, const std::string& page)> on_socket_open;
        // The Content-Security-Policy header of an embedded HTML page.
        std::function<std::string(std::string_view page_key, uint16_t port)> page_policy;
        const AssetTables* assets = nullptr;
        std::map<std::string, UriSchemeHandler> schemes; // "plugin", "asset"
        // Runs work off the bridge's threads: large call bodies are parsed
        // there, so that no connection waits for another's parse. Unset, the
        // bridge's thread parses them itself.
        std::function<void(std::function<void()> work)> offload;
    };

    Bridge(Handlers handlers, BridgeLimits limits = {});
    ~Bridge();
    Bridge(const Bridge&) = delete;
    Bridge& operator=(const Bridge&) = delete;

    // Binds 127.0.0.1 on an ephemeral port and starts serving.
    tl::expected<uint16_t, std::string> start();
    void stop();
    uint16_t port() const;

    // Registers a URI scheme before start.
    void add_scheme(std::string name, UriSchemeHandler handler);

    // A fresh token for the window (replacing any earlier one of that label).
    std::string register_window(const std::string& label);
    void unregister_window(const std::string& label);
    std::optional<std::string> label_for_token(const std::string& token) const;
    // http://127.0.0.1:<port>/?label=<label>#<token>
    std::string page_url(const std::string& label) const;

    // Sends a text frame to the window's open event sockets.
    void send(const std::string& label, const std::string& frame);

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace host
