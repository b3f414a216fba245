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

void set_hop_options(const platform::CurlApi* api, CURL* curl, const std::string& address, std::chrono::milliseconds remaining,
    char* error_buffer, CurlWriter on_head, CurlWriter on_body, void* data)
{
    api->easy_setopt(curl, CURLOPT_URL, address.c_str());
    api->easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    api->easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    api->easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    api->easy_setopt(curl, CURLOPT_BUFFERSIZE, 131072L);
    api->easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(remaining.count()));
    api->easy_setopt(curl, CURLOPT_ERRORBUFFER, error_buffer);
    api->easy_setopt(curl, CURLOPT_HEADERFUNCTION, on_head);
    api->easy_setopt(curl, CURLOPT_HEADERDATA, data);
    api->easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body);
    api->easy_setopt(curl, CURLOPT_WRITEDATA, data);
}

List make_list(const platform::CurlApi* api, const std::vector<std::string>& lines)
{
    curl_slist* list = nullptr;
    for (const auto& line : lines)
        list = api->slist_append(list, line.c_str());
    return List(list, ListDeleter { api });
}

} // namespace web
