#include "files/pickers.h"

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
        done(std::optional<std::string>(chosen->front().string()));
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
