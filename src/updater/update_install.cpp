#include "updater/update_install.h"

#include "base/try.h"
#include "base/unicode.h"
#include "platform/files.h"
#include "platform/install_tree.h"
#include "platform/minisign.h"
#include "platform/process.h"
#include "platform/run_program.h"
#include "updater/update_check.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fmt/format.h>
#include <system_error>
#include <unistd.h>

namespace updater {

namespace fs = std::filesystem;

namespace {

// Removes a folder the install made, whatever is left of it.
void remove_tree(const fs::path& folder)
{
    std::error_code ignored;
    fs::remove_all(folder, ignored);
}

std::optional<std::string> signed_version(std::string_view trusted_comment)
{
    size_t start = 0;
    while (start <= trusted_comment.size()) {
        size_t tab = trusted_comment.find('\t', start);
        std::string_view field = trusted_comment.substr(start, tab == std::string_view::npos ? std::string_view::npos : tab - start);
        if (field.starts_with("version:"))
            return std::string(field.substr(8));
        if (tab == std::string_view::npos)
            break;
        start = tab + 1;
    }
    return std::nullopt;
}

// The folders that are the program's own: what lies in them may go with an update.
constexpr std::string_view OWN_FOLDERS[] = { "lib/trovane", "share/trovane", "share/doc/trovane" };

// The first entry of the installed tree that the fresh tree does not have
// and that lies outside the program's own folders: a shared prefix
// (/usr/local, ~/.local) holds other programs' files, which swapping the
// tree would delete.
std::optional<fs::path> foreign_entry(const fs::path& installed, const fs::path& fresh)
{
    std::error_code error;
    fs::recursive_directory_iterator walk(installed, fs::directory_options::none, error);
    if (error)
        return fs::path();
    for (auto end = fs::recursive_directory_iterator(); walk != end; walk.increment(error)) {
        if (error)
            return fs::path();
        fs::path relative = walk->path().lexically_relative(installed);
        std::string text = relative.generic_string();
        bool own = std::any_of(std::begin(OWN_FOLDERS), std::end(OWN_FOLDERS),
            [&](std::string_view folder) { return text == folder || text.starts_with(std::string(folder) + "/"); });
        // The folders that hold them (lib, share, share/doc) are walked on.
        bool holds_own = std::any_of(
            std::begin(OWN_FOLDERS), std::end(OWN_FOLDERS), [&](std::string_view folder) { return folder.starts_with(text + "/"); });
        if (holds_own)
            continue;
        if (own) {
            if (walk->is_directory(error) && !walk->is_symlink(error))
                walk.disable_recursion_pending();
            continue;
        }
        if (!fs::exists(fs::symlink_status(fresh / relative, error)))
            return relative;
    }
    return std::nullopt;
}

} // namespace

tl::expected<InstallTarget, std::string> running_install_target(const std::vector<std::string>& args)
{
    InstallTarget target;
#ifdef TROVANE_TEST_SIGNING_KEYS
    // A test build may be pointed at a tree of the test's own.
    if (const char* root = std::getenv("TROVANE_TEST_INSTALL_ROOT"); root && *root) {
        target.root = root;
        target.program = "bin/trovane";
    }
#endif
    if (target.root.empty()) {
        auto executable = TRY(platform::current_executable());
        fs::path folder = executable.parent_path();
        if (folder.filename() == "bin") {
            target.root = folder.parent_path();
            target.program = fs::path("bin") / executable.filename();
        } else {
            target.root = folder;
            target.program = executable.filename();
        }
    }
    if (args.size() > 1)
        target.launch_args.assign(args.begin() + 1, args.end());
    return target;
}

#ifndef TROVANE_PUBLISHER_KEY
#define TROVANE_PUBLISHER_KEY ""
#endif

std::vector<std::string> update_key_lines(std::string_view configured_pubkey)
{
    std::vector<std::string> keys;
    if (auto file = platform::decode_base64(base::trim_white_space(configured_pubkey))) {
        std::string_view text = *file;
        while (!text.empty()) {
            size_t end = text.find('\n');
            std::string_view line = base::trim_white_space(text.substr(0, end));
            if (!line.empty() && !line.starts_with("untrusted comment:"))
                keys.emplace_back(line);
            if (end == std::string_view::npos)
                break;
            text.remove_prefix(end + 1);
        }
    }
    // The maker's key, a build setting, signs releases as it signs plugins.
    if (std::string_view maker(TROVANE_PUBLISHER_KEY); !maker.empty())
        keys.emplace_back(maker);
#ifdef TROVANE_TEST_SIGNING_KEYS
    if (const char* test_key = std::getenv("TROVANE_TEST_PUBKEY"); test_key && *test_key)
        keys.emplace_back(test_key);
#endif
    return keys;
}

tl::expected<void, std::string> verify_update_signature(
    std::string_view data, std::string_view signature_base64, std::string_view announced_version, const std::vector<std::string>& keys)
{
    if (keys.empty())
        return tl::unexpected(std::string("this build has no update-signing key to verify the update with"));
    auto signature_text = platform::decode_base64(base::trim_white_space(signature_base64));
    if (!signature_text)
        return tl::unexpected(std::string(platform::MINISIGN_INVALID_ENCODING));
    auto signature = TRY(platform::decode_minisign_signature(*signature_text));
    std::string failure(platform::MINISIGN_UNEXPECTED_KEY);
    bool verified = false;
    for (const auto& line : keys) {
        auto key = platform::decode_minisign_public_key(line);
        if (!key) {
            failure = key.error();
            continue;
        }
        if (key->key_id != signature.key_id)
            continue;
        auto checked = platform::verify_minisign(*key, signature, data);
        if (checked) {
            verified = true;
            break;
        }
        failure = checked.error();
    }
    if (!verified)
        return tl::unexpected(failure);
    // A signature that names no version could be replayed for an older
    // package of ours: the field is required.
    auto named = signed_version(signature.trusted_comment);
    if (!named)
        return tl::unexpected(std::string(MISSING_VERSION_TEXT));
    auto signed_semver = parse_semver(strip_v(*named));
    auto announced_semver = parse_semver(strip_v(announced_version));
    if (!signed_semver || !announced_semver || compare_semver(*signed_semver, *announced_semver) != 0
        || signed_semver->build != announced_semver->build)
        return tl::unexpected(fmt::format("The update was signed for version {} but the update endpoint announced version {}. The endpoint "
                                          "response may have been tampered with to force installing a different release.",
            *named, announced_version));
    return {};
}

std::string install_package(const fs::path& package, const std::string& version, const InstallTarget& target, const Relaunch& relaunch)
{
    fs::path parent = target.root.parent_path();
    if (!platform::folder_writable(parent))
        return std::string(SYSTEM_PACKAGE_TEXT);
    auto fresh = platform::make_private_temp_folder(parent, "." + target.root.filename().string() + "-update-");
    if (!fresh)
        return fresh.error();
    platform::ProgramOptions unpack_options;
    unpack_options.limit = std::chrono::minutes(5);
    auto unpacked = platform::run_program(
        { "tar", "-xzf", package.string(), "-C", fresh->string(), "--no-same-owner", "--no-same-permissions" }, unpack_options);
    if (!unpacked || unpacked->exit_code != 0 || unpacked->timed_out) {
        remove_tree(*fresh);
        std::string detail = unpacked ? std::string(base::trim_white_space(unpacked->err)) : unpacked.error();
        return fmt::format("the update package could not be unpacked: {}", detail.empty() ? "tar failed" : detail);
    }
    fs::path program = *fresh / target.program;
    platform::ProgramOptions version_options;
    version_options.limit = std::chrono::seconds(30);
    auto answered = platform::run_program({ program.string(), "--version" }, version_options);
    std::string said = answered ? std::string(base::trim_white_space(answered->out)) : std::string();
    if (!answered || answered->exit_code != 0 || !(said == version || said.ends_with(" " + version))) {
        remove_tree(*fresh);
        return fmt::format("the unpacked program does not run as version {}", version);
    }

    if (auto foreign = foreign_entry(target.root, *fresh)) {
        remove_tree(*fresh);
        return fmt::format("the program's folder {} holds {}, which is not the program's: the folder is not replaced", target.root.string(),
            foreign->empty() ? std::string("entries that cannot be read") : foreign->string());
    }

    std::error_code error;
    if (fs::is_symlink(fs::symlink_status(target.root, error))) {
        // A link to the tree: a new link renamed over it.
        fs::path link = parent / ("." + target.root.filename().string() + "-link-" + version);
        fs::remove(link, error);
        fs::create_directory_symlink(*fresh, link, error);
        if (error) {
            remove_tree(*fresh);
            return error.message();
        }
        fs::rename(link, target.root, error);
        if (error) {
            fs::remove(link, error);
            remove_tree(*fresh);
            return error.message();
        }
    } else {
        if (auto swapped = platform::exchange_paths(*fresh, target.root); !swapped) {
            remove_tree(*fresh);
            return swapped.error();
        }
        // The fresh name now holds the tree that was installed.
        remove_tree(*fresh);
    }

    std::vector<std::string> argv { (target.root / target.program).string() };
    argv.insert(argv.end(), target.launch_args.begin(), target.launch_args.end());
    return relaunch(target.root / target.program, argv);
}

std::string download_and_install_update(
    const OfferedUpdate& update, std::string_view running_version, const InstallTarget& target, const InstallSettings& settings)
{
    auto offered = parse_semver(strip_v(update.version));
    auto running = parse_semver(strip_v(running_version));
    if (!offered || !running)
        return offered ? running.error() : offered.error();
    if (compare_semver(*offered, *running) <= 0)
        return fmt::format("version {} is not newer than the running version {}", update.version, running_version);
    if (!platform::folder_writable(target.root.parent_path()))
        return std::string(SYSTEM_PACKAGE_TEXT);

    auto folder = platform::make_private_temp_folder(target.root.parent_path(), ".trovane-download-");
    if (!folder)
        return folder.error();
    fs::path package = *folder / "update.tar.gz";
    auto finish = [&](std::string text) {
        remove_tree(*folder);
        return text;
    };
    if (auto downloaded = settings.download(update.download_url, package, settings.cap, settings.deadline, settings.user_agent);
        !downloaded)
        return finish(downloaded.error());
    if (settings.downloaded)
        settings.downloaded();
    auto data = platform::read_regular_file(package, settings.cap);
    if (!data)
        return finish(data.error().text);
    if (auto verified = verify_update_signature(*data, update.signature, update.version, settings.keys); !verified)
        return finish(verified.error());
    // The relaunch replaces the process: nothing of the download may be left for after it.
    Relaunch relaunch = [&](const fs::path& program, const std::vector<std::string>& argv) {
        remove_tree(*folder);
        return settings.relaunch(program, argv);
    };
    return finish(install_package(package, update.version, target, relaunch));
}

std::string exec_program(const fs::path& program, const std::vector<std::string>& argv)
{
    std::fflush(nullptr);
    auto pointers = platform::spawn_arguments(argv);
    ::execv(program.c_str(), pointers.data());
    return fmt::format("the new version could not be started: {}", platform::os_error_text(errno));
}

} // namespace updater
