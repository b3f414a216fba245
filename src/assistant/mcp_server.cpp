#include "assistant/mcp.h"
#include "base/text.h"
#include "host/log.h"

#include <array>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <cerrno>
#include <chrono>
#include <fmt/format.h>
#include <limits>
#include <map>
#include <mutex>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <thread>
#include <unistd.h>

// The server on its own acceptor and threads: one server thread that polls
// the listening socket in 400 ms turns, one detached thread per accepted
// connection, one request per connection. A connection takes one of the 8
// slots only once its head passed screening; until then it is one of at
// most MCP_MAX_SCREENING, the oldest of which a newcomer cuts off.

namespace assistant {

namespace {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;

constexpr std::string_view MCP_TARGET = "desktop_lib::mcp";
constexpr int MCP_ACCEPT_TURN_MS = 400;
// With a pause of 100 ms between attempts, a port that stays taken is given up after 14 pauses,
// 1.4 seconds.
constexpr int MCP_BIND_ATTEMPTS = 15;
constexpr auto MCP_RETRY_PAUSE = std::chrono::milliseconds(100);
// How long an answer may take to leave.
constexpr int MCP_SOCKET_TIMEOUT_S = 30;
constexpr int MCP_DRAIN_TIMEOUT_S = 2;
constexpr size_t MCP_DRAIN_LIMIT = 4 * 1024 * 1024;
constexpr size_t MCP_MAX_SCREENING = 64;

// Shared by all jobs of one server start. The token is a copy, so a new one takes effect only
// through another start. The state is weak so that the server does not keep it alive.
struct RequestHandler {
    std::weak_ptr<McpState> state;
    McpHooks hooks;
    std::string token;
    bool allow_any_host = false;
};

struct Limiter {
    std::atomic<size_t> in_flight { 0 };

    // One more request in flight, unless MCP_MAX_IN_FLIGHT already are.
    bool take()
    {
        // The count is raised only from a value seen below the limit, so it never passes it, not
        // even for a moment. With a limit of 8 and two threads that both saw 7, one stores 8; the
        // other's exchange fails, loads 8 into seen and ends the loop.
        size_t seen = in_flight.load();
        while (seen < MCP_MAX_IN_FLIGHT) {
            if (in_flight.compare_exchange_weak(seen, seen + 1))
                return true;
        }
        return false;
    }
};

// The connections whose head is still being read or refused, by age. A
// connection leaves before its socket closes, so a descriptor here is
// always still its own.
class Screening {
public:
    uint64_t enter(int descriptor)
    {
        std::lock_guard lock(m_lock);
        // Ids only rise and the map sorts by them, so begin() is the oldest connection. With 64
        // listed, the 65th pushes one out. The socket is shut down but not closed, since its job
        // owns the descriptor; the lock makes that job's leave(), and so its close, wait until
        // this is done.
        if (m_open.size() >= MCP_MAX_SCREENING) {
            // Its thread sees the end of the stream at once and finishes.
            ::shutdown(m_open.begin()->second, SHUT_RDWR);
            m_open.erase(m_open.begin());
        }
        uint64_t id = m_next_id++;
        m_open.emplace(id, descriptor);
        return id;
    }

    void leave(uint64_t id)
    {
        std::lock_guard lock(m_lock);
        m_open.erase(id);
    }

private:
    std::mutex m_lock;
    std::map<uint64_t, int> m_open;
    uint64_t m_next_id = 1;
};

struct ServerContext {
    // Shared with every request job: a job's socket belongs to it and may
    // outlive the server that accepted it.
    std::shared_ptr<asio::io_context> io;
    // Declared after io and so destroyed before it, as Asio demands of an object that uses a
    // context.
    std::unique_ptr<tcp::acceptor> acceptor;
    // The same flag as the one in McpState: start_mcp_server clears it to stop the loop, and the
    // loop clears it when it gives up.
    std::shared_ptr<std::atomic<bool>> running;
    std::shared_ptr<Limiter> limiter;
    std::shared_ptr<Screening> screening;
    std::shared_ptr<RequestHandler> handler;
    uint16_t port = 0;
};

// The socket as Beast's synchronous reads and writes see it, each wait
// bounded by what is left of one deadline: a blocking socket's own time-outs
// are not enough, since Asio waits again on a read that timed out.
class DeadlineStream {
public:
    using executor_type = tcp::socket::executor_type;

    DeadlineStream(tcp::socket& socket, std::chrono::steady_clock::time_point deadline)
        : m_socket(socket)
        , m_deadline(deadline)
    {
    }
    executor_type get_executor() { return m_socket.get_executor(); }

    template<class Buffers> size_t read_some(const Buffers& buffers, boost::system::error_code& error)
    {
        if (!wait_for(POLLIN, error))
            return 0;
        return m_socket.read_some(buffers, error);
    }
    template<class Buffers> size_t read_some(const Buffers& buffers)
    {
        boost::system::error_code error;
        size_t count = read_some(buffers, error);
        if (error)
            throw boost::system::system_error(error);
        return count;
    }
    template<class Buffers> size_t write_some(const Buffers& buffers, boost::system::error_code& error)
    {
        if (!wait_for(POLLOUT, error))
            return 0;
        return m_socket.write_some(buffers, error);
    }
    template<class Buffers> size_t write_some(const Buffers& buffers)
    {
        boost::system::error_code error;
        size_t count = write_some(buffers, error);
        if (error)
            throw boost::system::system_error(error);
        return count;
    }

private:
    bool wait_for(short events, boost::system::error_code& error)
    {
        // An interrupted or expired poll goes round again with the time left worked out anew, so
        // interruptions do not stretch the deadline. Less than a whole millisecond left counts as
        // timed out. A hang-up also makes poll return above zero; the read or write that follows
        // then reports it.
        while (true) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(m_deadline - std::chrono::steady_clock::now()).count();
            if (left <= 0) {
                error = asio::error::timed_out;
                return false;
            }
            struct pollfd watched {
                m_socket.native_handle(), events, 0
            };
            int ready = ::poll(&watched, 1, static_cast<int>(left));
            if (ready > 0)
                return true;
            if (ready < 0 && errno != EINTR) {
                error.assign(errno, boost::system::system_category());
                return false;
            }
        }
    }

    tcp::socket& m_socket;
    std::chrono::steady_clock::time_point m_deadline;
};

void write_answer(tcp::socket& socket, unsigned status, const std::optional<std::string>& json_body)
{
    // The answer gets its own 30 seconds from now, so a refusal caused by the request's deadline
    // can still be sent.
    DeadlineStream stream(socket, std::chrono::steady_clock::now() + std::chrono::seconds(MCP_SOCKET_TIMEOUT_S));
    http::response<http::string_body> response { static_cast<http::status>(status), 11 };
    if (json_body) {
        response.set(http::field::content_type, "application/json");
        response.body() = *json_body;
    }
    response.keep_alive(false);
    response.prepare_payload();
    boost::system::error_code ignored;
    http::write(stream, response, ignored);
    socket.shutdown(tcp::socket::shutdown_send, ignored);
    // What the client still sends (a refused body) is read and dropped for a
    // moment, so that closing does not reset the connection under the answer.
    struct timeval linger {
        MCP_DRAIN_TIMEOUT_S, 0
    };
    ::setsockopt(socket.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &linger, sizeof linger);
    std::array<char, 16384> sink {};
    size_t drained = 0;
    // Ends when the client closes (0), on an error or 2 seconds without data (-1), or at the
    // limit: 4 MiB is 256 full reads of 16384 bytes.
    while (drained < MCP_DRAIN_LIMIT) {
        ssize_t count = ::recv(socket.native_handle(), sink.data(), sink.size(), 0);
        if (count <= 0)
            break;
        drained += static_cast<size_t>(count);
    }
}

std::optional<std::string> first_header(const http::request_parser<http::empty_body>::value_type& head, std::string_view name)
{
    // Field names match in any letter case. An absent header gives nullopt, while a present but
    // empty one gives an empty string.
    auto found = head.find(name);
    if (found == head.end())
        return std::nullopt;
    return std::string(found->value());
}

// One accepted connection; answered exactly once, with 500 when the handling
// never reached an answer.
class RequestJob {
public:
    RequestJob(std::shared_ptr<asio::io_context> io, tcp::socket socket, std::shared_ptr<Limiter> limiter,
        std::shared_ptr<Screening> screening, std::shared_ptr<RequestHandler> handler)
        : m_io(std::move(io))
        , m_socket(std::move(socket))
        , m_limiter(std::move(limiter))
        , m_screening(std::move(screening))
        , m_handler(std::move(handler))
        , m_screening_id(m_screening->enter(m_socket.native_handle()))
    {
    }
    RequestJob(const RequestJob&) = delete;
    RequestJob& operator=(const RequestJob&) = delete;
    ~RequestJob()
    {
        // There is no answer yet when run() was never called, as when no thread could be created.
        // The screening list is left here, before the members are destroyed and the socket closes,
        // and the slot is given back only after write_answer has returned.
        if (!m_answered && m_socket.is_open())
            write_answer(m_socket, 500, std::nullopt);
        leave_screening();
        if (m_has_slot)
            m_limiter->in_flight.fetch_sub(1);
    }

    void run()
    {
        // A client that stops sending mid-request gives its slot back at the
        // deadline, and one that sends no whole head soon takes none.
        auto started = std::chrono::steady_clock::now();
        // Both limits count from the same start. With 5 seconds for the head and 30 for the
        // request, a head that arrives after 4 seconds leaves 26 for the body. A head limit above
        // the request's has no effect.
        auto deadline = started + std::chrono::milliseconds(m_handler->hooks.request_timeout_ms);
        DeadlineStream head_stream(m_socket, std::min(deadline, started + std::chrono::milliseconds(m_handler->hooks.head_timeout_ms)));

        boost::beast::flat_buffer buffer;
        http::request_parser<http::empty_body> head_parser;
        // The body's size is judged after the token, never by the header reader.
        head_parser.body_limit(std::numeric_limits<std::uint64_t>::max());
        boost::system::error_code error;
        http::read_header(head_stream, buffer, head_parser, error);
        if (error)
            return answer(400);
        const auto& head = head_parser.get();

        McpHttpRequest request;
        request.target = std::string(head.target());
        request.method = std::string(head.method_string());
        request.host = first_header(head, "Host");
        request.origin = first_header(head, "Origin");
        request.authorization = first_header(head, "Authorization");
        request.protocol_version = first_header(head, "MCP-Protocol-Version");
        if (auto refusal = screen_mcp_head(request, m_handler->token, m_handler->allow_any_host))
            return answer(*refusal);
        if (!m_limiter->take()) {
            host::log_warn(MCP_TARGET, fmt::format("MCP: {} requests en vuelo, contesto 503", MCP_MAX_IN_FLIGHT));
            return answer(503);
        }
        // Set only after take() succeeded, since the destructor gives back a slot on this flag
        // alone. Leaving the list comes after taking the slot, so the connection is counted
        // throughout the change.
        m_has_slot = true;
        leave_screening();

        DeadlineStream stream(m_socket, deadline);
        // A declared length over the limit is refused before the interim 100 goes out, so a client
        // that waits for it need not send the body. A chunked body declares no length; the
        // body_limit of the second parser catches that one.
        if (auto length = head_parser.content_length(); length && *length > MCP_BODY_LIMIT)
            return answer(413);
        auto expect = first_header(head, "Expect");
        if (expect && base::equals_ignoring_ascii_case(base::trim_blanks(*expect), "100-continue")) {
            http::response<http::empty_body> interim { http::status::continue_, 11 };
            http::write(stream, interim, error);
            if (error)
                return answer(400);
        }

        // Goes on from the parsed head and must use the same buffer, which may already hold the
        // first bytes of the body. head refers into the parser moved from here, so it is not to be
        // used below; request has its own strings.
        http::request_parser<http::string_body> body_parser(std::move(head_parser));
        body_parser.body_limit(MCP_BODY_LIMIT);
        http::read(stream, buffer, body_parser, error);
        if (error == http::error::body_limit)
            return answer(413);
        if (error)
            return answer(400);

        // Locked only now, so a client that sends slowly does not keep the state alive; from here
        // it is held until run() returns. When the state is gone the answer is 503.
        auto state = m_handler->state.lock();
        if (!state)
            return answer(503);
        auto result = answer_mcp_body(*state, m_handler->hooks, request, body_parser.get().body());
        answer(result.status, result.json_body);
    }

private:
    void answer(unsigned status, const std::optional<std::string>& json_body = std::nullopt)
    {
        // Set before the write, so that a write that fails is not followed by a second answer from
        // the destructor.
        m_answered = true;
        write_answer(m_socket, status, json_body);
    }

    void leave_screening()
    {
        // Ids start at 1, so 0 marks a connection that has left, and the later call from the
        // destructor does nothing.
        if (uint64_t id = std::exchange(m_screening_id, 0); id != 0)
            m_screening->leave(id);
    }

    // Before the socket, which its context's services must outlive.
    std::shared_ptr<asio::io_context> m_io;
    tcp::socket m_socket;
    std::shared_ptr<Limiter> m_limiter;
    std::shared_ptr<Screening> m_screening;
    std::shared_ptr<RequestHandler> m_handler;
    uint64_t m_screening_id;
    bool m_has_slot = false;
    bool m_answered = false;
};

// Asio opens and accepts without close-on-exec; the server's descriptors
// never reach a program started beside it (a web process above all, which
// would keep the port bound).
void open_close_on_exec(tcp::acceptor& acceptor, const tcp& protocol, boost::system::error_code& error)
{
    int descriptor = ::socket(protocol.family(), SOCK_STREAM | SOCK_CLOEXEC, protocol.protocol());
    if (descriptor < 0)
        return error.assign(errno, boost::system::system_category());
    acceptor.assign(protocol, descriptor, error);
    if (error)
        ::close(descriptor);
}

void accept_close_on_exec(tcp::acceptor& acceptor, tcp::socket& socket, boost::system::error_code& error)
{
    int descriptor = ::accept4(acceptor.native_handle(), nullptr, nullptr, SOCK_CLOEXEC);
    if (descriptor < 0)
        return error.assign(errno, boost::system::system_category());
    socket.assign(tcp::v4(), descriptor, error);
    if (error)
        ::close(descriptor);
}

// Errors of one connection or one interrupted wait, not of the listener: accept_loop goes on at
// once and does not count them. EAGAIN comes up when a client left between poll and accept, as the
// acceptor does not block.
bool is_transient(const boost::system::error_code& error)
{
    int value = error.value();
    return value == ECONNRESET || value == ECONNABORTED || value == EWOULDBLOCK || value == EAGAIN || value == ETIMEDOUT || value == EINTR;
}

// True when it ended because the listener kept failing, false when stopped.
bool accept_loop(ServerContext& context)
{
    // Failures since the last accepted connection; idle turns and transient errors leave the count
    // as it is.
    size_t failures = 0;
    while (true) {
        if (!context.running->load())
            return false;
        struct pollfd watched {
            context.acceptor->native_handle(), POLLIN, 0
        };
        int ready = ::poll(&watched, 1, MCP_ACCEPT_TURN_MS);
        if (ready == 0)
            continue;
        boost::system::error_code error;
        std::optional<tcp::socket> socket;
        if (ready < 0) {
            error.assign(errno, boost::system::system_category());
        } else {
            socket.emplace(*context.io);
            accept_close_on_exec(*context.acceptor, *socket, error);
        }
        if (!error) {
            failures = 0;
            // Built before the thread, so a job exists even when the thread cannot be created:
            // this is then the last reference, and its destructor answers 500 from the server
            // thread.
            auto job = std::make_shared<RequestJob>(context.io, std::move(*socket), context.limiter, context.screening, context.handler);
            try {
                std::thread([job]() mutable {
                    job->run();
                    job.reset();
                }).detach();
            } catch (const std::system_error& failure) {
                host::log_warn(MCP_TARGET, fmt::format("MCP: no pude crear el hilo del request: {}", failure.what()));
            }
            continue;
        }
        if (is_transient(error)) {
            host::log_debug(MCP_TARGET, fmt::format("MCP: accept transitorio ({}), sigo", error.message()));
            continue;
        }
        // Tested before counting: with a limit of 3, three failures are each followed by a pause
        // and a retry, and the fourth in a row ends the loop.
        if (failures == MCP_MAX_ACCEPT_FAILURES) {
            context.running->store(false);
            host::log_error(MCP_TARGET,
                fmt::format("MCP: accept falló {} veces seguidas ({}) — el listener no vuelve, apago el server", MCP_MAX_ACCEPT_FAILURES,
                    error.message()));
            return true;
        }
        failures += 1;
        host::log_warn(
            MCP_TARGET, fmt::format("MCP: accept falló ({}) — reintento {}/{}", error.message(), failures, MCP_MAX_ACCEPT_FAILURES));
        std::this_thread::sleep_for(MCP_RETRY_PAUSE);
    }
}

// Owns the context, so the acceptor is closed and the port released by the time a join on this
// thread returns.
void server_thread(std::unique_ptr<ServerContext> context)
{
    host::log_info(MCP_TARGET, fmt::format("MCP server listening on 127.0.0.1:{}", context->port));
    if (accept_loop(*context))
        host::log_warn(MCP_TARGET, "MCP server thread exited — SE MURIÓ, no lo apagó nadie (ver el error de arriba)");
    else
        host::log_info(MCP_TARGET, "MCP server thread exited");
}

tl::expected<std::unique_ptr<tcp::acceptor>, std::string> bind_loopback(asio::io_context& io, uint16_t port)
{
    tcp::endpoint endpoint { asio::ip::make_address_v4("127.0.0.1"), port };
    boost::system::error_code error;
    for (int attempt = 1;; ++attempt) {
        // A fresh acceptor for each attempt; a failed one closes its descriptor when destroyed.
        // Address reuse has to be set before bind to have an effect on it.
        auto acceptor = std::make_unique<tcp::acceptor>(io);
        open_close_on_exec(*acceptor, endpoint.protocol(), error);
        if (!error)
            acceptor->set_option(tcp::acceptor::reuse_address(true), error);
        if (!error)
            acceptor->bind(endpoint, error);
        if (!error)
            acceptor->listen(asio::socket_base::max_listen_connections, error);
        if (!error) {
            // Without this, accept4 would block when the client that woke poll has gone again, and
            // the loop would not see a stop.
            acceptor->native_non_blocking(true, error);
            if (!error)
                return acceptor;
        }
        if (attempt == MCP_BIND_ATTEMPTS)
            break;
        std::this_thread::sleep_for(MCP_RETRY_PAUSE);
    }
    return tl::unexpected(fmt::format("No se pudo abrir el puerto {}: {}", port, error.message()));
}

} // namespace

tl::expected<void, std::string> start_mcp_server(
    const std::shared_ptr<McpState>& state, bool enabled, const std::string& token, uint16_t port, McpHooks hooks, bool allow_any_host)
{
    std::lock_guard start(state->start_lock);
    {
        std::lock_guard lock(state->running_lock);
        // Cleared before the join below, which would otherwise wait for a loop that nobody stops.
        // Once joined, the old acceptor is closed and its port can be bound again. Requests
        // already accepted run on in their detached threads.
        if (state->running)
            state->running->store(false);
        state->running.reset();
    }
    {
        std::lock_guard lock(state->server_thread_lock);
        if (state->server_thread && state->server_thread->joinable())
            state->server_thread->join();
        state->server_thread.reset();
    }
    state->bound_port.store(0);

    if (!enabled) {
        host::log_info(MCP_TARGET, "MCP server stopped");
        return {};
    }
    // The old server is already down at this point, so a start refused for its token or its port
    // leaves none running.
    if (token.size() < 16)
        return tl::unexpected(std::string("Token demasiado corto."));

    auto context = std::make_unique<ServerContext>();
    context->io = std::make_shared<asio::io_context>();
    auto acceptor = bind_loopback(*context->io, port);
    if (!acceptor) {
        host::log_warn(MCP_TARGET, fmt::format("MCP: {} — ¿hay otra instancia (prod/dev) escuchando ese puerto?", acceptor.error()));
        return tl::unexpected(acceptor.error());
    }
    context->acceptor = std::move(*acceptor);
    boost::system::error_code ignored;
    context->port = context->acceptor->local_endpoint(ignored).port();

    auto running = std::make_shared<std::atomic<bool>>(true);
    {
        std::lock_guard lock(state->running_lock);
        state->running = running;
    }
    context->running = running;
    // New for each start, so requests still running from the old server take no slots of this one.
    context->limiter = std::make_shared<Limiter>();
    context->screening = std::make_shared<Screening>();
    context->handler = std::make_shared<RequestHandler>(RequestHandler { state, std::move(hooks), token, allow_any_host });
    uint16_t bound = context->port;

    std::thread thread;
    try {
        thread = std::thread(server_thread, std::move(context));
    } catch (const std::system_error& failure) {
        // "running" was already published: take it back, so the settings do
        // not show a server that never started.
        std::lock_guard lock(state->running_lock);
        running->store(false);
        state->running.reset();
        return tl::unexpected(fmt::format("MCP: el arranque no terminó: {}", failure.what()));
    }
    {
        std::lock_guard lock(state->server_thread_lock);
        // Assigning over a joinable std::thread would end the program through std::terminate.
        if (state->server_thread && state->server_thread->joinable())
            state->server_thread->detach();
        state->server_thread = std::move(thread);
    }
    // Published last: it reads 0 from the stop of the old server until here, and stays 0 when the
    // start fails.
    state->bound_port.store(bound);
    return {};
}

} // namespace assistant
