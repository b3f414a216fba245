#pragma once

#include "base/web_url.h"
#include "web/http_rules.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <tl/expected.hpp>
#include <variant>
#include <vector>

namespace web {

// A development build (its identifier ends in ".dev") or one made for the
// tests: only these download over plain http from a loopback host, reach
// loopback and private addresses from unsigned sources, and read the test
// environment's overrides.
bool development_or_test_build();

// The program's own downloads (catalogs, packages, updates): one GET whose
// redirects are followed by hand, each hop judged by `rule` and by the
// scheme rule below, one deadline over every hop and the whole body, and
// the body cap enforced while the body streams in.
struct DownloadRequest {
    base::WebUrl url;
    std::chrono::milliseconds timeout { 60'000 };
    uint64_t cap = 0;
    // The error text of a body over the cap.
    std::string overflow_text;
    RedirectRule rule = redirect_https_or_loopback;
    // Plain http is followed only to a loopback host, and only where this is set.
    bool allow_loopback_http = development_or_test_build();
    // Refuses every hop whose host names, or whose connection reaches, a
    // loopback or private address.
    bool refuse_internal = false;
    // Request header lines ("Name: value") sent on every hop.
    std::vector<std::string> header_lines;
    // In place of the system's certificate store (tests' own authority).
    std::string ca_file = default_ca_file();

    // A test build's authority named by TROVANE_TEST_CA; empty elsewhere.
    static std::string default_ca_file();
};

// Where the body goes: kept in memory, or streamed into a file that appears
// (a temporary sibling renamed into place) only once the whole body is in.
struct ToMemory { };
struct ToFile {
    std::filesystem::path path;
};
using DownloadSink = std::variant<ToMemory, ToFile>;

struct Downloaded {
    uint16_t status = 0;
    std::string content_type;
    // The body for ToMemory; empty for ToFile.
    std::string body;
    uint64_t size = 0;
    // The address that answered, after the redirects.
    base::WebUrl final_url;
};

struct DownloadFailure {
    enum class Kind {
        Request, // before the final head: connection, TLS, time-out, a refused redirect
        Status, // a final status outside 200 to 299; the body is not read
        OverCap, // the declared length or the streamed body above the cap
        Body, // the body broke off or ran past the deadline
        File, // the target file could not be written
    } kind
        = Kind::Request;
    // The client's text, the overflow text or the file's error.
    std::string text;
    uint16_t status = 0;
};

tl::expected<Downloaded, DownloadFailure> download(const DownloadRequest& request, const DownloadSink& sink = ToMemory {});

} // namespace web
