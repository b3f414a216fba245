#include "files/pickers.h"

#include "base/utf8.h"
#include "host/app.h"
#include "platform/files.h"
#include "platform/folders.h"

#include <memory>

namespace files {

namespace {

void pick(host::App& app, platform::PickerOptions options, PickDone done)
{
    app.backend().dialogs().pick(options, [&app, done = std::move(done)](std::optional<std::vector<std::filesystem::path>> chosen) {
        if (!chosen || chosen->empty())
            return done(std::optional<std::string> {});
        app.asset_scope().note_chosen(chosen->front());
        // The path as the system displays it: bytes that are not UTF-8 become U+FFFD.
        done(std::optional<std::string>(base::decode_utf8_lossy(chosen->front().native())));
    });
}

} // namespace

void pick_file(host::App& app, std::optional<std::vector<platform::FileFilter>> filters, std::string parent_label, PickDone done)
{
    platform::PickerOptions options;
    options.kind = platform::PickerKind::OpenFile;
    options.filters = std::move(filters).value_or(std::vector<platform::FileFilter> {});
    options.parent_label = std::move(parent_label);
    pick(app, std::move(options), std::move(done));
}

void pick_folder(host::App& app, std::string parent_label, PickDone done)
{
    platform::PickerOptions options;
    options.kind = platform::PickerKind::OpenFolder;
    options.parent_label = std::move(parent_label);
    pick(app, std::move(options), std::move(done));
}

void save_text_file(host::App& app, std::string file_name, std::vector<platform::FileFilter> filters, std::string contents,
    std::string parent_label, PickDone done)
{
    platform::PickerOptions options;
    options.kind = platform::PickerKind::SaveFile;
    options.filters = std::move(filters);
    options.file_name = std::move(file_name);
    options.parent_label = std::move(parent_label);
    // The desktop's Downloads folder (XDG user dirs), else the one in the home.
    if (auto downloads = platform::downloads_dir())
        options.folder = std::move(*downloads);
    else if (auto home = platform::home_dir())
        options.folder = *home / "Downloads";
    auto shared_contents = std::make_shared<std::string>(std::move(contents));
    app.backend().dialogs().pick(
        options, [&app, shared_contents, done = std::move(done)](std::optional<std::vector<std::filesystem::path>> chosen) {
            if (!chosen || chosen->empty())
                return done(std::optional<std::string> {});
            std::filesystem::path path = chosen->front();
            if (!path.is_absolute() || !path.has_filename())
                return done(tl::unexpected(std::string("El diálogo no devolvió la ruta de un archivo.")));
            app.runtime().spawn_blocking([path = std::move(path), shared_contents, done] {
                auto written = platform::write_file_atomic(path, *shared_contents);
                if (!written)
                    return done(tl::unexpected(written.error()));
                done(std::optional<std::string>(base::decode_utf8_lossy(path.native())));
            });
        });
}

} // namespace files
