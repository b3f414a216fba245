/*
 * Turns the two records into ordered JSON objects, one member at a time, and lists of them through
 * base::json_list. The member names repeat the field tables in the header, so renaming one means
 * changing both places.
 */
#include "config/records.h"

namespace config {

base::OrderedJson to_json(const ExportedStore& store)
{
    base::OrderedJson json = base::OrderedJson::object();
    json["name"] = store.name;
    json["data"] = store.data;
    return json;
}

base::OrderedJson to_json(const SyncConflict& conflict)
{
    base::OrderedJson json = base::OrderedJson::object();
    json["name"] = conflict.name;
    json["localMs"] = base::optional_json(conflict.local_ms);
    json["remoteMs"] = base::optional_json(conflict.remote_ms);
    json["baseMs"] = base::optional_json(conflict.base_ms);
    return json;
}

base::OrderedJson to_json(const std::vector<ExportedStore>& stores)
{
    return base::json_list(stores);
}

base::OrderedJson to_json(const std::vector<SyncConflict>& conflicts)
{
    return base::json_list(conflicts);
}

} // namespace config
