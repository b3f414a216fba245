#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <tl/expected.hpp>

namespace host {
class App;
}

namespace platform {
class Opener;
}

namespace config {

inline constexpr uint64_t TEXT_FILE_LIMIT = 8'388'608;

// Opens an existing path with the desktop's default application.
tl::expected<void, std::string> open_with_os(platform::Opener& opener, std::string_view path);
// Shows an existing folder in the file manager, or a file selected in its folder.
tl::expected<void, std::string> reveal_in_explorer(platform::Opener& opener, std::string_view path);
// The work of reveal_config_dir: the configuration folder, whatever profile is active.
tl::expected<void, std::string> reveal_config_dir(const host::App& app, platform::Opener& opener, std::string_view which);

// Writes `contents` as a new file "<stem>.<ext>" (or "<stem> (<n>).<ext>",
// n from 2, the first free one) in the Downloads folder of the home folder and answers
// its full path. Never writes over, or through a link at, an existing entry.
tl::expected<std::string, std::string> save_to_downloads(std::string_view name, std::string_view extension, std::string_view contents);
// save_csv: the extension is always "csv".
tl::expected<std::string, std::string> save_csv(std::string_view name, std::string_view contents);

// A regular UTF-8 text file of at most TEXT_FILE_LIMIT bytes, unchanged.
tl::expected<std::string, std::string> read_text_file_limited(std::string_view path);

} // namespace config
