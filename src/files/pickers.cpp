#include "files/pickers.h"

#include "base/utf8.h"
#include "host/app.h"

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

} // namespace files
