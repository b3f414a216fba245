// The bridge's HTTP connection: the session class its request files share, and the helpers they use.
#pragma once

#include "base/json_text.h"
#include "base/json_writer.h"
#include "base/text.h"
#include "host/bridge_session.h"

#include <array>
#include <atomic>
#include <fmt/format.h>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace host::bridge_detail {

inline constexpr std::string_view token_header = "X-Trovane-Token";
// The cookies pages set for the scheme paths, one per window.
inline constexpr std::string_view scheme_cookie_prefix = "trovane-token-";
// The least a chunked body is read in at a time.
inline constexpr size_t body_piece_bytes = 64 * 1024;

inline std::string json_text(std::string_view text)
{
    std::string literal;
    base::append_json_string(literal, text);
    return literal;
}

inline std::map<std::string, std::string> header_map(const Request& request)
{
    std::map<std::string, std::string> headers;
    for (const auto& field : request) {
        auto [entry, inserted] = headers.try_emplace(base::ascii_lowercase(field.name_string()), field.value());
        if (!inserted)
            entry->second += fmt::format(", {}", field.value());
    }
    return headers;
}

// The fields a request is screened and routed by, found in one pass over
// its header: each lookup by name searches the parser's field set anew.
// A field's value is its first occurrence's.
struct ScreenedFields {
    struct Seen {
        std::string_view value;
        unsigned count = 0;

        void add(std::string_view more)
        {
            if (count++ == 0)
                value = more;
        }
    };
    Seen host;
    Seen origin;
    Seen transfer_encoding;
    Seen content_type;
    Seen expect;
    Seen token;
};

inline ScreenedFields screened_fields(const Request& request)
{
    ScreenedFields fields;
    for (const auto& field : request) {
        switch (field.name()) {
        case http::field::host:
            fields.host.add(field.value());
            break;
        case http::field::origin:
            fields.origin.add(field.value());
            break;
        case http::field::transfer_encoding:
            fields.transfer_encoding.add(field.value());
            break;
        case http::field::content_type:
            fields.content_type.add(field.value());
            break;
        case http::field::expect:
            fields.expect.add(field.value());
            break;
        case http::field::unknown:
            if (beast::iequals(field.name_string(), token_header))
                fields.token.add(field.value());
            break;
        default:
            break;
        }
    }
    return fields;
}

inline RequestHeaders request_headers(const Request& request)
{
    size_t bytes = 0;
    size_t fields = 0;
    for (const auto& field : request) {
        bytes += field.name_string().size() + field.value().size();
        ++fields;
    }
    RequestHeaders headers;
    headers.reserve(bytes, fields);
    for (const auto& field : request)
        headers.add(field.name_string(), field.value());
    return headers;
}

struct Body {
    Payload payload;
    std::shared_ptr<const base::LongIntegers> long_integers;
    std::shared_ptr<const base::RepeatedKeys> repeated_keys;
};

class HttpSession final : public Connection, public std::enable_shared_from_this<HttpSession> {
public:
    HttpSession(std::shared_ptr<Core> core, tcp::socket socket)
        : Connection(std::move(core))
        , m_socket(std::move(socket))
        , m_watchdog(m_socket.get_executor())
    {
    }

    void start()
    {
        net::dispatch(m_socket.get_executor(), [self = shared_from_this()] { self->read_header(); });
    }

    void close_now() override
    {
        net::post(m_socket.get_executor(), [self = shared_from_this()] { self->close_socket(); });
    }

    std::optional<Clock::time_point> waiting_since() const override
    {
        if (m_lingering)
            return m_waiting_from;
        // Bytes it sent that we have not read yet mean it waits on us.
        beast::error_code error;
        if (m_waiting_for_header && (m_socket.available(error) == 0 || error))
            return m_waiting_from;
        return std::nullopt;
    }

private:
    enum class Close { No, Yes };

    struct Exchange {
        unsigned version = 11;
        bool keep_alive = true;
        bool head = false;
    };

    // Reading and screening a request, the plain responses, the deadline and the close (bridge_http_session.cpp).
    void fresh_parser();
    void read_header();
    void expires_for_head();
    void await_head();
    void read_header_now();
    void on_header(beast::error_code error);
    void read_body();
    void read_body_straight(uint64_t rest);
    bool parse_buffered_body();
    void on_read_error(beast::error_code error);
    static bool is_known_framing(const ScreenedFields& fields);
    bool is_own_request(const ScreenedFields& fields) const;
    Response make_response(http::status status, std::string_view content_type, std::string body) const;
    void respond_text(http::status status, std::string_view text);
    void refuse(http::status status, std::string_view text);
    void refuse(Response response);
    void respond(Response response, Close close = Close::No);
    void linger_close();
    void drain();
    void close_socket();
    void set_deadline(Clock::time_point deadline);
    void arm_watchdog(Clock::time_point at);
    void on_watchdog(uint64_t generation, beast::error_code error);

    // Routing a request and a call with its answer (bridge_http_calls.cpp).
    void handle_request();
    void upgrade(Request request, std::string_view query);
    void handle_ipc(Request request, std::string_view encoded_name);
    void start_call(const Request& request, std::string command, std::string label, tl::expected<Body, std::string> parsed);
    void read_ahead();
    void on_header_ahead(beast::error_code error);
    void deliver_answer(bool ok, std::string text);
    void compose_answer(bool ok, std::string text);
    bool send_answer_here();
    void write_answer();
    void release_answer();

    // The schemes and the embedded assets (bridge_http_assets.cpp).
    void handle_scheme(const std::string& name, const Request& request, std::string_view encoded_path, std::string_view query);
    void handle_asset(const Request& request, std::string_view path);

    // The answer is out: true when the next request (or the end of the
    // connection) came meanwhile and waits to be taken up.
    bool answer_out() { return m_answer.exchange(Answer::None, std::memory_order_acq_rel) == Answer::Held; }

    // One timer watches the connection's deadline. Moving the deadline only
    // stores it; the timer is armed again when it fires, or sooner when the
    // deadline comes before the time it is armed for, so a request costs no
    // timer calls and no cancelled waits.
    void expires_after(Clock::duration limit) { set_deadline(Clock::now() + limit); }

    void expires_never() { set_deadline_only(Clock::time_point::max()); }

    // Any thread. A deadline a whole read timeout away needs no earlier
    // wait: the watchdog is always armed within that much of now.
    void set_deadline_only(Clock::time_point deadline) { m_deadline.store(deadline, std::memory_order_relaxed); }

    tcp::socket m_socket;
    net::steady_timer m_watchdog;
    // Also moved by the thread that sends an answer.
    std::atomic<Clock::time_point> m_deadline { Clock::time_point::max() };
    Clock::time_point m_watch_expiry {};
    uint64_t m_watch_generation = 0;
    bool m_watching = false;
    beast::flat_buffer m_buffer;
    std::optional<http::request_parser<http::string_body>> m_parser;
    http::response<http::empty_body> m_continue;
    Response m_response;
    Exchange m_exchange;
    bool m_seen_header = false;
    // The deadline is a token-less head's, moved on once the head is in.
    bool m_short_deadline = false;
    // What waiting_since answers from.
    bool m_waiting_for_header = false;
    bool m_lingering = false;
    Clock::time_point m_waiting_from = Clock::now();
    std::array<char, 4096> m_drain {};
    // The window of the call whose header was just read.
    std::optional<std::string> m_call_label;
    // A call's answer, written by the thread that answers it, then read by
    // the io thread when that thread could not send it all.
    std::string m_answer_head;
    std::string m_answer_body;
    size_t m_answer_sent = 0;
    // Where the answer to the call in flight stands: Held once the next
    // request (or a read error) came before it went out.
    enum class Answer : uint8_t { None, Pending, Held };
    std::atomic<Answer> m_answer { Answer::None };
    beast::error_code m_held_error;
    // Between an answering thread's send and the io thread's close of the socket.
    std::mutex m_send_mutex;
};

} // namespace host::bridge_detail
