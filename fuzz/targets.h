#pragma once

// The fuzz targets' entry points: each takes one input of any bytes and must
// neither crash nor leak. libfuzzer_main.cpp hands one of them to libFuzzer;
// the test suite replays the inputs kept in fuzz/regressions/ through them.

#include <string_view>

namespace fuzz {

// The bridge's HTTP request parser, with the bridge's limits.
void http_request(std::string_view bytes);
// The frames a page sends on its event socket, read as the bridge reads them.
void websocket_frames(std::string_view bytes);
// A command's JSON arguments: the nesting check, the parse, the readers.
void json_arguments(std::string_view bytes);
// Deep-link texts: scheme, serialization, redaction, the log form.
void deep_link(std::string_view bytes);
// A store file read by the store service, then written back.
void store_file(std::string_view bytes);

} // namespace fuzz
