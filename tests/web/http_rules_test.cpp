#include "web/http_rules.h"

#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace {

base::WebUrl url(const char* text)
{
    auto parsed = base::parse_web_url(text);
    EXPECT_TRUE(parsed) << text;
    return parsed.value_or(base::WebUrl {});
}

TEST(HttpRules, loopback_and_internal_hosts)
{
    struct Case {
        const char* address;
        bool loopback;
        bool internal;
    };
    const std::vector<Case> cases = {
        { "http://LOCALHOST/", true, true },
        { "http://127.8.9.10/", true, true },
        { "http://[::1]/", true, true },
        { "http://[::ffff:127.0.0.1]/", false, true },
        { "http://app.localhost/", false, true },
        { "http://x.LocalHost:9/", false, true },
        { "http://localhost.example/", false, false },
        { "data:text/plain,x", false, true },
        { "file:///etc/hosts", false, true },
        { "http://0x7f.1/", true, true },
        { "http://[::]/", false, true },
        { "http://[fe80::1]/", false, true },
        { "http://[febf::1]/", false, true },
        { "http://[fec0::1]/", false, false },
        { "http://[fd00::1]/", false, true },
        { "http://[fc00::1]/", false, true },
        { "http://[ff02::1]/", false, true },
        { "http://[::10.0.0.1]/", false, true },
        { "http://[::ffff:192.168.1.1]/", false, true },
        { "http://[::ffff:8.8.8.8]/", false, false },
        { "http://[2001:db8::1]/", false, false },
        { "http://internal.corp/", false, false },
        { "http://192.168.1.1/", false, true },
        { "https://8.8.8.8/", false, false },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.address);
        auto parsed = url(test.address);
        EXPECT_EQ(web::is_loopback_url(parsed), test.loopback);
        EXPECT_EQ(web::is_internal_url(parsed), test.internal);
    }
}

TEST(HttpRules, internal_ipv4_range_borders)
{
    struct Case {
        std::array<uint8_t, 4> address;
        bool internal;
    };
    const std::vector<Case> cases = {
        { { 100, 63, 255, 255 }, false },
        { { 100, 64, 0, 0 }, true },
        { { 100, 127, 255, 255 }, true },
        { { 100, 128, 0, 0 }, false },
        { { 172, 15, 255, 255 }, false },
        { { 172, 16, 0, 0 }, true },
        { { 172, 31, 255, 255 }, true },
        { { 172, 32, 0, 0 }, false },
        { { 198, 17, 255, 255 }, false },
        { { 198, 18, 0, 0 }, true },
        { { 198, 19, 255, 255 }, true },
        { { 198, 20, 0, 0 }, false },
        { { 223, 255, 255, 255 }, false },
        { { 224, 0, 0, 0 }, true },
        { { 239, 255, 255, 255 }, true },
        { { 240, 0, 0, 1 }, false },
        { { 255, 255, 255, 255 }, true },
        { { 255, 255, 255, 254 }, false },
        { { 0, 1, 2, 3 }, true },
        { { 169, 254, 0, 1 }, true },
        { { 169, 253, 0, 1 }, false },
        { { 10, 0, 0, 1 }, true },
        { { 11, 0, 0, 1 }, false },
        { { 192, 168, 0, 1 }, true },
        { { 192, 169, 0, 1 }, false },
        { { 127, 0, 0, 1 }, true },
        { { 192, 0, 2, 1 }, false },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(testing::PrintToString(test.address));
        EXPECT_EQ(web::is_internal_ipv4(test.address), test.internal);
    }
}

TEST(HttpRules, sensitive_header_is_the_first_credential_the_client_keeps)
{
    using Headers = std::vector<web::HeaderPair>;
    struct Case {
        const char* name;
        Headers headers;
        std::optional<std::string> expected;
    };
    const std::vector<Case> cases = {
        { "literal api key", { { "X-Api-Key", "k1" } }, "X-Api-Key" },
        { "authorization left to the client", { { "Authorization", "Bearer abc" } }, std::nullopt },
        { "cookie left to the client", { { " COOKIE ", "a=b" }, { "Proxy-Authorization", "x" } }, std::nullopt },
        { "blank value captures nothing", { { "X-Token", "  \t" } }, std::nullopt },
        { "first match trimmed with its case", { { " X-Session-Id ", "s" }, { "X-Api-Key", "k" } }, "X-Session-Id" },
        { "keyboard layout contains key", { { "Keyboard-Layout", "es" } }, "Keyboard-Layout" },
        { "plain headers", { { "Accept", "*/*" }, { "Content-Type", "text/plain" } }, std::nullopt },
        { "signature", { { "Accept", "*/*" }, { "X-Signature", "abc" } }, "X-Signature" },
        { "none", {}, std::nullopt },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        EXPECT_EQ(web::find_sensitive_header(test.headers), test.expected);
    }
}

struct RedirectCase {
    const char* name;
    std::vector<const char*> requested;
    const char* target;
    std::optional<std::string> sensitive;
    std::optional<std::string> refusal;
};

web::RedirectAttempt attempt_of(const RedirectCase& test)
{
    web::RedirectAttempt attempt { url(test.target), {} };
    for (auto address : test.requested)
        attempt.requested.push_back(url(address));
    return attempt;
}

TEST(HttpRules, guarded_redirects)
{
    const std::string internal = "el redirect apunta a una dirección interna";
    const std::string downgrade = "el redirect degrada https a http";
    const std::vector<const char*> five(5, "http://a.example/");
    const std::vector<const char*> six(6, "http://a.example/");
    const std::vector<RedirectCase> cases = {
        { "five in a row are followed", five, "http://a.example/", std::nullopt, std::nullopt },
        { "the sixth is refused", six, "http://a.example/", std::nullopt, "demasiados redirects" },
        { "http public to https elsewhere", { "http://a.example/" }, "https://b.example/", std::nullopt, std::nullopt },
        { "https to http on the same host", { "https://a.example/" }, "http://a.example/", std::nullopt, downgrade },
        { "https downgrade later in a chain", { "https://a.example/", "https://b.example/" }, "http://c.example/", std::nullopt,
            downgrade },
        { "public into the local network", { "http://a.example/" }, "http://192.168.1.1/", std::nullopt, internal },
        { "public to loopback", { "http://a.example/" }, "http://127.0.0.1:8080/", std::nullopt, internal },
        { "internal start to internal", { "http://10.0.0.5/" }, "http://192.168.1.1/", std::nullopt, std::nullopt },
        { "internal start to public", { "http://10.0.0.5/" }, "http://a.example/", std::nullopt, std::nullopt },
        { "https public to https internal", { "https://a.example/" }, "https://10.0.0.1/", std::nullopt, internal },
        { "https internal to http public is a downgrade", { "https://10.0.0.1/" }, "http://a.example/", std::nullopt, downgrade },
        { "no list: an internal target is refused", {}, "http://10.0.0.1/", std::nullopt, internal },
        { "key header to another host", { "http://a.example/" }, "http://b.example/x", "X-Api-Key",
            "el redirect va a otro host (http://b.example/x) y se llevaría el header X-Api-Key: no lo sigo" },
        { "key header to another port", { "http://a.example/" }, "http://a.example:8080/", "X-Api-Key",
            "el redirect va a otro host (http://a.example:8080/) y se llevaría el header X-Api-Key: no lo sigo" },
        { "key header from http to https", { "http://a.example/" }, "https://a.example/", "X-Api-Key",
            "el redirect va a otro host (https://a.example/) y se llevaría el header X-Api-Key: no lo sigo" },
        { "key header, scheme alone changes", { "http://a.example:8443/" }, "https://a.example:8443/", "X-Api-Key",
            "el redirect va a otro host (https://a.example:8443/) y se llevaría el header X-Api-Key: no lo sigo" },
        { "key header, same origin other path", { "http://a.example/" }, "http://a.example:80/other", "X-Api-Key", std::nullopt },
        { "origin compared with the last hop", { "http://a.example/", "http://b.example/" }, "http://b.example/z", "X-Api-Key",
            std::nullopt },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        EXPECT_EQ(web::redirect_guarded(test.sensitive)(attempt_of(test)), test.refusal);
    }
}

TEST(HttpRules, https_or_loopback_redirects)
{
    const std::string policy = "el redirect viola la política de URL (https, o http solo loopback)";
    const std::vector<const char*> six(6, "https://a.example/");
    const std::vector<RedirectCase> cases = {
        { "http on localhost", { "https://a.example/" }, "http://localhost:8080/x", std::nullopt, std::nullopt },
        { "http on 127.0.0.1", { "https://a.example/" }, "http://127.0.0.1/", std::nullopt, std::nullopt },
        { "http elsewhere", { "https://a.example/" }, "http://b.example/", std::nullopt, policy },
        { "ftp", { "https://a.example/" }, "ftp://b.example/", std::nullopt, policy },
        { "https internal", { "https://a.example/" }, "https://10.0.0.1/", std::nullopt, std::nullopt },
        { "loopback http to any https", { "http://127.0.0.1/" }, "https://b.example/", std::nullopt, std::nullopt },
        { "the sixth", six, "https://a.example/", std::nullopt, "demasiados redirects" },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        EXPECT_EQ(web::redirect_https_or_loopback(attempt_of(test)), test.refusal);
    }
}

} // namespace
