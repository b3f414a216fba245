#include "shell/open.h"

#include "base/try.h"
#include "base/unicode.h"
#include "base/utf8.h"
#include "config/files.h"
#include "host/app.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/opener.h"
#include "shell/logging.h"

#include <cstdlib>
#include <fmt/format.h>
#include <system_error>

namespace shell {

namespace {

// A C0 or C1 control character or DEL: none belongs in a link, and a line
// break would start a line of its own wherever the link is written.
bool has_control_character(std::string_view text)
{
    for (size_t index = 0; index < text.size(); ++index) {
        auto byte = static_cast<unsigned char>(text[index]);
        if (byte < 0x20 || byte == 0x7f)
            return true;
        // U+0080 to U+009F are 0xC2 0x80 to 0xC2 0x9F in UTF-8.
        if (byte == 0xc2 && index + 1 < text.size() && static_cast<unsigned char>(text[index + 1]) <= 0x9f
            && static_cast<unsigned char>(text[index + 1]) >= 0x80)
            return true;
    }
    return false;
}

// The trimmed text when it starts with one of `prefixes` (byte for byte) and
// holds no control character, then handed to the opener; otherwise
// `refusal` and nothing is opened.
tl::expected<void, std::string> open_prefixed(
    platform::Opener& opener, std::string_view url, std::initializer_list<std::string_view> prefixes, std::string_view refusal)
{
    std::string_view trimmed = base::trim_white_space(url);
    if (has_control_character(trimmed))
        return tl::unexpected(std::string(refusal));
    for (auto prefix : prefixes) {
        if (trimmed.starts_with(prefix))
            return opener.open(std::string(trimmed));
    }
    return tl::unexpected(std::string(refusal));
}

} // namespace

tl::expected<void, std::string> open_link(platform::Opener& opener, std::string_view url)
{
    return open_prefixed(opener, url, { "https://", "http://" }, "Solo se abren links http(s).");
}

tl::expected<void, std::string> open_mailto(platform::Opener& opener, std::string_view url)
{
    return open_prefixed(opener, url, { "mailto:" }, "Solo se abren enlaces mailto:.");
}

tl::expected<void, std::string> open_system_pane(std::string_view pane)
{
    return tl::unexpected(fmt::format("«{}» no tiene panel en esta plataforma.", pane));
}

tl::expected<void, std::string> open_local_network_settings()
{
    return tl::unexpected(std::string("Solo macOS tiene el panel de Red local."));
}

tl::expected<std::filesystem::path, std::string> app_log_dir(const host::App& app)
{
    auto local = platform::local_app_dir(app.context().identity.identifier);
    if (!local || local->empty())
        return tl::unexpected(std::string("unknown path: the AppLog folder could not be found"));
    return *local / "logs";
}

tl::expected<void, std::string> open_log_folder(const host::App& app, platform::Opener& opener)
{
    auto folder = TRY(app_log_dir(app));
    return open_log_folder(folder, opener);
}

tl::expected<void, std::string> open_log_folder(const std::filesystem::path& folder, platform::Opener& opener)
{
    if (auto failure = platform::create_private_folders(folder))
        return tl::unexpected(failure.message());
    return config::reveal_in_explorer(opener, base::decode_utf8_lossy(folder.native()));
}

bool force_onboarding(const std::vector<std::string>& arguments, const std::optional<std::string>& onboarding_variable)
{
    for (const auto& argument : arguments) {
        if (argument == "--show-onboarding")
            return true;
    }
    return onboarding_variable && base::is_valid_utf8(*onboarding_variable);
}

bool force_onboarding(const host::App& app)
{
    std::optional<std::string> variable;
    if (const char* value = std::getenv("TROVANE_ONBOARDING"))
        variable = value;
    return force_onboarding(app.args(), variable);
}

} // namespace shell
