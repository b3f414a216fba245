#include "updater/update_check.h"
#include "updater/update_install.h"

#include <algorithm>
#include <fstream>
#include <gtest/gtest.h>
#include <map>

// A namespace of its own: the unity batches join test files.
namespace update_check_test {

using host::Json;
using updater::CheckFailed;
using updater::CheckOutcome;
using updater::EndpointAnswer;
using updater::NoUpdate;
using updater::OfferedUpdate;

int compare(const std::string& left, const std::string& right)
{
    auto a = updater::parse_semver(left);
    auto b = updater::parse_semver(right);
    EXPECT_TRUE(a && b) << left << " / " << right;
    return a && b ? updater::compare_semver(*a, *b) : 0;
}

TEST(UpdateVersions, rank_by_semver_with_build_metadata_ignored)
{
    struct Case {
        const char* left;
        const char* right;
        int order;
    };
    const Case cases[] = {
        { "0.310.0", "0.309.0", 1 },
        { "1.0.0", "1.0.0-beta.2", 1 },
        { "1.0.0-rc.1", "1.0.0", -1 },
        { "1.0.0-alpha.1", "1.0.0-alpha.beta", -1 },
        { "1.0.0-alpha", "1.0.0-alpha.1", -1 },
        { "1.0.0-beta.11", "1.0.0-beta.2", 1 },
        // Build metadata names the same release.
        { "0.309.0+1", "0.309.0", 0 },
        { "0.309.0+7", "0.309.0+1", 0 },
    };
    for (const auto& [left, right, order] : cases) {
        SCOPED_TRACE(std::string(left) + " vs " + right);
        EXPECT_EQ(compare(left, right), order);
    }
    for (const char* bad : { "1.0", "01.0.0", "1.0.0-", "1.0.0+", "V1.0.0", "1.0.0-01" })
        EXPECT_FALSE(updater::parse_semver(bad)) << bad;
}

TEST(UpdateEndpoints, local_hosts_are_exactly_the_loopback_names)
{
    const std::pair<const char*, bool> cases[] = {
        { "http://localhost", true },
        { "http://localhost:1420/latest.json", true },
        { "https://user:pw@127.0.0.1:8443/x", true },
        { "https://[::1]:9000/latest.json", true },
        { "HTTP://localhost/", false },
        { "ftp://localhost/", false },
        { "http://127.0.0.2/", false },
        { "http://LOCALHOST/", false },
        { "http://localhost.example.com/", false },
        { "localhost:8080", false },
    };
    for (const auto& [url, local] : cases)
        EXPECT_EQ(updater::url_host_is_local(url), local) << url;
    EXPECT_FALSE(updater::endpoints_are_local(Json::array({ "http://localhost/a", "https://example.com/b" })));
    EXPECT_FALSE(updater::endpoints_are_local(Json::array()));
    EXPECT_FALSE(updater::endpoints_are_local(Json::array({ 5 })));
    EXPECT_TRUE(updater::endpoints_are_local(Json::array({ "http://[::1]:80/x", "https://127.0.0.1/y" })));
}

TEST(UpdateEndpoints, substitute_the_variables_in_path_and_query)
{
    EXPECT_EQ(updater::substitute_endpoint("https://u.test/{{target}}/{{arch}}/latest.json?t={{target}}&v={{current_version}}", "1.2.0+7"),
        "https://u.test/linux/x86_64/latest.json?t=linux&v=1.2.0%2B7");
    EXPECT_EQ(updater::substitute_endpoint("https://u.test/{{bundle_type}}", "1.0.0"), "https://u.test/tarball");
}

// Endpoints answered from a table, each URL once.
CheckOutcome run_check(const std::vector<std::string>& endpoints,
    const std::map<std::string, tl::expected<EndpointAnswer, std::string>>& answers, const std::string& running = "0.309.0",
    std::vector<std::string>* asked = nullptr)
{
    return updater::check_endpoints(endpoints, running, [&](const std::string& url) -> tl::expected<EndpointAnswer, std::string> {
        if (asked)
            asked->push_back(url);
        auto found = answers.find(url);
        if (found == answers.end())
            return tl::unexpected(std::string("no route"));
        return found->second;
    });
}

EndpointAnswer json_answer(const Json& body, uint16_t status = 200)
{
    return { status, body.dump() };
}

Json manifest(const std::string& version)
{
    return { { "version", version }, { "notes", "n" }, { "pub_date", "2026-12-01T10:00:00Z" },
        { "platforms", { { "linux-x86_64", { { "url", "https://u.test/p.tar.gz" }, { "signature", "c2ln" } } } } },
        { "policy", { { "minSupported", "0.310.0" } } } };
}

std::string outcome_text(const CheckOutcome& outcome)
{
    if (const auto* update = std::get_if<OfferedUpdate>(&outcome))
        return "offer " + update->version + " " + update->download_url;
    if (std::holds_alternative<NoUpdate>(outcome))
        return "none";
    return "error " + std::get<CheckFailed>(outcome).text;
}

TEST(UpdateCheck, reads_the_manifest_across_endpoints)
{
    const std::string a = "https://a.test/latest.json";
    const std::string b = "https://b.test/latest.json";
    struct Case {
        const char* name;
        std::map<std::string, tl::expected<EndpointAnswer, std::string>> answers;
        std::string expected;
    };
    Json both = manifest("0.310.0");
    both["name"] = "0.310.0";
    Json top_level = { { "version", "vv0.310.0" }, { "url", "https://u.test/top.tar.gz" }, { "signature", "s" } };
    Json other_kind = manifest("0.310.0");
    other_kind["platforms"] = { { "linux-x86_64-deb", { { "url", "x" }, { "signature", "y" } } } };
    const Case cases[] = {
        { "204 ends with no update", { { a, EndpointAnswer { 204, "" } }, { b, json_answer(manifest("0.310.0")) } }, "none" },
        { "a failure is forgotten when the next one answers",
            { { a, tl::unexpected(std::string("timed out")) }, { b, json_answer(manifest("0.310.0")) } },
            "offer 0.310.0 https://u.test/p.tar.gz" },
        { "a manifest error stands over a later 500", { { a, json_answer(Json { { "notes", "x" } }) }, { b, EndpointAnswer { 500, "" } } },
            "error missing field `version`" },
        { "every 404", { { a, EndpointAnswer { 404, "" } }, { b, EndpointAnswer { 404, "" } } },
            "error Could not fetch a valid release JSON from the remote" },
        { "HTML ends the check", { { a, EndpointAnswer { 200, "<html>" } }, { b, json_answer(manifest("0.310.0")) } },
            "error error decoding" },
        { "leading lower-case v", { { a, json_answer(top_level) } }, "offer 0.310.0 https://u.test/top.tar.gz" },
        { "equal version", { { a, json_answer(manifest("0.309.0")) } }, "none" },
        { "build metadata is not newer", { { a, json_answer(manifest("0.309.0+1")) } }, "none" },
        { "name and version both", { { a, json_answer(both) } }, "error duplicate field `version`" },
        { "another installer kind only", { { a, json_answer(other_kind) } },
            "error None of the fallback platforms `[\"linux-x86_64-tarball\", \"linux-x86_64\"]` were found in the response `platforms` "
            "object" },
        { "array of five", { { a, json_answer(Json::array({ "0.310.0", nullptr, nullptr, nullptr, "u" })) } }, "error invalid length 5" },
        { "date without time",
            { { a, json_answer(Json { { "version", "0.310.0" }, { "pub_date", "2026-12-01" }, { "url", "u" }, { "signature", "s" } }) } },
            "error invalid value for `pub_date`" },
        { "missing url", { { a, json_answer(Json { { "version", "0.310.0" }, { "signature", "s" } }) } },
            "error the `url` field was not set on the updater response" },
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        std::vector<std::string> endpoints { a };
        if (each.answers.contains(b))
            endpoints.push_back(b);
        std::string got = outcome_text(run_check(endpoints, each.answers));
        EXPECT_TRUE(got.starts_with(each.expected)) << got;
    }
    EXPECT_EQ(outcome_text(updater::check_endpoints({}, "0.309.0", {})), "error Updater does not have any endpoints set.");
}

TEST(UpdateCheck, offer_carries_the_raw_manifest_for_the_page)
{
    auto outcome = run_check({ "https://a.test/x" }, { { "https://a.test/x", json_answer(manifest("0.310.0")) } });
    ASSERT_TRUE(std::holds_alternative<OfferedUpdate>(outcome));
    Json page = updater::offered_update_json(std::get<OfferedUpdate>(outcome), 7);
    EXPECT_EQ(page["rid"], 7);
    EXPECT_EQ(page["currentVersion"], "0.309.0");
    EXPECT_EQ(page["date"], "2026-12-01T10:00:00Z");
    EXPECT_EQ(page["rawJson"]["policy"]["minSupported"], "0.310.0");
}

// With no further key configured, releases are still checked against the
// maker's key of the build rather than refused for want of one.
TEST(UpdateKeys, the_makers_key_is_trusted_without_a_configured_one)
{
    std::ifstream file(std::string(TROVANE_SOURCE_DIR) + "/keys/quorvantel.pub");
    std::string line;
    std::string maker;
    while (std::getline(file, line))
        if (line.starts_with("RW"))
            maker = line;
    ASSERT_FALSE(maker.empty());
    auto keys = updater::update_key_lines("");
    EXPECT_NE(std::find(keys.begin(), keys.end(), maker), keys.end());
}

} // namespace update_check_test
