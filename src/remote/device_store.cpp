#include "remote/device_store.h"

#include "base/json_text.h"
#include "base/try.h"
#include "base/utf8.h"
#include "platform/files.h"

#include <arpa/inet.h>
#include <chrono>
#include <fmt/format.h>

namespace remote {

std::mutex PAIRED_STORE_LOCK;

namespace {

using base::Json;

std::string utf8_text(const Json& value)
{
    return value.get<std::string>();
}

// "<message> at line L column C", the position being the text's end: the
// records are read from a parsed value, whose positions are gone.
std::string at_end_of(std::string_view text, std::string message)
{
    size_t line = 1;
    size_t column = 0;
    for (char c : text) {
        if (c == '\n') {
            ++line;
            column = 0;
        } else {
            ++column;
        }
    }
    return fmt::format("{} at line {} column {}", message, line, column);
}

// The value lives in `holder`, whose record of repeated keys names its
// nodes. The text is parsed inside an array of its own, since repeated keys
// of the outermost object are not recorded.
tl::expected<const Json*, std::string> parse_strict(std::string_view text, base::ParsedJson& holder)
{
    if (text.starts_with("\xEF\xBB\xBF"))
        return tl::unexpected(std::string("expected value at line 1 column 1"));
    if (!base::is_valid_utf8(text))
        return tl::unexpected(std::string("stream did not contain valid UTF-8"));
    // The array around the text is one level more.
    auto read = TRY(base::read_json_text("[" + std::string(text) + "\n]", { .max_depth = base::MAX_JSON_DEPTH + 1 }));
    holder = std::move(read);
    if (!holder.value.is_array() || holder.value.size() != 1)
        return tl::unexpected(std::string("trailing characters"));
    return &holder.value[0];
}

// One record of four text members, as an object (any order, unknown
// members skipped, no member twice) or as an array of exactly four values.
// `optional_third` lets the third value be missing or null.
tl::expected<std::array<std::optional<std::string>, 4>, std::string> read_four(
    const Json& value, std::string_view record, const std::array<std::string_view, 4>& keys, bool optional_third)
{
    std::array<std::optional<std::string>, 4> out;
    auto wrong_type = [&](const Json& found, std::string_view wanted) { return base::invalid_type(found, wanted); };
    if (value.is_array()) {
        if (value.size() < 4)
            return tl::unexpected(fmt::format("invalid length {}, expected struct {} with 4 elements", value.size(), record));
        if (value.size() > 4)
            return tl::unexpected(fmt::format("trailing elements in struct {}", record));
        for (size_t index = 0; index < 4; ++index) {
            const Json& item = value[index];
            if (index == 2 && optional_third && item.is_null())
                continue;
            if (!item.is_string())
                return tl::unexpected(wrong_type(item, "a string"));
            out[index] = utf8_text(item);
        }
        return out;
    }
    if (!value.is_object())
        return tl::unexpected(wrong_type(value, fmt::format("struct {}", record)));
    for (size_t index = 0; index < 4; ++index) {
        auto found = value.find(keys[index]);
        if (found == value.end())
            continue;
        if (base::key_was_repeated(value, keys[index]))
            return tl::unexpected(fmt::format("duplicate field `{}`", keys[index]));
        if (index == 2 && optional_third && found->is_null())
            continue;
        if (!found->is_string())
            return tl::unexpected(wrong_type(*found, "a string"));
        out[index] = utf8_text(*found);
    }
    for (size_t index = 0; index < 4; ++index) {
        if (!out[index] && !(index == 2 && optional_third))
            return tl::unexpected(fmt::format("missing field `{}`", keys[index]));
    }
    return out;
}

constexpr std::array<std::string_view, 4> DEVICE_KEYS = { "id", "name", "model", "address" };
constexpr std::array<std::string_view, 4> CREDENTIAL_KEYS = { "tvId", "tvKey", "id", "seed" };

std::string json_string(std::string_view text)
{
    return Json(std::string(text)).dump(-1, ' ', false, Json::error_handler_t::replace);
}

uint64_t now_ms()
{
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count());
}

} // namespace

std::string socket_address_text(const SocketAddress& address)
{
    char buffer[INET6_ADDRSTRLEN] = {};
    if (!address.v6) {
        ::inet_ntop(AF_INET, address.bytes.data(), buffer, sizeof(buffer));
        return fmt::format("{}:{}", buffer, address.port);
    }
    ::inet_ntop(AF_INET6, address.bytes.data(), buffer, sizeof(buffer));
    if (address.scope_id != 0)
        return fmt::format("[{}%{}]:{}", buffer, address.scope_id, address.port);
    return fmt::format("[{}]:{}", buffer, address.port);
}

std::optional<SocketAddress> parse_socket_address(std::string_view text)
{
    auto parsed = parse_peer_address(text);
    if (!parsed || parsed->name != text)
        return std::nullopt;
    bool bracketed = text.starts_with('[');
    bool ipv4_with_port = !bracketed && std::count(text.begin(), text.end(), ':') == 1;
    if (!bracketed && !ipv4_with_port)
        return std::nullopt;
    if (bracketed && text.find("]:") == std::string_view::npos)
        return std::nullopt;
    return parsed->address;
}

tl::expected<std::vector<PairedDevice>, std::string> parse_paired_devices(std::string_view text)
{
    base::ParsedJson holder;
    const Json& value = *TRY(parse_strict(text, holder));
    if (!value.is_array())
        return tl::unexpected(at_end_of(text, base::invalid_type(value, "a sequence")));
    std::vector<PairedDevice> devices;
    for (const Json& element : value) {
        auto four = read_four(element, "PairedDevice", DEVICE_KEYS, true);
        if (!four)
            return tl::unexpected(at_end_of(text, four.error()));
        auto& fields = *four;
        devices.push_back({ std::move(*fields[0]), std::move(*fields[1]), std::move(fields[2]), std::move(*fields[3]) });
    }
    return devices;
}

std::string write_paired_devices(const std::vector<PairedDevice>& devices)
{
    if (devices.empty())
        return "[]";
    std::string text = "[\n";
    for (size_t index = 0; index < devices.size(); ++index) {
        const auto& device = devices[index];
        text += "  {\n";
        text += "    \"id\": " + json_string(device.id) + ",\n";
        text += "    \"name\": " + json_string(device.name) + ",\n";
        text += "    \"model\": " + (device.model ? json_string(*device.model) : std::string("null")) + ",\n";
        text += "    \"address\": " + json_string(device.address) + "\n";
        text += index + 1 < devices.size() ? "  },\n" : "  }\n";
    }
    text += "]";
    return text;
}

tl::expected<Credential, std::string> parse_credential(std::string_view text)
{
    base::ParsedJson holder;
    const Json& value = *TRY(parse_strict(text, holder));
    auto four = read_four(value, "Credential", CREDENTIAL_KEYS, false);
    if (!four)
        return tl::unexpected(at_end_of(text, four.error()));
    auto& fields = *four;
    return Credential { std::move(*fields[0]), std::move(*fields[1]), std::move(*fields[2]), std::move(*fields[3]) };
}

std::string write_credential(const Credential& credential)
{
    return "{\"tvId\":" + json_string(credential.tvId) + ",\"tvKey\":" + json_string(credential.tvKey)
        + ",\"id\":" + json_string(credential.id) + ",\"seed\":" + json_string(credential.seed) + "}";
}

tl::expected<std::filesystem::path, std::string> remote_devices_path(const RemoteEnvironment& env)
{
    auto folder = TRY(env.app_folder());
    return folder / REMOTE_DEVICES_FILE;
}

std::vector<PairedDevice> load_paired_devices_locked(const RemoteEnvironment& env)
{
    auto path = remote_devices_path(env);
    if (!path)
        return {};
    std::error_code status_error;
    if (!std::filesystem::exists(*path, status_error))
        return {};
    auto text = platform::read_file_bytes(*path);
    if (!text)
        return {};
    auto devices = parse_paired_devices(*text);
    if (devices)
        return std::move(*devices);
    // Kept for the user rather than overwritten by the next save.
    std::error_code rename_error;
    auto aside = *path;
    aside += fmt::format(".corrupt-{}", now_ms());
    std::filesystem::rename(*path, aside, rename_error);
    return {};
}

std::vector<PairedDevice> load_paired_devices(const RemoteEnvironment& env)
{
    std::lock_guard lock(PAIRED_STORE_LOCK);
    return load_paired_devices_locked(env);
}

tl::expected<void, std::string> save_paired_devices_locked(const RemoteEnvironment& env, const std::vector<PairedDevice>& devices)
{
    auto path = TRY(remote_devices_path(env));
    if (auto made = platform::create_private_folders(path.parent_path()))
        return tl::unexpected(made.message());
    return platform::write_file_atomic(path, write_paired_devices(devices));
}

tl::expected<void, std::string> update_paired_device(const RemoteEnvironment& env, PairedDevice device)
{
    std::lock_guard lock(PAIRED_STORE_LOCK);
    auto devices = load_paired_devices_locked(env);
    auto found = std::find_if(devices.begin(), devices.end(), [&](const PairedDevice& entry) { return entry.id == device.id; });
    if (found != devices.end())
        *found = std::move(device);
    else
        devices.push_back(std::move(device));
    return save_paired_devices_locked(env, devices);
}

std::vector<PairedDevice> remove_paired_device(std::vector<PairedDevice> devices, std::string_view id)
{
    std::erase_if(devices, [&](const PairedDevice& entry) { return entry.id == id; });
    return devices;
}

std::string remote_credential_key(std::string_view id)
{
    std::string key(REMOTE_CREDENTIAL_PREFIX);
    for (char c : id) {
        bool kept = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
        if (kept)
            key += c;
    }
    return key;
}

tl::expected<std::optional<Credential>, std::string> load_remote_credential(const RemoteEnvironment& env, std::string_view id)
{
    auto text = TRY(env.load_secret(remote_credential_key(id)));
    if (!text)
        return std::optional<Credential>();
    auto credential = TRY(parse_credential(*text));
    return std::optional<Credential>(std::move(credential));
}

tl::expected<void, std::string> store_remote_credential(const RemoteEnvironment& env, const Credential& credential)
{
    auto key = remote_credential_key(credential.tvId);
    // An entry that holds another TV's pairing under the same filtered key
    // would be lost to it; an unreadable entry is replaced.
    if (auto existing = env.load_secret(key); existing && *existing) {
        if (auto held = parse_credential(**existing); held && held->tvId != credential.tvId)
            return tl::unexpected(fmt::format(
                "Otra tele ya emparejada («{}») usa la misma credencial que esta: olvidala antes de emparejar esta.", held->tvId));
    }
    return env.store_secret(key, write_credential(credential));
}

tl::expected<void, std::string> delete_remote_credential(const RemoteEnvironment& env, std::string_view id)
{
    return env.delete_secret(remote_credential_key(id));
}

std::vector<std::string> delete_listed_credentials(const RemoteEnvironment& env)
{
    std::vector<std::string> kept;
    for (const auto& device : load_paired_devices(env)) {
        if (!delete_remote_credential(env, device.id))
            kept.push_back(device.id);
    }
    return kept;
}

} // namespace remote
