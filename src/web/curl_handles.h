#pragma once

#include "platform/curl_library.h"

#include <memory>
#include <string>
#include <vector>

namespace web {

// A curl easy handle, cleaned up through the API that made it.
struct EasyCleanup {
    const platform::CurlApi* api;
    void operator()(CURL* handle) const { api->easy_cleanup(handle); }
};
using EasyHandle = std::unique_ptr<CURL, EasyCleanup>;

struct ListDeleter {
    const platform::CurlApi* api;
    void operator()(curl_slist* list) const { api->slist_free_all(list); }
};
using List = std::unique_ptr<curl_slist, ListDeleter>;

// A curl string list of the lines, in order; null for none.
List make_list(const platform::CurlApi* api, const std::vector<std::string>& lines);

// Whether a transfer refuses to connect to a local or private address,
// whatever the name it followed said, and whether it did.
struct InternalAddressGuard {
    bool refuse = false;
    bool refused = false;
};

// A CURLOPT_PREREQFUNCTION, called once a connection is made or reused and
// before the request goes out, with an InternalAddressGuard as its data.
int refuse_internal_connection(void* guard, char* primary_ip, char* local_ip, int primary_port, int local_port);

} // namespace web
