#include "files/pickers.h"

#include "base/utf8.h"
#include "host/app.h"

#include <chrono>
#include <future>
#include <memory>

namespace files {

namespace {

constexpr std::string_view NO_ANSWER = "el diálogo se cerró sin responder";
constexpr auto WAIT_SLICE = std::chrono::milliseconds(100);

using Chosen = std::optional<std::vector<std::filesystem::path>>;

tl::expected<std::optional<std::string>, std::string> pick(host::App& app, platform::PickerOptions options)
{
    auto promise = std::make_shared<std::promise<Chosen>>();
    auto answer = promise->get_future();
    bool posted = app.loop().post([&app, promise, options = std::move(options)] {
        app.backend().dialogs().pick(options, [promise](Chosen chosen) { promise->set_value(std::move(chosen)); });
    });
    if (!posted)
        return tl::unexpected(std::string(NO_ANSWER));

    // The loop may end with the dialog still open; wait in slices and stop then.
    while (answer.wait_for(WAIT_SLICE) != std::future_status::ready) {
        if (!app.loop().running())
            return tl::unexpected(std::string(NO_ANSWER));
    }
    Chosen chosen;
    try {
        chosen = answer.get();
    } catch (const std::future_error&) {
        return tl::unexpected(std::string(NO_ANSWER));
    }
    if (!chosen || chosen->empty())
        return std::optional<std::string> {};
    app.asset_scope().note_chosen(chosen->front());
    // The path as the system displays it: bytes that are not UTF-8 become U+FFFD.
    return std::optional<std::string>(base::decode_utf8_lossy(chosen->front().native()));
}

} // namespace

tl::expected<std::optional<std::string>, std::string> pick_file(
    host::App& app, std::optional<std::vector<platform::FileFilter>> filters, std::string parent_label)
{
    platform::PickerOptions options;
    options.kind = platform::PickerKind::OpenFile;
    options.filters = std::move(filters).value_or(std::vector<platform::FileFilter> {});
    options.parent_label = std::move(parent_label);
    return pick(app, std::move(options));
}

tl::expected<std::optional<std::string>, std::string> pick_folder(host::App& app, std::string parent_label)
{
    platform::PickerOptions options;
    options.kind = platform::PickerKind::OpenFolder;
    options.parent_label = std::move(parent_label);
    return pick(app, std::move(options));
}

} // namespace files
