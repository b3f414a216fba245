#include "platform/curl_library.h"

#include "base/lazy_library.h"

#include <sys/socket.h>

namespace platform {

namespace {

decltype(curl_easy_init)* g_easy_init = nullptr;
decltype(curl_easy_setopt)* g_easy_setopt = nullptr;

// libcurl opens its connections without close-on-exec.
curl_socket_t open_close_on_exec(void*, curlsocktype, curl_sockaddr* address)
{
    int descriptor = ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
    return descriptor < 0 ? CURL_SOCKET_BAD : descriptor;
}

CURL* easy_init_close_on_exec()
{
    CURL* handle = g_easy_init();
    if (handle)
        g_easy_setopt(handle, CURLOPT_OPENSOCKETFUNCTION, open_close_on_exec);
    return handle;
}

} // namespace

const CurlApi* curl_api()
{
    static const CurlApi* api = []() -> const CurlApi* {
        static base::LazyLibrary library { "libcurl.so.4", "libcurl-gnutls.so.4" };
        static CurlApi loaded;
        auto global_init = library.function<decltype(curl_global_init)>("curl_global_init");
        loaded.easy_init = library.function<decltype(curl_easy_init)>("curl_easy_init");
        loaded.easy_setopt = library.function<decltype(curl_easy_setopt)>("curl_easy_setopt");
        loaded.easy_perform = library.function<decltype(curl_easy_perform)>("curl_easy_perform");
        loaded.easy_getinfo = library.function<decltype(curl_easy_getinfo)>("curl_easy_getinfo");
        loaded.easy_strerror = library.function<decltype(curl_easy_strerror)>("curl_easy_strerror");
        loaded.easy_cleanup = library.function<decltype(curl_easy_cleanup)>("curl_easy_cleanup");
        loaded.slist_append = library.function<decltype(curl_slist_append)>("curl_slist_append");
        loaded.slist_free_all = library.function<decltype(curl_slist_free_all)>("curl_slist_free_all");
        if (!global_init || !loaded.easy_init || !loaded.easy_setopt || !loaded.easy_perform || !loaded.easy_getinfo
            || !loaded.easy_strerror || !loaded.easy_cleanup || !loaded.slist_append || !loaded.slist_free_all)
            return nullptr;
        if (global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK)
            return nullptr;
        g_easy_init = loaded.easy_init;
        g_easy_setopt = loaded.easy_setopt;
        loaded.easy_init = easy_init_close_on_exec;
        return &loaded;
    }();
    return api;
}

} // namespace platform
