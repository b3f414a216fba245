#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <vector>

namespace updater {

struct OfferedUpdate;

// The largest package the download takes, and how long it may last.
inline constexpr uint64_t PACKAGE_SIZE_CAP = 512ull * 1024 * 1024;
inline constexpr std::chrono::milliseconds DOWNLOAD_DEADLINE { 600'000 };

inline constexpr std::string_view SYSTEM_PACKAGE_TEXT
    = "this copy of the program was installed by the system's package manager: update it through the package manager";
inline constexpr std::string_view PACKAGE_TOO_LARGE_TEXT = "the update package is larger than the size cap";
inline constexpr std::string_view MISSING_VERSION_TEXT = "The update signature does not name the version it was signed for";

// The installed tree and how the program inside it is started again.
struct InstallTarget {
    // The folder of the installed tree, or a symbolic link to it.
    std::filesystem::path root;
    // The program, relative to the root ("bin/trovane").
    std::filesystem::path program;
    // The arguments the program was started with, without the program's path.
    std::vector<std::string> launch_args;
};

// The running program's tree: the folder above "bin" when the program sits
// in one, else the program's own folder.
tl::expected<InstallTarget, std::string> running_install_target(const std::vector<std::string>& args);

// One download streamed into `destination` with a size cap and a deadline,
// sent with the update check's User-Agent; answers the client's error text.
using DownloadFile = std::function<tl::expected<void, std::string>(const std::string& url, const std::filesystem::path& destination,
    uint64_t cap, std::chrono::milliseconds deadline, const std::string& user_agent)>;
// Replaces the process with the program started with `argv`; answers only
// when that fails.
using Relaunch = std::function<std::string(const std::filesystem::path& program, const std::vector<std::string>& argv)>;

struct InstallSettings {
    DownloadFile download;
    std::string user_agent;
    // Told once the whole package is in, before it is checked and installed.
    std::function<void()> downloaded;
    Relaunch relaunch;
    // Base64 lines of the minisign public keys updates are trusted under.
    std::vector<std::string> keys;
    uint64_t cap = PACKAGE_SIZE_CAP;
    std::chrono::milliseconds deadline = DOWNLOAD_DEADLINE;
};

// The key lines of the configured "pubkey" (Base64 of a two-line minisign
// public-key file), the maker's key of the build, and in a test build the
// one named by TROVANE_TEST_PUBKEY.
std::vector<std::string> update_key_lines(std::string_view configured_pubkey);

// The package's minisign signature (Base64 of a ".minisig" file) checked
// against the keys; its trusted comment must carry "version:" naming the
// announced version.
tl::expected<void, std::string> verify_update_signature(
    std::string_view data, std::string_view signature_base64, std::string_view announced_version, const std::vector<std::string>& keys);

// Unpacks the package (a gzip tarball of the installed tree) into a fresh
// private folder beside the root, checks that its program answers
// `--version` with the version, swaps it in for the installed tree and
// relaunches. A tree holding an entry the package lacks outside the
// program's own folders (lib/trovane, share/trovane, share/doc/trovane) is a
// shared prefix and is never swapped. Answers the failure's text; on success the relaunch does not
// return.
std::string install_package(
    const std::filesystem::path& package, const std::string& version, const InstallTarget& target, const Relaunch& relaunch);

// The whole road after the lock: never a version older than or equal to
// the running one, the download into a private folder, the signature, the
// install. Answers the failure's text.
std::string download_and_install_update(
    const OfferedUpdate& update, std::string_view running_version, const InstallTarget& target, const InstallSettings& settings);

// Replaces the process with `program` started with `argv` (execv).
std::string exec_program(const std::filesystem::path& program, const std::vector<std::string>& argv);

} // namespace updater
