#include "platform/power_source.h"

#include "platform/files.h"

#include <algorithm>
#include <cstdlib>

namespace platform {

namespace fs = std::filesystem;

namespace {

std::optional<std::string> whole_file(const fs::path& file)
{
    auto bytes = read_file_bytes(file);
    if (!bytes)
        return std::nullopt;
    return std::move(*bytes);
}

std::optional<std::string> first_line(const fs::path& file)
{
    auto line = whole_file(file);
    if (!line)
        return std::nullopt;
    line->resize(std::min(line->size(), line->find('\n')));
    while (!line->empty() && (line->back() == '\r' || line->back() == ' '))
        line->pop_back();
    return line;
}

bool is_line_supply(const std::string& type)
{
    return type == "Mains" || type == "USB" || type == "USB_C" || type == "USB_PD" || type == "Wireless";
}

} // namespace

LineStatus read_line_status(const fs::path& root)
{
    std::error_code error;
    fs::directory_iterator entries(root, error);
    if (error)
        return LineStatus::Unknown;
    bool line_supplies = false;
    bool discharging = false;
    for (const auto& entry : entries) {
        auto type = first_line(entry.path() / "type");
        if (!type)
            continue;
        if (is_line_supply(*type)) {
            auto online = first_line(entry.path() / "online");
            if (!online)
                continue;
            line_supplies = true;
            if (*online == "1")
                return LineStatus::Online;
        } else if (*type == "Battery" && first_line(entry.path() / "scope") != std::optional<std::string>("Device")) {
            // A device's own battery (a mouse's) says nothing of the mains.
            if (first_line(entry.path() / "status") == std::optional<std::string>("Discharging"))
                discharging = true;
        }
    }
    if (line_supplies || discharging)
        return LineStatus::Offline;
    return LineStatus::Unknown;
}

fs::path power_supply_root()
{
    if (const char* root = std::getenv("TROVANE_POWER_SUPPLY_ROOT"); root && *root)
        return root;
    return "/sys/class/power_supply";
}

std::optional<std::vector<std::string>> list_process_names(const fs::path& proc_root)
{
    std::error_code error;
    fs::directory_iterator entries(proc_root, error);
    if (error)
        return std::nullopt;
    std::vector<std::string> names;
    for (const auto& entry : entries) {
        const std::string pid = entry.path().filename().string();
        if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos)
            continue;
        // A process may end between the listing and the read: it is left out.
        auto command = first_line(entry.path() / "comm");
        if (!command)
            continue;
        names.push_back(*command);
        auto arguments = whole_file(entry.path() / "cmdline");
        if (!arguments || arguments->empty())
            continue;
        std::string first = arguments->substr(0, arguments->find('\0'));
        std::string base = fs::path(first).filename().string();
        if (base.size() > command->size() && base.starts_with(*command))
            names.push_back(base);
    }
    return names;
}

} // namespace platform
