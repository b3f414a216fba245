#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace platform {

// The per-user folders the program keeps its files in, from the environment.
// Each answers nothing when nothing resolves (no variable, no HOME). A
// folder variable that is not an absolute path counts as unset.

// $APPDATA/<id>, else $XDG_CONFIG_HOME/<id>, else ~/.config/<id>.
std::optional<std::filesystem::path> roaming_app_dir(std::string_view id);
// $LOCALAPPDATA/<id>, else $XDG_DATA_HOME/<id>, else ~/.local/share/<id>.
std::optional<std::filesystem::path> local_app_dir(std::string_view id);
// $HOME; when HOME is set to a path that is not absolute, the home folder of
// this user's entry in the password database. Unset or empty: nothing.
std::optional<std::filesystem::path> home_dir();
// $XDG_CONFIG_HOME when it is absolute, else ~/.config.
std::optional<std::filesystem::path> xdg_config_home();
// $XDG_DATA_HOME when it is absolute, else ~/.local/share.
std::optional<std::filesystem::path> xdg_data_home();
// XDG_DOWNLOAD_DIR of the XDG user-dirs file, else ~/Downloads.
std::optional<std::filesystem::path> downloads_dir();

// Takes out of this process's environment the folder variables (HOME, the
// XDG base folders, APPDATA, LOCALAPPDATA) that are set but not absolute
// paths, as the XDG rules ignore them; such a HOME is replaced by the home
// folder of the password database. So nothing that reads them (GLib, the web view,
// the programs this one starts) writes into the working folder. Called first
// thing, before any thread runs.
void drop_relative_folder_variables();

// One XDG_DOWNLOAD_DIR value of a user-dirs file ("$HOME/…" or absolute), with
// $HOME expanded; nothing when the file names none.
std::optional<std::filesystem::path> download_dir_from_user_dirs(std::string_view file_text, const std::filesystem::path& home);

} // namespace platform
