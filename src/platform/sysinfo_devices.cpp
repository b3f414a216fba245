// The power supplies, the DRM cards and the graphics clients of the processes' fdinfo.
#include "platform/power_source.h"
#include "platform/sysinfo.h"
#include "platform/sysinfo_readers.h"

#include <map>
#include <set>
#include <tuple>

namespace platform {

namespace fs = std::filesystem;
using namespace sysinfo_detail;

namespace {

std::string vendor_name(std::string_view vendor)
{
    if (vendor == "0x1002")
        return "AMD";
    if (vendor == "0x8086")
        return "Intel";
    if (vendor == "0x10de")
        return "NVIDIA";
    return {};
}

// "<number>" or "<number> <unit>" of a memory line in bytes.
std::optional<uint64_t> fdinfo_bytes(std::string_view value)
{
    auto words = split_blanks(value);
    if (words.empty() || words.size() > 2)
        return std::nullopt;
    auto number = parse_number<uint64_t>(words[0]);
    if (!number)
        return std::nullopt;
    uint64_t scale = 1;
    if (words.size() == 2) {
        if (words[1] == "KiB")
            scale = 1024;
        else if (words[1] == "MiB")
            scale = 1024 * 1024;
        else if (words[1] == "GiB")
            scale = 1024ull * 1024 * 1024;
        else
            return std::nullopt;
    }
    if (*number > UINT64_MAX / scale)
        return std::nullopt;
    return *number * scale;
}

bool starts_with(std::string_view text, std::string_view prefix)
{
    return text.substr(0, prefix.size()) == prefix;
}

} // namespace

std::optional<PowerReading> read_power(const SystemRoots& roots)
{
    auto supplies = roots.sys / "class" / "power_supply";
    std::optional<fs::path> battery;
    for (const auto& supply : sorted_entries(supplies)) {
        if (read_line(supply / "type").value_or("") != "Battery" || read_line(supply / "scope").value_or("") == "Device")
            continue;
        battery = supply;
        break;
    }
    if (!battery)
        return std::nullopt;
    auto status = read_line(*battery / "status").value_or("Unknown");
    PowerReading reading;
    if (auto capacity = read_number<int64_t>(*battery / "capacity"); capacity && *capacity >= 0)
        reading.percent = std::min<double>(static_cast<double>(*capacity), 100);
    auto energy_now = read_number<uint64_t>(*battery / "energy_now");
    auto power_now = read_number<uint64_t>(*battery / "power_now");
    auto full = read_number<uint64_t>(*battery / "energy_full");
    if (!energy_now) {
        energy_now = read_number<uint64_t>(*battery / "charge_now");
        power_now = read_number<uint64_t>(*battery / "current_now");
        full = read_number<uint64_t>(*battery / "charge_full");
    }
    if (!reading.percent && energy_now && full && *full > 0)
        reading.percent = std::min(static_cast<double>(*energy_now) / static_cast<double>(*full) * 100.0, 100.0);
    if (!reading.percent)
        return std::nullopt;
    reading.charging = status == "Charging";
    auto line = read_line_status(supplies);
    reading.plugged = line == LineStatus::Online
        || (line == LineStatus::Unknown && (status == "Charging" || status == "Full" || status == "Not charging"));
    if (status == "Discharging" && energy_now && power_now && *power_now > 0)
        reading.minutes = static_cast<uint32_t>(std::min<uint64_t>(*energy_now * 60 / *power_now, UINT32_MAX - 1));
    return reading;
}

std::vector<DrmCard> read_drm_cards(const SystemRoots& roots)
{
    std::vector<DrmCard> cards;
    for (const auto& card : sorted_entries(roots.sys / "class" / "drm")) {
        auto name = card.filename().string();
        if (name.size() < 5 || name.substr(0, 4) != "card" || !all_digits(name.substr(4)))
            continue;
        auto device = card / "device";
        std::error_code error;
        if (!fs::is_directory(device, error))
            continue;
        DrmCard found;
        auto driver = fs::read_symlink(device / "driver", error).filename().string();
        found.driver = driver;
        found.pdev = fs::read_symlink(device, error).filename().string();
        auto vendor = vendor_name(read_line(device / "vendor").value_or(""));
        found.name = vendor.empty() ? "GPU" : vendor + " GPU";
        if (!driver.empty())
            found.name += " (" + driver + ")";
        if (auto busy = read_number<uint32_t>(device / "gpu_busy_percent"))
            found.busy = std::min<double>(*busy, 100);
        found.vram_total = read_number<uint64_t>(device / "mem_info_vram_total");
        found.vram_used = read_number<uint64_t>(device / "mem_info_vram_used");
        for (const auto& monitor : sorted_entries(device / "hwmon")) {
            if (auto milli = read_number<int64_t>(monitor / "temp1_input")) {
                found.temp_c = static_cast<double>(*milli) / 1000.0;
                break;
            }
        }
        cards.push_back(std::move(found));
    }
    return cards;
}

std::optional<DrmClient> parse_drm_fdinfo(std::string_view text, uint32_t pid)
{
    DrmClient client;
    client.pid = pid;
    bool has_id = false;
    uint64_t resident = 0;
    uint64_t total = 0;
    bool has_resident = false;
    bool has_total = false;
    for (auto line : lines_of(text)) {
        auto colon = line.find(':');
        if (colon == std::string_view::npos || !starts_with(line, "drm-"))
            continue;
        auto key = line.substr(0, colon);
        auto value = trimmed(line.substr(colon + 1));
        auto words = split_blanks(value);
        if (key == "drm-driver") {
            client.driver = value;
        } else if (key == "drm-pdev") {
            client.pdev = value;
        } else if (key == "drm-client-id") {
            auto id = parse_number<uint64_t>(value);
            has_id = id.has_value();
            client.client_id = id.value_or(0);
        } else if (starts_with(key, "drm-engine-capacity-")) {
            auto capacity = parse_number<uint32_t>(value);
            if (!capacity || *capacity == 0)
                client.malformed = true;
            else
                client.engines[std::string(key.substr(20))].capacity = *capacity;
        } else if (starts_with(key, "drm-engine-")) {
            auto busy = words.size() == 2 && words[1] == "ns" ? parse_number<uint64_t>(words[0]) : std::nullopt;
            if (!busy)
                client.malformed = true;
            else
                client.engines[std::string(key.substr(11))].busy = *busy;
        } else if (starts_with(key, "drm-total-cycles-")) {
            auto cycles = parse_number<uint64_t>(value);
            if (!cycles)
                client.malformed = true;
            else
                client.engines[std::string(key.substr(17))].total_cycles = *cycles;
        } else if (starts_with(key, "drm-cycles-")) {
            auto cycles = parse_number<uint64_t>(value);
            if (!cycles)
                client.malformed = true;
            else
                client.engines[std::string(key.substr(11))].busy = *cycles;
        } else if (starts_with(key, "drm-resident-") || starts_with(key, "drm-total-")) {
            auto bytes = fdinfo_bytes(value);
            if (!bytes) {
                client.malformed = true;
                continue;
            }
            auto& sum = starts_with(key, "drm-resident-") ? resident : total;
            sum += *bytes;
            (starts_with(key, "drm-resident-") ? has_resident : has_total) = true;
        }
    }
    if (client.driver.empty() || !has_id)
        return std::nullopt;
    if (has_resident)
        client.memory = resident;
    else if (has_total)
        client.memory = total;
    return client;
}

std::vector<DrmClient> read_drm_clients(const SystemRoots& roots)
{
    std::vector<DrmClient> clients;
    std::set<std::tuple<std::string, std::string, uint64_t>> seen;
    std::vector<std::pair<uint32_t, fs::path>> processes;
    std::error_code error;
    for (fs::directory_iterator it(roots.proc, error), end; !error && it != end; it.increment(error)) {
        auto name = it->path().filename().string();
        if (auto pid = parse_number<uint32_t>(name))
            processes.emplace_back(*pid, it->path());
    }
    std::sort(processes.begin(), processes.end());
    for (const auto& [pid, folder] : processes) {
        // A readlink per descriptor finds the DRM files; only theirs are read.
        std::vector<uint32_t> descriptors;
        std::error_code listing;
        for (fs::directory_iterator it(folder / "fd", listing), end; !listing && it != end; it.increment(listing)) {
            auto fd = parse_number<uint32_t>(it->path().filename().string());
            std::error_code link_error;
            if (fd && starts_with(fs::read_symlink(it->path(), link_error).native(), "/dev/dri/"))
                descriptors.push_back(*fd);
        }
        std::sort(descriptors.begin(), descriptors.end());
        for (auto fd : descriptors) {
            auto text = read_text(folder / "fdinfo" / std::to_string(fd));
            if (!text)
                continue;
            auto client = parse_drm_fdinfo(*text, pid);
            if (client && seen.emplace(client->driver, client->pdev, client->client_id).second)
                clients.push_back(std::move(*client));
        }
    }
    return clients;
}

} // namespace platform
