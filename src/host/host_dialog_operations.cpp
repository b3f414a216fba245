#include "base/try.h"
#include "base/utf8.h"
#include "host/host_operations.h"

#include <filesystem>
#include <system_error>

namespace host::operations {

namespace {

namespace fs = std::filesystem;

struct CommonOptions {
    std::string title;
    std::vector<platform::FileFilter> filters;
    std::optional<fs::path> folder;
    std::string file_name;
};

// A default path names a folder when it is one or ends with a slash; else
// it is a file in its parent folder.
tl::expected<CommonOptions, std::string> picker_options(const Args& args)
{
    CommonOptions options;
    options.title = TRY(args.optional<std::string>("title")).value_or("");
    options.filters = TRY(args.optional<std::vector<platform::FileFilter>>("filters")).value_or(std::vector<platform::FileFilter> {});
    auto default_path = TRY(args.optional<std::string>("defaultPath"));
    if (default_path && !default_path->empty()) {
        fs::path path(*default_path);
        std::error_code ignored;
        if (default_path->ends_with('/') || fs::is_directory(path, ignored)) {
            options.folder = path;
        } else {
            if (path.has_parent_path())
                options.folder = path.parent_path();
            options.file_name = path.filename().string();
        }
    }
    return options;
}

// The path as text: bytes that are not UTF-8 become U+FFFD.
Json path_json(const fs::path& path)
{
    return base::decode_utf8_lossy(path.native());
}

void open_operation(Call& call, Answer answer)
{
    auto read = [&]() -> tl::expected<platform::PickerOptions, std::string> {
        auto common = TRY(picker_options(call.args));
        bool multiple = TRY(call.args.optional<bool>("multiple")).value_or(false);
        bool directory = TRY(call.args.optional<bool>("directory")).value_or(false);
        platform::PickerOptions options;
        options.kind = directory ? platform::PickerKind::OpenFolder
            : multiple           ? platform::PickerKind::OpenFiles
                                 : platform::PickerKind::OpenFile;
        options.title = std::move(common.title);
        options.filters = std::move(common.filters);
        options.folder = std::move(common.folder);
        options.parent_label = call.window_label;
        return options;
    };
    auto options = read();
    if (!options)
        return answer(error(options.error()));
    bool multiple = options->kind == platform::PickerKind::OpenFiles;
    auto& scope = call.app.asset_scope();
    call.app.backend().dialogs().pick(*options, [answer, multiple, &scope](std::optional<std::vector<fs::path>> chosen) {
        if (!chosen || (!multiple && chosen->empty()))
            return answer(nullptr);
        for (const auto& path : *chosen)
            scope.note_chosen(path);
        if (!multiple)
            return answer(path_json(chosen->front()));
        Json paths = Json::array();
        for (const auto& path : *chosen)
            paths.push_back(path_json(path));
        answer(std::move(paths));
    });
}

void save_operation(Call& call, Answer answer)
{
    auto common = picker_options(call.args);
    if (!common)
        return answer(error(common.error()));
    platform::PickerOptions options;
    options.kind = platform::PickerKind::SaveFile;
    options.title = std::move(common->title);
    options.filters = std::move(common->filters);
    options.folder = std::move(common->folder);
    options.file_name = std::move(common->file_name);
    options.parent_label = call.window_label;
    call.app.backend().dialogs().pick(options, [answer](std::optional<std::vector<fs::path>> chosen) {
        if (!chosen || chosen->empty())
            return answer(nullptr);
        answer(path_json(chosen->front()));
    });
}

void message_operation(Call& call, Answer answer)
{
    auto read = [&]() -> tl::expected<platform::MessageOptions, std::string> {
        platform::MessageOptions options;
        options.text = TRY(call.args.required<std::string>("message"));
        options.title = TRY(call.args.optional<std::string>("title")).value_or("");
        options.kind = TRY(call.args.optional<platform::MessageKind>("kind")).value_or(platform::MessageKind::Info);
        options.ok_label = TRY(call.args.optional<std::string>("okLabel")).value_or("");
        options.parent_label = call.window_label;
        return options;
    };
    auto options = read();
    if (!options)
        return answer(error(options.error()));
    call.app.backend().dialogs().message(*options, [answer] { answer(nullptr); });
}

DeferredOperation confirm_operation(platform::ConfirmButtons buttons, std::string accept_key, std::string reject_key)
{
    return [=](Call& call, Answer answer) {
        auto read = [&]() -> tl::expected<platform::ConfirmOptions, std::string> {
            platform::ConfirmOptions options;
            options.buttons = buttons;
            options.text = TRY(call.args.required<std::string>("message"));
            options.title = TRY(call.args.optional<std::string>("title")).value_or("");
            options.accept_label = TRY(call.args.optional<std::string>(accept_key)).value_or("");
            options.reject_label = TRY(call.args.optional<std::string>(reject_key)).value_or("");
            options.parent_label = call.window_label;
            return options;
        };
        auto options = read();
        if (!options)
            return answer(error(options.error()));
        call.app.backend().dialogs().confirm(*options, [answer](bool accepted) { answer(accepted); });
    };
}

} // namespace

void register_dialog_operations(DeferredOperationTable& table)
{
    table["plugin:dialog|open"] = open_operation;
    table["plugin:dialog|save"] = save_operation;
    table["plugin:dialog|message"] = message_operation;
    table["plugin:dialog|ask"] = confirm_operation(platform::ConfirmButtons::YesNo, "yesLabel", "noLabel");
    table["plugin:dialog|confirm"] = confirm_operation(platform::ConfirmButtons::OkCancel, "okLabel", "cancelLabel");
}

} // namespace host::operations
