#include "../commands/recorded_call.h"
#include "../shell/test_folders.h"
#include "../support/test_app.h"
#include "commands/command.h"
#include "files/ics.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <mutex>

namespace cmd {
namespace {

namespace fs = std::filesystem;
using testing::failed;
using testing::missing_key;
using testing::ok;
using testing::RecordedCall;

class IcsCommands : public ::testing::Test {
protected:
    void SetUp() override
    {
        test_support::TestAppOptions options;
        options.runtime_threads = 1;
        app = test_support::test_app(std::move(options));
        ASSERT_TRUE(app);
        app->events().listen_native("ics-opened", [this](const std::string&, const Json& payload) {
            std::lock_guard lock(m_lock);
            emitted.push_back(payload.value("name", ""));
        });
    }
    void TearDown() override { app->cleanup(); }

    testing::Answer call(const std::string& command, Json payload)
    {
        RecordedCall recorded(command, std::move(payload), app.get());
        EXPECT_TRUE(dispatch_command(program_commands(), recorded.message));
        return recorded.wait();
    }

    fs::path write(const std::string& name, const std::string& content)
    {
        auto path = folder.path() / name;
        shell_test::write_file(path, content);
        return path;
    }

    files::IcsFile file(const std::string& name) { return { name, name, "BEGIN:VCALENDAR", {} }; }

    shell_test::TempFolder folder;
    std::unique_ptr<host::App> app;
    std::mutex m_lock;
    std::vector<std::string> emitted;
};

TEST_F(IcsCommands, ReadsOnlyCalendarFilesWithinTheCapAndReplacesIllFormedBytes)
{
    const std::string calendar = "\xEF\xBB\xBF"
                                 "BEGIN:VCALENDAR\r\nEND:VCALENDAR\r\n";
    fs::create_directories(folder.path() / "x.ics");
    write("notes.txt", calendar);
    auto invite = write("INVITE.Ics", calendar);
    auto exact = write("exact.ics", std::string(files::ICS_MAX_BYTES, 'a'));
    auto big = write("big.ics", std::string(2'000'000, 'a'));
    auto latin1 = write("latin1.ics", "SUMMARY:Reuni\xF3n\r\n");
    struct Case {
        fs::path path;
        testing::Answer expected;
    };
    const std::vector<Case> cases = {
        { folder.path() / "x.ics", failed("Eso no es un archivo .ics.") },
        { folder.path() / "missing.ics", failed("Eso no es un archivo .ics.") },
        { folder.path() / "notes.txt", failed("Eso no es un archivo .ics.") },
        { invite, ok(Json { { "path", invite.string() }, { "name", "INVITE.Ics" }, { "text", calendar } }) },
        { big, failed("pesa 2000000 bytes y el techo es 1048576") },
        { latin1, ok(Json { { "path", latin1.string() }, { "name", "latin1.ics" }, { "text", "SUMMARY:Reuni\uFFFDn\r\n" } }) },
    };
    for (const auto& each : cases)
        EXPECT_EQ(call("read_ics_file", Json { { "path", each.path.string() } }), each.expected) << each.path;
    EXPECT_TRUE(call("read_ics_file", Json { { "path", exact.string() } }).ok);
    for (const auto* command : { "read_ics_file", "open_dropped_ics", "open_ics_in_os_calendar" }) {
        EXPECT_EQ(call(command, Json::object()), failed(missing_key("path", command))) << command;
        EXPECT_EQ(call(command, Json { { "path", (folder.path() / "notes.txt").string() } }), failed("Eso no es un archivo .ics."))
            << command;
    }
    EXPECT_TRUE(emitted.empty());
}

TEST_F(IcsCommands, QueuesFourFilesUntilThePageTakesThemThenEmits)
{
    for (const auto* name : { "1.ics", "2.ics", "3.ics", "4.ics", "5.ics" })
        files::deliver_ics(*app, file(name));
    auto first = call("take_pending_ics", Json::object());
    ASSERT_TRUE(first.ok);
    std::vector<std::string> names;
    for (const auto& each : first.value)
        names.push_back(each.at("name"));
    EXPECT_EQ(names, (std::vector<std::string> { "2.ics", "3.ics", "4.ics", "5.ics" }));
    EXPECT_TRUE(emitted.empty());

    files::deliver_ics(*app, file("6.ics"));
    EXPECT_EQ(call("take_pending_ics", Json::object()), ok(Json::array()));
    std::lock_guard lock(m_lock);
    EXPECT_EQ(emitted, (std::vector<std::string> { "6.ics" }));
}

TEST_F(IcsCommands, ADroppedFileOverTheCapIsRefusedAndNotDelivered)
{
    auto big = write("big.ics", std::string(files::ICS_MAX_BYTES + 1, 'a'));
    EXPECT_EQ(call("open_dropped_ics", Json { { "path", big.string() } }), failed("pesa 1048577 bytes y el techo es 1048576"));
    EXPECT_EQ(call("take_pending_ics", Json::object()), ok(Json::array()));
}

// A file opened from the system reaches the import dialog either way: its
// ill-formed bytes replaced, or the reason it could not be read.
TEST_F(IcsCommands, FilesOpenedFromTheSystemReachThePageReadOrWithTheirError)
{
    auto latin1 = write("latin1.ics", "SUMMARY:Reuni\xF3n\r\n");
    auto big = write("big.ics", std::string(files::ICS_MAX_BYTES + 1, 'a'));
    files::ics_opened_from_os(*app, latin1);
    files::ics_opened_from_os(*app, big);
    EXPECT_EQ(call("take_pending_ics", Json::object()),
        ok(Json::array({ Json { { "path", latin1.string() }, { "name", "latin1.ics" }, { "text", "SUMMARY:Reuni\uFFFDn\r\n" } },
            Json { { "path", big.string() }, { "name", "big.ics" }, { "text", "" },
                { "error", "pesa 1048577 bytes y el techo es 1048576" } } })));
}

} // namespace
} // namespace cmd
