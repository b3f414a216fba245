#include "web/curl_handles.h"

#include "web/http_rules.h"

namespace web {

int refuse_internal_connection(void* guard, char* primary_ip, char*, int, int)
{
    auto& address = *static_cast<InternalAddressGuard*>(guard);
    if (address.refuse && primary_ip && is_internal_address(primary_ip)) {
        address.refused = true;
        return CURL_PREREQFUNC_ABORT;
    }
    return CURL_PREREQFUNC_OK;
}

List make_list(const platform::CurlApi* api, const std::vector<std::string>& lines)
{
    curl_slist* list = nullptr;
    for (const auto& line : lines)
        list = api->slist_append(list, line.c_str());
    return List(list, ListDeleter { api });
}

} // namespace web
