// The process table of /proc and the processes' whole names.
#include "platform/sysinfo.h"
#include "platform/sysinfo_readers.h"

namespace platform {

namespace fs = std::filesystem;
using namespace sysinfo_detail;

namespace {

// The kernel keeps at most 15 bytes of a process's name.
constexpr size_t KERNEL_NAME_BYTES = 15;

// The whole name of a process whose kernel name may have been cut: the file
// name of its executable, else of its command line's first word, when that
// starts with the cut name.
std::string whole_process_name(const fs::path& folder, std::string name)
{
    if (name.size() != KERNEL_NAME_BYTES)
        return name;
    auto completes = [&](std::string candidate) {
        return candidate.size() > name.size() && candidate.starts_with(name) ? std::optional(std::move(candidate)) : std::nullopt;
    };
    std::error_code error;
    auto executable = fs::read_symlink(folder / "exe", error).filename().string();
    if (!error) {
        constexpr std::string_view DELETED = " (deleted)";
        if (executable.ends_with(DELETED))
            executable.resize(executable.size() - DELETED.size());
        if (auto whole = completes(executable))
            return *whole;
    }
    if (auto arguments = read_text(folder / "cmdline")) {
        auto first = fs::path(arguments->substr(0, arguments->find('\0'))).filename().string();
        // Programs that rewrite their command line join it with blanks.
        if (auto whole = completes(first.substr(0, first.find(' '))))
            return *whole;
        if (auto whole = completes(first))
            return *whole;
    }
    return name;
}

} // namespace

std::optional<std::string> read_process_name(const SystemRoots& roots, uint32_t pid)
{
    auto folder = roots.proc / std::to_string(pid);
    auto line = read_line(folder / "comm");
    if (!line || line->empty())
        return std::nullopt;
    return whole_process_name(folder, std::move(*line));
}

std::optional<std::vector<ProcessEntry>> read_processes(const SystemRoots& roots)
{
    std::error_code error;
    fs::directory_iterator it(roots.proc, error);
    if (error)
        return std::nullopt;
    uint64_t page = page_size_bytes();
    std::vector<ProcessEntry> processes;
    for (fs::directory_iterator end; !error && it != end; it.increment(error)) {
        auto pid_text = it->path().filename().string();
        if (!all_digits(pid_text))
            continue;
        auto text = read_text(it->path() / "stat");
        if (!text)
            continue;
        auto open = text->find('(');
        auto close = text->rfind(')');
        if (open == std::string::npos || close == std::string::npos || close < open)
            continue;
        auto words = split_blanks(std::string_view(*text).substr(close + 1));
        if (words.size() < 22)
            continue;
        auto pid = parse_number<uint32_t>(pid_text);
        auto ppid = parse_number<uint32_t>(words[1]);
        auto user = parse_number<uint64_t>(words[11]);
        auto system = parse_number<uint64_t>(words[12]);
        auto rss = parse_number<int64_t>(trimmed(words[21]));
        if (!pid || !ppid || !user || !system || !rss)
            continue;
        processes.push_back({ *pid, *ppid, whole_process_name(it->path(), text->substr(open + 1, close - open - 1)), *user + *system,
            *rss > 0 ? static_cast<uint64_t>(*rss) * page : 0 });
    }
    return processes;
}

} // namespace platform
