/*
 * Gives tests a throwaway directory tree and a way to start programs on it. Folder creates entries
 * below a uniquely named directory and hands back full paths as strings, ready for run or
 * du_total. du_total goes through run, which records a failed start and still returns an empty
 * result, so its caller then sees 0.
 */
#pragma once

#include "platform/run_program.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace scanner_test {

// A temporary folder, removed with everything in it (unreadable folders included).
class Folder {
public:
    Folder()
    {
        // mkdtemp writes the unique name over the X's in this buffer, so the string holds the real
        // path after the call.
        std::string pattern = (std::filesystem::temp_directory_path() / "trovane-scan-XXXXXX").string();
        char* made = ::mkdtemp(pattern.data());
        EXPECT_NE(made, nullptr);
        m_path = pattern;
    }
    ~Folder()
    {
        std::error_code ignored;
        // Each folder gets its mode back before increment descends into it, so a folder of mode
        // 000 can still be walked and emptied.
        for (auto it
             = std::filesystem::recursive_directory_iterator(m_path, std::filesystem::directory_options::skip_permission_denied, ignored);
             it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
            // is_directory and chmod both follow links; without the second test a link would
            // change the mode of a folder outside the tree.
            if (it->is_directory(ignored) && !it->is_symlink(ignored))
                ::chmod(it->path().c_str(), 0755);
        }
        ::chmod(m_path.c_str(), 0755);
        std::filesystem::remove_all(m_path, ignored);
    }
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;

    const std::filesystem::path& path() const { return m_path; }
    std::string operator/(const std::string& relative) const { return (m_path / relative).string(); }

    std::string file(const std::string& relative, size_t bytes) const
    {
        auto full = m_path / relative;
        std::filesystem::create_directories(full.parent_path());
        std::ofstream out(full, std::ios::binary);
        out << std::string(bytes, 'x');
        return full.string();
    }
    std::string folder(const std::string& relative) const
    {
        std::filesystem::create_directories(m_path / relative);
        return (m_path / relative).string();
    }

private:
    std::filesystem::path m_path;
};

inline platform::ProgramRun run(const std::vector<std::string>& argv, const std::string& folder = {})
{
    platform::ProgramOptions options;
    options.folder = folder;
    options.environment = {
        { "GIT_AUTHOR_NAME", "Test" },
        { "GIT_AUTHOR_EMAIL", "test@example.com" },
        { "GIT_COMMITTER_NAME", "Test" },
        { "GIT_COMMITTER_EMAIL", "test@example.com" },
        { "GIT_CONFIG_NOSYSTEM", "1" },
        { "LC_ALL", "C" },
    };
    auto result = platform::run_program(argv, options);
    EXPECT_TRUE(result) << argv[0];
    return result ? *result : platform::ProgramRun {};
}

// du's total for the tree, in bytes: "-sb" apparent sizes, "-sB1" allocated.
inline uint64_t du_total(const std::string& flag, const std::string& path)
{
    auto result = run({ "du", flag, path });
    // Parsing stops at the tab after the number: "4096\t/tmp/a" gives 4096, and empty output gives
    // 0.
    return std::strtoull(result.out.c_str(), nullptr, 10);
}

} // namespace scanner_test
