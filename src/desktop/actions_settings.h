#pragma once

#include <filesystem>
#include <string_view>

namespace desktop {

inline constexpr std::string_view SCRIPTS_OFF_TEXT = "Los scripts están apagados: activá «Permitir ejecutar scripts» en Automatizaciones.";

// Whether the user turned "allowScripts" on in the actions widget's store
// ("actions.json" under `store_folder`, value under "data"); false when the
// file, the member or a true value is missing.
bool scripts_allowed(const std::filesystem::path& store_folder);

} // namespace desktop
