#include "alerts/alert.h"
#include "alerts/alert_records.h"
#include "config/icloud.h"
#include "config/records.h"
#include "files/file_records.h"
#include "host/json.h"
#include "power/netif.h"
#include "power/power_records.h"
#include "remote/remote_records.h"
#include "shell/crash.h"
#include "shell/system_checks.h"
#include "web/web_records.h"
#include "windows/rail_menu.h"

#include <functional>
#include <gtest/gtest.h>
#include <vector>

namespace {

// A repository with only its name and place known.
files::GitRepoStatus repo_status(std::string name, std::string path, bool detached = false)
{
    files::GitRepoStatus status;
    status.name = std::move(name);
    status.path = std::move(path);
    status.detached = detached;
    return status;
}

struct RecordCase {
    const char* name;
    host::OrderedJson json;
    const char* expected;
};

TEST(ReplyRecords, write_members_in_order_with_null_for_absent_values)
{
    power::HoldRecord hold { 1700000000000, std::nullopt, { true, false, std::string("obs"), true, false } };
    const std::vector<RecordCase> cases = {
        { "alert action", base::to_json(alerts::AlertActionPayload { "a1", "lan", "ok", "Transferencia", 2, "info", "chime" }),
            R"({"id":"a1","source":"lan","action":"ok","label":"Transferencia","round":2,"level":"info","sound":"chime"})" },
        { "alert gone", base::to_json(alerts::AlertDismissPayload { "a1", "closed" }), R"({"id":"a1","reason":"closed"})" },
        { "empty timer list", base::to_json(alerts::TimerList { {}, 7 }), R"({"timers":[],"rev":7})" },
        { "timer list",
            base::to_json(alerts::TimerList {
                { { 1, alerts::TimerStatus::Running, "té", 1700000060000, 60000 }, { 2, alerts::TimerStatus::Done, "b", 5, 6 } },
                18446744073709551615u }),
            R"({"timers":[{"id":1,"status":"running","label":"té","endsAt":1700000060000,"durationMs":60000},)"
            R"({"id":2,"status":"done","label":"b","endsAt":5,"durationMs":6}],"rev":18446744073709551615})" },
        { "rail menu pick", base::to_json(windows::RailMenuPickPayload { 3, { "Widgets", "Reloj" } }),
            R"({"id":3,"path":["Widgets","Reloj"]})" },
        { "rail menu pick empty path", base::to_json(windows::RailMenuPickPayload { 3, {} }), R"({"id":3,"path":[]})" },
        { "news fetched", base::to_json(web::NewsFetched { "n1", "titular", "https://x.test/rss", 9 }),
            R"({"instance":"n1","text":"titular","location":"https://x.test/rss","at":9})" },
        { "host addresses without host name",
            base::to_json(power::HostAddresses { std::nullopt, { { "eth0", "192.168.1.2", 2, 24, "lan" } } }),
            R"({"hostname":null,"addrs":[{"iface":"eth0","ip":"192.168.1.2","family":2,"prefix":24,"kind":"lan"}]})" },
        { "host addresses", base::to_json(power::HostAddresses { "pc", {} }), R"({"hostname":"pc","addrs":[]})" },
        { "dir usage volume", base::to_json(files::DirUsageVolume { "/", "root", 100, 40, 60 }),
            R"({"mount":"/","name":"root","totalBytes":100,"freeBytes":40,"usedBytes":60})" },
        { "keep awake boot without session", base::to_json(power::KeepAwakeBoot { true, std::nullopt }),
            R"({"first":true,"session":null})" },
        { "keep awake boot with session", base::to_json(power::KeepAwakeBoot { true, hold }),
            R"({"first":true,"session":{"untilEpochMs":1700000000000,"screensIdleMin":null,)"
            R"("opts":{"acOnly":true,"lockOnScreensOff":false,"whileProcess":"obs","remember":true,"trayIndicator":false}}})" },
        { "hold opts without process", base::to_json(power::HoldOpts {}),
            R"({"acOnly":false,"lockOnScreensOff":false,"whileProcess":null,"remember":false,"trayIndicator":false})" },
        { "nothing exported", base::to_json(std::vector<config::ExportedStore> {}), "[]" },
        { "exported stores",
            base::to_json(std::vector<config::ExportedStore> {
                { "notes", host::OrderedJson::parse(R"({"z":1,"a":[true,null]})") }, { "empty", nullptr } }),
            R"([{"name":"notes","data":{"z":1,"a":[true,null]}},{"name":"empty","data":null}])" },
        { "git roots",
            base::to_json(std::vector<files::GitRootResult> {
                { "/src", "src", { repo_status("r", "/src/r") }, std::nullopt }, { "/gone", "gone", {}, std::string("no existe") } }),
            R"([{"path":"/src","name":"src","repos":[{"name":"r","path":"/src/r","branch":null,"detached":false,"dirty":0,)"
            R"("ahead":null,"behind":null,"hasUpstream":false,"remote":null,"fetchError":null,"error":null}],"error":null},)"
            R"({"path":"/gone","name":"gone","repos":[],"error":"no existe"}])" },
        { "sync conflicts", base::to_json(std::vector<config::SyncConflict> { { "a.json", 1, std::nullopt, 3 } }),
            R"([{"name":"a.json","localMs":1,"remoteMs":null,"baseMs":3}])" },
        { "remote device without model",
            base::to_json(
                std::vector<remote::RemoteDevice> { { std::nullopt, "Sala", std::nullopt, "192.168.1.40:49153", "tv", false, true } }),
            R"([{"id":null,"name":"Sala","model":null,"address":"192.168.1.40:49153","kind":"tv","paired":false,"online":true}])" },
        { "alert menu entry", base::to_json(alerts::AlertMenuEntry { "snooze", { "5 min", "10 min" } }),
            R"({"action":"snooze","options":["5 min","10 min"]})" },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        EXPECT_EQ(base::to_compact_text(test.json), test.expected);
    }
}

TEST(ReplyRecords, write_settings_and_window_records_in_order)
{
    const std::vector<RecordCase> cases = {
        { "sync status",
            base::to_json(config::SyncStatus { true, 4, 17, std::nullopt, std::string("0.309.0"), true, false, 3, true, false, 1 }),
            R"({"exists":true,"files":4,"modifiedMs":17,"schemaVersion":null,"appVersion":"0.309.0","newerSchema":true,)"
            R"("timedOut":false,"pending":3,"verified":true,"firstSyncDone":false,"conflicts":1})" },
        { "sync report", base::to_json(config::SyncReport { 1, 2, 3, 4, 5, true }),
            R"({"copied":1,"deleted":2,"pending":3,"total":4,"ghosts":5,"newerSchema":true})" },
        { "system check", base::to_json(shell::SystemCheck { "hotkeys", "warn", "popoverFallback", std::string("ctrl+KeyQ") }),
            R"({"id":"hotkeys","level":"warn","reason":"popoverFallback","info":"ctrl+KeyQ"})" },
        { "rail menu request", base::to_json(windows::RailMenuRequest { 9, R"([{"label":"a"}])", "dark" }),
            R"({"id":9,"entries":"[{\"label\":\"a\"}]","theme":"dark"})" },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        EXPECT_EQ(base::to_compact_text(test.json), test.expected);
    }
}

// Every record the page receives reads back as the record that was written.
struct RoundTripCase {
    const char* name;
    std::function<void()> check;
};

template<class Record> RoundTripCase round_trip(const char* name, Record record)
{
    return { name, [record] {
                auto written = base::to_json(record);
                auto read = base::read_record<Record>(written);
                ASSERT_TRUE(read.has_value()) << read.error() << " in " << written.dump();
                EXPECT_EQ(*read, record);
                EXPECT_EQ(base::to_compact_text(base::to_json(*read)), base::to_compact_text(written));
            } };
}

TEST(ReplyRecords, read_back_what_they_write)
{
    power::HoldRecord hold { 1700000000000, std::nullopt, { true, false, std::string("obs"), true, false } };
    const std::vector<RoundTripCase> cases = {
        round_trip("alert action", alerts::AlertActionPayload { "a1", "lan", "ok", "Transferencia", 4294967295u, "info", "chime" }),
        round_trip("alert gone", alerts::AlertDismissPayload { "a1", "closed" }),
        round_trip("alert menu entry", alerts::AlertMenuEntry { "snooze", { "5 min", "10 min" } }),
        round_trip("alert menu entry without options", alerts::AlertMenuEntry { "", {} }),
        round_trip("timer list",
            alerts::TimerList {
                { { 1, alerts::TimerStatus::Running, "té", 1700000060000, 60000 }, { 2, alerts::TimerStatus::Done, "b", 5, 6 } },
                18446744073709551615u }),
        round_trip("empty timer list", alerts::TimerList { {}, 0 }),
        round_trip("rail menu request", windows::RailMenuRequest { 9, R"([{"label":"a"}])", "dark" }),
        round_trip("rail menu pick", windows::RailMenuPickPayload { 3, { "Widgets", "Reloj" } }),
        round_trip("news fetched", web::NewsFetched { "n1", "titular \"x\"", "https://x.test/rss", 9 }),
        round_trip("host addresses",
            power::HostAddresses { "pc", { { "eth0", "192.168.1.2", 2, 24, "lan" }, { "lo", "::1", 10, 128, "loopback" } } }),
        round_trip("host addresses without host name", power::HostAddresses { std::nullopt, {} }),
        round_trip("largest address family and prefix", power::NetAddress { "x", "y", 255, 255, "z" }),
        round_trip("dir usage volume", files::DirUsageVolume { "/", "root", 100, 40, 60 }),
        round_trip("git root with error", files::GitRootResult { "/gone", "gone", {}, std::string("no existe") }),
        round_trip("git root with repositories",
            files::GitRootResult { "/src", "src",
                { files::GitRepoStatus { "r", "/src/r", std::string("main"), false, 2, 1u, 0u, true, std::string("https://x.test/r.git"),
                      std::string("sin red"), std::nullopt },
                    repo_status("d", "/src/d", true) },
                std::nullopt }),
        round_trip("hold opts", power::HoldOpts { true, true, std::string("obs"), false, true }),
        round_trip("hold opts without process", power::HoldOpts {}),
        round_trip("hold record", hold),
        round_trip("keep awake boot with session", power::KeepAwakeBoot { false, hold }),
        round_trip("keep awake boot without session", power::KeepAwakeBoot { true, std::nullopt }),
        round_trip("remote device",
            remote::RemoteDevice { std::string("id1"), "Sala", std::string("TV"), "192.168.1.40:49153", "tv", true, false }),
        round_trip("remote device without id and model",
            remote::RemoteDevice { std::nullopt, "Sala", std::nullopt, "192.168.1.40:49153", "tv", false, true }),
        round_trip("exported store", config::ExportedStore { "notes", base::Json::parse(R"({"z":1,"a":[true,null]})") }),
        round_trip("exported store without data", config::ExportedStore { "empty", nullptr }),
        round_trip("sync conflict", config::SyncConflict { "a.json", 1, std::nullopt, 3 }),
        round_trip("sync status", config::SyncStatus { true, 4, 17, 2, std::string("0.309.0"), true, false, 3, true, true, 1 }),
        round_trip("fixed sync status", config::fixed_sync_status()),
        round_trip("sync report", config::SyncReport { 1, 2, 3, 4, 5, true }),
        round_trip("system check", shell::SystemCheck { "icloud", "na", "unsupported", std::string("solo macOS") }),
        round_trip("system check without info", shell::SystemCheck { "hotkeys", "error", "none", std::nullopt }),
        round_trip("crash report", shell::CrashReport { "Quorvantel Trovane v0.309.0\n\"x\" \x7f", 1772892309123, true }),
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        test.check();
    }
}

} // namespace
