#pragma once

#include <curl/curl.h>

namespace platform {

// libcurl's functions, looked up the first time a request needs them, so a
// start that sends nothing does not map libcurl and what it links.
struct CurlApi {
    // A handle whose connections are opened close-on-exec.
    decltype(curl_easy_init)* easy_init = nullptr;
    decltype(curl_easy_setopt)* easy_setopt = nullptr;
    decltype(curl_easy_perform)* easy_perform = nullptr;
    decltype(curl_easy_getinfo)* easy_getinfo = nullptr;
    decltype(curl_easy_strerror)* easy_strerror = nullptr;
    decltype(curl_easy_cleanup)* easy_cleanup = nullptr;
    decltype(curl_slist_append)* slist_append = nullptr;
    decltype(curl_slist_free_all)* slist_free_all = nullptr;
};

// The functions, libcurl initialised once; null when libcurl cannot be loaded.
const CurlApi* curl_api();

} // namespace platform
