#include "files/git_scan.h"
#include "scanner_fixture.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>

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

// A script that leaves `marker` behind when anything runs it.
std::string marker_script(const Folder& folder, const std::string& name, const std::string& marker)
{
    auto path = folder / name;
    write(path, "#!/bin/sh\necho ran >> '" + marker + "'\ncat\n");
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

    auto results = git_scan_roots({ root / "repos" }, false);
    ASSERT_TRUE(results);
    std::vector<std::string> order;
    for (const auto& repo : (*results)[0].repos)
        order.push_back(repo.name);
    EXPECT_EQ(order, (std::vector<std::string> { "Alpha", "beta", "delta", "epsilon", "fresh", "gamma", "wt" }));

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

// Hooks, fsmonitor, filters, upload-pack, credential helpers and pagers the
// repository names are never started; the same repository under a plain git
// command does start them, so the markers would show.
TEST_F(GitScan, programs_the_repository_configures_never_run)
{
    clone("trap/repo");
    auto repo = root / "trap/repo";
    auto marker = root / "marker";
    auto script = marker_script(root, "evil.sh", marker);
    for (const char* hook : { "post-index-change", "reference-transaction", "pre-auto-gc", "post-checkout" }) {
        auto path = repo + "/.git/hooks/" + hook;
        std::filesystem::copy_file(script, path);
        std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    }
    write(repo + "/.gitattributes", "*.txt filter=evil\n");
    for (const auto& [key, value] : std::vector<std::pair<std::string, std::string>> {
             { "core.fsmonitor", script },
             { "filter.evil.clean", script },
             { "filter.evil.smudge", script },
             { "remote.origin.uploadpack", script },
             { "credential.helper", "!" + script },
             { "core.pager", script },
             { "core.sshCommand", script },
         }) {
        git(repo, { "config", key, value });
    }
    write(repo + "/a.txt", "touched\n");

    auto repos = scan(root / "trap", true);
    ASSERT_EQ(repos.count("repo"), 1u);
    EXPECT_EQ(repos["repo"].error, std::nullopt);
    EXPECT_EQ(repos["repo"].fetch_error, std::nullopt);
    EXPECT_EQ(repos["repo"].dirty, 2u);
    EXPECT_FALSE(std::filesystem::exists(marker)) << "a configured program ran";

    auto plain = scanner_test::run({ "git", "status" }, repo);
    EXPECT_TRUE(std::filesystem::exists(marker)) << "the fixture's programs do run under plain git: " << plain.err;
}

TEST_F(GitScan, remotes_lose_their_credentials_and_refused_transports_run_nothing)
{
    clone("repos/creds");
    git(root / "repos/creds", { "remote", "set-url", "origin", "https://user:s3cret@127.0.0.1:9/x.git" });
    clone("repos/ext");
    auto marker = root / "ext-marker";
    git(root / "repos/ext", { "remote", "set-url", "origin", "ext::sh -c touch% " + marker });

    auto repos = scan(root / "repos", true);
    EXPECT_EQ(repos["creds"].remote, "https://127.0.0.1:9/x.git");
    ASSERT_TRUE(repos["creds"].fetch_error);
    EXPECT_EQ(repos["creds"].fetch_error->find("s3cret"), std::string::npos) << *repos["creds"].fetch_error;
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
