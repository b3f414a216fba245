#include "desktop/actions_settings.h"

#include "base/json.h"
#include "base/json_text.h"
#include "host/store.h"
#include "platform/files.h"

namespace desktop {

bool scripts_allowed(const std::filesystem::path& store_folder)
{
    auto text = platform::read_file_prefix(store_folder / "actions.json", host::MAX_STORE_FILE_BYTES);
    if (!text)
        return false;
    auto document = base::read_json(*text).value_or(nullptr);
    if (!document.is_object())
        return false;
    auto data = document.find("data");
    if (data == document.end() || !data->is_object())
        return false;
    auto allowed = data->find("allowScripts");
    return allowed != data->end() && allowed->is_boolean() && allowed->get<bool>();
}

} // namespace desktop
