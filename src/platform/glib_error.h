#pragma once

#include <glib.h>
#include <string>
#include <string_view>

namespace platform {

// The error's message, or `fallback` when there is none; frees the error.
inline std::string take_error(GError* error, std::string_view fallback)
{
    std::string text = error && error->message ? std::string(error->message) : std::string(fallback);
    if (error)
        g_error_free(error);
    return text;
}

} // namespace platform
