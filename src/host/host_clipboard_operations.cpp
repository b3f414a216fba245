#include "base/try.h"
#include "host/host_operations.h"

#include <cstdint>
#include <vector>

namespace host::operations {

void register_clipboard_operations(OperationTable& table)
{
    table["plugin:clipboard-manager|read_text"] = [](Call& call) -> JsonResult {
        auto text = TRY(call.app.backend().clipboard().read_text());
        if (!text)
            return error("the clipboard holds no text");
        return *text;
    };
    table["plugin:clipboard-manager|write_text"] = [](Call& call) -> JsonResult {
        auto text = TRY(call.args.required<base::Content>("text")).value;
        return json_or_error(call.app.backend().clipboard().write_text(text));
    };
    table["plugin:clipboard-manager|write_html"] = [](Call& call) -> JsonResult {
        auto html = TRY(call.args.required<base::Content>("html")).value;
        auto alternative = TRY(call.args.required<base::Content>("altText")).value;
        return json_or_error(call.app.backend().clipboard().write_html(html, alternative));
    };
    table["plugin:clipboard-manager|read_image"] = [](Call& call) -> JsonResult {
        auto png = TRY(call.app.backend().clipboard().read_png());
        if (!png)
            return error("the clipboard holds no image");
        return Json(std::vector<uint8_t>(png->begin(), png->end()));
    };
    table["plugin:clipboard-manager|write_image"] = [](Call& call) -> JsonResult {
        auto bytes = TRY(call.args.required<std::vector<uint8_t>>("image"));
        return json_or_error(call.app.backend().clipboard().write_png(std::string(bytes.begin(), bytes.end())));
    };
    table["plugin:clipboard-manager|clear"]
        = [](Call& call) -> JsonResult { return json_or_error(call.app.backend().clipboard().clear()); };
}

} // namespace host::operations
