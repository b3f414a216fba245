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
// The head of an image file: its size, a PNG's header, the text sniffing.
void image_head(std::string_view bytes);
// A JPEG head's EXIF block, and the bytes as TIFF data themselves.
void exif(std::string_view bytes);
// Operations on a disk-usage scan's folder tree, whose totals must add up.
void dir_usage_tree(std::string_view bytes);
// What git answers the scanner: filter listings, counts, remote addresses.
void git_output(std::string_view bytes);
// The TV remote's pairing items: decoded, encoded again, decoded the same.
void tlv8(std::string_view bytes);
// The TV remote's messages: decoded within the limits, encoded, compared.
void opack(std::string_view bytes);
// Frames as a TV sends them, read plain and sealed from a socket.
void companion_frames(std::string_view bytes);

} // namespace fuzz
