#include "shell/deeplink.h"

#include "files/ics.h"
#include "platform/desktop_entry.h"
#include "platform/single_instance.h"
#include "shell/build_flags.h"
#include "shell/utils.h"
#include "windows/popover.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fmt/format.h>
#include <iterator>

namespace shell {

namespace {

using namespace std::chrono_literals;

constexpr auto REPEAT_WINDOW = 2s;
constexpr auto BURST_WINDOW = 10s;
constexpr size_t BURST_LIMIT = 6;
constexpr auto HOUR_WINDOW = 3600s;
constexpr size_t HOUR_LIMIT = 60;
constexpr auto BLOCK_LENGTH = 30s;
constexpr size_t LOG_CHARACTERS = 300;

bool is_ascii_alpha(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool is_ascii_digit(char c)
{
    return c >= '0' && c <= '9';
}

char ascii_lower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

int hex_value(char c)
{
    if (is_ascii_digit(c))
        return c - '0';
    c = ascii_lower(c);
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// The parts of a URL this module looks at. `body` is everything between
// "scheme:" and the query, already serialized.
struct Url {
    std::string scheme;
    std::string body;
    std::optional<std::string> query;
    std::optional<std::string> fragment;

    std::string serialize() const
    {
        std::string text = scheme + ":" + body;
        if (query)
            text += "?" + *query;
        if (fragment)
            text += "#" + *fragment;
        return text;
    }
};

enum class EncodeSet { Control, Path, Query, Fragment };

bool needs_encoding(unsigned char c, EncodeSet set)
{
    if (c < 0x20 || c >= 0x7f)
        return true;
    switch (set) {
    case EncodeSet::Control:
        return false;
    case EncodeSet::Path:
        return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>' || c == '?' || c == '`' || c == '{' || c == '}';
    case EncodeSet::Query:
        return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>';
    case EncodeSet::Fragment:
        return c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
    }
    return false;
}

std::string percent_encode(std::string_view text, EncodeSet set)
{
    std::string out;
    for (unsigned char c : text) {
        if (needs_encoding(c, set))
            out += fmt::format("%{:02X}", c);
        else
            out += static_cast<char>(c);
    }
    return out;
}

bool is_forbidden_host_byte(char c)
{
    static constexpr std::string_view forbidden { "\0\t\n\r #/:<>?@[\\]^|", 17 };
    return forbidden.find(c) != std::string_view::npos;
}

bool valid_authority(std::string_view authority)
{
    auto at = authority.rfind('@');
    auto host_and_port = at == std::string_view::npos ? authority : authority.substr(at + 1);
    std::string_view host = host_and_port;
    std::string_view port;
    if (!host_and_port.empty() && host_and_port.front() == '[') {
        auto close = host_and_port.find(']');
        if (close == std::string_view::npos)
            return false;
        host = host_and_port.substr(0, close + 1);
        auto after = host_and_port.substr(close + 1);
        if (!after.empty()) {
            if (after.front() != ':')
                return false;
            port = after.substr(1);
        }
        auto inside = host.substr(1, host.size() - 2);
        if (inside.empty() || !std::all_of(inside.begin(), inside.end(), [](char c) { return hex_value(c) >= 0 || c == ':' || c == '.'; }))
            return false;
    } else if (auto colon = host_and_port.find(':'); colon != std::string_view::npos) {
        host = host_and_port.substr(0, colon);
        port = host_and_port.substr(colon + 1);
        if (std::any_of(host.begin(), host.end(), is_forbidden_host_byte))
            return false;
    } else if (std::any_of(host.begin(), host.end(), is_forbidden_host_byte)) {
        return false;
    }
    if (!std::all_of(port.begin(), port.end(), is_ascii_digit))
        return false;
    uint64_t number = 0;
    for (char c : port) {
        number = number * 10 + static_cast<uint64_t>(c - '0');
        if (number > 65535)
            return false;
    }
    return true;
}

// The URL Standard's parse without a base URL, as far as links of our own
// scheme need it: no scheme, a bad authority or a bad port fail.
std::optional<Url> parse_url(std::string_view input)
{
    while (!input.empty() && static_cast<unsigned char>(input.front()) <= 0x20)
        input.remove_prefix(1);
    while (!input.empty() && static_cast<unsigned char>(input.back()) <= 0x20)
        input.remove_suffix(1);
    std::string text;
    for (char c : input) {
        if (c != '\t' && c != '\n' && c != '\r')
            text += c;
    }
    if (text.empty() || !is_ascii_alpha(text.front()))
        return std::nullopt;
    size_t colon = 1;
    while (colon < text.size()
        && (is_ascii_alpha(text[colon]) || is_ascii_digit(text[colon]) || text[colon] == '+' || text[colon] == '-' || text[colon] == '.'))
        ++colon;
    if (colon >= text.size() || text[colon] != ':')
        return std::nullopt;

    Url url;
    std::transform(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(colon), std::back_inserter(url.scheme), ascii_lower);
    std::string_view rest = std::string_view(text).substr(colon + 1);
    if (auto hash = rest.find('#'); hash != std::string_view::npos) {
        url.fragment = percent_encode(rest.substr(hash + 1), EncodeSet::Fragment);
        rest = rest.substr(0, hash);
    }
    if (auto question = rest.find('?'); question != std::string_view::npos) {
        url.query = percent_encode(rest.substr(question + 1), EncodeSet::Query);
        rest = rest.substr(0, question);
    }
    if (rest.starts_with("//")) {
        auto authority_end = rest.find('/', 2);
        auto authority = rest.substr(2, authority_end == std::string_view::npos ? std::string_view::npos : authority_end - 2);
        if (!valid_authority(authority))
            return std::nullopt;
        url.body = "//" + percent_encode(authority, EncodeSet::Control);
        if (authority_end != std::string_view::npos)
            url.body += percent_encode(rest.substr(authority_end), EncodeSet::Path);
    } else if (rest.starts_with("/")) {
        url.body = percent_encode(rest, EncodeSet::Path);
    } else {
        url.body = percent_encode(rest, EncodeSet::Control);
    }
    return url;
}

std::string percent_decode(std::string_view text)
{
    std::string out;
    for (size_t index = 0; index < text.size(); ++index) {
        if (text[index] == '%' && index + 2 < text.size() && hex_value(text[index + 1]) >= 0 && hex_value(text[index + 2]) >= 0) {
            out += static_cast<char>(hex_value(text[index + 1]) * 16 + hex_value(text[index + 2]));
            index += 2;
        } else {
            out += text[index];
        }
    }
    return out;
}

struct FormPair {
    std::string key;
    std::string value;
};

std::vector<FormPair> parse_form(std::string_view query)
{
    std::vector<FormPair> pairs;
    while (true) {
        auto end = query.find('&');
        auto piece = query.substr(0, end);
        if (!piece.empty()) {
            auto equals = piece.find('=');
            std::string key(piece.substr(0, equals));
            std::string value(equals == std::string_view::npos ? std::string_view() : piece.substr(equals + 1));
            std::replace(key.begin(), key.end(), '+', ' ');
            std::replace(value.begin(), value.end(), '+', ' ');
            pairs.push_back({ percent_decode(key), percent_decode(value) });
        }
        if (end == std::string_view::npos)
            break;
        query.remove_prefix(end + 1);
    }
    return pairs;
}

std::string form_encode(std::string_view text)
{
    std::string out;
    for (unsigned char c : text) {
        if (is_ascii_alpha(static_cast<char>(c)) || is_ascii_digit(static_cast<char>(c)) || c == '*' || c == '-' || c == '.' || c == '_')
            out += static_cast<char>(c);
        else if (c == ' ')
            out += '+';
        else
            out += fmt::format("%{:02X}", c);
    }
    return out;
}

std::string redact_unparsed(std::string_view link)
{
    auto question = link.find('?');
    if (question == std::string_view::npos)
        return std::string(link);
    auto head = link.substr(0, question);
    auto rest = link.substr(question + 1);
    std::string_view tail;
    if (auto hash = rest.find('#'); hash != std::string_view::npos) {
        tail = rest.substr(hash);
        rest = rest.substr(0, hash);
    }
    std::string query;
    bool first = true;
    while (true) {
        auto end = rest.find('&');
        auto piece = rest.substr(0, end);
        if (!first)
            query += '&';
        first = false;
        auto equals = piece.find('=');
        if (equals != std::string_view::npos && is_claim_key(piece.substr(0, equals)))
            query += std::string(piece.substr(0, equals)) + "=REDACTED";
        else
            query += piece;
        if (end == std::string_view::npos)
            break;
        rest.remove_prefix(end + 1);
    }
    return std::string(head) + "?" + query + std::string(tail);
}

size_t count_characters(std::string_view text)
{
    size_t count = 0;
    for (size_t position = 0; position < text.size(); ++count)
        position += read_utf8(text, position).length;
    return count;
}

uint64_t rotate_left(uint64_t value, int bits)
{
    return (value << bits) | (value >> (64 - bits));
}

struct SipState {
    uint64_t v0, v1, v2, v3;
    void round()
    {
        v0 += v1;
        v1 = rotate_left(v1, 13);
        v1 ^= v0;
        v0 = rotate_left(v0, 32);
        v2 += v3;
        v3 = rotate_left(v3, 16);
        v3 ^= v2;
        v0 += v3;
        v3 = rotate_left(v3, 21);
        v3 ^= v0;
        v2 += v1;
        v1 = rotate_left(v1, 17);
        v1 ^= v2;
        v2 = rotate_left(v2, 32);
    }
};

uint32_t saturating_increment(uint32_t value)
{
    return value == UINT32_MAX ? value : value + 1;
}

// Queues `link`, the oldest dropped past the limit; answers the queue's length.
size_t push_pending(std::deque<std::string>& links, const std::string& link)
{
    if (links.size() >= PENDING_LINKS_LIMIT)
        links.pop_front();
    links.push_back(link);
    return links.size();
}

} // namespace

uint64_t siphash(uint64_t key0, uint64_t key1, int compression_rounds, int finalization_rounds, std::string_view bytes)
{
    SipState state { key0 ^ 0x736f6d6570736575ULL, key1 ^ 0x646f72616e646f6dULL, key0 ^ 0x6c7967656e657261ULL,
        key1 ^ 0x7465646279746573ULL };
    auto compress = [&](uint64_t word) {
        state.v3 ^= word;
        for (int round = 0; round < compression_rounds; ++round)
            state.round();
        state.v0 ^= word;
    };
    size_t whole = bytes.size() - bytes.size() % 8;
    for (size_t offset = 0; offset < whole; offset += 8) {
        uint64_t word = 0;
        for (int index = 0; index < 8; ++index)
            word |= static_cast<uint64_t>(static_cast<unsigned char>(bytes[offset + static_cast<size_t>(index)])) << (8 * index);
        compress(word);
    }
    uint64_t last = static_cast<uint64_t>(bytes.size() & 0xff) << 56;
    for (size_t index = whole; index < bytes.size(); ++index)
        last |= static_cast<uint64_t>(static_cast<unsigned char>(bytes[index])) << (8 * (index - whole));
    compress(last);
    state.v2 ^= 0xff;
    for (int round = 0; round < finalization_rounds; ++round)
        state.round();
    return state.v0 ^ state.v1 ^ state.v2 ^ state.v3;
}

std::string_view app_scheme()
{
    return IS_DEV_BUILD.load() ? DEVELOPMENT_SCHEME : RELEASE_SCHEME;
}

std::optional<std::string> url_scheme(std::string_view link)
{
    auto url = parse_url(link);
    if (!url)
        return std::nullopt;
    return url->scheme;
}

std::optional<std::string> url_serialization(std::string_view link)
{
    auto url = parse_url(link);
    if (!url)
        return std::nullopt;
    return url->serialize();
}

bool is_app_scheme(std::string_view link, std::string_view scheme)
{
    auto parsed = url_scheme(link);
    return parsed && *parsed == scheme;
}

bool is_app_scheme(std::string_view link)
{
    return is_app_scheme(link, app_scheme());
}

bool is_claim_key(std::string_view key)
{
    std::string decoded = percent_decode(key);
    if (decoded.size() != 5)
        return false;
    std::string lowered;
    std::transform(decoded.begin(), decoded.end(), std::back_inserter(lowered), ascii_lower);
    return lowered == "claim";
}

std::string redact_link(std::string_view link)
{
    auto url = parse_url(link);
    if (!url)
        return redact_unparsed(link);
    auto pairs = parse_form(url->query.value_or(""));
    if (std::none_of(pairs.begin(), pairs.end(), [](const FormPair& pair) { return is_claim_key(pair.key); }))
        return std::string(link);
    std::string query;
    for (auto& pair : pairs) {
        if (!query.empty())
            query += '&';
        query += form_encode(pair.key) + "=" + form_encode(is_claim_key(pair.key) ? std::string("REDACTED") : pair.value);
    }
    url->query = query;
    return url->serialize();
}

std::string link_for_log(std::string_view link)
{
    auto redacted = redact_link(link);
    size_t characters = count_characters(redacted);
    if (characters <= LOG_CHARACTERS)
        return redacted;
    size_t position = 0;
    for (size_t kept = 0; kept < LOG_CHARACTERS; ++kept)
        position += read_utf8(redacted, position).length;
    return fmt::format("{}… (+{} caracteres)", redacted.substr(0, position), characters - LOG_CHARACTERS);
}

uint64_t link_hash(std::string_view link)
{
    std::string bytes(link);
    bytes += '\xff';
    return siphash(0, 0, 1, 3, bytes);
}

LimiterDecision DeepLinkLimiter::decide(uint64_t hash, Instant now)
{
    std::lock_guard guard(m_lock);
    if (m_blocked_until) {
        if (now < *m_blocked_until) {
            m_blocked_until = now + BLOCK_LENGTH;
            m_dropped = saturating_increment(m_dropped);
            return { LinkVerdict::BlockedSilent };
        }
        m_blocked_until.reset();
        m_recent.clear();
    }
    while (!m_recent.empty() && now - m_recent.front().at >= BURST_WINDOW)
        m_recent.pop_front();
    for (auto& entry : m_recent) {
        if (entry.hash == hash && now - entry.at < REPEAT_WINDOW)
            return { LinkVerdict::Repeat };
    }
    while (!m_hour.empty() && now - m_hour.front() >= HOUR_WINDOW)
        m_hour.pop_front();
    if (m_recent.size() >= BURST_LIMIT || m_hour.size() >= HOUR_LIMIT) {
        m_blocked_until = now + BLOCK_LENGTH;
        m_dropped = 1;
        return { LinkVerdict::BlockedFirst };
    }
    m_recent.push_back({ hash, now });
    m_hour.push_back(now);
    return { LinkVerdict::Accepted, std::exchange(m_dropped, 0) };
}

DeepLinkChannel::DeepLinkChannel(std::string scheme, DeepLinkHooks hooks)
    : m_scheme(std::move(scheme))
    , m_hooks(std::move(hooks))
{
}

void DeepLinkChannel::set_scheme(std::string scheme)
{
    m_scheme = std::move(scheme);
}

void DeepLinkChannel::set_hooks(DeepLinkHooks hooks)
{
    m_hooks = std::move(hooks);
}

void DeepLinkChannel::log(host::LogLevel level, const std::string& message) const
{
    if (m_hooks.log)
        m_hooks.log(level, message);
    else
        host::log(level, DEEP_LINK_TARGET, message);
}

void DeepLinkChannel::show_popover() const
{
    if (m_hooks.show_popover)
        m_hooks.show_popover();
}

void DeepLinkChannel::handle(const std::string& link)
{
    if (!is_app_scheme(link, m_scheme)) {
        log(host::LogLevel::Info,
            fmt::format("deeplink: {} no es un link `{}://` — no es de este canal (en macOS los `file://` de «Abrir con» llegan por la "
                        "misma puerta)",
                link_for_log(link), m_scheme));
        return;
    }
    auto now = m_hooks.now ? m_hooks.now() : host::system_clock()->monotonic();
    auto decision = m_limiter.decide(link_hash(link), now);
    switch (decision.verdict) {
    case LinkVerdict::BlockedSilent:
        return;
    case LinkVerdict::Repeat:
        log(host::LogLevel::Info, fmt::format("deeplink: {} → DESCARTADO, repetido dentro de 2s", redact_link(link)));
        return;
    case LinkVerdict::BlockedFirst:
        log(host::LogLevel::Warn,
            fmt::format("deeplink: {} → DESCARTADO, más de 6 links en 10s (o 60 en una hora);                  canal bloqueado 30s y cada "
                        "intento lo renueva (no vuelvo a loguear)",
                redact_link(link)));
        return;
    case LinkVerdict::Accepted:
        break;
    }
    if (decision.dropped_before > 0)
        log(host::LogLevel::Info, fmt::format("deeplink: canal reabierto — {} descartado(s) en el bloqueo", decision.dropped_before));
    show_popover();

    auto log_queued = [&](size_t queued) {
        log(host::LogLevel::Info,
            fmt::format("deeplink: {} → encolado, el webview todavía no lo pidió ({} en cola)", redact_link(link), queued));
    };
    bool taken;
    size_t queued = 0;
    {
        std::lock_guard guard(m_queue_lock);
        taken = m_taken;
        if (!taken)
            queued = push_pending(m_links, link);
    }
    if (!taken) {
        log_queued(queued);
        return;
    }
    auto emitted = m_hooks.emit ? m_hooks.emit(link) : tl::expected<void, std::string>(tl::unexpect, "no hay aplicación");
    if (emitted) {
        log(host::LogLevel::Info, fmt::format("deeplink: {} → emitido al webview", redact_link(link)));
        return;
    }
    if (emitted.error() == NO_PAGE_LISTENING) {
        // The page is between two event sockets: keep the link for its next take.
        {
            std::lock_guard guard(m_queue_lock);
            m_taken = false;
            queued = push_pending(m_links, link);
        }
        log_queued(queued);
        return;
    }
    log(host::LogLevel::Warn, fmt::format("deeplink: no pude emitir {} ({}) — la acción se pierde", redact_link(link), emitted.error()));
}

std::vector<std::string> DeepLinkChannel::drain()
{
    std::vector<std::string> links;
    {
        std::lock_guard guard(m_queue_lock);
        m_taken = true;
        links.assign(std::make_move_iterator(m_links.begin()), std::make_move_iterator(m_links.end()));
        m_links.clear();
    }
    log(host::LogLevel::Info, fmt::format("deeplink: el webview tomó la cola — {} pendiente(s)", links.size()));
    return links;
}

void DeepLinkChannel::page_reloaded()
{
    std::lock_guard guard(m_queue_lock);
    m_taken = false;
}

DeepLinkChannel& deep_links()
{
    static DeepLinkChannel channel;
    return channel;
}

void attach_deep_links(host::App& app)
{
    auto& channel = deep_links();
    channel.set_scheme(std::string(app_scheme()));
    channel.set_hooks({
        [&app] { return app.clock().monotonic(); },
        [&app] { windows::show_popover(app); },
        [&app](const std::string& link) -> tl::expected<void, std::string> {
            if (!app.events().has_page_listener("main", std::string(DEEP_LINK_EVENT)))
                return tl::unexpected(std::string(NO_PAGE_LISTENING));
            app.events().emit(std::string(DEEP_LINK_EVENT), host::Json(link));
            return {};
        },
        nullptr,
    });
}

std::vector<std::string> configured_schemes(const host::AppContext& context)
{
    std::vector<std::string> schemes;
    if (auto settings = context.plugins.find("deep-link"); settings != context.plugins.end()) {
        const auto& value = settings->second;
        if (value.is_object() && value.contains("desktop") && value["desktop"].is_object() && value["desktop"].contains("schemes")
            && value["desktop"]["schemes"].is_array()) {
            for (auto& scheme : value["desktop"]["schemes"]) {
                if (scheme.is_string())
                    schemes.push_back(scheme.get<std::string>());
            }
        }
    }
    // A development build answers to its own scheme, which the built-in
    // configuration does not list.
    if (std::find(schemes.begin(), schemes.end(), app_scheme()) == schemes.end())
        schemes.emplace_back(app_scheme());
    return schemes;
}

std::optional<std::string> link_from_command_line(const std::vector<std::string>& args, const std::vector<std::string>& schemes)
{
    if (args.size() != 2)
        return std::nullopt;
    auto url = parse_url(args[1]);
    if (!url || std::find(schemes.begin(), schemes.end(), url->scheme) == schemes.end())
        return std::nullopt;
    return url->serialize();
}

void deep_link_service_handle_cli(host::App& app, const std::vector<std::string>& args)
{
    if (auto link = link_from_command_line(args, configured_schemes(app.context())))
        app.events().emit(std::string(NEW_URL_EVENT), host::Json::array({ *link }));
}

void handle_deep_link(host::App&, const std::string& link)
{
    deep_links().handle(link);
}

bool on_second_instance(host::App& app, const std::vector<std::string>& args, const std::filesystem::path& cwd)
{
    auto log_line = [](host::LogLevel level, const std::string& message) { host::log(level, DEEP_LINK_TARGET, message); };
    if (auto ics = files::ics_arg_from_argv(args, cwd)) {
        auto name = ics->filename().string();
        if (name.empty() || !is_valid_utf8(name))
            name = "archivo.ics";
        log_line(
            host::LogLevel::Info, fmt::format("deeplink: la segunda instancia traía un .ics («{}») — es del otro canal, no de éste", name));
        return false;
    }
    size_t count = args.empty() ? 0 : args.size() - 1;
    bool is_link = false;
    if (count == 0) {
        log_line(host::LogLevel::Info, "deeplink: segunda instancia sin argumentos — no había link, sólo el popover");
    } else if (count == 1 && is_app_scheme(args[1], deep_links().scheme())) {
        log_line(host::LogLevel::Info, fmt::format("deeplink: segunda instancia con {} → al plugin", link_for_log(args[1])));
        is_link = true;
    } else if (count == 1) {
        log_line(host::LogLevel::Warn,
            fmt::format("deeplink: segunda instancia con un argumento que no es un link `{}://` — no se despacha nada ({})",
                deep_links().scheme(), link_for_log(args[1])));
    } else {
        log_line(host::LogLevel::Warn,
            fmt::format(
                "deeplink: segunda instancia con {} argumentos — el plugin acepta UNO solo, así que descarta el link entero y no se "
                "despacha nada; el candidato era {}",
                count, link_for_log(args[1])));
    }
    deep_link_service_handle_cli(app, args);
    return is_link;
}

void second_instance_callback(host::App& app, const std::vector<std::string>& args, const std::string& cwd)
{
    bool is_link = on_second_instance(app, args, cwd);
    if (auto ics = files::ics_arg_from_argv(args, cwd))
        files::ics_opened_from_os(app, *ics);
    // A link shows the popover only once it is accepted.
    if (!is_link)
        deep_links().show_popover();
}

void register_deep_link_handler(host::App& app)
{
    std::vector<std::string> start_links;
    if (auto link = link_from_command_line(app.args(), configured_schemes(app.context())))
        start_links.push_back(*link);

    app.events().listen_native(std::string(NEW_URL_EVENT), [&app](const std::string&, const host::Json& payload) {
        if (!payload.is_array())
            return;
        std::vector<std::string> links;
        for (auto& item : payload) {
            auto link = item.is_string() ? url_serialization(item.get<std::string>()) : std::nullopt;
            if (!link)
                return;
            links.push_back(*link);
        }
        for (auto& link : links)
            handle_deep_link(app, link);
    });

    for (auto& link : start_links) {
        host::log_info(DEEP_LINK_TARGET, fmt::format("deeplink: la app la lanzó {} (arranque en frío)", redact_link(link)));
        handle_deep_link(app, link);
    }
}

std::vector<std::string> drain_pending_deep_links()
{
    return deep_links().drain();
}

namespace {

// Lives as long as the process; its destruction at exit removes the socket.
std::unique_ptr<platform::InstanceServer>& instance_server()
{
    static std::unique_ptr<platform::InstanceServer> server;
    return server;
}

} // namespace

void single_instance_on_build(host::App& app)
{
    // The log file is not open yet: what goes wrong here goes to standard error.
    auto folder = platform::instance_folder(app.context().identity.identifier);
    if (!folder) {
        std::fprintf(stderr, "trovane: sin carpeta para el socket de instancia única; sigo sin ella\n");
        return;
    }
    std::error_code error;
    auto cwd = std::filesystem::current_path(error);
    platform::InstanceMessage message { app.args(), cwd.string() };
    auto claim = platform::claim_instance(*folder, message, [&app](platform::InstanceMessage later) {
        // Once the exit is sealed nothing more goes to the loop.
        if (EXIT_SEALED.load())
            return;
        app.loop().post([&app, later = std::move(later)] { second_instance_callback(app, later.args, later.cwd); });
    });
    if (!claim) {
        std::fprintf(stderr, "trovane: instancia única no disponible (%s); sigo sin ella\n", claim.error().c_str());
        return;
    }
    if (!claim->server) {
        // Handed over: this launch is done. No window of ours exists yet, and
        // the runtime's threads must not outlive static destruction, so the
        // process ends here without unwinding.
        std::fflush(stdout);
        std::fflush(stderr);
        std::_Exit(0);
    }
    instance_server() = std::move(claim->server);
}

void deep_link_on_build(host::App& app)
{
    attach_deep_links(app);
    std::error_code error;
    auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) {
        host::log_warn(
            DEEP_LINK_TARGET, fmt::format("deeplink: no sé dónde está el programa ({}); el esquema no queda registrado", error.message()));
        return;
    }
    const auto& identity = app.context().identity;
    auto written = platform::install_scheme_handler(identity.identifier, identity.product_name, executable, app_scheme());
    if (!written)
        host::log_warn(DEEP_LINK_TARGET, fmt::format("deeplink: no pude registrar el esquema `{}://` ({})", app_scheme(), written.error()));
    else if (*written)
        host::log_info(DEEP_LINK_TARGET, fmt::format("deeplink: esquema `{}://` registrado en el escritorio", app_scheme()));
}

void deep_links_on_page_load(const std::string& label)
{
    if (label == "main")
        deep_links().page_reloaded();
}

} // namespace shell
