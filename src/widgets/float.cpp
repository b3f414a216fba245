#include "widgets/float.h"

#include "base/build_flags.h"
#include "base/try.h"
#include "host/app.h"
#include "host/log.h"
#include "host/window.h"
#include "windows/placement.h"
#include "windows/widget_windows.h"

#include <algorithm>
#include <cmath>
#include <fmt/format.h>

namespace widgets {

namespace {

constexpr std::string_view FLOAT_TARGET = "desktop_lib::float";
constexpr std::string_view CLOSING = "la app está cerrando";
constexpr size_t LONGEST_MODULE_ID = 64;
constexpr size_t LONGEST_ID = 32;

FloatRegistry& registry(host::App& app)
{
    return app.state().require<FloatRegistry>("FloatRegistry");
}

bool is_lower_or_digit(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

bool is_module_id(std::string_view text)
{
    return !text.empty() && text.size() <= LONGEST_MODULE_ID
        && std::all_of(text.begin(), text.end(), [](char c) { return is_lower_or_digit(c) || c == '-'; });
}

bool is_float_id(std::string_view text)
{
    return !text.empty() && text.size() <= LONGEST_ID && std::all_of(text.begin(), text.end(), is_lower_or_digit);
}

// Between double quotes, with quotes, backslashes and control characters escaped.
std::string escaped_quoted(std::string_view text)
{
    std::string out = "\"";
    for (unsigned char c : text) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (c < 0x20 || c == 0x7f)
                out += fmt::format("\\u{{{:x}}}", c);
            else
                out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

// Compact JSON's length; a value that cannot be written counts as too long.
size_t payload_length(const host::Json& payload)
{
    try {
        return payload.dump().size();
    } catch (const std::exception&) {
        return FLOAT_PAYLOAD_LIMIT + 1;
    }
}

tl::expected<size_t, std::string> checked_payload(const host::Json& payload)
{
    size_t length = payload_length(payload);
    if (length > FLOAT_PAYLOAD_LIMIT)
        return tl::unexpected(fmt::format("el payload del float pesa {} bytes y el techo es {}", length, FLOAT_PAYLOAD_LIMIT));
    return length;
}

tl::expected<void, std::string> checked_label(const std::string& label)
{
    if (!label.starts_with("float-"))
        return tl::unexpected(fmt::format("{} no es la label de una ventanita flotante", label));
    return {};
}

std::string chosen_corner(const std::optional<std::string>& corner)
{
    if (corner && (*corner == "tl" || *corner == "br" || *corner == "bl"))
        return *corner;
    return "tr";
}

windows::Corner corner_of(std::string_view corner)
{
    if (corner == "tl")
        return windows::Corner::TopLeft;
    if (corner == "br")
        return windows::Corner::BottomRight;
    if (corner == "bl")
        return windows::Corner::BottomLeft;
    return windows::Corner::TopRight;
}

double clamped(double value, double low, double high)
{
    if (std::isnan(value))
        return low;
    return std::min(high, std::max(low, value));
}

bool finite_pair(const std::optional<double>& x, const std::optional<double>& y)
{
    return x && y && std::isfinite(*x) && std::isfinite(*y);
}

std::string whole(double value)
{
    return fmt::format("{:.0f}", value);
}

// Every close request of the float window: the record goes, every window hears.
void attach_close_listener(host::App& app, host::Window& window, const std::string& label)
{
    window.listen([&app, label](host::Window&, const host::WindowEvent& event) {
        if (event.kind != host::WindowEventKind::CloseRequested)
            return;
        bool removed = registry(app).remove(label).has_value();
        host::log_info(FLOAT_TARGET, fmt::format("float({}): cerrado por el usuario (descartado={})", label, removed));
        emit_float_changed(app);
    });
}

} // namespace

host::Json float_record_json(const FloatRecord& record)
{
    host::Json object = host::Json::object();
    object["label"] = record.label;
    object["moduleId"] = record.module_id;
    object["id"] = record.id;
    object["payload"] = record.payload;
    object["corner"] = record.corner;
    object["width"] = record.width;
    object["height"] = record.height;
    object["title"] = record.title;
    bool position = finite_pair(record.x, record.y);
    object["x"] = position ? host::Json(*record.x) : host::Json(nullptr);
    object["y"] = position ? host::Json(*record.y) : host::Json(nullptr);
    return object;
}

host::Json float_list_json(const std::vector<FloatRecord>& records)
{
    host::Json list = host::Json::array();
    for (const auto& record : records)
        list.push_back(float_record_json(record));
    return list;
}

tl::expected<size_t, std::string> FloatRegistry::insert(FloatRecord record)
{
    std::lock_guard lock(m_lock);
    if (m_records.size() >= FLOAT_LIMIT)
        return tl::unexpected(
            fmt::format("ya hay {} ventanitas flotantes abiertas y el máximo es {} — cerrá una", m_records.size(), FLOAT_LIMIT));
    size_t same_corner = std::count_if(m_records.begin(), m_records.end(),
        [&](const auto& entry) { return entry.first != record.label && entry.second.corner == record.corner; });
    std::string label = record.label;
    m_records.insert_or_assign(std::move(label), std::move(record));
    return same_corner;
}

std::optional<FloatRecord> FloatRegistry::get(const std::string& label) const
{
    std::lock_guard lock(m_lock);
    auto found = m_records.find(label);
    if (found == m_records.end())
        return std::nullopt;
    return found->second;
}

std::optional<FloatRecord> FloatRegistry::remove(const std::string& label)
{
    std::lock_guard lock(m_lock);
    auto found = m_records.find(label);
    if (found == m_records.end())
        return std::nullopt;
    FloatRecord record = std::move(found->second);
    m_records.erase(found);
    return record;
}

void FloatRegistry::discard(const std::string& label)
{
    std::lock_guard lock(m_lock);
    m_records.erase(label);
}

bool FloatRegistry::update_record(const std::string& label, FloatRecord record)
{
    std::lock_guard lock(m_lock);
    auto found = m_records.find(label);
    if (found == m_records.end())
        return false;
    found->second = std::move(record);
    return true;
}

size_t FloatRegistry::count() const
{
    std::lock_guard lock(m_lock);
    return m_records.size();
}

std::vector<FloatRecord> FloatRegistry::snapshot() const
{
    std::lock_guard lock(m_lock);
    std::vector<FloatRecord> records;
    records.reserve(m_records.size());
    for (const auto& [label, record] : m_records)
        records.push_back(record);
    return records;
}

std::string FloatRegistry::next_id()
{
    return base36(m_counter.fetch_add(1));
}

std::shared_ptr<std::mutex> FloatRegistry::opening_lock(const std::string& label)
{
    std::lock_guard lock(m_lock);
    // Forget the locks nobody holds any more.
    std::erase_if(m_openings, [](const auto& entry) { return entry.second.expired(); });
    auto& slot = m_openings[label];
    auto held = slot.lock();
    if (!held) {
        held = std::make_shared<std::mutex>();
        slot = held;
    }
    return held;
}

std::string base36(uint64_t value)
{
    constexpr std::string_view DIGITS = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::string digits;
    do {
        digits.insert(digits.begin(), DIGITS[value % 36]);
        value /= 36;
    } while (value != 0);
    return digits;
}

host::LogicalPosition fit_remembered_position(
    host::LogicalPosition position, host::LogicalSize size, const std::vector<windows::MonitorRect>& monitors)
{
    if (monitors.empty())
        return position;
    double need_width = std::min(size.width, VISIBLE_THRESHOLD);
    double need_height = std::min(size.height, VISIBLE_THRESHOLD);
    for (const auto& monitor : monitors) {
        double visible_width = std::min(position.x + size.width, monitor.x + monitor.width) - std::max(position.x, monitor.x);
        double visible_height = std::min(position.y + size.height, monitor.y + monitor.height) - std::max(position.y, monitor.y);
        if (visible_width >= need_width && visible_height >= need_height)
            return position;
    }
    const auto& primary = monitors.front();
    return { std::max(std::min(std::max(position.x, primary.x), primary.x + primary.width - size.width), primary.x),
        std::max(std::min(std::max(position.y, primary.y), primary.y + primary.height - size.height), primary.y) };
}

std::optional<FloatLabel> parse_float_label(std::string_view label)
{
    if (!label.starts_with("float-"))
        return std::nullopt;
    auto rest = label.substr(6);
    auto colon = rest.find(':');
    if (colon == std::string_view::npos)
        return std::nullopt;
    FloatLabel parsed { std::string(rest.substr(0, colon)), std::string(rest.substr(colon + 1)) };
    if (!is_module_id(parsed.module_id) || !is_float_id(parsed.id))
        return std::nullopt;
    return parsed;
}

tl::expected<host::Json, std::string> open_float(host::App& app, const FloatRequest& request)
{
    if (base::EXIT_SEALED.load())
        return tl::unexpected(std::string(CLOSING));
    if (!is_module_id(request.module_id))
        return tl::unexpected(
            fmt::format("module_id inválido: {} (minúsculas, dígitos y `-`, hasta 64)", escaped_quoted(request.module_id)));
    auto payload_size = TRY(checked_payload(request.payload));
    std::string corner = chosen_corner(request.corner);

    auto& floats = registry(app);
    std::string id;
    if (request.id) {
        if (!is_float_id(*request.id))
            return tl::unexpected(fmt::format("id de float inválido: {}", escaped_quoted(*request.id)));
        id = *request.id;
    } else {
        do
            id = floats.next_id();
        while (app.window("float-" + request.module_id + ":" + id));
    }
    std::string label = "float-" + request.module_id + ":" + id;

    // From here to the listener, one opening of this label at a time: a second
    // one finds the first's window and brings it back.
    auto opening = floats.opening_lock(label);
    std::lock_guard opening_guard(*opening);

    if (auto existing = app.window(label)) {
        existing->unminimize();
        existing->show();
        if (!request.restore)
            existing->set_focus();
        auto record = floats.get(label);
        if (!record)
            return tl::unexpected(fmt::format("{} está abierta y no está en el registro", label));
        return float_record_json(*record);
    }

    FloatRecord record;
    record.label = label;
    record.module_id = request.module_id;
    record.id = id;
    record.payload = request.payload;
    record.corner = corner;
    record.width = clamped(request.width.value_or(FLOAT_DEFAULT_WIDTH), FLOAT_MIN_WIDTH, FLOAT_MAX_WIDTH);
    record.height = clamped(request.height.value_or(FLOAT_DEFAULT_HEIGHT), FLOAT_MIN_HEIGHT, FLOAT_MAX_HEIGHT);
    record.title = request.title.value_or(request.module_id);
    bool remembered = finite_pair(request.x, request.y);
    if (remembered) {
        record.x = request.x;
        record.y = request.y;
    }
    auto slot = TRY(floats.insert(record));

    host::WindowOptions options;
    options.label = label;
    options.page = "index.html";
    options.title = record.title;
    options.inner_size = { record.width, record.height };
    options.min_inner_size = host::LogicalSize { FLOAT_MIN_WIDTH, FLOAT_MIN_HEIGHT };
    options.resizable = true;
    options.visible = false;
    options.decorations = false;
    options.always_on_top = true;
    options.skip_taskbar = true;
    options.focus = !request.restore;
    options.theme = windows::widget_theme(request.theme);
    auto created = app.create_window(options);
    if (!created) {
        host::log_warn(FLOAT_TARGET, fmt::format("float({}): no se pudo crear: {}", label, created.error()));
        floats.discard(label);
        return tl::unexpected(std::move(created.error()));
    }
    auto& window = **created;

    std::string note;
    if (remembered) {
        auto used = fit_remembered_position(
            { *record.x, *record.y }, { record.width, record.height }, windows::monitor_rects(app, windows::MonitorArea::Full));
        window.set_position(windows::physical_position(used, windows::window_scale(window)));
        note = fmt::format("guardada@{},{} → usada@{},{} panel={}x{}", whole(*record.x), whole(*record.y), whole(used.x), whole(used.y),
            whole(record.width), whole(record.height));
    } else {
        note = windows::corner_position(app, window, corner_of(corner), record.width, record.height, slot)
                   .value_or("sin monitor, queda donde el SO la puso");
    }

    // Before the window shows: a close the user makes at once still finds it.
    attach_close_listener(app, window, label);
    window.show();
    if (!request.restore)
        window.set_focus();

    host::log_info(FLOAT_TARGET,
        fmt::format("float({}): abierto {}x{} restore={} payload={}B {} vivos={}", label, whole(record.width), whole(record.height),
            request.restore, payload_size, note, floats.count()));
    emit_float_changed(app);
    return float_record_json(record);
}

tl::expected<host::Json, std::string> update_float(host::App& app, const FloatUpdate& update)
{
    if (base::EXIT_SEALED.load())
        return tl::unexpected(std::string(CLOSING));
    TRY(checked_label(update.label));
    if (update.payload) {
        TRY(checked_payload(*update.payload));
    }
    auto& floats = registry(app);
    auto record = floats.get(update.label);
    if (!record)
        return tl::unexpected(fmt::format("{} no está en el registro de ventanitas", update.label));
    auto window = app.window(update.label);
    if (!window)
        return tl::unexpected(fmt::format("{} no tiene ventana", update.label));

    double width = clamped(update.width.value_or(record->width), FLOAT_MIN_WIDTH, FLOAT_MAX_WIDTH);
    double height = clamped(update.height.value_or(record->height), FLOAT_MIN_HEIGHT, FLOAT_MAX_HEIGHT);
    double grown_width = width - record->width;
    double grown_height = height - record->height;
    if (grown_width != 0 || grown_height != 0) {
        double shift_x = 0;
        double shift_y = 0;
        if (record->corner == "tl") {
        } else if (record->corner == "bl") {
            shift_y = -grown_height;
        } else if (record->corner == "br") {
            shift_x = -grown_width;
            shift_y = -grown_height;
        } else {
            shift_x = -grown_width;
        }
        auto position = window->outer_position();
        double scale = windows::window_scale(*window);
        window->set_logical_size({ width, height });
        window->set_position({ windows::physical_coordinate(position.x / scale + shift_x, scale),
            windows::physical_coordinate(position.y / scale + shift_y, scale) });
    }

    FloatRecord changed = *record;
    changed.width = width;
    changed.height = height;
    if (finite_pair(update.x, update.y)) {
        changed.x = update.x;
        changed.y = update.y;
    }
    if (update.payload)
        changed.payload = *update.payload;
    host::Json answer = float_record_json(changed);
    if (!floats.update_record(update.label, std::move(changed))) {
        host::log_info(FLOAT_TARGET, fmt::format("float({}): se cerró mientras se actualizaba, no se re-inserta", update.label));
        return tl::unexpected(fmt::format("{} se cerró mientras se actualizaba", update.label));
    }
    host::log_info(FLOAT_TARGET,
        fmt::format(
            "float({}): actualizado a {}x{} (Δ{:+.0f}x{:+.0f})", update.label, whole(width), whole(height), grown_width, grown_height));
    emit_float_changed(app);
    return answer;
}

tl::expected<bool, std::string> close_float(host::App& app, const std::string& label)
{
    if (base::EXIT_SEALED.load())
        return false;
    TRY(checked_label(label));
    if (auto window = app.window(label)) {
        // As the user's close: the window's listener drops the record.
        window->close();
        return true;
    }
    if (!registry(app).remove(label))
        return false;
    host::log_warn(FLOAT_TARGET, fmt::format("float({}): no había ventana, se limpió la entrada huérfana", label));
    emit_float_changed(app);
    return true;
}

host::Json float_list(host::App& app)
{
    return float_list_json(registry(app).snapshot());
}

void emit_float_changed(host::App& app)
{
    app.events().emit(FLOAT_CHANGED_EVENT, float_list(app));
}

} // namespace widgets
