#pragma once

#include "host/json.h"

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <vector>

namespace host {
class App;
}

namespace config {

// The profile the web view last announced: nothing until the first
// announcement, then "default" or a valid profile id.
class AnnouncedProfile {
public:
    std::optional<std::string> get() const;
    // Stores the id; answers whether it differs from the value held.
    bool set(std::string id);
    // Back to "nothing announced" (tests only; the program never clears it).
    void clear();

private:
    mutable std::mutex m_lock;
    std::optional<std::string> m_id;
};

extern AnnouncedProfile ANNOUNCED_PROFILE;

// "p-" and six of a to z and 0 to 9; "default" is not one.
bool is_valid_profile_id(std::string_view id);

// "activeProfile" under "data" of the text of "device.json": nothing for the
// default profile (or no usable member), a valid id, or an error for an
// invalid one.
tl::expected<std::optional<std::string>, std::string> parse_active_profile(std::string_view device_json);

// The folder of the current profile's stores, following the announcement.
tl::expected<std::filesystem::path, std::string> effective_store_dir(const host::App& app);
// The folder of the profile "device.json" names, whatever was announced.
tl::expected<std::filesystem::path, std::string> active_profile_dir(const host::App& app);

// Body of set_effective_profile.
tl::expected<void, std::string> announce_effective_profile(std::string_view id);

// Body of delete_profile_dir: the profile's secrets, the stores held open
// for it, its folder.
tl::expected<void, std::string> delete_profile_dir_run(host::App& app, std::string_view id, const std::vector<std::string>& store_names);

// Body of orphan_profile_stores: [{"profile", "data"}] of every profile
// folder holding the store `name`.
tl::expected<host::Json, std::string> collect_profile_stores(const host::App& app, std::string_view name);

} // namespace config
