#include "host/store.h"
#include "targets.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace fuzz {

namespace {

// One application folder for the process, removed when it ends.
const std::filesystem::path& app_folder()
{
    struct Folder {
        std::filesystem::path path;
        Folder()
        {
            std::string pattern = (std::filesystem::temp_directory_path() / "trovane-fuzz-store-XXXXXX").string();
            if (::mkdtemp(pattern.data()) == nullptr)
                std::abort();
            path = pattern;
        }
        ~Folder()
        {
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }
    };
    static Folder folder;
    return folder.path;
}

} // namespace

void store_file(std::string_view bytes)
{
    const auto& folder = app_folder();
    const auto file = folder / "fuzz.json";
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    host::StoreService stores({ .app_dir = [&] { return std::optional(folder); }, .emit_to = {} });
    if (auto rid = stores.load("main", "fuzz.json", {})) {
        (void)stores.entries("main", *rid);
        (void)stores.set("main", *rid, "fuzz", host::Json::array({ 1, "two" }));
        (void)stores.save("main", *rid);
        (void)stores.reload("main", *rid);
        (void)stores.close("main", *rid);
    }
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ignored))
        std::filesystem::remove_all(entry.path(), ignored);
}

} // namespace fuzz
