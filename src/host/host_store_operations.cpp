#include "base/json_text.h"
#include "base/try.h"
#include "host/host_operations.h"

namespace host::operations {

namespace {

tl::expected<uint64_t, std::string> resource_id(const Args& args)
{
    const Json* rid = args.find("rid");
    if (!rid || !rid->is_number_unsigned())
        return error(args.invalid("rid", "expected a resource id"));
    return rid->get<uint64_t>();
}

tl::expected<StoreLoadOptions, std::string> store_load_options(const Args& args)
{
    StoreLoadOptions options;
    const Json* value = args.find("options");
    if (!value)
        return options;
    if (!value->is_object())
        return error(args.invalid("options", "expected an object"));
    if (auto auto_save = value->find("autoSave"); auto_save != value->end() && !auto_save->is_null()) {
        if (!auto_save->is_boolean())
            return error(args.invalid("options", "`autoSave` must be a boolean"));
        options.auto_save = auto_save->get<bool>();
    }
    if (auto defaults = value->find("defaults"); defaults != value->end() && !defaults->is_null()) {
        if (!defaults->is_object())
            return error(args.invalid("options", "`defaults` must be an object"));
        // Copying is recursive: the depth is known first.
        if (base::json_value_nesting_exceeds(*defaults))
            return error(args.invalid("options", fmt::format("`defaults` nests deeper than {} levels", base::MAX_JSON_DEPTH)));
        options.defaults = *defaults;
    }
    return options;
}

// An operation on one store resource of the calling window: {rid}.
template<class Body> Operation on_store(Body body)
{
    return [body = std::move(body)](Call& call) -> JsonResult {
        auto rid = TRY(resource_id(call.args));
        return body(call, call.app.stores(), rid);
    };
}

// The same with a {key}.
template<class Body> Operation on_store_key(Body body)
{
    return on_store([body = std::move(body)](Call& call, StoreService& stores, uint64_t rid) -> JsonResult {
        auto key = TRY(call.args.required<std::string>("key"));
        return body(call, stores, rid, key);
    });
}

// A window confined by the grant table opens only its own stores.
tl::expected<void, std::string> store_admitted(const Call& call, const std::string& path)
{
    if (!call.app.context().grants.admits_store(path, call.window_label))
        return error(target_not_allowed("store", path));
    return {};
}

} // namespace

void register_deferred_store_operations(DeferredOperationTable& table)
{
    // Reading a file is the service reader's work: the bridge's thread, which
    // serves every window, never waits for a disk (or a FIFO).
    table["plugin:store|load"] = [](Call& call, Answer answer) {
        auto path = call.args.required<std::string>("path");
        if (!path)
            return answer(error(path.error()));
        if (auto admitted = store_admitted(call, *path); !admitted)
            return answer(error(admitted.error()));
        auto options = store_load_options(call.args);
        if (!options)
            return answer(error(options.error()));
        call.app.stores().load_later(call.window_label, *path, std::move(*options),
            [answer = std::move(answer)](const tl::expected<uint64_t, std::string>& rid) { answer(json_or_error(rid)); });
    };
    table["plugin:store|reload"] = [](Call& call, Answer answer) {
        auto rid = resource_id(call.args);
        if (!rid)
            return answer(error(rid.error()));
        call.app.stores().reload_later(call.window_label, *rid,
            [answer = std::move(answer)](const tl::expected<void, std::string>& done) { answer(json_or_error(done)); });
    };
    // The store's state is safe from any thread; the write runs on the
    // store's writer, which answers once the contents are on the disk.
    table["plugin:store|save"] = [](Call& call, Answer answer) {
        auto rid = resource_id(call.args);
        if (!rid)
            return answer(error(rid.error()));
        call.app.stores().save_later(call.window_label, *rid, [answer = std::move(answer)](const tl::expected<void, std::string>& saved) {
            answer(saved ? JsonResult(nullptr) : JsonResult(error(saved.error())));
        });
    };
}

void register_store_operations(OperationTable& table)
{
    table["plugin:store|load"] = [](Call& call) -> JsonResult {
        auto path = TRY(call.args.required<std::string>("path"));
        TRY(store_admitted(call, path));
        auto options = TRY(store_load_options(call.args));
        return json_or_error(call.app.stores().load(call.window_label, path, std::move(options)));
    };
    table["plugin:store|get"] = on_store_key([](Call& call, StoreService& stores, uint64_t rid, const std::string& key) -> JsonResult {
        auto found = TRY(stores.get(call.window_label, rid, key));
        // Moved in: a list built from braces would copy the value again.
        Json answer = Json::array();
        answer.push_back(std::move(found.first));
        answer.push_back(found.second);
        return answer;
    });
    table["plugin:store|set"] = on_store_key([](Call& call, StoreService& stores, uint64_t rid, const std::string& key) -> JsonResult {
        // A page's value is moved into the store: a copy of a large one costs
        // more than the rest of the call. Another caller's is copied once its
        // depth is checked, before anything recursive runs on it.
        if (Json* owned = call.owned_value("value"))
            return json_or_error(stores.set(call.window_label, rid, key, std::move(*owned)));
        static const Json absent = nullptr;
        const Json* value = call.args.find("value");
        return json_or_error(stores.set(call.window_label, rid, key, value ? *value : absent));
    });
    table["plugin:store|delete"] = on_store_key([](Call& call, StoreService& stores, uint64_t rid, const std::string& key) -> JsonResult {
        return json_or_error(stores.remove(call.window_label, rid, key));
    });
    table["plugin:store|has"] = on_store_key([](Call& call, StoreService& stores, uint64_t rid, const std::string& key) -> JsonResult {
        return json_or_error(stores.has(call.window_label, rid, key));
    });
    table["plugin:store|keys"] = on_store(
        [](Call& call, StoreService& stores, uint64_t rid) -> JsonResult { return json_or_error(stores.keys(call.window_label, rid)); });
    table["plugin:store|values"] = on_store(
        [](Call& call, StoreService& stores, uint64_t rid) -> JsonResult { return json_or_error(stores.values(call.window_label, rid)); });
    table["plugin:store|entries"] = on_store([](Call& call, StoreService& stores, uint64_t rid) -> JsonResult {
        auto entries = TRY(stores.entries(call.window_label, rid));
        Json pairs = Json::array();
        for (auto& [key, value] : entries)
            pairs.push_back(Json::array({ key, value }));
        return pairs;
    });
    table["plugin:store|length"] = on_store(
        [](Call& call, StoreService& stores, uint64_t rid) -> JsonResult { return json_or_error(stores.length(call.window_label, rid)); });
    table["plugin:store|clear"] = on_store(
        [](Call& call, StoreService& stores, uint64_t rid) -> JsonResult { return json_or_error(stores.clear(call.window_label, rid)); });
    table["plugin:store|reset"] = on_store(
        [](Call& call, StoreService& stores, uint64_t rid) -> JsonResult { return json_or_error(stores.reset(call.window_label, rid)); });
    table["plugin:store|save"] = on_store(
        [](Call& call, StoreService& stores, uint64_t rid) -> JsonResult { return json_or_error(stores.save(call.window_label, rid)); });
    table["plugin:store|save_all"] = [](Call& call) -> JsonResult {
        auto rids = TRY(call.args.required<std::vector<uint64_t>>("rids"));
        return json_or_error(call.app.stores().save_all(call.window_label, rids));
    };
    table["plugin:store|reload"] = on_store(
        [](Call& call, StoreService& stores, uint64_t rid) -> JsonResult { return json_or_error(stores.reload(call.window_label, rid)); });
    table["plugin:resources|close"] = on_store(
        [](Call& call, StoreService& stores, uint64_t rid) -> JsonResult { return json_or_error(stores.close(call.window_label, rid)); });
}

} // namespace host::operations
