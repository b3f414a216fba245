/*
 * Starts other programs in two ways: a desktop entry goes through GIO functions looked up at run
 * time, an executable goes to GLib's own spawn call. Both hand back failures as text, taken from
 * the GError or, when GLib gave none, from a fallback naming the file or program. The error is
 * freed before either function returns.
 */
#include "platform/app_launch.h"

#include "base/lazy_library.h"

#include <gio/gio.h>

namespace platform {

namespace {

base::LazyLibrary& launch_library()
{
    static base::LazyLibrary gio { "libgio-2.0.so.0" };
    return gio;
}

// gio/gdesktopappinfo.h lives in gio-unix; the one function is declared here.
using DesktopAppInfoFromFile = GAppInfo*(const char* filename);

} // namespace

tl::expected<void, std::string> launch_desktop_entry(const std::string& entry_file)
{
    auto& library = launch_library();
    auto* from_file = library.function<DesktopAppInfoFromFile>("g_desktop_app_info_new_from_filename");
    auto* launch = library.function<decltype(::g_app_info_launch)>("g_app_info_launch");
    auto* unref = library.function<decltype(::g_object_unref)>("g_object_unref");
    // All three are checked before the first call, so an info is not created that could then not
    // be released.
    if (!from_file || !launch || !unref)
        return tl::unexpected(std::string("libgio-2.0 could not be opened"));
    GAppInfo* info = from_file(entry_file.c_str());
    if (!info)
        return tl::unexpected("no es una entrada de escritorio válida: " + entry_file);
    GError* error = nullptr;
    bool started = launch(info, nullptr, nullptr, &error);
    // The reference is ours and goes on both outcomes; after this only `started` and `error` are
    // needed.
    unref(info);
    if (started)
        return {};
    std::string text = error ? error->message : "no se pudo iniciar " + entry_file;
    g_clear_error(&error);
    return tl::unexpected(std::move(text));
}

tl::expected<void, std::string> launch_executable(const std::string& program, const std::string& folder)
{
    // The cast only meets GLib's char** signature. Without G_SPAWN_SEARCH_PATH a bare name is not
    // looked up in PATH, so `program` has to be a path.
    char* argv[] = { const_cast<char*>(program.c_str()), nullptr };
    // Without G_SPAWN_DO_NOT_REAP_CHILD GLib starts the program through an
    // intermediate process, so nothing of ours has to wait for it.
    auto flags = static_cast<GSpawnFlags>(G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDERR_TO_DEV_NULL);
    GError* error = nullptr;
    if (g_spawn_async(folder.empty() ? nullptr : folder.c_str(), argv, nullptr, flags, nullptr, nullptr, nullptr, &error))
        return {};
    std::string text = error ? error->message : "no se pudo iniciar " + program;
    g_clear_error(&error);
    return tl::unexpected(std::move(text));
}

} // namespace platform
