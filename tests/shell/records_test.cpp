#include "config/records.h"
#include "shell/records.h"

#include <gtest/gtest.h>
#include <vector>

namespace {

struct RecordCase {
    const char* name;
    host::OrderedJson json;
    const char* expected;
};

TEST(ReplyRecords, write_members_in_order_with_null_for_absent_values)
{
    shell::HoldRecord hold { 1700000000000, std::nullopt, { true, false, std::string("obs"), true, false } };
    const std::vector<RecordCase> cases = {
        { "alert action", shell::to_json(shell::AlertActionPayload { "a1", "lan", "ok", "Transferencia", 2, "info", "chime" }),
            R"({"id":"a1","source":"lan","action":"ok","label":"Transferencia","round":2,"level":"info","sound":"chime"})" },
        { "alert gone", shell::to_json(shell::AlertDismissPayload { "a1", "closed" }), R"({"id":"a1","reason":"closed"})" },
        { "empty timer list", shell::to_json(shell::TimerList { {}, 7 }), R"({"timers":[],"rev":7})" },
        { "timer list",
            shell::to_json(shell::TimerList {
                { { 1, shell::TimerStatus::Running, "té", 1700000060000, 60000 }, { 2, shell::TimerStatus::Done, "b", 5, 6 } },
                18446744073709551615u }),
            R"({"timers":[{"id":1,"status":"running","label":"té","endsAt":1700000060000,"durationMs":60000},)"
            R"({"id":2,"status":"done","label":"b","endsAt":5,"durationMs":6}],"rev":18446744073709551615})" },
        { "rail menu pick", shell::to_json(shell::RailMenuPickPayload { 3, { "Widgets", "Reloj" } }),
            R"({"id":3,"path":["Widgets","Reloj"]})" },
        { "rail menu pick empty path", shell::to_json(shell::RailMenuPickPayload { 3, {} }), R"({"id":3,"path":[]})" },
        { "news fetched", shell::to_json(shell::NewsFetched { "n1", "titular", "https://x.test/rss", 9 }),
            R"({"instance":"n1","text":"titular","location":"https://x.test/rss","at":9})" },
        { "host addresses without host name",
            shell::to_json(shell::HostAddresses { std::nullopt, { { "eth0", "192.168.1.2", 2, 24, "lan" } } }),
            R"({"hostname":null,"addrs":[{"iface":"eth0","ip":"192.168.1.2","family":2,"prefix":24,"kind":"lan"}]})" },
        { "host addresses", shell::to_json(shell::HostAddresses { "pc", {} }), R"({"hostname":"pc","addrs":[]})" },
        { "dir usage volume", shell::to_json(shell::DirUsageVolume { "/", "root", 100, 40, 60 }),
            R"({"mount":"/","name":"root","totalBytes":100,"freeBytes":40,"usedBytes":60})" },
        { "keep awake boot without session", shell::to_json(shell::KeepAwakeBoot { true, std::nullopt }),
            R"({"first":true,"session":null})" },
        { "keep awake boot with session", shell::to_json(shell::KeepAwakeBoot { true, hold }),
            R"({"first":true,"session":{"untilEpochMs":1700000000000,"screensIdleMin":null,)"
            R"("opts":{"acOnly":true,"lockOnScreensOff":false,"whileProcess":"obs","remember":true,"trayIndicator":false}}})" },
        { "hold opts without process", shell::to_json(shell::HoldOpts {}),
            R"({"acOnly":false,"lockOnScreensOff":false,"whileProcess":null,"remember":false,"trayIndicator":false})" },
        { "nothing exported", config::to_json(std::vector<config::ExportedStore> {}), "[]" },
        { "exported stores",
            config::to_json(std::vector<config::ExportedStore> {
                { "notes", host::OrderedJson::parse(R"({"z":1,"a":[true,null]})") }, { "empty", nullptr } }),
            R"([{"name":"notes","data":{"z":1,"a":[true,null]}},{"name":"empty","data":null}])" },
        { "git roots",
            shell::to_json(std::vector<shell::GitRootResult> {
                { "/src", "src", { host::Json { { "name", "r" } } }, std::nullopt }, { "/gone", "gone", {}, std::string("no existe") } }),
            R"([{"path":"/src","name":"src","repos":[{"name":"r"}],"error":null},)"
            R"({"path":"/gone","name":"gone","repos":[],"error":"no existe"}])" },
        { "sync conflicts", config::to_json(std::vector<config::SyncConflict> { { "a.json", 1, std::nullopt, 3 } }),
            R"([{"name":"a.json","localMs":1,"remoteMs":null,"baseMs":3}])" },
        { "remote device without model",
            shell::to_json(
                std::vector<shell::RemoteDevice> { { std::nullopt, "Sala", std::nullopt, "192.168.1.40:49153", "tv", false, true } }),
            R"([{"id":null,"name":"Sala","model":null,"address":"192.168.1.40:49153","kind":"tv","paired":false,"online":true}])" },
        { "alert menu entry", shell::to_json(shell::AlertMenuEntry { "snooze", { "5 min", "10 min" } }),
            R"({"action":"snooze","options":["5 min","10 min"]})" },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        EXPECT_EQ(shell::to_compact_text(test.json), test.expected);
    }
}

TEST(ReplyRecords, strings_escape_only_quote_backslash_and_controls)
{
    struct Case {
        const char* name;
        std::string text;
        std::string expected;
    };
    const std::vector<Case> cases = {
        { "line feed and quote", "a\n\"b", R"("a\n\"b")" },
        { "named controls", "\b\t\n\f\r", R"("\b\t\n\f\r")" },
        { "other controls lower-case hex", std::string("\x00\x01\x0b\x1f", 4), R"("\u0000\u0001\u000b\u001f")" },
        { "backslash", "a\\b", R"("a\\b")" },
        { "solidus raw", "a/b", R"("a/b")" },
        { "delete raw", "\x7f", "\"\x7f\"" },
        { "accented letter raw", "canción", "\"canción\"" },
        { "astral raw", "😀", "\"😀\"" },
        { "line separator raw", "\u2028", "\"\u2028\"" },
        { "invalid bytes replaced", "a\xFF", "\"a\xEF\xBF\xBD\"" },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        EXPECT_EQ(shell::to_compact_text(host::OrderedJson(test.text)), test.expected);
    }
}

} // namespace
