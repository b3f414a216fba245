/*
 * Pins down what the HTTP client answers through web::send_request, web::probe_url and
 * web::fetch_news_source, down to the exact error texts. The HttpRequest tests need no outside
 * server: they check values in memory, input refused before sending, or a listener of their own.
 * Each HttpPeer test first reads the peer's ports from the environment and is skipped without
 * them, then uses Peer to build its URLs and client settings. Where the request itself matters,
 * the peer's /echo path sends it back as JSON, which echoed parses and echoed_header searches.
 * Refusals are mostly tables of cases whose expected text is compared whole, so a reworded message
 * in the client must be changed here too.
 */
#include "base/text.h"
#include "platform/net_sockets.h"
#include "web/http.h"
#include "web/newswatch.h"

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <future>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using web::HeaderPair;

// The scripted peer of tests/peers/http_peer.py, started by with-http-peer.sh.
struct Peer {
    // The ports are kept as text because they are pasted straight into URLs and resolve entries.
    std::string http;
    std::string https;
    std::string untrusted;
    std::string ca;

    // Answers nullopt when the http port, the https port or the CA is unset or empty, which
    // REQUIRE_PEER turns into a skip instead of a failure.
    static std::optional<Peer> from_environment()
    {
        // getenv gives null for an unset variable, and a std::string must not be built from null.
        // Mapping it to "" also makes unset and empty look the same to the check below.
        auto get = [](const char* name) -> std::string {
            const char* value = std::getenv(name);
            return value ? value : "";
        };
        // The values are matched to the fields by position. All four are strings, so a swapped
        // pair would still compile.
        Peer peer { get("TROVANE_HTTP_PEER"), get("TROVANE_HTTPS_PEER"), get("TROVANE_HTTPS_UNTRUSTED"), get("TROVANE_TEST_CA") };
        if (peer.http.empty() || peer.https.empty() || peer.ca.empty())
            return std::nullopt;
        return peer;
    }

    std::string plain(const std::string& path, const std::string& host = "127.0.0.1") const { return "http://" + host + ":" + http + path; }
    std::string secure(const std::string& path, const std::string& host = "127.0.0.1") const
    {
        return "https://" + host + ":" + https + path;
    }

    // Test host names all lead to the peer's loopback address.
    web::ClientSettings settings(std::chrono::milliseconds timeout = web::REQUEST_TIMEOUT) const
    {
        web::ClientSettings settings { timeout, {}, ca };
        for (const char* name : { "a.test", "b.test", "nas.test" }) {
            // Each entry has curl's form host:port:address and covers that one port, so every name
            // needs an entry for https and another for http. A new test host must be added to the
            // list above, or it would go to a real name lookup.
            settings.resolve.push_back(std::string(name) + ":" + https + ":127.0.0.1");
            settings.resolve.push_back(std::string(name) + ":" + http + ":127.0.0.1");
        }
        return settings;
    }
};

// This is a macro because GTEST_SKIP returns from the function it stands in; inside a helper it
// would leave just the helper and the test would run on. It expands to several statements, and the
// reference it declares points into the optional declared beside it, so it belongs at the top
// level of a test body.
#define REQUIRE_PEER(peer)                                                                                                                 \
    auto peer##_found = Peer::from_environment();                                                                                          \
    if (!peer##_found)                                                                                                                     \
        GTEST_SKIP() << "needs the scripted HTTP peer: run under tests/web/with-http-peer.sh (ctest does)";                                \
    const Peer& peer = *peer##_found

// The answer's record moves the body in, and is the record of the response.
TEST(HttpRequest, the_answer_record_is_the_response_with_its_body_moved_in)
{
    // The closing line break and quote have to be escaped in JSON, so the text comparison covers
    // escaping too.
    web::HttpResponse response { 200, true, "OK", std::string(10'000, 'x') + "\n\"", "text/plain", 7 };
    // Must be taken before response_record, which moves the body out of the response.
    auto expected = base::to_json(response);
    auto record = web::response_record(response);
    EXPECT_EQ(record, expected);
    // JSON equality treats 7 and 7.0 as the same number; comparing the text tells them apart.
    EXPECT_EQ(record.dump(), expected.dump());
}

// Runs a table of bad methods, URLs and headers and compares each error whole, so that a case
// refused for another reason than its own fails.
TEST(HttpRequest, refuses_bad_input_before_anything_is_sent)
{
    struct Case {
        const char* name;
        std::string method;
        std::string url;
        std::vector<HeaderPair> headers;
        std::string expected;
    };
    // Nothing listens on port 9 of the loopback address: a case that got as
    // far as connecting would fail with another text.
    const std::string nowhere = "http://127.0.0.1:9/";
    // The method errors quote the method as it was given, blanks and case included: " ge(t " comes
    // back untrimmed. A bad header name is quoted with its line breaks written out as \r\n, which
    // keeps the message on one line, while a bad header value is left out and just its header is
    // named. 65536 is the first number past the port range.
    const std::vector<Case> cases = {
        { "scheme in capitals", "GET", "HTTPS://example.com/", {}, "Solo se permiten requests http(s)." },
        { "ftp", "GET", "ftp://example.com/", {}, "Solo se permiten requests http(s)." },
        { "empty url", "GET", "   ", {}, "Solo se permiten requests http(s)." },
        { "empty method", "", nowhere, {}, "Método inválido: " },
        { "method with a blank", "GET X", nowhere, {}, "Método inválido: GET X" },
        { "method with a separator", " ge(t ", nowhere, {}, "Método inválido:  ge(t " },
        { "method not ascii", "GÉT", nowhere, {}, "Método inválido: GÉT" },
        { "header name with a trailing blank", "GET", nowhere, { { "Accept ", "x" } }, "builder error: invalid HTTP header name: Accept " },
        { "header name with a line break", "GET", nowhere, { { "X-A\r\nX-Injected", "1" } },
            "builder error: invalid HTTP header name: X-A\\r\\nX-Injected" },
        { "header value with a line break", "GET", nowhere, { { "X-A", "1\r\nX-Injected: 2" } },
            "builder error: invalid HTTP header value for X-A" },
        { "header value with a delete byte", "GET", nowhere, { { "X-A", "a\x7f" } }, "builder error: invalid HTTP header value for X-A" },
        { "bare scheme", "GET", "http://", {}, "builder error: empty host" },
        { "host that UTS 46 refuses", "GET", "http://a.xn--pokxncvks/", {},
            "builder error: invalid international domain name (a.xn--pokxncvks)" },
        { "port past 65535", "GET", "http://a.example:65536/", {}, "builder error: invalid port number" },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        auto result = web::send_request(test.method, test.url, test.headers, std::nullopt);
        // error() may be read only when there is no value, so this has to stop the test first.
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), test.expected);
    }
}

// Parses the JSON that /echo answers: the method, the body and the headers the peer received. A
// failed request is recorded as a test failure and gives a null JSON value.
nlohmann::json echoed(const tl::expected<web::HttpResponse, std::string>& response)
{
    // EXPECT and not ASSERT, because ASSERT returns without a value and so needs a void function.
    EXPECT_TRUE(response) << response.error();
    return response ? nlohmann::json::parse(response->body) : nlohmann::json();
}

// The headers come as a list of name and value pairs, so repeated names survive; the first match
// wins, whatever its case. nullopt means the header was not sent, which differs from one sent with
// an empty value.
std::optional<std::string> echoed_header(const nlohmann::json& echo, std::string_view name)
{
    for (const auto& pair : echo["headers"]) {
        std::string key = pair[0];
        if (base::equals_ignoring_ascii_case(key, name))
            return pair[1].get<std::string>();
    }
    return std::nullopt;
}

// The connection of a request is close-on-exec: no program started while it
// runs holds it.
TEST(HttpRequest, connections_are_close_on_exec)
{
    auto listener = platform::TcpListener::bind(platform::ipv4_address(0x7f000001, 0));
    ASSERT_TRUE(listener);
    // The request blocks until it is answered, so it runs on its own thread. Nobody ever answers
    // it, which keeps its socket open while this thread looks through the descriptors.
    auto request = std::async(std::launch::async, [port = listener->local_port()] {
        return web::send_request(
            "GET", "http://127.0.0.1:" + std::to_string(port) + "/", {}, std::nullopt, { std::chrono::seconds(20), {}, {} });
    });
    std::optional<std::pair<platform::TcpStream, platform::SocketAddress>> accepted;
    // 2000 tries 10 ms apart make about 20 seconds, the same as the request's own time-out.
    for (int attempt = 0; attempt < 2000 && !accepted; ++attempt) {
        accepted = listener->accept();
        if (!accepted)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(accepted) << "the request never connected";
    // The port the listener sees for its client is the local port of the client's socket. Both
    // ends live in this process, so the number identifies the descriptor to look for.
    uint16_t client_port = accepted->second.port();

    std::optional<bool> close_on_exec;
    std::error_code error;
    // If the directory can't be opened, the error_code overload gives an empty range instead of
    // throwing, and the has_value() check below reports it.
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
        int descriptor = std::stoi(entry.path().filename().string());
        sockaddr_in local {};
        socklen_t length = sizeof local;
        // getsockname fails for descriptors that are not sockets, which drops files and pipes. The
        // accepted end is passed over as well, since its local port is the listener's. sin_port is
        // in network byte order, hence ntohs.
        if (::getsockname(descriptor, reinterpret_cast<sockaddr*>(&local), &length) == 0 && local.sin_family == AF_INET
            && ntohs(local.sin_port) == client_port)
            close_on_exec = (::fcntl(descriptor, F_GETFD) & FD_CLOEXEC) != 0;
    }
    // Closing our end lets the request finish without running out its 20 seconds. The checks come
    // after the wait, so a failing one doesn't leave the request pending.
    accepted->first.close();
    request.wait();
    // Kept apart from the next check so that a socket never found is not mistaken for one without
    // the flag.
    ASSERT_TRUE(close_on_exec.has_value()) << "the request's socket was not found";
    EXPECT_TRUE(*close_on_exec);
}

// Sends untidy but acceptable input and checks what reached the peer: methods trimmed and in
// capitals, the URL trimmed, and no headers the caller didn't ask for.
TEST(HttpPeer, sends_method_headers_and_body_as_asked)
{
    REQUIRE_PEER(peer);
    auto settings = peer.settings();
    struct Case {
        const char* method;
        std::optional<std::string> body;
        const char* sent_method;
        const char* sent_body;
    };
    // The two POST-like extremes matter here: an empty body given with POST is still a valid
    // request, and a body given with GET must not turn it into a POST.
    const std::vector<Case> cases = {
        { "  get ", std::nullopt, "GET", "" },
        { "patch", "x=1", "PATCH", "x=1" },
        { "PURGE", std::nullopt, "PURGE", "" },
        { "POST", "", "POST", "" },
        { "GET", "{\"a\":1}", "GET", "{\"a\":1}" },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.method);
        // A header whose name is all blanks is dropped silently, whereas "Accept " in the table of
        // bad input is an error. Headers with blank or empty values must still be sent.
        auto echo = echoed(web::send_request(test.method, "  " + peer.plain("/echo") + " ",
            { { "  ", "dropped" }, { "X-Two", "1" }, { "x-two", "2" }, { "X-Blank", "  " }, { "X-Tab", "\t" }, { "X-Empty", "" } },
            test.body, settings));
        EXPECT_EQ(echo["method"], test.sent_method);
        EXPECT_EQ(echo["body"], test.sent_body);
        // libcurl adds a form content type of its own to a POST body unless it is told not to, so
        // its absence has to be checked.
        EXPECT_EQ(echoed_header(echo, "content-type"), std::nullopt);
        EXPECT_EQ(echoed_header(echo, "user-agent"), std::nullopt);
        // The whole list is searched as text because a header with a blank name can't be looked up
        // by name.
        EXPECT_EQ(echo["headers"].dump().find("dropped"), std::string::npos);
        // X-Two and x-two are the same name to echoed_header, which would return the first one.
        // Searching for the quoted value shows that the second was sent as well.
        EXPECT_NE(echo["headers"].dump().find("\"2\""), std::string::npos);
        for (const char* name : { "x-blank", "x-tab", "x-empty" }) {
            SCOPED_TRACE(name);
            auto value = echoed_header(echo, name);
            ASSERT_TRUE(value.has_value());
            // npos means no character other than blanks and tabs, which an empty value also
            // satisfies; the test does not care whether the blanks were trimmed on the way.
            EXPECT_EQ(value->find_first_not_of(" \t"), std::string::npos);
        }
    }
}

TEST(HttpPeer, statuses_bodies_and_content_types)
{
    REQUIRE_PEER(peer);
    auto settings = peer.settings();
    // An error status is still an answer: the result holds a response with ok false, not an error.
    auto not_found = web::send_request("GET", peer.plain("/status/404"), {}, std::nullopt, settings);
    ASSERT_TRUE(not_found) << not_found.error();
    EXPECT_EQ(not_found->status, 404);
    EXPECT_FALSE(not_found->ok);
    EXPECT_EQ(not_found->statusText, "Not Found");
    EXPECT_EQ(not_found->body, "status 404");
    EXPECT_EQ(not_found->contentType, "text/plain");

    // 299 lies in the 2xx range but has no standard reason phrase, so ok is true while statusText
    // is empty.
    auto odd = web::send_request("GET", peer.plain("/status/299"), {}, std::nullopt, settings);
    ASSERT_TRUE(odd);
    EXPECT_TRUE(odd->ok);
    EXPECT_EQ(odd->statusText, "");

    auto latin1 = web::send_request("GET", peer.plain("/latin1"), {}, std::nullopt, settings);
    ASSERT_TRUE(latin1);
    // EF BF BD is U+FFFD in UTF-8, the replacement character: a body byte that is not valid UTF-8
    // is replaced, not passed on or refused.
    EXPECT_EQ(latin1->body, "caf\xEF\xBF\xBD");

    auto ctype = web::send_request("GET", peer.plain("/ctype"), {}, std::nullopt, settings);
    ASSERT_TRUE(ctype);
    EXPECT_EQ(ctype->contentType, "");
}

TEST(HttpPeer, the_body_cap_holds_while_streaming)
{
    REQUIRE_PEER(peer);
    auto settings = peer.settings();
    const std::string limit(web::REQUEST_BODY_LIMIT_TEXT);
    // 10485760 is 10 × 1024 × 1024. A body of exactly the cap is accepted; the paths below start
    // one byte above it.
    auto exact = web::send_request("GET", peer.plain("/bytes/10485760"), {}, std::nullopt, settings);
    ASSERT_TRUE(exact) << exact.error();
    EXPECT_EQ(exact->body.size(), 10'485'760u);
    // A declared length over the cap fails at the head: the peer then
    // stalls, so a client that waited for the body would time out instead.
    // The time-out leaves room for streaming 10 MiB on a loaded machine.
    auto quick = peer.settings(std::chrono::milliseconds(20'000));
    // A chunked answer declares no length, so the cap has to be applied by counting what arrives.
    // The 404 case shows that an error status gets no exemption.
    for (const char* path : { "/declare/10485761", "/chunked/10485761", "/chunked/12000000?code=404" }) {
        SCOPED_TRACE(path);
        auto over = web::send_request("GET", peer.plain(path), {}, std::nullopt, quick);
        ASSERT_FALSE(over);
        EXPECT_EQ(over.error(), limit);
    }
}

TEST(HttpPeer, redirect_chains_follow_the_rules)
{
    REQUIRE_PEER(peer);
    auto settings = peer.settings();
    // Five redirects are the most that are followed; the table below starts with the sixth.
    auto five = web::send_request("GET", peer.plain("/redirect/5"), {}, std::nullopt, settings);
    ASSERT_TRUE(five) << five.error();
    EXPECT_EQ(five->body, "done");

    struct Case {
        const char* name;
        std::string url;
        std::vector<HeaderPair> headers;
        std::string expected;
    };
    // Hosts internal by their text; no name is looked up to judge a hop.
    const std::string loopback_target = peer.secure("/status/200");
    const std::string localhost_target = "http://app.localhost:" + peer.http + "/status/200";
    const std::string mapped_target = "http://[::ffff:127.0.0.1]:" + peer.http + "/status/200";
    // The URL in each message is the one that answered with the refused redirect, not its target.
    // From /redirect/6 the client follows five hops, 5, 4, 3, 2 and 1, so the sixth redirect is
    // the answer of /redirect/1, which is why that URL is named.
    const std::vector<Case> cases = {
        { "a sixth redirect", peer.plain("/redirect/6?code=307"), {},
            "error following redirect for url (" + peer.plain("/redirect/1?code=307") + "): demasiados redirects" },
        { "a loop", peer.plain("/loop"), {}, "error following redirect for url (" + peer.plain("/loop") + "): demasiados redirects" },
        { "https to http", peer.secure("/to?url=" + peer.plain("/status/200")), {},
            "error following redirect for url (" + peer.secure("/to?url=" + peer.plain("/status/200"))
                + "): el redirect degrada https a http" },
        { "a public name redirected to a loopback address", peer.secure("/to?url=" + loopback_target, "a.test"), {},
            "error following redirect for url (" + peer.secure("/to?url=" + loopback_target, "a.test")
                + "): el redirect apunta a una dirección interna" },
        { "a public name redirected under localhost", peer.plain("/to?url=" + localhost_target, "a.test"), {},
            "error following redirect for url (" + peer.plain("/to?url=" + localhost_target, "a.test")
                + "): el redirect apunta a una dirección interna" },
        { "a public name redirected to a mapped loopback address", peer.plain("/to?url=" + mapped_target, "a.test"), {},
            "error following redirect for url (" + peer.plain("/to?url=" + mapped_target, "a.test")
                + "): el redirect apunta a una dirección interna" },
        { "a key header to another host", peer.secure("/to?url=" + peer.secure("/echo", "b.test"), "a.test"), { { "X-Api-Key", "k" } },
            "error following redirect for url (" + peer.secure("/to?url=" + peer.secure("/echo", "b.test"), "a.test")
                + "): el redirect va a otro host (" + peer.secure("/echo", "b.test") + ") y se llevaría el header X-Api-Key: no lo sigo" },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        auto result = web::send_request("GET", test.url, test.headers, std::nullopt, settings);
        ASSERT_FALSE(result) << result->body;
        EXPECT_EQ(result.error(), test.expected);
    }
}

// Sends the same URLs through all three entry points, which must agree that these redirects may be
// followed.
TEST(HttpPeer, a_site_named_on_the_local_network_follows_its_redirects)
{
    // The test names lead to loopback as a router's or a printer's name leads
    // into the user's network; by their text they are public hosts.
    REQUIRE_PEER(peer);
    struct Case {
        const char* name;
        std::string url;
        std::string body;
    };
    const std::vector<Case> cases = {
        { "the front page to its login page", peer.plain("/", "a.test"), "login" },
        { "to another name on the same network", peer.secure("/to?url=" + peer.secure("/login", "nas.test"), "a.test"), "login" },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        auto page = web::send_request("GET", test.url, {}, std::nullopt, peer.settings());
        // Putting the error text in place of a missing body makes a failed request show its reason
        // in the comparison.
        EXPECT_EQ(page ? page->body : page.error(), test.body);
        // A probe that can't get through still returns a value, with the reason in its error
        // field, so that field is printed beside the status.
        auto check = web::probe_url(test.url, peer.settings(web::PROBE_TIMEOUT));
        ASSERT_TRUE(check) << check.error();
        EXPECT_EQ(check->status, 200) << check->error;
        auto news = web::fetch_news_source({ "n", "url", test.url, std::nullopt, 60 }, peer.settings());
        EXPECT_EQ(news ? *news : news.error(), test.body);
    }
}

TEST(HttpPeer, credentials_stay_with_their_host)
{
    REQUIRE_PEER(peer);
    auto settings = peer.settings();
    const std::vector<HeaderPair> headers { { "Authorization", "Bearer t0ken" }, { "Cookie", "a=b" }, { "X-Plain", "kept" } };
    // A relative target stays on the same host, so the Authorization header goes along.
    auto same = echoed(web::send_request("GET", peer.plain("/to?url=/echo"), headers, std::nullopt, settings));
    EXPECT_EQ(echoed_header(same, "authorization"), "Bearer t0ken");
    auto other_host
        = echoed(web::send_request("GET", peer.plain("/to?url=http://localhost:" + peer.http + "/echo"), headers, std::nullopt, settings));
    EXPECT_EQ(echoed_header(other_host, "authorization"), std::nullopt);
    EXPECT_EQ(echoed_header(other_host, "cookie"), std::nullopt);
    EXPECT_EQ(echoed_header(other_host, "x-plain"), "kept");
    // After a 303 the POST becomes a GET without its body; after the 307 below, method and body
    // are sent again unchanged.
    auto see_other
        = echoed(web::send_request("POST", peer.plain("/to?code=303&url=/echo"), { { "Content-Type", "text/plain" } }, "body", settings));
    EXPECT_EQ(see_other["method"], "GET");
    EXPECT_EQ(see_other["body"], "");
    auto temporary = echoed(web::send_request("POST", peer.plain("/to?code=307&url=/echo"), {}, "body", settings));
    EXPECT_EQ(temporary["method"], "POST");
    EXPECT_EQ(temporary["body"], "body");
}

TEST(HttpPeer, tls_time_outs_and_stalls)
{
    REQUIRE_PEER(peer);
    auto trusted = web::send_request("GET", peer.secure("/status/200", "a.test"), {}, std::nullopt, peer.settings());
    ASSERT_TRUE(trusted) << trusted.error();

    std::string rogue = "https://127.0.0.1:" + peer.untrusted + "/";
    auto untrusted = web::send_request("GET", rogue, {}, std::nullopt, peer.settings());
    ASSERT_FALSE(untrusted);
    // The prefix is fixed, but the detail after it is searched just for the word certificate,
    // which tells a refused certificate from a failed connection.
    EXPECT_TRUE(untrusted.error().starts_with("error sending request for url (" + rogue + "): ")) << untrusted.error();
    EXPECT_NE(untrusted.error().find("certificate"), std::string::npos) << untrusted.error();

    // One byte a second: the total time-out ends the read.
    auto slow = web::send_request("GET", peer.plain("/slow"), {}, std::nullopt, peer.settings(std::chrono::milliseconds(4000)));
    ASSERT_FALSE(slow);
    // The head had already arrived, so the message speaks of reading the body. On /stall below no
    // head comes, and the same kind of time-out is reported as an error sending the request.
    EXPECT_EQ(slow.error(), "error reading the response body for url (" + peer.plain("/slow") + ")");

    auto stalled = web::send_request("GET", peer.plain("/stall"), {}, std::nullopt, peer.settings(std::chrono::milliseconds(1000)));
    ASSERT_FALSE(stalled);
    EXPECT_TRUE(stalled.error().starts_with("error sending request for url (" + peer.plain("/stall") + "): Timeout was reached"))
        << stalled.error();
}

// Covers what a probe reports for answers and for failures. A failed connection or refused
// redirect is still a returned check, with reachable false, status 0 and the reason in error.
TEST(HttpPeer, probe_answers_reachability_status_and_failures)
{
    REQUIRE_PEER(peer);
    auto settings = peer.settings(web::PROBE_TIMEOUT);
    struct Case {
        const char* name;
        std::string url;
        bool reachable;
        uint16_t status;
        bool ok;
        std::string error;
    };
    const std::string downgrade = peer.secure("/to?url=" + peer.plain("/status/200"));
    // Probe errors stop after the URL: "demasiados redirects" and the other reasons that
    // send_request adds are absent. An address without a scheme is trimmed and tried over https.
    // /slow answers 200 because the probe needs just the head. The redirect to localhost is
    // allowed since the first URL is itself on loopback.
    const std::vector<Case> cases = {
        { "bare host gets https", "  127.0.0.1:" + peer.https + "/status/204 ", true, 204, true, "" },
        { "404", peer.plain("/status/404"), true, 404, false, "" },
        { "299 is ok", peer.plain("/status/299"), true, 299, true, "" },
        { "300 is not", peer.plain("/status/300"), true, 300, false, "" },
        { "an endless body stops at the head", peer.plain("/slow"), true, 200, true, "" },
        { "five redirects", peer.plain("/redirect/5"), true, 200, true, "" },
        { "a sixth", peer.plain("/redirect/6"), false, 0, false,
            "error following redirect for url (" + peer.plain("/redirect/1?code=302") + ")" },
        { "https to http", downgrade, false, 0, false, "error following redirect for url (" + downgrade + ")" },
        { "loopback to another loopback port", peer.plain("/to?url=" + peer.secure("/status/200", "localhost")), true, 200, true, "" },
        { "untrusted certificate", "https://127.0.0.1:" + peer.untrusted + "/", false, 0, false,
            "error sending request for url (https://127.0.0.1:" + peer.untrusted + "/)" },
        { "only a scheme", "http://", false, 0, false, "builder error" },
        { "a redirect to ftp", peer.plain("/to?url=ftp://127.0.0.1/x"), false, 0, false, "builder error for url (ftp://127.0.0.1/x)" },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        auto check = web::probe_url(test.url, settings);
        ASSERT_TRUE(check) << check.error();
        EXPECT_EQ(check->reachable, test.reachable);
        EXPECT_EQ(check->status, test.status);
        EXPECT_EQ(check->ok, test.ok);
        EXPECT_EQ(check->error, test.error);
    }
    // A blank address is the one input here that gives an error in place of a check.
    EXPECT_EQ(web::probe_url(" \t", settings).error(), "URL vacía.");
    // The time-out must also be measured: elapsedMs is filled in even though no answer came.
    auto stalled = web::probe_url(peer.plain("/stall"), peer.settings(std::chrono::milliseconds(800)));
    ASSERT_TRUE(stalled);
    EXPECT_FALSE(stalled->reachable);
    EXPECT_EQ(stalled->error, "error sending request for url (" + peer.plain("/stall") + ")");
    // curl's own timer rounds to whole milliseconds and may fire a little
    // before ours reads 800.
    EXPECT_GE(stalled->elapsedMs, 795u);
}

} // namespace
