#include "updater/update_check.h"

#include "base/json_text.h"
#include "base/try.h"
#include "base/web_url.h"

#include <algorithm>
#include <charconv>
#include <fmt/format.h>

namespace updater {

namespace {

bool all_digits(std::string_view text)
{
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool identifier_char(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

std::optional<uint64_t> numeric_part(std::string_view part)
{
    if (!all_digits(part) || (part.size() > 1 && part.front() == '0'))
        return std::nullopt;
    uint64_t value = 0;
    auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), value);
    if (error != std::errc() || end != part.data() + part.size())
        return std::nullopt;
    return value;
}

std::vector<std::string_view> split(std::string_view text, char separator)
{
    std::vector<std::string_view> parts;
    size_t start = 0;
    while (true) {
        size_t at = text.find(separator, start);
        parts.push_back(text.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
        if (at == std::string_view::npos)
            return parts;
        start = at + 1;
    }
}

bool valid_rfc3339(std::string_view text)
{
    // YYYY-MM-DDTHH:MM:SS[.fraction](Z|+HH:MM|-HH:MM)
    auto digits_at = [&](size_t at, size_t count) { return at + count <= text.size() && all_digits(text.substr(at, count)); };
    if (!digits_at(0, 4) || text.size() < 20 || text[4] != '-' || !digits_at(5, 2) || text[7] != '-' || !digits_at(8, 2))
        return false;
    if (text[10] != 'T' && text[10] != 't' && text[10] != ' ')
        return false;
    if (!digits_at(11, 2) || text[13] != ':' || !digits_at(14, 2) || text[16] != ':' || !digits_at(17, 2))
        return false;
    size_t at = 19;
    if (at < text.size() && text[at] == '.') {
        size_t start = ++at;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9')
            ++at;
        if (at == start)
            return false;
    }
    std::string_view zone = text.substr(at);
    if (zone == "Z" || zone == "z")
        return true;
    return zone.size() == 6 && (zone[0] == '+' || zone[0] == '-') && all_digits(zone.substr(1, 2)) && zone[3] == ':'
        && all_digits(zone.substr(4, 2));
}

tl::expected<std::optional<std::string>, std::string> optional_text(const host::Json& value, std::string_view key)
{
    if (value.is_null())
        return std::nullopt;
    if (!value.is_string())
        return tl::unexpected(fmt::format("invalid type: expected a string or null for `{}`", key));
    return value.get<std::string>();
}

} // namespace

std::string SemVer::text() const
{
    std::string out = fmt::format("{}.{}.{}", major, minor, patch);
    for (size_t i = 0; i < pre_release.size(); ++i)
        out += (i == 0 ? "-" : ".") + pre_release[i];
    if (!build.empty())
        out += "+" + build;
    return out;
}

std::string_view strip_v(std::string_view text)
{
    while (text.starts_with('v'))
        text.remove_prefix(1);
    return text;
}

tl::expected<SemVer, std::string> parse_semver(std::string_view text)
{
    auto invalid = [&] { return tl::unexpected(fmt::format("invalid semantic version `{}`", text)); };
    SemVer version;
    std::string_view rest = text;
    if (size_t plus = rest.find('+'); plus != std::string_view::npos) {
        std::string_view build = rest.substr(plus + 1);
        for (auto part : split(build, '.')) {
            if (part.empty() || !std::all_of(part.begin(), part.end(), identifier_char))
                return invalid();
        }
        version.build = std::string(build);
        rest = rest.substr(0, plus);
    }
    if (size_t dash = rest.find('-'); dash != std::string_view::npos) {
        for (auto part : split(rest.substr(dash + 1), '.')) {
            if (part.empty() || !std::all_of(part.begin(), part.end(), identifier_char))
                return invalid();
            if (all_digits(part) && !numeric_part(part))
                return invalid();
            version.pre_release.emplace_back(part);
        }
        rest = rest.substr(0, dash);
    }
    auto core = split(rest, '.');
    if (core.size() != 3)
        return invalid();
    auto major = numeric_part(core[0]);
    auto minor = numeric_part(core[1]);
    auto patch = numeric_part(core[2]);
    if (!major || !minor || !patch)
        return invalid();
    version.major = *major;
    version.minor = *minor;
    version.patch = *patch;
    return version;
}

int compare_semver(const SemVer& left, const SemVer& right)
{
    auto order = [](auto a, auto b) { return a < b ? -1 : (a > b ? 1 : 0); };
    if (int c = order(left.major, right.major))
        return c;
    if (int c = order(left.minor, right.minor))
        return c;
    if (int c = order(left.patch, right.patch))
        return c;
    // A release ranks above its pre-releases.
    if (left.pre_release.empty() != right.pre_release.empty())
        return left.pre_release.empty() ? 1 : -1;
    for (size_t i = 0; i < std::min(left.pre_release.size(), right.pre_release.size()); ++i) {
        const auto& a = left.pre_release[i];
        const auto& b = right.pre_release[i];
        bool a_numeric = all_digits(a);
        bool b_numeric = all_digits(b);
        if (a_numeric && b_numeric) {
            if (int c = order(std::stoull(a), std::stoull(b)))
                return c;
        } else if (a_numeric != b_numeric) {
            return a_numeric ? -1 : 1;
        } else if (int c = a.compare(b)) {
            return c < 0 ? -1 : 1;
        }
    }
    // Build metadata is not compared: it names the same release.
    return order(left.pre_release.size(), right.pre_release.size());
}

tl::expected<UpdateManifest, std::string> read_manifest(const host::Json& json)
{
    host::Json version, notes, pub_date, platforms, url, signature;
    if (json.is_array()) {
        if (json.size() != 6)
            return tl::unexpected(fmt::format("invalid length {}, expected an array of 6 elements", json.size()));
        version = json[0];
        notes = json[1];
        pub_date = json[2];
        platforms = json[3];
        url = json[4];
        signature = json[5];
    } else if (json.is_object()) {
        bool has_version = json.contains("version");
        bool has_name = json.contains("name");
        if (has_version && has_name)
            return tl::unexpected(std::string("duplicate field `version`"));
        if (!has_version && !has_name)
            return tl::unexpected(std::string("missing field `version`"));
        version = has_version ? json["version"] : json["name"];
        auto member = [&](const char* key) { return json.contains(key) ? json[key] : host::Json(nullptr); };
        notes = member("notes");
        pub_date = member("pub_date");
        platforms = member("platforms");
        url = member("url");
        signature = member("signature");
    } else {
        return tl::unexpected(std::string("invalid type: expected a release object or array"));
    }

    UpdateManifest manifest;
    if (!version.is_string())
        return tl::unexpected(std::string("invalid type: expected a string for `version`"));
    auto parsed = TRY(parse_semver(strip_v(version.get<std::string>())));
    manifest.version = std::move(parsed);
    auto read_notes = TRY(optional_text(notes, "notes"));
    manifest.notes = read_notes;
    auto read_date = TRY(optional_text(pub_date, "pub_date"));
    if (read_date && !valid_rfc3339(*read_date))
        return tl::unexpected(fmt::format("invalid value for `pub_date`: `{}` is not an RFC 3339 date and time", *read_date));
    manifest.pub_date = read_date;

    if (!platforms.is_null()) {
        if (!platforms.is_object())
            return tl::unexpected(std::string("invalid type: expected an object for `platforms`"));
        manifest.has_platforms = true;
        for (const auto& [key, entry] : platforms.items()) {
            if (!entry.is_object() || !entry.contains("url") || !entry["url"].is_string() || !entry.contains("signature")
                || !entry["signature"].is_string())
                return tl::unexpected(fmt::format("invalid platform entry `{}`: expected `url` and `signature` strings", key));
            manifest.platforms.push_back({ key, { entry["url"].get<std::string>(), entry["signature"].get<std::string>() } });
        }
        return manifest;
    }
    auto read_url = TRY(optional_text(url, "url"));
    auto read_signature = TRY(optional_text(signature, "signature"));
    if (!read_url)
        return tl::unexpected(std::string("the `url` field was not set on the updater response"));
    if (!read_signature)
        return tl::unexpected(std::string("the `signature` field was not set on the updater response"));
    manifest.url = *read_url;
    manifest.signature = *read_signature;
    return manifest;
}

std::string substitute_endpoint(std::string_view url, std::string_view current_version)
{
    std::string encoded;
    for (unsigned char c : current_version) {
        if (c < 0x20 || c == 0x7f || c == '+' || c >= 0x80)
            encoded += fmt::format("%{:02X}", c);
        else
            encoded += static_cast<char>(c);
    }
    std::string text;
    if (auto parsed = base::parse_web_url(url))
        text = parsed->serialize();
    else
        text = std::string(url);
    const std::pair<std::string_view, std::string_view> patterns[] = {
        { "%7B%7Bcurrent_version%7D%7D", encoded },
        { "%7B%7Btarget%7D%7D", UPDATE_TARGET },
        { "%7B%7Barch%7D%7D", UPDATE_ARCH },
        { "%7B%7Bbundle_type%7D%7D", UPDATE_BUNDLE_TYPE },
        { "{{current_version}}", encoded },
        { "{{target}}", UPDATE_TARGET },
        { "{{arch}}", UPDATE_ARCH },
        { "{{bundle_type}}", UPDATE_BUNDLE_TYPE },
    };
    for (const auto& [pattern, value] : patterns) {
        size_t at = 0;
        while ((at = text.find(pattern, at)) != std::string::npos) {
            text.replace(at, pattern.size(), value);
            at += value.size();
        }
    }
    return text;
}

bool url_host_is_local(std::string_view url)
{
    if (url.starts_with("http://"))
        url.remove_prefix(7);
    else if (url.starts_with("https://"))
        url.remove_prefix(8);
    else
        return false;
    std::string_view authority = url.substr(0, url.find_first_of("/?#"));
    if (size_t at = authority.rfind('@'); at != std::string_view::npos)
        authority = authority.substr(at + 1);
    std::string_view host;
    if (authority.starts_with('[')) {
        authority.remove_prefix(1);
        host = authority.substr(0, authority.find(']'));
    } else {
        host = authority.substr(0, authority.find(':'));
    }
    return host == "localhost" || host == "127.0.0.1" || host == "::1";
}

bool endpoints_are_local(const host::Json& endpoints)
{
    if (!endpoints.is_array() || endpoints.empty())
        return false;
    return std::all_of(endpoints.begin(), endpoints.end(),
        [](const host::Json& each) { return each.is_string() && url_host_is_local(each.get<std::string>()); });
}

CheckOutcome check_endpoints(
    const std::vector<std::string>& endpoints, std::string_view current_version, const FetchEndpoint& fetch, const CheckLog& log)
{
    auto write = [&](std::string_view level, const std::string& line) {
        if (log)
            log(level, line);
    };
    if (endpoints.empty())
        return CheckFailed { "Updater does not have any endpoints set." };
    std::optional<std::string> remembered;
    std::optional<std::pair<UpdateManifest, host::Json>> found;
    for (const auto& endpoint : endpoints) {
        std::string url = substitute_endpoint(endpoint, current_version);
        auto parsed = base::parse_web_url(url);
        if (!parsed || !parsed->host || parsed->host->empty())
            return CheckFailed { fmt::format("invalid endpoint URL `{}`", base::redact_url(url)) };
        write("debug", fmt::format("checking for updates {}", base::redact_url(url)));
        auto answer = fetch(url);
        if (!answer) {
            write("error", fmt::format("failed to check for updates: {}", answer.error()));
            remembered = answer.error();
            continue;
        }
        if (answer->status < 200 || answer->status > 299) {
            write("error", "update endpoint did not respond with a successful status code");
            continue;
        }
        if (answer->status == 204) {
            write("debug", "update endpoint returned 204 No Content");
            return NoUpdate {};
        }
        auto read = base::read_json_text(answer->body);
        if (!read)
            return CheckFailed { fmt::format("error decoding response body: {}", read.error()) };
        std::optional<host::Json> json = std::move(read->value);
        write("debug", fmt::format("update response: {}", json->dump()));
        auto manifest = read_manifest(*json);
        if (!manifest) {
            write("error", fmt::format("failed to deserialize update response: {}", manifest.error()));
            remembered = manifest.error();
            continue;
        }
        write("debug", fmt::format("parsed release response {}", manifest->version.text()));
        remembered.reset();
        found.emplace(std::move(*manifest), std::move(*json));
        break;
    }
    if (remembered)
        return CheckFailed { *remembered };
    if (!found)
        return CheckFailed { "Could not fetch a valid release JSON from the remote" };

    auto& [manifest, raw] = *found;
    auto running = parse_semver(strip_v(current_version));
    if (!running)
        return CheckFailed { running.error() };
    if (compare_semver(manifest.version, *running) <= 0)
        return NoUpdate {};

    OfferedUpdate update;
    update.version = manifest.version.text();
    update.current_version = std::string(current_version);
    update.date = manifest.pub_date;
    update.body = manifest.notes;
    update.raw_json = raw;
    if (!manifest.has_platforms) {
        update.download_url = *manifest.url;
        update.signature = *manifest.signature;
        return update;
    }
    std::vector<std::string> keys = {
        fmt::format("{}-{}-{}", UPDATE_TARGET, UPDATE_ARCH, UPDATE_BUNDLE_TYPE),
        fmt::format("{}-{}", UPDATE_TARGET, UPDATE_ARCH),
    };
    for (const auto& key : keys) {
        write("debug", fmt::format("Searching for updater target '{}' in release data", key));
        auto entry
            = std::find_if(manifest.platforms.begin(), manifest.platforms.end(), [&](const auto& each) { return each.first == key; });
        if (entry != manifest.platforms.end()) {
            update.download_url = entry->second.first;
            update.signature = entry->second.second;
            return update;
        }
    }
    return CheckFailed { fmt::format(
        "None of the fallback platforms `[\"{}\", \"{}\"]` were found in the response `platforms` object", keys[0], keys[1]) };
}

host::Json offered_update_json(const OfferedUpdate& update, uint32_t rid)
{
    return {
        { "rid", rid },
        { "currentVersion", update.current_version },
        { "version", update.version },
        { "date", update.date ? host::Json(*update.date) : host::Json(nullptr) },
        { "body", update.body ? host::Json(*update.body) : host::Json(nullptr) },
        { "rawJson", update.raw_json },
    };
}

} // namespace updater
