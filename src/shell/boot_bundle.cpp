#include "shell/boot_bundle.h"

#include "host/app.h"
#include "host/store.h"
#include "shell/open.h"

namespace shell {

host::Json boot_bundle(host::App& app, const std::string& label, const std::vector<std::string>& store_paths)
{
    // No window has a label with a colon, so these ids are nobody else's.
    const std::string reader = "boot-bundle:" + label;
    host::StoreService& service = app.stores();
    host::Json stores = host::Json::object();
    for (const std::string& path : store_paths) {
        if (stores.contains(path))
            continue;
        auto rid = service.load(reader, path, {});
        if (!rid)
            continue;
        auto read = service.get(reader, *rid, "data");
        (void)service.close(reader, *rid);
        if (!read)
            continue;
        stores[path] = { { "data", read->second ? read->first : host::Json(nullptr) }, { "present", read->second } };
    }
    return {
        { "version", app.context().identity.version },
        { "forceOnboarding", force_onboarding(app) },
        { "stores", std::move(stores) },
    };
}

} // namespace shell
