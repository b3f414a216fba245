#include "files/git_scan.h"

#include "base/build_flags.h"
#include "base/unicode.h"
#include "base/utf8.h"
#include "config/folders.h"
#include "files/dir_usage.h"
#include "host/log.h"
#include "platform/run_program.h"

#include <algorithm>
#include <dirent.h>
#include <fmt/format.h>
#include <memory>
#include <mutex>
#include <set>
#include <sys/stat.h>
#include <thread>
#include <tuple>

namespace files {

std::atomic<uint64_t> GIT_SCAN_GEN { 0 };

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto COMMAND_LIMIT = std::chrono::seconds(20);
constexpr auto FETCH_LIMIT = std::chrono::seconds(60);
constexpr auto CEILING_WITH_FETCH = std::chrono::seconds(120);
constexpr auto CEILING_WITHOUT_FETCH = std::chrono::seconds(20);
constexpr const char* GIT_LOG_TARGET = "desktop_lib::git";
// Nested submodules are looked into this deep.
constexpr int SUBMODULE_LEVELS = 8;
constexpr const char* NOT_READABLE = "no es un repo git legible";
constexpr const char* NOT_REACHED = "no se alcanzó a escanear (tiempo agotado)";

std::string trimmed_text(std::string_view bytes)
{
    auto text = base::decode_utf8_lossy(bytes);
    return std::string(base::trim_white_space(text));
}

bool folder_exists(const std::string& path)
{
    struct stat info;
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

GitRepoStatus unread_status(const std::string& folder, std::string error)
{
    GitRepoStatus status;
    status.name = base::decode_utf8_lossy(last_component(folder) == folder ? "" : last_component(folder));
    status.path = base::decode_utf8_lossy(folder);
    status.error = std::move(error);
    return status;
}

using Configuration = std::vector<std::pair<std::string, std::string>>;

std::vector<std::string> git_command(const std::vector<std::string>& arguments)
{
    std::vector<std::string> argv { "git", "--no-pager" };
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return argv;
}

std::optional<std::string> raw_git_output(const std::string& folder, const Configuration& extra, const std::vector<std::string>& arguments)
{
    platform::ProgramOptions options;
    options.folder = folder;
    options.environment = git_environment(extra);
    options.limit = COMMAND_LIMIT;
    auto run = platform::run_program(git_command(arguments), options);
    if (!run || run->timed_out || run->exit_code != 0)
        return std::nullopt;
    return std::move(run->out);
}

// Empty programs for the filter drivers the repository's configuration
// names: git would run them while it compares the working tree.
Configuration filter_overrides(const std::string& folder)
{
    auto listed = raw_git_output(folder, {}, { "config", "-z", "--name-only", "--get-regexp", "^filter\\." });
    Configuration overrides;
    if (!listed)
        return overrides;
    for (const auto& driver : listed_filter_drivers(*listed)) {
        for (const char* program : { "clean", "smudge", "process" })
            overrides.emplace_back(fmt::format("filter.{}.{}", driver, program), "");
        overrides.emplace_back(fmt::format("filter.{}.required", driver), "false");
    }
    return overrides;
}

std::optional<std::string> run_git_with(const std::string& folder, const Configuration& extra, const std::vector<std::string>& arguments)
{
    auto out = raw_git_output(folder, extra, arguments);
    if (!out)
        return std::nullopt;
    return trimmed_text(*out);
}

// The fields of NUL-terminated output (`-z`), the last one also when its NUL is missing.
std::vector<std::string_view> nul_fields(std::string_view text)
{
    std::vector<std::string_view> fields;
    while (!text.empty()) {
        auto end = text.find('\0');
        fields.push_back(text.substr(0, end));
        text = end == std::string_view::npos ? std::string_view {} : text.substr(end + 1);
    }
    return fields;
}

// How status looks at a submodule, as `submodule.<name>.ignore` says.
enum class SubmoduleIgnore { None, Untracked, Dirty, All };

std::optional<SubmoduleIgnore> submodule_ignore(std::string_view value)
{
    if (value == "none")
        return SubmoduleIgnore::None;
    if (value == "untracked")
        return SubmoduleIgnore::Untracked;
    if (value == "dirty")
        return SubmoduleIgnore::Dirty;
    if (value == "all")
        return SubmoduleIgnore::All;
    return std::nullopt;
}

struct Submodule {
    std::string path;
    SubmoduleIgnore ignore = SubmoduleIgnore::None;
};

// `git config -z --get-regexp` records: the key, a line feed, the value.
std::vector<std::pair<std::string_view, std::string_view>> config_records(std::string_view listed)
{
    std::vector<std::pair<std::string_view, std::string_view>> records;
    for (auto field : nul_fields(listed)) {
        auto newline = field.find('\n');
        if (newline != std::string_view::npos)
            records.emplace_back(field.substr(0, newline), field.substr(newline + 1));
    }
    return records;
}

// "submodule.<name>.<variable>" → name, for the variable asked; the name may hold dots.
std::optional<std::string_view> submodule_name(std::string_view key, std::string_view variable)
{
    constexpr std::string_view prefix = "submodule.";
    if (!key.starts_with(prefix) || key.size() <= prefix.size() + variable.size() + 1)
        return std::nullopt;
    auto name_end = key.size() - variable.size() - 1;
    if (key[name_end] != '.' || key.substr(name_end + 1) != variable)
        return std::nullopt;
    return key.substr(prefix.size(), name_end - prefix.size());
}

// The submodules checked out in the repository's working tree, each with
// the ignore rule plain git status would apply: the repository's
// configuration before .gitmodules, diff.ignoreSubmodules for the others.
std::vector<Submodule> checked_out_submodules(const std::string& folder, const Configuration& filters)
{
    std::vector<Submodule> submodules;
    auto listed = raw_git_output(folder, filters, { "ls-files", "-z", "--stage" });
    if (!listed)
        return submodules;
    for (auto entry : nul_fields(*listed)) {
        auto tab = entry.find('\t');
        if (entry.starts_with("160000 ") && tab != std::string_view::npos) {
            auto path = std::string(entry.substr(tab + 1));
            bool known = std::any_of(submodules.begin(), submodules.end(), [&](const Submodule& seen) { return seen.path == path; });
            if (!known && is_git_repo(join_path(folder, path)))
                submodules.push_back({ std::move(path) });
        }
    }
    if (submodules.empty())
        return submodules;
    auto declared
        = raw_git_output(folder, filters, { "config", "-z", "-f", ".gitmodules", "--get-regexp", "^submodule\\..*\\.(path|ignore)$" })
              .value_or("");
    auto configured
        = raw_git_output(folder, filters, { "config", "-z", "--get-regexp", "^(submodule\\..*\\.ignore|diff\\.ignoresubmodules)$" })
              .value_or("");
    auto declared_records = config_records(declared);
    auto configured_records = config_records(configured);
    auto ignore_of = [](const std::vector<std::pair<std::string_view, std::string_view>>& records, std::string_view name) {
        std::optional<SubmoduleIgnore> found;
        for (const auto& [key, value] : records) {
            if (submodule_name(key, "ignore") == name)
                found = submodule_ignore(value);
        }
        return found;
    };
    std::optional<SubmoduleIgnore> fallback;
    for (const auto& [key, value] : configured_records) {
        if (key == "diff.ignoresubmodules")
            fallback = submodule_ignore(value);
    }
    for (auto& submodule : submodules) {
        std::optional<std::string_view> name;
        for (const auto& [key, value] : declared_records) {
            if (auto declared_name = submodule_name(key, "path"); declared_name && value == submodule.path && !name)
                name = declared_name;
        }
        std::optional<SubmoduleIgnore> ignore;
        if (name)
            ignore = ignore_of(configured_records, *name);
        if (name && !ignore)
            ignore = ignore_of(declared_records, *name);
        submodule.ignore = ignore.value_or(fallback.value_or(SubmoduleIgnore::None));
    }
    return submodules;
}

enum class Untracked { Listed, Left };

// The entries plain `git status --porcelain` lists for the working tree,
// submodules included. git would read a submodule's working tree under the
// submodule's own configuration, so status is told to leave them alone and
// each one is read here as a repository of its own, under its own filter
// overrides, so nothing its configuration names runs.
uint32_t changed_entries(const std::string& folder, const Configuration& filters, Untracked untracked, int levels)
{
    std::vector<std::string> arguments { "status", "--porcelain", "-z", "--ignore-submodules=dirty" };
    if (untracked == Untracked::Left)
        arguments.push_back("-uno");
    auto listed = raw_git_output(folder, filters, arguments);
    if (!listed)
        return 0;
    auto submodules = checked_out_submodules(folder, filters);
    auto submodule_at = [&](std::string_view path) {
        auto found = std::find_if(submodules.begin(), submodules.end(), [&](const Submodule& submodule) { return submodule.path == path; });
        return found == submodules.end() ? nullptr : &*found;
    };
    uint32_t count = 0;
    std::set<std::string_view> listed_paths;
    auto fields = nul_fields(*listed);
    for (size_t index = 0; index < fields.size(); ++index) {
        // "XY path"; a rename or copy is followed by the path it came from.
        auto field = fields[index];
        if (field.size() < 4)
            continue;
        char staged = field[0];
        char changed = field[1];
        if (staged == 'R' || staged == 'C' || changed == 'R' || changed == 'C')
            ++index;
        auto path = field.substr(3);
        // A submodule status ignores whole still shows when its commit was staged.
        if (auto* submodule = submodule_at(path); submodule && submodule->ignore == SubmoduleIgnore::All && staged == ' ')
            continue;
        listed_paths.insert(path);
        ++count;
    }
    if (levels == 0)
        return count;
    for (const auto& submodule : submodules) {
        if (submodule.ignore == SubmoduleIgnore::Dirty || submodule.ignore == SubmoduleIgnore::All || listed_paths.contains(submodule.path))
            continue;
        auto inner = join_path(folder, submodule.path);
        auto inner_untracked = submodule.ignore == SubmoduleIgnore::Untracked ? Untracked::Left : untracked;
        if (changed_entries(inner, filter_overrides(inner), inner_untracked, levels - 1) > 0)
            ++count;
    }
    return count;
}

} // namespace

bool is_git_repo(const std::string& folder)
{
    struct stat info;
    return ::stat(join_path(folder, ".git").c_str(), &info) == 0;
}

Configuration git_safety_configuration()
{
    return {
        { "core.hooksPath", "/dev/null" },
        { "core.fsmonitor", "false" },
        { "core.sshCommand", "ssh -oBatchMode=yes -oConnectTimeout=10" },
        { "core.gitProxy", "" },
        { "core.alternateRefsCommand", "" },
        { "core.askPass", "" },
        { "credential.helper", "" },
        { "protocol.allow", "never" },
        { "protocol.file.allow", "always" },
        { "protocol.http.allow", "always" },
        { "protocol.https.allow", "always" },
        { "protocol.ssh.allow", "always" },
        { "protocol.git.allow", "always" },
    };
}

std::vector<std::pair<std::string, std::optional<std::string>>> git_environment(const Configuration& extra)
{
    std::vector<std::pair<std::string, std::optional<std::string>>> environment {
        { "GIT_TERMINAL_PROMPT", "0" },
        { "GIT_ASKPASS", "" },
        { "SSH_ASKPASS", "" },
        { "GIT_SSH_COMMAND", "ssh -oBatchMode=yes -oConnectTimeout=10" },
        // Set, even empty, it stands before every core.gitProxy value the repository lists.
        { "GIT_PROXY_COMMAND", "" },
        { "GIT_ALLOW_PROTOCOL", "file:http:https:ssh:git" },
        { "GIT_PAGER", "cat" },
        { "PAGER", "cat" },
        // Reading a status must not rewrite the repository's index.
        { "GIT_OPTIONAL_LOCKS", "0" },
        { "GIT_DIR", std::nullopt },
        { "GIT_WORK_TREE", std::nullopt },
        { "GIT_INDEX_FILE", std::nullopt },
        { "GIT_CONFIG_PARAMETERS", std::nullopt },
        { "GIT_EXTERNAL_DIFF", std::nullopt },
        { "GIT_SSH", std::nullopt },
    };
    // The overrides travel as GIT_CONFIG_KEY_n/GIT_CONFIG_VALUE_n, which git
    // takes whole: a "-c key=value" argument is split at its first "=".
    auto configuration = git_safety_configuration();
    configuration.insert(configuration.end(), extra.begin(), extra.end());
    environment.emplace_back("GIT_CONFIG_COUNT", std::to_string(configuration.size()));
    for (size_t index = 0; index < configuration.size(); ++index) {
        environment.emplace_back(fmt::format("GIT_CONFIG_KEY_{}", index), std::move(configuration[index].first));
        environment.emplace_back(fmt::format("GIT_CONFIG_VALUE_{}", index), std::move(configuration[index].second));
    }
    return environment;
}

std::string without_credentials(std::string_view text)
{
    std::string out;
    size_t position = 0;
    for (;;) {
        size_t scheme = text.find("://", position);
        if (scheme == std::string_view::npos)
            break;
        size_t authority = scheme + 3;
        size_t end = text.find_first_of("/?# \t\r\n'\"", authority);
        if (end == std::string_view::npos)
            end = text.size();
        auto host_part = text.substr(authority, end - authority);
        size_t at = host_part.rfind('@');
        out.append(text.substr(position, authority - position));
        out.append(at == std::string_view::npos ? host_part : host_part.substr(at + 1));
        position = end;
    }
    out.append(text.substr(position));
    return out;
}

std::optional<uint32_t> read_count(std::string_view word)
{
    if (!word.empty() && word.front() == '+')
        word.remove_prefix(1);
    if (word.empty() || word.size() > 10)
        return std::nullopt;
    uint64_t value = 0;
    for (char c : word) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + static_cast<uint64_t>(c - '0');
    }
    if (value > UINT32_MAX)
        return std::nullopt;
    return static_cast<uint32_t>(value);
}

std::set<std::string> listed_filter_drivers(std::string_view listed)
{
    std::set<std::string> drivers;
    constexpr std::string_view prefix = "filter.";
    for (auto key : nul_fields(listed)) {
        auto last_dot = key.rfind('.');
        if (key.starts_with(prefix) && last_dot != std::string_view::npos && last_dot >= prefix.size())
            drivers.emplace(key.substr(prefix.size(), last_dot - prefix.size()));
    }
    return drivers;
}

std::pair<std::optional<uint32_t>, std::optional<uint32_t>> read_left_right_counts(std::string_view text)
{
    constexpr std::string_view blanks = " \t\n";
    auto blank = text.find_first_of(blanks);
    auto first = text.substr(0, blank);
    std::string_view second;
    if (blank != std::string_view::npos) {
        auto rest = text.substr(blank);
        auto begin = rest.find_first_not_of(blanks);
        if (begin != std::string_view::npos) {
            rest = rest.substr(begin);
            second = rest.substr(0, rest.find_first_of(blanks));
        }
    }
    return { read_count(first), read_count(second) };
}

std::optional<std::string> run_git(const std::string& folder, const std::vector<std::string>& arguments)
{
    return run_git_with(folder, {}, arguments);
}

GitRepoStatus git_repo_status(const std::string& folder, bool fetch)
{
    GitRepoStatus status = unread_status(folder, "");
    status.error.reset();
    if (run_git(folder, { "rev-parse", "--is-inside-work-tree" }) != "true")
        return unread_status(folder, NOT_READABLE);
    auto filters = filter_overrides(folder);
    if (fetch) {
        platform::ProgramOptions options;
        options.folder = folder;
        options.environment = git_environment(filters);
        options.limit = FETCH_LIMIT;
        // remote.<name>.uploadpack takes its first value, the repository's: only the option overrides it.
        // A submodule's fetch would read its own configuration, which nothing here lists.
        auto run = platform::run_program(
            git_command({ "fetch", "--quiet", "--no-recurse-submodules", "--upload-pack=git-upload-pack", "origin" }), options);
        if (!run) {
            status.fetch_error = run.error();
        } else if (run->timed_out) {
            status.fetch_error = "git fetch no terminó a tiempo";
        } else if (run->exit_code != 0) {
            auto text = trimmed_text(run->err);
            auto newline = text.rfind('\n');
            auto last = newline == std::string::npos ? text : text.substr(newline + 1);
            status.fetch_error = last.empty() ? std::string("git fetch falló") : without_credentials(last);
        }
    }
    status.branch = run_git_with(folder, filters, { "rev-parse", "--abbrev-ref", "HEAD" });
    status.detached = status.branch == "HEAD";
    status.dirty = changed_entries(folder, filters, Untracked::Listed, SUBMODULE_LEVELS);
    if (auto remote = run_git_with(folder, filters, { "remote", "get-url", "origin" }))
        status.remote = without_credentials(*remote);
    if (auto counts = run_git_with(folder, filters, { "rev-list", "--left-right", "--count", "@{u}...HEAD" })) {
        status.has_upstream = true;
        std::tie(status.behind, status.ahead) = read_left_right_counts(*counts);
    }
    return status;
}

tl::expected<std::vector<GitRootResult>, std::string> git_scan_roots(const std::vector<std::string>& roots, bool fetch)
{
    uint64_t generation = GIT_SCAN_GEN.fetch_add(1) + 1;
    auto started = Clock::now();
    auto ceiling = fetch ? CEILING_WITH_FETCH : CEILING_WITHOUT_FETCH;
    std::vector<GitRootResult> results;
    std::vector<std::pair<size_t, std::string>> jobs;
    for (const auto& root : roots) {
        size_t index = results.size();
        auto resolved = config::expand_home(root);
        if (!resolved) {
            results.push_back({ root, root, {}, resolved.error() });
            continue;
        }
        GitRootResult result;
        result.path = base::decode_utf8_lossy(*resolved);
        result.name = base::decode_utf8_lossy(last_component(*resolved));
        if (!folder_exists(*resolved)) {
            result.error = "no existe o no es una carpeta";
        } else if (is_git_repo(*resolved)) {
            jobs.emplace_back(index, *resolved);
        } else {
            std::vector<std::string> found;
            if (DIR* listing = ::opendir(resolved->c_str())) {
                while (struct dirent* entry = ::readdir(listing)) {
                    std::string_view name = entry->d_name;
                    if (name == "." || name == "..")
                        continue;
                    auto path = join_path(*resolved, name);
                    if (folder_exists(path) && is_git_repo(path))
                        found.push_back(std::move(path));
                }
                ::closedir(listing);
            }
            std::stable_sort(found.begin(), found.end(), [](const std::string& a, const std::string& b) {
                return base::unicode_lowercase(base::decode_utf8_lossy(last_component(a)))
                    < base::unicode_lowercase(base::decode_utf8_lossy(last_component(b)));
            });
            for (auto& path : found)
                jobs.emplace_back(index, std::move(path));
        }
        results.push_back(std::move(result));
    }

    size_t processors = std::thread::hardware_concurrency();
    size_t parallel = processors == 0 ? 4 : std::clamp<size_t>(processors, 2, 8);
    size_t threads = std::min(std::max<size_t>(jobs.size(), 1), parallel);
    std::vector<std::optional<GitRepoStatus>> slots(jobs.size());
    std::atomic<size_t> next { 0 };
    std::atomic<bool> superseded { false };
    std::atomic<bool> timed_out { false };
    auto worker = [&] {
        for (;;) {
            size_t k = next.fetch_add(1);
            if (k >= jobs.size())
                return;
            if (GIT_SCAN_GEN.load() != generation) {
                superseded = true;
                return;
            }
            if (Clock::now() - started >= ceiling) {
                timed_out = true;
                return;
            }
            if (base::EXIT_SEALED.load())
                return;
            // Each slot belongs to the one worker that took its job.
            slots[k] = git_repo_status(jobs[k].second, fetch);
        }
    };
    std::vector<std::thread> pool;
    for (size_t i = 0; i < threads; ++i) {
        try {
            pool.emplace_back(worker);
        } catch (const std::system_error&) {
            break;
        }
    }
    if (pool.empty())
        worker();
    for (auto& thread : pool)
        thread.join();
    if (superseded)
        return tl::unexpected(std::string("scan reemplazado por uno más nuevo"));
    for (size_t k = 0; k < jobs.size(); ++k) {
        auto& [root, path] = jobs[k];
        results[root].repos.push_back(slots[k] ? std::move(*slots[k]) : unread_status(path, NOT_REACHED));
    }
    if (timed_out) {
        host::log_warn(GIT_LOG_TARGET,
            fmt::format("git_scan: techo de {}s alcanzado (fetch={}, repos={})", ceiling.count(), fetch ? "true" : "false", jobs.size()));
    }
    auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started).count();
    host::log_info(GIT_LOG_TARGET,
        fmt::format("git_scan: {} root(s), {} repo(s), fetch={}, {} hilos, {} ms", roots.size(), jobs.size(), fetch ? "true" : "false",
            threads, elapsed));
    return results;
}

} // namespace files
