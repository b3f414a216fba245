#include "host/backend.h"

#include <dlfcn.h>
#include <filesystem>
#include <fmt/format.h>
#include <system_error>

namespace host {

tl::expected<std::unique_ptr<Backend>, std::string> make_gtk_backend()
{
    std::error_code error;
    auto program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error)
        return tl::unexpected(fmt::format("the gtk back end could not be found: {}", error.message()));
    // Beside the program in the build tree; in lib/trovane of an installed prefix.
    auto path = program.parent_path() / GTK_MODULE_FILE;
    if (!std::filesystem::exists(path, error))
        path = program.parent_path().parent_path() / "lib" / "trovane" / GTK_MODULE_FILE;
    // Loaded once and kept: the back end's code lives there until the process ends.
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module)
        return tl::unexpected(fmt::format("the gtk back end could not be loaded ({})", dlerror()));
    auto entry = reinterpret_cast<GtkModuleEntry>(dlsym(module, GTK_MODULE_ENTRY));
    if (!entry)
        return tl::unexpected(fmt::format("the gtk back end {} has no entry point ({})", path.string(), dlerror()));
    std::string failure;
    Backend* backend = entry(&failure);
    if (!backend)
        return tl::unexpected(failure);
    return std::unique_ptr<Backend>(backend);
}

} // namespace host
