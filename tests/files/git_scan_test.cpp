#include "files/git_scan.h"
#include "host/log.h"
#include "scanner_fixture.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <set>

namespace files {
namespace {

using scanner_test::Folder;

void git(const std::string& folder, std::vector<std::string> arguments)
{
    std::vector<std::string> argv { "git", "-c", "init.defaultBranch=main", "-c", "protocol.file.allow=always" };
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    auto result = scanner_test::run(argv, folder);
    ASSERT_EQ(result.exit_code, 0) << arguments[0] << ": " << result.err;
}

void write(const std::string& path, const std::string& text)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path) << text;
}

// A script that leaves `marker` behind when anything runs it, then runs
// `rest` (a filter passes its input through; a transport helper gives up).
std::string marker_script(const Folder& folder, const std::string& name, const std::string& marker, const std::string& rest = "cat")
{
    auto path = folder / name;
    write(path, "#!/bin/sh\necho ran >> '" + marker + "'\n" + rest + "\n");
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    return path;
}

// A bare remote, a seed clone that pushed one commit, and clones of it.
class GitScan : public ::testing::Test {
protected:
    void SetUp() override
    {
        git(root.path(), { "init", "--bare", "-q", "remote.git" });
        clone("seed");
        write(root / "seed/a.txt", "a\n");
        write(root / "seed/b.txt", "b\n");
        git(root / "seed", { "add", "." });
        git(root / "seed", { "commit", "-q", "-m", "first" });
        git(root / "seed", { "push", "-q", "origin", "main" });
        root.folder("repos");
    }

    void clone(const std::string& name) { git(root.path(), { "clone", "-q", root / "remote.git", name }); }

    std::map<std::string, GitRepoStatus> scan(const std::string& folder, bool fetch)
    {
        auto results = git_scan_roots({ folder }, fetch);
        EXPECT_TRUE(results);
        std::map<std::string, GitRepoStatus> by_name;
        for (auto& repo : (*results)[0].repos)
            by_name[repo.name] = repo;
        return by_name;
    }

    Folder root;
};

TEST_F(GitScan, reports_branch_sync_and_local_changes)
{
    clone("repos/Alpha");
    write(root / "repos/Alpha/c.txt", "c\n");
    git(root / "repos/Alpha", { "add", "." });
    git(root / "repos/Alpha", { "commit", "-q", "-m", "local" });

    clone("repos/beta");
    write(root / "seed/a.txt", "a2\n");
    git(root / "seed", { "commit", "-q", "-am", "second" });
    git(root / "seed", { "push", "-q", "origin", "main" });

    clone("repos/gamma");
    git(root / "repos/gamma", { "checkout", "-q", "--detach" });
    clone("repos/delta");
    git(root / "repos/delta", { "checkout", "-q", "-b", "topic" });
    clone("repos/epsilon");
    write(root / "repos/epsilon/a.txt", "changed\n");
    write(root / "repos/epsilon/b.txt", "changed\n");
    write(root / "repos/epsilon/new.txt", "new\n");
    git(root / "repos", { "init", "-q", "fresh" });
    write(root / "repos/fresh/untracked.txt", "u\n");
    root.folder("repos/plain");
    git(root / "repos/delta", { "worktree", "add", "-q", root / "repos/wt", "main" });
    // Superprojects whose submodule moved on to a commit of its own (and has
    // a change besides), has a changed file, has an untracked one.
    for (const char* name : { "zeta", "eta", "theta" }) {
        clone(std::string("repos/") + name);
        git(root / (std::string("repos/") + name), { "submodule", "add", "-q", root / "remote.git", "sub" });
        git(root / (std::string("repos/") + name), { "commit", "-q", "-m", "sub" });
    }
    git(root / "repos/zeta/sub", { "commit", "-q", "--allow-empty", "-m", "moved" });
    write(root / "repos/zeta/sub/a.txt", "changed\n");
    write(root / "repos/eta/sub/b.txt", "changed\n");
    write(root / "repos/theta/sub/new.txt", "new\n");

    auto results = git_scan_roots({ root / "repos" }, false);
    ASSERT_TRUE(results);
    std::vector<std::string> order;
    for (const auto& repo : (*results)[0].repos)
        order.push_back(repo.name);
    EXPECT_EQ(order, (std::vector<std::string> { "Alpha", "beta", "delta", "epsilon", "eta", "fresh", "gamma", "theta", "wt", "zeta" }));

    struct Expected {
        std::optional<std::string> branch;
        bool detached;
        uint32_t dirty;
        std::optional<uint32_t> ahead;
        std::optional<uint32_t> behind;
        bool has_upstream;
    };
    auto none = std::optional<uint32_t>();
    std::map<std::string, Expected> expected {
        { "Alpha", { "main", false, 0, 1, 0, true } },
        { "beta", { "main", false, 0, 0, 0, true } },
        { "delta", { "topic", false, 0, none, none, false } },
        { "epsilon", { "main", false, 3, 0, 0, true } },
        { "fresh", { std::nullopt, false, 1, none, none, false } },
        { "gamma", { "HEAD", true, 0, none, none, false } },
        { "wt", { "main", false, 0, 0, 0, true } },
        { "zeta", { "main", false, 1, 1, 0, true } },
        { "eta", { "main", false, 1, 1, 0, true } },
        { "theta", { "main", false, 1, 1, 0, true } },
    };
    auto repos = scan(root / "repos", false);
    for (const auto& [name, want] : expected) {
        SCOPED_TRACE(name);
        const auto& got = repos[name];
        EXPECT_EQ(got.branch, want.branch);
        EXPECT_EQ(got.detached, want.detached);
        EXPECT_EQ(got.dirty, want.dirty);
        EXPECT_EQ(got.ahead, want.ahead);
        EXPECT_EQ(got.behind, want.behind);
        EXPECT_EQ(got.has_upstream, want.has_upstream);
        EXPECT_EQ(got.error, std::nullopt);
        EXPECT_EQ(got.fetch_error, std::nullopt);
    }
    EXPECT_EQ(repos["Alpha"].remote, root / "remote.git");
    EXPECT_EQ(repos["fresh"].remote, std::nullopt);

    // A fetch brings beta's upstream forward; fresh has no origin to fetch from.
    auto fetched = scan(root / "repos", true);
    EXPECT_EQ(fetched["beta"].behind, 1u);
    EXPECT_EQ(fetched["beta"].fetch_error, std::nullopt);
    ASSERT_TRUE(fetched["fresh"].fetch_error);
    EXPECT_FALSE(fetched["fresh"].fetch_error->empty());
}

// `dirty` is the number of lines plain `git status --porcelain` gives, for
// quoted paths and for every ignore rule a submodule can be given.
TEST_F(GitScan, counts_changes_as_plain_git_status_does)
{
    using Change = std::function<void(const std::string& repo)>;
    auto ignore_in_gitmodules = [&](const std::string& name, const std::string& value) {
        return [=](const std::string& repo) { git(repo, { "config", "-f", ".gitmodules", "submodule." + name + ".ignore", value }); };
    };
    auto commit_in = [&](const std::string& submodule) {
        return [=](const std::string& repo) { git(repo + "/" + submodule, { "commit", "-q", "--allow-empty", "-m", "moved" }); };
    };
    auto change_in = [&](const std::string& submodule) {
        return [=](const std::string& repo) { write(repo + "/" + submodule + "/a.txt", "changed\n"); };
    };
    auto untracked_in = [&](const std::string& submodule) {
        return [=](const std::string& repo) { write(repo + "/" + submodule + "/new.txt", "new\n"); };
    };
    struct Case {
        const char* name;
        std::vector<std::string> submodules;
        // Committed with the submodules.
        std::vector<Change> set_up;
        // Left in the working tree.
        std::vector<Change> changes;
        uint32_t dirty;
    };
    const std::vector<Case> cases = {
        { "clean", {}, {}, {}, 0 },
        { "a staged rename and an untracked file", {}, {}, { [&](const std::string& repo) {
             git(repo, { "mv", "a.txt", "c d.txt" });
             write(repo + "/é.txt", "new\n");
         } },
            2 },
        { "a submodule with a blank, moved on and changed", { "my sub" }, {}, { commit_in("my sub"), change_in("my sub") }, 1 },
        { "a submodule named with an é, changed", { "é" }, {}, { change_in("é") }, 1 },
        { "a submodule named with an é, with an untracked file", { "é" }, {}, { untracked_in("é") }, 1 },
        { "ignore = dirty, changed", { "sub" }, { ignore_in_gitmodules("sub", "dirty") }, { change_in("sub") }, 0 },
        { "ignore = dirty, moved on", { "sub" }, { ignore_in_gitmodules("sub", "dirty") }, { commit_in("sub") }, 1 },
        { "ignore = all, moved on and changed", { "sub" }, { ignore_in_gitmodules("sub", "all") }, { commit_in("sub"), change_in("sub") },
            0 },
        { "ignore = all, moved on and staged", { "sub" }, { ignore_in_gitmodules("sub", "all") },
            { commit_in("sub"),
                [](const std::string& repo) {
                    git(repo, { "add", "sub" });
                } },
            1 },
        { "ignore = all for a submodule with a blank", { "my sub" }, { ignore_in_gitmodules("my sub", "all") }, { commit_in("my sub") },
            0 },
        { "ignore = untracked, with an untracked file", { "sub" }, { ignore_in_gitmodules("sub", "untracked") }, { untracked_in("sub") },
            0 },
        { "ignore = untracked, changed", { "sub" }, { ignore_in_gitmodules("sub", "untracked") }, { change_in("sub") }, 1 },
        { "the repository's none before .gitmodules' all", { "sub" }, { ignore_in_gitmodules("sub", "all") },
            { change_in("sub"),
                [](const std::string& repo) {
                    git(repo, { "config", "submodule.sub.ignore", "none" });
                } },
            1 },
        { "diff.ignoreSubmodules = all", { "sub" }, {},
            { commit_in("sub"),
                [](const std::string& repo) {
                    git(repo, { "config", "diff.ignoreSubmodules", "all" });
                } },
            0 },
        { "one submodule ignored, another changed", { "sub", "other" }, { ignore_in_gitmodules("sub", "all") },
            { commit_in("sub"), untracked_in("other") }, 1 },
    };
    for (size_t index = 0; index < cases.size(); ++index) {
        auto repo = root / ("repos/case" + std::to_string(index));
        clone("repos/case" + std::to_string(index));
        for (const auto& submodule : cases[index].submodules)
            git(repo, { "submodule", "add", "-q", root / "remote.git", submodule });
        for (const auto& set_up : cases[index].set_up)
            set_up(repo);
        if (!cases[index].submodules.empty()) {
            git(repo, { "add", "." });
            git(repo, { "commit", "-q", "-m", "submodules" });
        }
        for (const auto& change : cases[index].changes)
            change(repo);
    }
    auto repos = scan(root / "repos", false);
    for (size_t index = 0; index < cases.size(); ++index) {
        SCOPED_TRACE(cases[index].name);
        auto name = "case" + std::to_string(index);
        auto plain = scanner_test::run({ "git", "status", "--porcelain" }, root / ("repos/" + name));
        ASSERT_EQ(plain.exit_code, 0);
        EXPECT_EQ(std::count(plain.out.begin(), plain.out.end(), '\n'), cases[index].dirty) << plain.out;
        EXPECT_EQ(repos[name].dirty, cases[index].dirty);
    }
}

TEST(GitScanLog, the_summary_is_logged_under_the_git_target)
{
    Folder logs;
    host::start_logging({ host::LogLevel::Info, 500'000, false, logs.path(), "trovane" });
    ASSERT_TRUE(git_scan_roots({}, false));
    host::stop_logging();
    std::ifstream in(logs / "trovane.log");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("[INFO][desktop_lib::git] git_scan: 0 root(s), 0 repo(s), fetch=false, 1 hilos, "), std::string::npos) << text;
}

TEST_F(GitScan, roots_that_are_repositories_files_or_missing)
{
    clone("repos/inner");
    auto file = root / "seed/a.txt";
    auto results = git_scan_roots({ root / "seed", "  " + file + "  ", root / "missing", root / "repos" }, false);
    ASSERT_TRUE(results);
    ASSERT_EQ(results->size(), 4u);
    EXPECT_EQ((*results)[0].repos.size(), 1u);
    EXPECT_EQ((*results)[0].name, "seed");
    EXPECT_EQ((*results)[1].path, file);
    EXPECT_EQ((*results)[1].error, "no existe o no es una carpeta");
    EXPECT_EQ((*results)[2].error, "no existe o no es una carpeta");
    EXPECT_TRUE((*results)[2].repos.empty());
    EXPECT_EQ((*results)[3].repos.size(), 1u);
    EXPECT_EQ((*git_scan_roots({}, false)).size(), 0u);
}

// Each repository makes git start a program of its choosing: under a plain
// git command (where there is one) the marker shows, under the scan it never does.
TEST_F(GitScan, programs_the_repository_configures_never_run)
{
    struct Trap {
        std::string repo;
        std::string script;
        std::string quitter;
        std::string marker;
    };
    using Make = std::function<void(const Trap&)>;
    auto config = [](const std::string& repo, std::vector<std::pair<std::string, std::string>> pairs) {
        for (const auto& [key, value] : pairs)
            git(repo, { "config", key, value });
    };
    auto add_submodule = [&](const std::string& repo) {
        git(repo, { "submodule", "add", "-q", root / "remote.git", "sub" });
        git(repo, { "commit", "-q", "-m", "sub" });
    };
    struct Case {
        std::string name;
        Make make;
        // The plain git command that shows the repository's trap is live.
        std::vector<std::string> plain;
    };
    std::vector<Case> cases {
        { "hooks",
            [](const Trap& trap) {
                for (const char* hook : { "post-index-change", "reference-transaction", "pre-auto-gc", "post-checkout" }) {
                    auto path = trap.repo + "/.git/hooks/" + hook;
                    std::filesystem::copy_file(trap.script, path);
                    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
                }
                write(trap.repo + "/a.txt", "touched\n");
            },
            { "status" } },
        { "fsmonitor",
            [&](const Trap& trap) {
                config(trap.repo, { { "core.fsmonitor", trap.script } });
            },
            { "status" } },
        { "filter",
            [&](const Trap& trap) {
                write(trap.repo + "/.gitattributes", "*.txt filter=evil\n");
                config(trap.repo, { { "filter.evil.clean", trap.script }, { "filter.evil.smudge", trap.script } });
                write(trap.repo + "/a.txt", "touched\n");
            },
            { "status" } },
        { "filter named with =",
            [&](const Trap& trap) {
                write(trap.repo + "/.gitattributes", "*.txt filter=a=b\n");
                config(trap.repo, { { "filter.a=b.clean", trap.script }, { "filter.a=b.process", trap.script } });
                write(trap.repo + "/a.txt", "touched\n");
            },
            { "status" } },
        { "submodule's filter",
            [&](const Trap& trap) {
                add_submodule(trap.repo);
                auto sub = trap.repo + "/sub";
                write(sub + "/.gitattributes", "*.txt filter=evil\n");
                config(sub, { { "filter.evil.clean", trap.script } });
                write(sub + "/a.txt", "touched\n");
            },
            { "status" } },
        { "submodule's fsmonitor",
            [&](const Trap& trap) {
                add_submodule(trap.repo);
                config(trap.repo + "/sub", { { "core.fsmonitor", trap.script } });
                write(trap.repo + "/sub/a.txt", "touched\n");
            },
            { "status" } },
        { "upload-pack",
            [&](const Trap& trap) {
                config(trap.repo, { { "remote.origin.uploadpack", trap.quitter } });
            },
            { "fetch", "origin" } },
        { "submodule's upload-pack",
            [&](const Trap& trap) {
                add_submodule(trap.repo);
                config(trap.repo, { { "fetch.recurseSubmodules", "true" } });
                config(trap.repo + "/sub", { { "remote.origin.uploadpack", trap.quitter } });
            },
            { "-c", "protocol.file.allow=always", "fetch", "origin" } },
        { "git proxy",
            [&](const Trap& trap) {
                git(trap.repo, { "remote", "set-url", "origin", "git://127.0.0.1:9/x.git" });
                config(trap.repo, { { "core.gitProxy", trap.quitter } });
            },
            { "fetch", "origin" } },
        { "alternate refs command",
            [&](const Trap& trap) {
                write(trap.repo + "/.git/objects/info/alternates", root / "seed/.git/objects\n");
                config(trap.repo, { { "core.alternateRefsCommand", trap.quitter } });
            },
            { "fetch", "origin" } },
        { "ssh command",
            [&](const Trap& trap) {
                git(trap.repo, { "remote", "set-url", "origin", "ssh://127.0.0.1:9/x.git" });
                config(trap.repo, { { "core.sshCommand", trap.quitter } });
            },
            { "fetch", "origin" } },
        { "ext transport",
            [&](const Trap& trap) {
                git(trap.repo, { "remote", "set-url", "origin", "ext::sh -c touch% " + trap.marker });
            },
            { "-c", "protocol.ext.allow=always", "fetch", "origin" } },
        { "credential helper and pager",
            [&](const Trap& trap) {
                git(trap.repo, { "remote", "set-url", "origin", "https://127.0.0.1:9/x.git" });
                config(trap.repo, { { "credential.helper", "!" + trap.script }, { "core.pager", trap.script } });
            },
            {} },
    };
    for (size_t index = 0; index < cases.size(); ++index) {
        const auto& [name, make, plain] = cases[index];
        SCOPED_TRACE(name);
        auto folder = "trap-" + std::to_string(index);
        clone(folder + "/repo");
        Trap trap { root / (folder + "/repo"), "", "", root / (folder + "-marker") };
        trap.script = marker_script(root, folder + "-filter.sh", trap.marker);
        trap.quitter = marker_script(root, folder + "-helper.sh", trap.marker, "exit 1");
        make(trap);

        auto repos = scan(root / folder, true);
        ASSERT_EQ(repos.count("repo"), 1u);
        EXPECT_EQ(repos["repo"].error, std::nullopt);
        EXPECT_FALSE(std::filesystem::exists(trap.marker)) << "a configured program ran";
        if (!plain.empty()) {
            auto run = scanner_test::run(
                [&, &plain = plain] {
                    std::vector<std::string> argv { "git" };
                    argv.insert(argv.end(), plain.begin(), plain.end());
                    return argv;
                }(),
                trap.repo);
            EXPECT_TRUE(std::filesystem::exists(trap.marker)) << "the trap does run under plain git: " << run.err;
        }
    }
}

TEST_F(GitScan, remotes_lose_their_credentials_and_refused_transports_run_nothing)
{
    clone("repos/creds");
    git(root / "repos/creds", { "remote", "set-url", "origin", "https://user:s3cret@127.0.0.1:9/x.git" });
    clone("repos/plain-http");
    git(root / "repos/plain-http", { "remote", "set-url", "origin", "http://127.0.0.1:9/x.git" });
    clone("repos/ext");
    auto marker = root / "ext-marker";
    git(root / "repos/ext", { "remote", "set-url", "origin", "ext::sh -c touch% " + marker });

    auto repos = scan(root / "repos", true);
    EXPECT_EQ(repos["creds"].remote, "https://127.0.0.1:9/x.git");
    ASSERT_TRUE(repos["creds"].fetch_error);
    EXPECT_EQ(repos["creds"].fetch_error->find("s3cret"), std::string::npos) << *repos["creds"].fetch_error;
    // Plain http is a transport like https: the fetch fails only because nothing listens.
    ASSERT_TRUE(repos["plain-http"].fetch_error);
    EXPECT_EQ(repos["plain-http"].fetch_error->find("not allowed"), std::string::npos) << *repos["plain-http"].fetch_error;
    ASSERT_TRUE(repos["ext"].fetch_error);
    EXPECT_FALSE(std::filesystem::exists(marker));
}

TEST(GitScanRules, credentials_counts_and_repository_test)
{
    struct Case {
        std::string text;
        std::string clean;
    };
    for (const auto& [text, clean] : {
             Case { "https://user:pw@host/x.git", "https://host/x.git" },
             Case { "https://token@host:8443/x", "https://host:8443/x" },
             Case { "fatal: unable to access 'https://a:b@h/r/': refused", "fatal: unable to access 'https://h/r/': refused" },
             Case { "git@github.com:me/x.git", "git@github.com:me/x.git" },
             Case { "/srv/git/x.git", "/srv/git/x.git" },
         }) {
        EXPECT_EQ(without_credentials(text), clean) << text;
    }
    struct Count {
        std::string word;
        std::optional<uint32_t> value;
    };
    for (const auto& [word, value] : {
             Count { "12", 12u },
             Count { "+3", 3u },
             Count { "4294967295", 4294967295u },
             Count { "4294967296", std::nullopt },
             Count { "", std::nullopt },
             Count { "1x", std::nullopt },
             Count { "-1", std::nullopt },
         }) {
        EXPECT_EQ(read_count(word), value) << word;
    }
    using namespace std::string_literals;
    EXPECT_EQ(listed_filter_drivers(
                  "filter.a=b.clean\0filter.lfs.smudge\0filter.lfs.process\0filter.x.y.clean\0filter.\xff.clean\0filter..clean"s),
        (std::set<std::string> { "a=b", "lfs", "x.y", "\xff", "" }));
    EXPECT_TRUE(listed_filter_drivers("filter.clean\0core.x\0\0"s).empty());
    EXPECT_EQ(read_left_right_counts("3\t1"), std::pair(std::optional(3u), std::optional(1u)));
    EXPECT_EQ(read_left_right_counts("3"), std::pair(std::optional(3u), std::optional<uint32_t>()));
    EXPECT_EQ(read_left_right_counts(""), std::pair(std::optional<uint32_t>(), std::optional<uint32_t>()));

    Folder folder;
    EXPECT_FALSE(is_git_repo(folder.path()));
    folder.file("sub/.git", 10);
    EXPECT_TRUE(is_git_repo(folder / "sub"));
    folder.folder("broken");
    std::filesystem::create_symlink(folder / "nowhere", folder / "broken/.git");
    EXPECT_FALSE(is_git_repo(folder / "broken"));
}

} // namespace
} // namespace files
