#include "host/bridge.h"
#include "host/bridge_http.h"
#include "targets.h"

namespace fuzz {

void http_request(std::string_view bytes)
{
    (void)host::bridge_http::parse_request_bytes(bytes, host::BridgeLimits {}.max_body_bytes);
}

} // namespace fuzz
