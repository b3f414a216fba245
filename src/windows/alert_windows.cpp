#include "windows/alert_windows.h"

#include "base/build_flags.h"
#include "host/app.h"
#include "host/log.h"
#include "windows/placement.h"

#include <algorithm>
#include <charconv>
#include <fmt/format.h>
#include <set>

namespace windows {

namespace {

constexpr std::string_view ALERT_WINDOWS_TARGET = "desktop_lib::alert";

std::shared_ptr<alerts::AlertState> alert_state(host::App& app)
{
    return app.state().get<alerts::AlertState>();
}

std::string_view kind_words(AlertKind kind)
{
    switch (kind) {
    case AlertKind::Omega:
        return "la pantalla omega";
    case AlertKind::Card:
        return "la tarjeta bloqueante";
    case AlertKind::Banner:
        return "el banner";
    }
    return "";
}

std::string_view no_owner_warning(AlertKind kind)
{
    switch (kind) {
    case AlertKind::Omega:
        return "alert: no pude resolver el monitor para la pantalla omega";
    case AlertKind::Card:
        return "alert: no pude resolver el monitor para la tarjeta";
    case AlertKind::Banner:
        return "alert: no pude resolver el monitor del tray para el banner";
    }
    return "";
}

std::string_view geometry_word(AlertKind kind)
{
    switch (kind) {
    case AlertKind::Omega:
        return "omega";
    case AlertKind::Card:
        return "tarjeta";
    case AlertKind::Banner:
        return "banner";
    }
    return "";
}

std::string owner_word(bool owner)
{
    return owner ? ", dueña" : ", clon";
}

void log_window_geometry(std::string_view kind, const host::Window& window, double requested_height)
{
    auto state = window.snapshot();
    host::log_info(ALERT_WINDOWS_TARGET,
        fmt::format("alert: {} «{}» visible={} pos=({}, {}) outer={}x{} inner={}x{} scale={} alto pedido={:.0f} (lo leído va un paso "
                    "atrás; el viewport de la página dice el tamaño real)",
            kind, window.label(), state.visible, state.outer_position.x, state.outer_position.y, window.outer_size().width,
            window.outer_size().height, state.inner_size.width, state.inner_size.height, state.scale_factor, requested_height));
}

std::vector<std::optional<std::string>> monitor_names(const std::vector<host::Monitor>& monitors)
{
    std::vector<std::optional<std::string>> names;
    for (const auto& monitor : monitors)
        names.push_back(monitor.name.empty() ? std::nullopt : std::optional<std::string>(monitor.name));
    return names;
}

void remember_owner(alerts::AlertState& state, std::string_view base, const std::vector<host::Monitor>& monitors, size_t index)
{
    auto names = monitor_names(monitors);
    if (index >= names.size() || !names[index])
        return;
    std::lock_guard lock(state.windows.lock);
    state.windows.owners[std::string(base)] = *names[index];
}

void forget_owner(alerts::AlertState& state, std::string_view base)
{
    std::lock_guard lock(state.windows.lock);
    state.windows.owners.erase(std::string(base));
}

std::optional<size_t> stored_owner_slot(
    alerts::AlertState& state, const std::vector<MonitorSlot>& plan, const std::vector<host::Monitor>& monitors, std::string_view base)
{
    std::string name;
    {
        std::lock_guard lock(state.windows.lock);
        auto found = state.windows.owners.find(std::string(base));
        if (found == state.windows.owners.end())
            return std::nullopt;
        name = found->second;
    }
    return named_slot(plan, monitors, name);
}

std::optional<size_t> tray_monitor_slot(host::App& app, const std::vector<MonitorSlot>& plan)
{
    auto main = app.window("main");
    if (!main)
        return std::nullopt;
    auto monitor = tray_monitor(app, *main);
    if (!monitor)
        return std::nullopt;
    return slot_of(plan, *monitor);
}

void place_owner_banner(host::App& app, alerts::AlertState& state, host::Window& window, const std::vector<MonitorSlot>& plan, size_t owner)
{
    std::optional<host::LogicalPosition> cached;
    {
        std::lock_guard lock(state.windows.lock);
        cached = state.windows.banner_tray_position;
    }
    if (cached && tray_monitor_slot(app, plan) != owner) {
        auto monitor = window.current_monitor();
        double scale = monitor && monitor->scale_factor > 0 ? monitor->scale_factor : 1.0;
        window.set_position(physical_position(*cached, scale));
        return;
    }
    if (auto placed = place_popover_near_tray(app, window, std::nullopt)) {
        std::lock_guard lock(state.windows.lock);
        state.windows.banner_tray_position = placed;
    }
}

// Closes the windows of one kind that are not to be kept.
void close_stale_alert_windows(host::App& app, std::string_view base, const std::vector<std::string>& keep)
{
    std::string prefix = std::string(base) + "-";
    for (const auto& window : app.windows()) {
        const auto& label = window->label();
        if (label != base && !(label.starts_with(prefix) && parse_alert_label(label)))
            continue;
        if (std::find(keep.begin(), keep.end(), label) != keep.end())
            continue;
        host::log_info(ALERT_WINDOWS_TARGET, fmt::format("alert: cierro «{}» (fuera del plan de monitores)", label));
        window->close();
        alerts::set_alert_dropdown_rows(app, label, 0);
    }
}

// An alert whose owner window could not be shown goes to the desktop's
// notifications instead, once per raising.
void notify_without_window(host::App& app, alerts::AlertState& state, const alerts::AlertItem& alert)
{
    std::string key = alert.id + "@" + std::to_string(alert.at_ms);
    {
        std::lock_guard lock(state.windows.lock);
        if (!state.windows.notified_without_window.insert(key).second)
            return;
    }
    alerts::notify_in_place_of_window(app, alert);
}

struct Opener {
    host::App& app;
    alerts::AlertState& state;
    const AlertWindowCreator& create;
};

void open_alert_windows(const Opener& opener, AlertKind kind, const std::vector<alerts::AlertItem>& shown)
{
    auto& app = opener.app;
    auto& state = opener.state;
    auto base = base_label(kind);
    if (shown.empty()) {
        close_stale_alert_windows(app, base, {});
        forget_owner(state, base);
        if (kind == AlertKind::Banner) {
            std::lock_guard lock(state.windows.lock);
            state.windows.banner_tray_position.reset();
        }
        return;
    }
    auto monitors = app.monitors();
    auto plan = monitor_plan(monitors);
    auto owner = stored_owner_slot(state, plan, monitors, base);
    if (!owner)
        owner = kind == AlertKind::Banner ? tray_monitor_slot(app, plan) : cursor_slot(plan, monitors, app.cursor_position());
    if (!owner) {
        host::log_warn(ALERT_WINDOWS_TARGET, no_owner_warning(kind));
        notify_without_window(app, state, shown.back());
        return;
    }
    bool every_screen = state.all_screens.load(std::memory_order_relaxed);
    if (kind == AlertKind::Banner && std::none_of(shown.begin(), shown.end(), [](const auto& alert) { return alert.sticky; }))
        every_screen = false;
    auto targets = target_slots(plan, *owner, every_screen);
    auto labels = alert_window_labels(targets, *owner, base);
    close_stale_alert_windows(app, base, labels);

    bool owner_shown = true;
    for (size_t index = 0; index < targets.size(); ++index) {
        const auto& slot = targets[index];
        const auto& label = labels[index];
        bool is_owner = slot.index == *owner;
        double height = kind == AlertKind::Banner ? banner_height(shown, !is_owner, alerts::alert_dropdown_rows(app, label)) : CARD_HEIGHT;
        auto window = app.window(label);
        bool created = false;
        if (!window) {
            auto made = opener.create(app, alert_window_options(kind, label, slot, is_owner, height));
            if (!made) {
                host::log_warn(
                    ALERT_WINDOWS_TARGET, fmt::format("alert: no se pudo abrir {} en «{}»: {}", kind_words(kind), label, made.error()));
                if (is_owner) {
                    owner_shown = false;
                    notify_without_window(app, state, shown.back());
                }
                continue;
            }
            window = *made;
            created = true;
        }
        switch (kind) {
        case AlertKind::Omega:
            window->set_logical_size({ slot.logical_width(), slot.logical_height() });
            window->set_position({ physical_coordinate(slot.x, 1.0), physical_coordinate(slot.y, 1.0) });
            if (created) {
                if (is_owner)
                    window->set_focus();
                host::log_info(ALERT_WINDOWS_TARGET,
                    fmt::format("alert: pantalla omega «{}» en «{}» (monitor {}{}) pos=({}, {}) {:.0f}x{:.0f} scale={}", shown.back().body,
                        label, slot.index, owner_word(is_owner), slot.x, slot.y, slot.logical_width(), slot.logical_height(), slot.scale));
                log_window_geometry(geometry_word(kind), *window, slot.logical_height());
            }
            break;
        case AlertKind::Card: {
            double card = CARD_HEIGHT;
            if (!created) {
                double scale = window->scale_factor() > 0 ? window->scale_factor() : 1.0;
                auto inner = window->inner_size();
                card = inner.height > 0 ? inner.height / scale : CARD_HEIGHT;
            }
            window->set_position(slot_physical(slot, card_position(slot, card)));
            if (created) {
                if (is_owner)
                    window->set_focus();
                host::log_info(ALERT_WINDOWS_TARGET,
                    fmt::format("alert: tarjeta en «{}» (monitor {}{}) scale={}", label, slot.index, owner_word(is_owner), slot.scale));
                log_window_geometry(geometry_word(kind), *window, card);
            }
            break;
        }
        case AlertKind::Banner: {
            window->set_logical_size({ BANNER_WIDTH, height });
            if (is_owner) {
                place_owner_banner(app, state, *window, plan, slot.index);
                keep_banner_clear_of_popover(app);
            } else
                window->set_position(slot_physical(slot, clone_banner_position(slot, height)));
            size_t count = is_owner
                ? shown.size()
                : static_cast<size_t>(std::count_if(shown.begin(), shown.end(), [](const auto& a) { return a.sticky; }));
            host::log_info(ALERT_WINDOWS_TARGET,
                fmt::format(
                    "alert: {} viva(s) en «{}» (monitor {}{}), alto={:.0f}", count, label, slot.index, owner_word(is_owner), height));
            log_window_geometry(geometry_word(kind), *window, height);
            break;
        }
        }
    }
    // A remembered owner whose window never came up would pin later re-syncs to it.
    if (owner_shown)
        remember_owner(state, base, monitors, *owner);
    else
        forget_owner(state, base);
}

void forget_notified(alerts::AlertState& state, const std::vector<alerts::AlertItem>& live)
{
    std::set<std::string> keys;
    for (const auto& alert : live)
        keys.insert(alert.id + "@" + std::to_string(alert.at_ms));
    std::lock_guard lock(state.windows.lock);
    std::erase_if(state.windows.notified_without_window, [&](const std::string& key) { return !keys.contains(key); });
}

std::optional<size_t> parse_index(std::string_view text)
{
    if (text.starts_with('+'))
        text.remove_prefix(1);
    size_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

} // namespace

std::string_view base_label(AlertKind kind)
{
    switch (kind) {
    case AlertKind::Omega:
        return OMEGA_LABEL;
    case AlertKind::Card:
        return CARD_LABEL;
    case AlertKind::Banner:
        return BANNER_LABEL;
    }
    return BANNER_LABEL;
}

std::vector<MonitorSlot> monitor_plan(const std::vector<host::Monitor>& monitors)
{
    std::vector<MonitorSlot> plan;
    for (size_t index = 0; index < monitors.size(); ++index) {
        const auto& monitor = monitors[index];
        double scale = monitor.scale_factor > 0 ? monitor.scale_factor : 1.0;
        plan.push_back({ index, static_cast<double>(monitor.position.x), static_cast<double>(monitor.position.y),
            static_cast<double>(monitor.size.width), static_cast<double>(monitor.size.height), scale });
    }
    return plan;
}

std::vector<MonitorSlot> target_slots(const std::vector<MonitorSlot>& plan, size_t owner, bool every_screen)
{
    std::vector<MonitorSlot> targets;
    for (const auto& slot : plan) {
        if (slot.index == owner)
            targets.push_back(slot);
    }
    if (targets.empty() || !every_screen)
        return targets;
    for (const auto& slot : plan) {
        if (slot.index != owner)
            targets.push_back(slot);
    }
    return targets;
}

std::vector<std::string> alert_window_labels(const std::vector<MonitorSlot>& slots, size_t owner, std::string_view base)
{
    std::vector<std::string> labels;
    for (const auto& slot : slots)
        labels.push_back(slot.index == owner ? std::string(base) : fmt::format("{}-{}", base, slot.index));
    return labels;
}

std::optional<AlertLabel> parse_alert_label(std::string_view label)
{
    // Longest base first: "alert" is no prefix of the other two, but keep the order explicit.
    for (auto kind : { AlertKind::Omega, AlertKind::Card, AlertKind::Banner }) {
        auto base = base_label(kind);
        if (label == base)
            return AlertLabel { kind, std::nullopt };
        if (label.size() > base.size() + 1 && label.starts_with(base) && label[base.size()] == '-') {
            auto digits = label.substr(base.size() + 1);
            if (std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
                if (auto index = parse_index(digits))
                    return AlertLabel { kind, *index };
            }
        }
    }
    return std::nullopt;
}

std::optional<size_t> slot_of(const std::vector<MonitorSlot>& plan, const host::Monitor& monitor)
{
    for (const auto& slot : plan) {
        if (slot.x == monitor.position.x && slot.y == monitor.position.y)
            return slot.index;
    }
    return std::nullopt;
}

std::optional<size_t> cursor_slot(
    const std::vector<MonitorSlot>& plan, const std::vector<host::Monitor>& monitors, std::optional<host::PhysicalPosition> cursor)
{
    if (monitors.empty())
        return std::nullopt;
    std::optional<host::Monitor> chosen;
    if (cursor)
        chosen = monitor_holding(monitors, cursor->x, cursor->y);
    if (!chosen)
        chosen = monitors.front();
    return slot_of(plan, *chosen);
}

std::optional<size_t> named_slot(const std::vector<MonitorSlot>& plan, const std::vector<host::Monitor>& monitors, std::string_view name)
{
    std::optional<size_t> found;
    for (size_t index = 0; index < monitors.size(); ++index) {
        if (monitors[index].name != name)
            continue;
        if (found)
            return std::nullopt;
        found = index;
    }
    if (!found)
        return std::nullopt;
    bool in_plan = std::any_of(plan.begin(), plan.end(), [&](const MonitorSlot& slot) { return slot.index == *found; });
    return in_plan ? found : std::nullopt;
}

double banner_height(const std::vector<alerts::AlertItem>& alerts, bool clone, uint32_t rows)
{
    std::vector<const alerts::AlertItem*> shown;
    for (const auto& alert : alerts) {
        if (!clone || alert.sticky)
            shown.push_back(&alert);
    }
    size_t count = shown.size();
    size_t drawn = std::min<size_t>(count, 3);
    size_t with_actions = 0;
    for (size_t index = count - drawn; index < count; ++index)
        with_actions += !shown[index]->actions.empty();
    double height = 16 + 62.0 * drawn + 6.0 * (drawn > 0 ? drawn - 1 : 0) + 32.0 * with_actions;
    if (count >= 4)
        height += 20;
    if (rows > 0)
        height += 26.0 * rows + 10;
    return height;
}

double card_height(uint32_t rows)
{
    return CARD_HEIGHT + (rows > 0 ? 26.0 * rows + 10 : 0);
}

host::LogicalPosition card_position(const MonitorSlot& slot, double height)
{
    double left = slot.left();
    double top = slot.top();
    double width = slot.logical_width();
    double monitor_height = slot.logical_height();
    return { std::max(left, left + (width - CARD_WIDTH) / 2), std::max(top, top + (monitor_height - height) / 2 - 0.06 * monitor_height) };
}

host::LogicalPosition clone_banner_position(const MonitorSlot& slot, double height)
{
    double left = slot.left();
    double top = slot.top();
    return { std::max(left, left + slot.logical_width() - BANNER_WIDTH - CLONE_BANNER_MARGIN),
        std::max(top, top + slot.logical_height() - height - CLONE_BANNER_MARGIN) };
}

host::PhysicalPosition slot_physical(const MonitorSlot& slot, host::LogicalPosition position)
{
    return physical_position(position, slot.scale);
}

host::WindowOptions alert_window_options(AlertKind kind, const std::string& label, const MonitorSlot& slot, bool owner, double height)
{
    host::WindowOptions options;
    options.label = label;
    options.page = "index.html";
    options.title = "";
    options.decorations = false;
    options.always_on_top = true;
    options.skip_taskbar = true;
    options.shadow = false;
    options.resizable = false;
    options.visible_on_all_workspaces = true;
    switch (kind) {
    case AlertKind::Omega:
        options.inner_size = { slot.logical_width(), slot.logical_height() };
        options.transparent = false;
        options.focus = owner;
        break;
    case AlertKind::Card:
        options.inner_size = { CARD_WIDTH, CARD_HEIGHT };
        options.transparent = true;
        options.focus = owner;
        break;
    case AlertKind::Banner:
        options.inner_size = { BANNER_WIDTH, height };
        options.transparent = true;
        options.focus = false;
        break;
    }
    return options;
}

host::LogicalPosition banner_clear_of_popover(const LogicalBox& banner, const LogicalBox& popover, const LogicalBox& area)
{
    host::LogicalPosition kept { banner.x, banner.y };
    bool overlap = banner.x < popover.x + popover.width && popover.x < banner.x + banner.width && banner.y < popover.y + popover.height
        && popover.y < banner.y + banner.height;
    if (!overlap)
        return kept;
    auto fits = [&](host::LogicalPosition at) {
        return at.x >= area.x + SCREEN_MARGIN && at.y >= area.y + SCREEN_MARGIN
            && at.x + banner.width <= area.x + area.width - SCREEN_MARGIN && at.y + banner.height <= area.y + area.height - SCREEN_MARGIN;
    };
    const host::LogicalPosition candidates[] = {
        { banner.x, popover.y - SCREEN_MARGIN - banner.height },
        { banner.x, popover.y + popover.height + SCREEN_MARGIN },
        { popover.x - SCREEN_MARGIN - banner.width, banner.y },
        { popover.x + popover.width + SCREEN_MARGIN, banner.y },
    };
    for (const auto& candidate : candidates) {
        if (fits(candidate))
            return candidate;
    }
    return kept;
}

void keep_banner_clear_of_popover(host::App& app)
{
    auto banner = app.window(std::string(BANNER_LABEL));
    auto main = app.window("main");
    if (!banner || !main || !main->is_visible() || main->is_minimized())
        return;
    auto monitor = main->current_monitor();
    if (!monitor)
        return;
    auto box = [](const host::Window& window) {
        double scale = window.scale_factor() > 0 ? window.scale_factor() : 1.0;
        auto position = window.outer_position();
        auto size = window.outer_size();
        return LogicalBox { position.x / scale, position.y / scale, size.width / scale, size.height / scale };
    };
    double scale = monitor->scale_factor > 0 ? monitor->scale_factor : 1.0;
    LogicalBox area { monitor->work_position.x / scale, monitor->work_position.y / scale, monitor->work_size.width / scale,
        monitor->work_size.height / scale };
    auto from = box(*banner);
    auto to = banner_clear_of_popover(from, box(*main), area);
    if (to.x == from.x && to.y == from.y)
        return;
    double banner_scale = banner->scale_factor() > 0 ? banner->scale_factor() : 1.0;
    banner->set_position(physical_position(to, banner_scale));
    host::log_info(ALERT_WINDOWS_TARGET,
        fmt::format("alert: el banner deja libre el popover: ({:.0f}, {:.0f}) → ({:.0f}, {:.0f})", from.x, from.y, to.x, to.y));
}

void install_alert_windows(host::App& app, AlertWindowCreator creator)
{
    auto state = alert_state(app);
    if (!state)
        return;
    if (!creator)
        creator = [](host::App& owner, const host::WindowOptions& options) { return owner.create_window(options); };
    state->sync_windows = [creator = std::move(creator)](host::App& owner) {
        auto alerts_state = alert_state(owner);
        if (!alerts_state)
            return;
        auto live = alerts::alert_list(owner);
        forget_notified(*alerts_state, live);
        Opener opener { owner, *alerts_state, creator };
        auto omega = alerts::omega_alerts(live);
        auto cards = alerts::card_alerts(live);
        open_alert_windows(opener, AlertKind::Omega, omega.empty() ? omega : std::vector { omega.back() });
        open_alert_windows(opener, AlertKind::Card, cards.empty() ? cards : std::vector { cards.back() });
        open_alert_windows(opener, AlertKind::Banner, alerts::banner_alerts(live));
    };
}

void sync_alert_windows(host::App& app)
{
    if (auto state = alert_state(app); state && state->sync_windows)
        state->sync_windows(app);
}

void place_alert_windows(host::App& app, const std::string& label)
{
    auto window = app.window(label);
    auto state = alert_state(app);
    if (!window || !state)
        return;
    if (label == OMEGA_LABEL || label.starts_with(std::string(OMEGA_LABEL) + "-"))
        return;
    uint32_t rows = alerts::alert_dropdown_rows(app, label);
    if (label == CARD_LABEL || label.starts_with(std::string(CARD_LABEL) + "-")) {
        double height = card_height(rows);
        window->set_logical_size({ CARD_WIDTH, height });
        if (auto monitor = window->current_monitor()) {
            auto plan = monitor_plan({ *monitor });
            auto position = slot_physical(plan.front(), card_position(plan.front(), height));
            window->set_position(position);
            host::log_info(ALERT_WINDOWS_TARGET,
                fmt::format("alert: tarjeta «{}» re-centrada en ({}, {}) (scale={})", label, position.x, position.y, plan.front().scale));
        }
        log_window_geometry("tarjeta", *window, height);
        return;
    }
    auto banners = alerts::banner_alerts(alerts::alert_list(app));
    bool clone = label != BANNER_LABEL;
    double height = banner_height(banners, clone, rows);
    window->set_logical_size({ BANNER_WIDTH, height });
    auto monitors = app.monitors();
    auto plan = monitor_plan(monitors);
    if (clone) {
        std::string prefix = std::string(BANNER_LABEL) + "-";
        if (label.starts_with(prefix)) {
            if (auto index = parse_index(std::string_view(label).substr(prefix.size()))) {
                for (const auto& slot : plan) {
                    if (slot.index == *index)
                        window->set_position(slot_physical(slot, clone_banner_position(slot, height)));
                }
            }
        }
    } else {
        if (auto owner = stored_owner_slot(*state, plan, monitors, BANNER_LABEL))
            place_owner_banner(app, *state, *window, plan, *owner);
        else
            place_popover_near_tray(app, *window, std::nullopt);
        keep_banner_clear_of_popover(app);
    }
    log_window_geometry("banner", *window, height);
}

} // namespace windows
