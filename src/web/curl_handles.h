#pragma once

#include "platform/curl_library.h"

#include <chrono>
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

// The head and body callbacks of a transfer.
using CurlWriter = size_t (*)(char* data, size_t size, size_t count, void* user);

// The options every hop sets: the address, http and https only, redirects
// left to the caller, no signals, reads of 128 KiB (as curl's own tool
// does), the time left, the error buffer, and the head and body callbacks
// with their one piece of data.
void set_hop_options(const platform::CurlApi* api, CURL* curl, const std::string& address, std::chrono::milliseconds remaining,
    char* error_buffer, CurlWriter on_head, CurlWriter on_body, void* data);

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
