/*
 * Works out where the application's files live and turns store names and widget keys into names
 * that fit there. The folder functions build on each other: config_dir extends app_dir, and the
 * overloads taking the application just pass on its identifier. Typed paths go through
 * expand_home, which asks home_dir for the home folder. Store names go through
 * encode_store_file_name, and config_file_path then checks that the joined path is still directly
 * inside its base.
 */
#include "config/folders.h"

#include "base/file_names.h"
#include "base/try.h"
#include "base/unicode.h"
#include "base/utf8.h"
#include "host/app.h"
#include "platform/folders.h"

#include <array>
#include <cstdlib>
#include <fmt/format.h>

namespace config {

namespace {

// A home folder from the environment: absolute UTF-8 text, since a relative
// one would lead into the working folder.
std::optional<std::string> home_variable(const char* name)
{
    const char* value = std::getenv(name);
    // An empty value fails here too, since its first character is the terminator and not "/".
    if (!value || *value != '/' || !base::is_valid_utf8(value))
        return std::nullopt;
    // Copied at once, because a later change to the environment may invalidate the pointer from
    // getenv.
    return std::string(value);
}

bool is_ascii_alphanumeric(char character)
{
    return (character >= 'A' && character <= 'Z') || (character >= 'a' && character <= 'z') || (character >= '0' && character <= '9');
}

bool is_store_name_character(char character)
{
    constexpr std::string_view extra = "-._~!*'()%";
    return is_ascii_alphanumeric(character) || extra.find(character) != std::string_view::npos;
}

// Compares without regard to ASCII case: "nul" and "com1" match, while "com0" and "com10" do not.
bool is_device_name(std::string_view stem)
{
    std::string upper;
    for (char character : stem)
        upper += (character >= 'a' && character <= 'z') ? static_cast<char>(character - 'a' + 'A') : character;
    static constexpr std::array<std::string_view, 4> plain = { "CON", "PRN", "AUX", "NUL" };
    for (auto name : plain) {
        if (upper == name)
            return true;
    }
    if (upper.size() == 4 && (upper.starts_with("COM") || upper.starts_with("LPT")))
        return upper[3] >= '1' && upper[3] <= '9';
    return false;
}

std::string invalid_name(std::string_view name)
{
    return fmt::format("Nombre de config inválido: {}", name);
}

} // namespace

tl::expected<std::filesystem::path, std::string> app_dir(std::string_view identifier)
{
    auto folder = platform::roaming_app_dir(identifier);
    if (!folder || folder->empty())
        return tl::unexpected(std::string("unknown path: the AppData folder could not be found"));
    return *folder;
}

tl::expected<std::filesystem::path, std::string> app_dir(const host::App& app)
{
    return app_dir(app.context().identity.identifier);
}

tl::expected<std::filesystem::path, std::string> config_dir(std::string_view identifier)
{
    // The map call touches just the success value, so an error from app_dir reaches the caller
    // unchanged.
    return app_dir(identifier).map([](std::filesystem::path folder) { return folder / "config"; });
}

tl::expected<std::filesystem::path, std::string> config_dir(const host::App& app)
{
    return config_dir(app.context().identity.identifier);
}

std::optional<std::string> home_dir()
{
    if (auto home = home_variable("HOME"))
        return home;
    return home_variable("USERPROFILE");
}

tl::expected<std::string, std::string> expand_home(std::string_view path)
{
    std::string_view trimmed = trim_white_space(path);
    // The number of leading bytes that the home folder replaces; 0 means the path holds no marker.
    size_t marker = 0;
    if (trimmed.starts_with('~')) {
        marker = 1;
    } else if (constexpr std::string_view variable = "%userprofile%"; trimmed.size() >= variable.size()) {
        bool same = true;
        for (size_t index = 0; index < variable.size() && same; ++index) {
            char character = trimmed[index];
            if (character >= 'A' && character <= 'Z')
                character = static_cast<char>(character - 'A' + 'a');
            same = character == variable[index];
        }
        // A multi-byte character that straddles the 13th byte never matches:
        // all 13 bytes are ASCII when they match.
        if (same)
            marker = variable.size();
    }
    if (marker == 0)
        return std::string(trimmed);
    auto home = home_dir();
    if (!home)
        return tl::unexpected(std::string("No se pudo resolver el home (~)."));
    // The rest is appended as it stands: with home "/home/u", "~/a" gives "/home/u/a" and "~a"
    // gives "/home/ua".
    return *home + std::string(trimmed.substr(marker));
}

tl::expected<std::string, std::string> encode_store_file_name(std::string_view name)
{
    if (trim_white_space(name).empty())
        return tl::unexpected(std::string("Nombre vacío."));
    // The limit counts bytes and leaves out the ".json" added at the end, so a result has at most
    // 125 bytes.
    if (name.size() > 120)
        return tl::unexpected(std::string("Nombre demasiado largo."));
    for (char character : name) {
        if (!is_store_name_character(character))
            return tl::unexpected(invalid_name(name));
    }
    // Dots are allowed characters, so names made of nothing else, such as "..", need their own
    // refusal.
    if (name.find_first_not_of('.') == std::string_view::npos)
        return tl::unexpected(invalid_name(name));
    auto components = base::path_components(name);
    if (components.size() != 1 || components.front() != name)
        return tl::unexpected(invalid_name(name));
    // The part before the first dot decides, so "con.backup" is refused just like "con".
    if (is_device_name(name.substr(0, name.find('.'))))
        return tl::unexpected(invalid_name(name));
    return std::string(name) + ".json";
}

tl::expected<std::filesystem::path, std::string> config_file_path(const std::filesystem::path& base, std::string_view name)
{
    auto file_name = TRY(encode_store_file_name(name));
    std::filesystem::path joined = base / file_name;
    // A trailing separator on the base is no component of its own.
    std::filesystem::path folder = base.has_filename() || !base.has_parent_path() ? base : base.parent_path();
    // For base "/a/config/" and name "x", the joined path "/a/config/x.json" has the parent
    // "/a/config", which equals the base without its trailing separator.
    if (joined.parent_path() != folder)
        return tl::unexpected(invalid_name(name));
    return joined;
}

// The key needs a first dot with text on both sides, so "a", ".a" and "a." are refused.
std::optional<std::string> encode_instance_key(std::string_view key)
{
    size_t dot = key.find('.');
    if (dot == std::string_view::npos || dot == 0 || dot + 1 == key.size())
        return std::nullopt;
    constexpr std::string_view allowed = "-_.!~*'()%";
    for (char character : key) {
        if (!is_ascii_alphanumeric(character) && allowed.find(character) == std::string_view::npos)
            return std::nullopt;
    }
    std::string label = "winst-";
    for (char character : key) {
        // The underscore is escaped as well, so each "_" in a label starts an escape and two
        // different keys can't share a label. "notes.a_b" becomes "winst-notes_2Ea_5Fb".
        if (is_ascii_alphanumeric(character) || character == '-')
            label += character;
        else
            label += fmt::format("_{:02X}", static_cast<unsigned>(static_cast<unsigned char>(character)));
    }
    return label;
}

} // namespace config
