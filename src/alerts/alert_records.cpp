/*
 * Reads alert menus from JSON, writes alerts back to JSON, and holds the rules that shape an alert
 * before it is shown. The readers hand read_struct a table of fields that fill a local record, and
 * the record is given out only if no failure text came back. The flag functions work out how
 * insistent an alert is; prepared_alert stamps the flags it is given on the item and trims its
 * lists and texts. The omega, card and banner selectors then sort live alerts by those stamped
 * flags. Apart from the records passed in, no state is kept.
 */
#include "alerts/alert.h"
#include "alerts/record_reader.h"
#include "base/json_reader.h"
#include "base/json_text.h"
#include "base/utf8.h"

#include <algorithm>

namespace alerts {

namespace {

// How the page describes a found value: the reader's wording.
std::string found(const Json& value)
{
    return base::describe_value(value);
}

} // namespace

// Returns the first failure as text, or nothing on success. A record may come as an array, matched
// to the fields by position, or as an object, matched by key; unknown keys in an object are
// ignored. Fields read before a failure may already have been filled, so the caller must drop its
// record then.
std::optional<std::string> read_struct(const Json& value, std::string_view record, const std::vector<RecordField>& fields)
{
    size_t required = 0;
    for (const auto& field : fields)
        required += field.required;
    if (value.is_array()) {
        size_t length = value.size();
        // Elements are read before the length is judged, so a bad element is reported ahead of a
        // wrong length. With two required fields, one good element gives "invalid length 1,
        // expected struct ... with 2 elements", and three give "invalid length 3, expected fewer
        // elements in array".
        for (size_t index = 0; index < std::min(length, fields.size()); ++index) {
            if (auto failure = fields[index].read(value[index]))
                return failure;
        }
        if (length < required)
            return fmt_length_short(length, record, fields.size());
        if (length > fields.size())
            return "invalid length " + std::to_string(length) + ", expected fewer elements in array";
        return std::nullopt;
    }
    if (!value.is_object())
        return "invalid type: " + found(value) + ", expected struct " + std::string(record);
    // A parsed object holds each key once; its members are visited in byte order of their keys.
    std::vector<std::pair<std::string_view, const RecordField*>> present;
    for (const auto& field : fields) {
        if (value.contains(field.key))
            present.emplace_back(field.key, &field);
    }
    // Without the sort, the order of the field table would decide which of several bad values is
    // reported.
    std::sort(present.begin(), present.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [key, field] : present) {
        if (auto failure = field->read(value.at(std::string(key))))
            return failure;
    }
    // Runs after the values were read, so a bad value is reported ahead of a missing field.
    for (const auto& field : fields) {
        if (field.required && !value.contains(field.key))
            return "missing field `" + std::string(field.key) + "`";
    }
    return std::nullopt;
}

std::string fmt_length_short(size_t length, std::string_view record, size_t count)
{
    return "invalid length " + std::to_string(length) + ", expected struct " + std::string(record) + " with " + std::to_string(count)
        + " elements";
}

tl::expected<AlertMenu, std::string> read_alert_menu(const Json& value)
{
    AlertMenu menu;
    std::vector<RecordField> fields {
        record_field("action", true, menu.action),
        record_field("options", true, menu.options),
    };
    if (auto failure = read_struct(value, "AlertMenu", fields))
        return tl::unexpected(std::move(*failure));
    return menu;
}

tl::expected<std::vector<AlertMenu>, std::string> read_alert_menus(const Json& value)
{
    return read_record_list<AlertMenu>(value, read_alert_menu);
}

Json to_json(const AlertMenu& menu)
{
    Json json = Json::object();
    json["action"] = menu.action;
    json["options"] = menu.options;
    return json;
}

Json to_json(const AlertItem& item)
{
    Json menus = Json::array();
    for (const auto& menu : item.menus)
        menus.push_back(to_json(menu));
    Json json = Json::object();
    json["id"] = item.id;
    json["source"] = item.source;
    json["title"] = item.title;
    json["body"] = item.body;
    json["note"] = item.note;
    json["sticky"] = item.sticky;
    json["blocking"] = item.blocking;
    json["omega"] = item.omega;
    json["omega_hold_s"] = item.omega_hold_s;
    json["auto_ms"] = item.auto_ms;
    json["at_ms"] = item.at_ms;
    json["actions"] = item.actions;
    json["menus"] = std::move(menus);
    json["round"] = item.round;
    json["level"] = item.level;
    json["sound"] = item.sound;
    // An absent optional is written as null, so the key is present in every alert.
    json["notify_fallback"] = item.notify_fallback ? Json(*item.notify_fallback) : Json(nullptr);
    json["away"] = item.away;
    json["due_ms"] = item.due_ms ? Json(*item.due_ms) : Json(nullptr);
    json["group"] = item.group;
    return json;
}

Json to_json(const std::vector<AlertItem>& items)
{
    Json list = Json::array();
    for (const auto& item : items)
        list.push_back(to_json(item));
    return list;
}

// Tests the strongest flag first: effective_flags makes an omega alert blocking and sticky too, so
// testing sticky first would call it "insist".
std::string_view level_word(AlertFlags flags)
{
    if (flags.omega)
        return "omega";
    if (flags.blocking)
        return "blocking";
    if (flags.sticky)
        return "insist";
    return "soft";
}

// Makes the flags nest: omega implies blocking, and blocking implies sticky. For example, omega
// alone gives all three, and blocking alone gives sticky and blocking.
AlertFlags effective_flags(bool sticky, bool blocking, bool omega)
{
    bool is_blocking = omega || blocking;
    return { is_blocking || sticky, is_blocking, omega };
}

// Under presentation a blocking alert is left sticky only, so its level word falls from "blocking"
// to "insist" and banner_alerts picks it instead of card_alerts. An omega alert passes unchanged.
AlertFlags downgrade_for_presentation(AlertFlags flags, bool presentation_on)
{
    if (presentation_on && flags.blocking && !flags.omega)
        return { true, false, false };
    return flags;
}

// An equal id replaces whatever the source. A group counts only within one source, and an empty
// group matches nothing, so ungrouped alerts do not push each other out.
bool replaces_alert(const AlertItem& existing, const AlertItem& incoming)
{
    if (existing.id == incoming.id)
        return true;
    return !existing.group.empty() && existing.group == incoming.group && existing.source == incoming.source;
}

// Gives one text per menu: action "snooze" with options "5" and "10" becomes "snooze:5|10", and a
// menu without options becomes "snooze:".
std::vector<std::string> describe_alert_menus(const std::vector<AlertMenu>& menus)
{
    std::vector<std::string> texts;
    for (const auto& menu : menus) {
        std::string text = menu.action + ":";
        for (size_t index = 0; index < menu.options.size(); ++index)
            text += (index ? "|" : "") + menu.options[index];
        texts.push_back(std::move(text));
    }
    return texts;
}

std::string clamp_text(std::string text, size_t bytes)
{
    // The limit counts bytes, not characters. The prefix is measured before resize changes the
    // text.
    text.resize(base::utf8_prefix(text, bytes).size());
    return text;
}

// The flags given here replace those the item carried. Actions are cut before the menus are
// checked, because a menu is kept only while its action is still in the list.
AlertItem prepared_alert(AlertItem item, AlertFlags flags)
{
    if (item.actions.size() > MAX_ALERT_ACTIONS)
        item.actions.resize(MAX_ALERT_ACTIONS);
    std::vector<AlertMenu> kept;
    for (auto& menu : item.menus) {
        bool action_kept = std::find(item.actions.begin(), item.actions.end(), menu.action) != item.actions.end();
        // A menu without options, or whose action was cut or never listed, is dropped whole.
        if (!action_kept || menu.options.empty())
            continue;
        if (menu.options.size() > MAX_MENU_OPTIONS)
            menu.options.resize(MAX_MENU_OPTIONS);
        kept.push_back(std::move(menu));
    }
    item.menus = std::move(kept);
    item.title = clamp_text(std::move(item.title), MAX_TITLE_BYTES);
    item.body = clamp_text(std::move(item.body), MAX_BODY_BYTES);
    item.note = clamp_text(std::move(item.note), MAX_NOTE_BYTES);
    // The fallback text shares the title's limit; an absent one stays absent.
    if (item.notify_fallback)
        item.notify_fallback = clamp_text(std::move(*item.notify_fallback), MAX_TITLE_BYTES);
    item.sticky = flags.sticky;
    item.blocking = flags.blocking;
    item.omega = flags.omega;
    item.omega_hold_s = flags.omega ? OMEGA_HOLD_S : 0;
    // The full-screen notice stays until it is accepted; it never closes itself.
    if (flags.omega)
        item.auto_ms = 0;
    return item;
}

// With flags from effective_flags, each alert falls in exactly one of the three selections: omega
// here, blocking without omega in card_alerts, the rest in banner_alerts. All three keep the order
// of the live list. An omega item not marked blocking would show up both here and among the
// banners.
std::vector<AlertItem> omega_alerts(const std::vector<AlertItem>& live)
{
    std::vector<AlertItem> selected;
    std::copy_if(live.begin(), live.end(), std::back_inserter(selected), [](const AlertItem& item) { return item.omega; });
    return selected;
}

std::vector<AlertItem> card_alerts(const std::vector<AlertItem>& live)
{
    std::vector<AlertItem> selected;
    std::copy_if(
        live.begin(), live.end(), std::back_inserter(selected), [](const AlertItem& item) { return item.blocking && !item.omega; });
    return selected;
}

std::vector<AlertItem> banner_alerts(const std::vector<AlertItem>& live)
{
    std::vector<AlertItem> selected;
    std::copy_if(live.begin(), live.end(), std::back_inserter(selected), [](const AlertItem& item) { return !item.blocking; });
    return selected;
}

// Looks for the key inside the top-level "data" object and answers nothing unless it finds a real
// boolean there, so each caller picks its own default. For key "x", {"data":{"x":false}} gives
// false, while {"x":false} and {"data":{"x":"false"}} give nothing.
std::optional<bool> parse_device_flag(std::string_view device_json, std::string_view key)
{
    // Text that cannot be parsed becomes a JSON null, which the object check below turns away.
    Json parsed = base::read_json(device_json).value_or(nullptr);
    if (!parsed.is_object())
        return std::nullopt;
    auto data = parsed.find("data");
    if (data == parsed.end() || !data->is_object())
        return std::nullopt;
    auto value = data->find(std::string(key));
    if (value == data->end() || !value->is_boolean())
        return std::nullopt;
    return value->get<bool>();
}

} // namespace alerts
