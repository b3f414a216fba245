#include "desktop/clipboard.h"

#include "base/build_flags.h"
#include "base/unicode.h"
#include "base/utf8.h"
#include "host/app.h"
#include "host/backend.h"
#include "host/log.h"
#include "platform/clipboard.h"

#include <algorithm>
#include <charconv>
#include <condition_variable>
#include <fmt/format.h>
#include <limits>
#include <system_error>

namespace desktop {

namespace {

constexpr std::string_view CLIPBOARD_TARGET = "desktop_lib::clipboard";
// Before the first poll: whatever the clipboard holds counts as a change.
constexpr uint64_t NO_SEQUENCE = std::numeric_limits<uint64_t>::max();

std::string ascii_lower(std::string_view text)
{
    std::string lower(text);
    for (char& byte : lower) {
        if (byte >= 'A' && byte <= 'Z')
            byte = static_cast<char>(byte - 'A' + 'a');
    }
    return lower;
}

bool is_ascii_alphanumeric(char byte)
{
    return (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9');
}

bool only_white_space(std::string_view text)
{
    for (size_t position = 0; position < text.size();) {
        auto step = base::read_utf8(text, position);
        if (!step.code_point || !is_white_space(*step.code_point))
            return false;
        position += step.length;
    }
    return true;
}

void trim_trailing_white_space(std::string& line)
{
    while (!line.empty()) {
        // Back to the start of the last scalar value.
        size_t start = line.size() - 1;
        while (start > 0 && (static_cast<unsigned char>(line[start]) & 0xC0) == 0x80)
            --start;
        auto step = base::read_utf8(line, start);
        if (!step.code_point || start + step.length != line.size() || !is_white_space(*step.code_point))
            return;
        line.resize(start);
    }
}

// "3", "+3": a 32-bit unsigned decimal number.
std::optional<uint32_t> parse_u32(std::string_view text)
{
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    if (text.empty() || !std::all_of(text.begin(), text.end(), [](char byte) { return byte >= '0' && byte <= '9'; }))
        return std::nullopt;
    uint32_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

uint32_t ordered_list_start(std::string_view tag)
{
    std::string lower = ascii_lower(tag);
    auto found = lower.find("start=\"");
    if (found == std::string::npos)
        return 1;
    size_t begin = found + 7;
    auto end = lower.find('"', begin);
    if (end == std::string::npos)
        return 1;
    return parse_u32(std::string_view(lower).substr(begin, end - begin)).value_or(1);
}

std::string post_process(const std::string& output)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (true) {
        auto end = output.find('\n', start);
        if (end == std::string::npos) {
            lines.push_back(output.substr(start));
            break;
        }
        std::string line = output.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(std::move(line));
        start = end + 1;
    }
    std::string result;
    bool previous_blank = false;
    for (auto& line : lines) {
        bool blank = only_white_space(line);
        if (blank && previous_blank)
            continue;
        previous_blank = blank;
        trim_trailing_white_space(line);
        result += line;
        result += '\n';
    }
    return std::string(base::trim_white_space(result));
}

// UTF-16 text with a byte-order mark (as some browsers offer their HTML) as UTF-8.
std::optional<std::string> utf16_to_utf8(std::string_view bytes)
{
    bool little = static_cast<unsigned char>(bytes[0]) == 0xFF;
    std::string out;
    for (size_t index = 2; index + 1 < bytes.size(); index += 2) {
        auto unit_at = [&](size_t at) {
            auto low = static_cast<unsigned char>(bytes[at + (little ? 0 : 1)]);
            auto high = static_cast<unsigned char>(bytes[at + (little ? 1 : 0)]);
            return static_cast<char32_t>(high << 8 | low);
        };
        char32_t unit = unit_at(index);
        if (unit == 0)
            break;
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            if (index + 3 >= bytes.size())
                return std::nullopt;
            char32_t second = unit_at(index + 2);
            if (second < 0xDC00 || second > 0xDFFF)
                return std::nullopt;
            unit = 0x10000 + ((unit - 0xD800) << 10) + (second - 0xDC00);
            index += 2;
        } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
            return std::nullopt;
        }
        base::append_utf8(out, unit);
    }
    return out;
}

// The HTML form as UTF-8 text, within 8 × max_bytes; nothing keeps the plain text.
std::optional<std::string> read_html_form(platform::Clipboard& clipboard, const std::vector<std::string>& targets, uint64_t max_bytes)
{
    if (std::find(targets.begin(), targets.end(), "text/html") == targets.end())
        return std::nullopt;
    auto html = clipboard.read_target("text/html");
    if (!html || !*html || (*html)->empty())
        return std::nullopt;
    std::string bytes = std::move(**html);
    bool unbounded = max_bytes > std::numeric_limits<uint64_t>::max() / 8;
    if (!unbounded && bytes.size() > max_bytes * 8)
        return std::nullopt;
    if (bytes.size() >= 2
        && ((static_cast<unsigned char>(bytes[0]) == 0xFF && static_cast<unsigned char>(bytes[1]) == 0xFE)
            || (static_cast<unsigned char>(bytes[0]) == 0xFE && static_cast<unsigned char>(bytes[1]) == 0xFF))) {
        auto converted = utf16_to_utf8(bytes);
        if (!converted)
            return std::nullopt;
        bytes = std::move(*converted);
    }
    if (auto nul = bytes.find('\0'); nul != std::string::npos)
        bytes.resize(nul);
    if (!base::is_valid_utf8(bytes))
        return std::nullopt;
    return bytes;
}

ClipboardRead kind_only(ClipboardRead::Kind kind)
{
    ClipboardRead read;
    read.kind = kind;
    return read;
}

ClipboardRead unavailable(std::string reason)
{
    ClipboardRead read;
    read.kind = ClipboardRead::Kind::Unavailable;
    read.reason = std::move(reason);
    return read;
}

void sleep_stoppable(std::chrono::milliseconds duration, std::stop_token stop)
{
    std::mutex lock;
    std::condition_variable_any wake;
    std::unique_lock guard(lock);
    wake.wait_for(guard, stop, duration, [] { return false; });
}

bool sealed(const ClipboardLinks& links)
{
    return links.exit_sealed && links.exit_sealed();
}

void emit(const ClipboardLinks& links, const std::vector<std::string>& list)
{
    if (links.emit)
        links.emit(list);
}

} // namespace

ClipboardHistory::~ClipboardHistory()
{
    stop_watcher();
}

std::vector<std::string> ClipboardHistory::entries() const
{
    std::lock_guard guard(m_lock);
    return m_entries;
}

bool ClipboardHistory::enable()
{
    m_capturing.store(true);
    return !m_watcher_started.exchange(true);
}

bool ClipboardHistory::disable()
{
    m_capturing.store(false);
    std::lock_guard guard(m_lock);
    bool held = !m_entries.empty();
    m_entries.clear();
    return held;
}

std::optional<std::vector<std::string>> ClipboardHistory::push(const std::string& text)
{
    std::lock_guard guard(m_lock);
    if (!m_capturing.load() || (!m_entries.empty() && m_entries.front() == text))
        return std::nullopt;
    std::erase(m_entries, text);
    m_entries.insert(m_entries.begin(), text);
    if (m_entries.size() > HISTORY_MAX_ENTRIES)
        m_entries.resize(HISTORY_MAX_ENTRIES);
    return m_entries;
}

std::vector<std::string> ClipboardHistory::remove(const std::string& text)
{
    std::lock_guard guard(m_lock);
    std::erase(m_entries, text);
    return m_entries;
}

void ClipboardHistory::start_watcher(std::function<void(std::stop_token)> body)
{
    try {
        m_watcher = std::jthread(std::move(body));
    } catch (const std::system_error& error) {
        // The next enable tries again.
        m_watcher_started.store(false);
        host::log_error(CLIPBOARD_TARGET, fmt::format("clipboard: no pude arrancar el watcher: {}", error.what()));
    }
}

void ClipboardHistory::stop_watcher()
{
    if (!m_watcher.joinable())
        return;
    m_watcher.request_stop();
    m_watcher.join();
}

ClipboardLinks clipboard_links(host::App& app)
{
    ClipboardLinks links;
    links.clipboard = &app.backend().clipboard();
    links.emit = [&app, alive = app.while_alive()](
                     const std::vector<std::string>& list) { alive([&] { app.events().emit("clipboard-history", base::Json(list)); }); };
    links.exit_sealed = [] { return base::EXIT_SEALED.load(); };
    return links;
}

bool is_white_space(char32_t code_point)
{
    return (code_point >= 0x09 && code_point <= 0x0D) || code_point == 0x20 || code_point == 0x85 || code_point == 0xA0
        || code_point == 0x1680 || (code_point >= 0x2000 && code_point <= 0x200A) || code_point == 0x2028 || code_point == 0x2029
        || code_point == 0x202F || code_point == 0x205F || code_point == 0x3000;
}

bool is_concealed(const std::vector<std::string>& targets)
{
    const auto& markers = platform::concealed_markers();
    return std::any_of(targets.begin(), targets.end(),
        [&](const std::string& target) { return std::find(markers.begin(), markers.end(), target) != markers.end(); });
}

bool is_file_list(const std::vector<std::string>& targets, const std::function<std::optional<std::string>(const std::string&)>& read)
{
    auto offered = [&](std::string_view name) { return std::find(targets.begin(), targets.end(), name) != targets.end(); };
    if (offered("x-special/gnome-copied-files"))
        return true;
    if (!offered("text/uri-list"))
        return false;
    auto list = read("text/uri-list");
    if (!list)
        return false;
    // A link copied in a browser is a URI list too: only file URIs make files.
    size_t uris = 0;
    size_t start = 0;
    while (start <= list->size()) {
        auto end = list->find('\n', start);
        if (end == std::string::npos)
            end = list->size();
        std::string_view line = base::trim_white_space(std::string_view(*list).substr(start, end - start));
        if (!line.empty() && line.front() != '#') {
            if (ascii_lower(line.substr(0, 5)) != "file:")
                return false;
            ++uris;
        }
        start = end + 1;
    }
    return uris > 0;
}

std::optional<std::string> poll_clipboard_text(platform::Clipboard& clipboard, uint64_t& last_sequence)
{
    uint64_t sequence = clipboard.sequence_number();
    if (sequence == last_sequence)
        return std::nullopt;
    last_sequence = sequence;
    auto targets = clipboard.targets();
    if (!targets || is_concealed(*targets))
        return std::nullopt;
    auto read = [&](const std::string& target) -> std::optional<std::string> {
        auto bytes = clipboard.read_target(target);
        return bytes ? *bytes : std::nullopt;
    };
    if (is_file_list(*targets, read))
        return std::nullopt;
    auto text = clipboard.read_text();
    if (!text || !*text)
        return std::nullopt;
    if ((*text)->size() > CAPTURE_MAX_BYTES || base::trim_white_space(**text).empty())
        return std::nullopt;
    return std::move(**text);
}

void clipboard_watch(ClipboardHistory& history, const ClipboardLinks& links, std::stop_token stop)
{
    uint64_t last_sequence = NO_SEQUENCE;
    while (!stop.stop_requested() && !sealed(links)) {
        bool capturing = history.capturing();
        if (capturing)
            links.clipboard->wait_for_change(last_sequence, CAPTURE_POLL, stop);
        else
            sleep_stoppable(IDLE_POLL, stop);
        if (stop.stop_requested() || sealed(links))
            break;
        if (!capturing)
            continue;
        if (auto text = poll_clipboard_text(*links.clipboard, last_sequence)) {
            if (auto list = history.push(*text))
                emit(links, *list);
        }
    }
}

void clipboard_set_capture(ClipboardHistory& history, const ClipboardLinks& links, bool enabled)
{
    if (enabled) {
        if (history.enable())
            history.start_watcher([&history, links](std::stop_token stop) { clipboard_watch(history, links, stop); });
        return;
    }
    if (history.disable())
        emit(links, {});
}

void clipboard_remove(ClipboardHistory& history, const ClipboardLinks& links, const std::string& text)
{
    emit(links, history.remove(text));
}

tl::expected<void, std::string> clipboard_write_concealed(platform::Clipboard& clipboard, const std::string& text)
{
    return clipboard.write_concealed(text);
}

std::string_view clipboard_read_kind_name(ClipboardRead::Kind kind)
{
    switch (kind) {
    case ClipboardRead::Kind::Text:
        return "text";
    case ClipboardRead::Kind::Empty:
        return "empty";
    case ClipboardRead::Kind::Secret:
        return "secret";
    case ClipboardRead::Kind::File:
        return "file";
    case ClipboardRead::Kind::TooLarge:
        return "too-large";
    case ClipboardRead::Kind::Unavailable:
        return "unavailable";
    }
    return "unavailable";
}

base::Json to_json(const ClipboardRead& read)
{
    base::Json json { { "kind", clipboard_read_kind_name(read.kind) } };
    if (read.kind == ClipboardRead::Kind::Text)
        json["text"] = read.text;
    if (read.kind == ClipboardRead::Kind::Unavailable)
        json["reason"] = read.reason;
    return json;
}

ClipboardRead read_clipboard_content(platform::Clipboard& clipboard, uint64_t max_bytes)
{
    auto targets = clipboard.targets();
    if (!targets)
        return unavailable(targets.error());
    if (is_concealed(*targets))
        return kind_only(ClipboardRead::Kind::Secret);
    auto read = [&](const std::string& target) -> std::optional<std::string> {
        auto bytes = clipboard.read_target(target);
        return bytes ? *bytes : std::nullopt;
    };
    if (is_file_list(*targets, read))
        return kind_only(ClipboardRead::Kind::File);
    auto plain = clipboard.read_text();
    if (!plain)
        return unavailable(plain.error());
    if (!*plain)
        return kind_only(ClipboardRead::Kind::Empty);
    std::string text = std::move(**plain);
    if (auto html = read_html_form(clipboard, *targets, max_bytes)) {
        if (auto flattened = flatten_html_fragment(cut_html_fragment(*html), text))
            text = std::move(*flattened);
    }
    if (base::trim_white_space(text).empty())
        return kind_only(ClipboardRead::Kind::Empty);
    if (text.size() > max_bytes)
        return kind_only(ClipboardRead::Kind::TooLarge);
    ClipboardRead result;
    result.kind = ClipboardRead::Kind::Text;
    result.text = std::move(text);
    return result;
}

ClipboardRead clipboard_read_for_library(platform::Clipboard& clipboard, uint64_t max_bytes)
{
    ClipboardRead read;
    try {
        read = read_clipboard_content(clipboard, max_bytes);
    } catch (const std::exception& error) {
        read = unavailable(fmt::format("la lectura no terminó: {}", error.what()));
    }
    host::log_info(CLIPBOARD_TARGET,
        fmt::format("clipboard read_for_library result={} bytes={}", clipboard_read_kind_name(read.kind),
            read.kind == ClipboardRead::Kind::Text ? read.text.size() : 0));
    return read;
}

std::string cut_html_fragment(std::string_view html)
{
    constexpr std::string_view START = "<!--StartFragment-->";
    constexpr std::string_view END = "<!--EndFragment-->";
    auto start = html.find(START);
    auto end = html.rfind(END);
    if (start != std::string_view::npos && end != std::string_view::npos && end >= start + START.size())
        return std::string(html.substr(start + START.size(), end - start - START.size()));
    auto first = html.find('<');
    if (first == std::string_view::npos)
        return std::string(html);
    return std::string(html.substr(first));
}

void ensure_line_break(std::string& buffer)
{
    while (!buffer.empty() && (buffer.back() == ' ' || buffer.back() == '\t'))
        buffer.pop_back();
    if (buffer.empty() || buffer.back() != '\n')
        buffer += '\n';
}

std::string tag_name(std::string_view tag)
{
    size_t position = 0;
    while (position < tag.size() && tag[position] == '/')
        ++position;
    size_t end = position;
    while (end < tag.size() && is_ascii_alphanumeric(tag[end]))
        ++end;
    return ascii_lower(tag.substr(position, end - position));
}

std::string strip_whitespace(std::string_view text)
{
    std::string out;
    for (size_t position = 0; position < text.size();) {
        auto step = base::read_utf8(text, position);
        if (!step.code_point || !is_white_space(*step.code_point))
            out.append(text.substr(position, step.length));
        position += step.length;
    }
    return out;
}

std::string decode_entities(std::string_view run)
{
    std::string out;
    size_t position = 0;
    while (position < run.size()) {
        auto amp = run.find('&', position);
        if (amp == std::string_view::npos) {
            out.append(run.substr(position));
            break;
        }
        out.append(run.substr(position, amp - position));
        auto semicolon = run.substr(amp + 1, 11).find(';');
        if (semicolon == std::string_view::npos) {
            out += '&';
            position = amp + 1;
            continue;
        }
        std::string_view written = run.substr(amp, semicolon + 2);
        std::string name = ascii_lower(run.substr(amp + 1, semicolon));
        position = amp + semicolon + 2;
        if (name == "lt")
            out += '<';
        else if (name == "gt")
            out += '>';
        else if (name == "amp")
            out += '&';
        else if (name == "quot")
            out += '"';
        else if (name == "apos" || name == "#39")
            out += '\'';
        else if (name == "nbsp")
            out += "\u00A0";
        else if (auto number = name.size() > 1 && name[0] == '#' ? parse_u32(std::string_view(name).substr(1)) : std::nullopt;
                 number && *number <= 0x10FFFF && (*number < 0xD800 || *number > 0xDFFF))
            base::append_utf8(out, static_cast<char32_t>(*number));
        else
            out.append(written);
    }
    return out;
}

std::optional<std::string> flatten_html_fragment(std::string_view fragment, std::string_view plain)
{
    struct OpenList {
        bool ordered = false;
        uint32_t next = 1;
    };
    std::string output;
    std::string visible;
    std::vector<OpenList> lists;
    bool list_seen = false;
    auto both_break = [&] {
        ensure_line_break(output);
        ensure_line_break(visible);
    };
    size_t position = 0;
    while (position < fragment.size()) {
        if (fragment[position] == '<') {
            auto close = fragment.find('>', position + 1);
            if (close == std::string_view::npos)
                return std::nullopt;
            std::string_view tag = fragment.substr(position + 1, close - position - 1);
            bool closing = !tag.empty() && tag.front() == '/';
            std::string name = tag_name(tag);
            if (name == "p" || name == "div" || name == "br" || name == "tr") {
                both_break();
            } else if ((name == "ol" || name == "ul") && !closing) {
                lists.push_back({ name == "ol", name == "ol" ? ordered_list_start(tag) : 1 });
                list_seen = true;
                both_break();
            } else if (name == "ol" || name == "ul") {
                if (!lists.empty())
                    lists.pop_back();
                both_break();
            } else if (name == "li" && closing) {
                both_break();
            } else if (name == "li") {
                both_break();
                if (lists.empty())
                    return std::nullopt;
                output.append(4 * (lists.size() - 1), ' ');
                auto& top = lists.back();
                if (top.ordered)
                    output += fmt::format("{}. ", top.next++);
                else
                    output += "- ";
            }
            position = close + 1;
            continue;
        }
        auto end = fragment.find('<', position);
        if (end == std::string_view::npos)
            end = fragment.size();
        std::string_view run = fragment.substr(position, end - position);
        std::string decoded = run.find('&') != std::string_view::npos ? decode_entities(run) : std::string(run);
        if (only_white_space(decoded)) {
            output += ' ';
            visible += ' ';
        } else {
            output += decoded;
            visible += decoded;
        }
        position = end;
    }
    if (!list_seen || strip_whitespace(visible) != strip_whitespace(plain))
        return std::nullopt;
    auto result = post_process(output);
    if (result.empty())
        return std::nullopt;
    return result;
}

} // namespace desktop
