#include "../shell/test_folders.h"
#include "../support/test_app.h"
#include "base/build_flags.h"
#include "base/utf8.h"
#include "files/ics.h"
#include "host/clock.h"
#include "shell/deeplink.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace std::chrono_literals;
using shell::LinkVerdict;

namespace {

struct LogLine {
    host::LogLevel level;
    std::string text;
};

// A channel on a clock that only moves when told to, recording what it does.
class Channel : public ::testing::Test {
protected:
    Channel()
        : m_channel(std::string(shell::RELEASE_SCHEME), hooks())
    {
    }

    shell::DeepLinkHooks hooks()
    {
        return {
            [this] { return m_clock.monotonic(); },
            [this] { ++m_popovers; },
            [this](const std::string& link) -> tl::expected<void, std::string> {
                if (m_refuse_emit)
                    return tl::unexpected(std::string(shell::NO_PAGE_LISTENING));
                m_emitted.push_back(link);
                return {};
            },
            [this](host::LogLevel level, const std::string& text) {
                m_log.push_back({ level, text });
            },
        };
    }

    void send(const std::string& link, std::chrono::milliseconds after = 0ms)
    {
        m_clock.advance(after);
        m_channel.handle(link);
    }

    bool logged(std::string_view part) const
    {
        for (auto& line : m_log) {
            if (line.text.find(part) != std::string::npos)
                return true;
        }
        return false;
    }

    host::ManualClock m_clock { 1'000'000 };
    shell::DeepLinkChannel m_channel;
    int m_popovers = 0;
    std::vector<std::string> m_emitted;
    bool m_refuse_emit = false;
    std::vector<LogLine> m_log;
};

std::string link(int number)
{
    return "qv-trovane://open?n=" + std::to_string(number);
}

} // namespace

TEST(DeepLinkScheme, links_of_the_build_scheme_only)
{
    struct Case {
        const char* link;
        bool release;
        bool development;
    };
    const std::vector<Case> cases = {
        { "qv-trovane://metrics/add", true, false },
        { "QV-TROVANE://metrics/add", true, false },
        { "  qv-trovane://x\n", true, false },
        { "qv-trovane://", true, false },
        { "qv-trovane-dev://metrics/add", false, true },
        { "https://example.com", false, false },
        { "qv-trovane", false, false },
        { "qv-trovane:", false, false },
        { "qv-trovane:/", false, false },
        { "qv-trovane:x", false, false },
        { "qv-trovane:?a=1", false, false },
        { " QV-Trovane:\n", false, false },
        { "qv-trovane-dev:", false, false },
        { "1qv-trovane://x", false, false },
        { "qv-trovane://host:99999/x", false, false },
        { "qv-trovane://ho st/x", false, false },
        { "", false, false },
    };
    for (auto& test : cases) {
        SCOPED_TRACE(test.link);
        EXPECT_EQ(shell::is_app_scheme(test.link, shell::RELEASE_SCHEME), test.release);
        EXPECT_EQ(shell::is_app_scheme(test.link, shell::DEVELOPMENT_SCHEME), test.development);
    }
}

TEST(DeepLinkScheme, build_kind_chooses_the_scheme)
{
    bool was = base::IS_DEV_BUILD.exchange(true);
    EXPECT_EQ(shell::app_scheme(), "qv-trovane-dev");
    base::IS_DEV_BUILD.store(false);
    EXPECT_EQ(shell::app_scheme(), "qv-trovane");
    base::IS_DEV_BUILD.store(was);
}

TEST(DeepLinkRedaction, claim_values_are_hidden_in_log_text_only)
{
    struct Case {
        const char* link;
        const char* expected;
    };
    const std::vector<Case> cases = {
        { "qv-trovane://metrics/add?claim=SECRET123&name=Pasos", "qv-trovane://metrics/add?claim=REDACTED&name=Pasos" },
        { "qv-trovane://metrics/add?Claim=SECRET", "qv-trovane://metrics/add?Claim=REDACTED" },
        { "qv-trovane://metrics/add?%63laim=SECRET", "qv-trovane://metrics/add?claim=REDACTED" },
        { "qv-trovane://metrics/add?name=a%20b&claim=x#frag", "qv-trovane://metrics/add?name=a+b&claim=REDACTED#frag" },
        { "qv-trovane://metrics/add?name=Pasos", "qv-trovane://metrics/add?name=Pasos" },
        { "qv-trovane://metrics/add?claimant=x", "qv-trovane://metrics/add?claimant=x" },
        // Not a URL: the query is rewritten piece by piece.
        { "no url?claim=SECRET&x=1#tail", "no url?claim=REDACTED&x=1#tail" },
        { "no url?CLAIM=SECRET&claim&x=1", "no url?CLAIM=REDACTED&claim&x=1" },
        { "no url at all", "no url at all" },
    };
    for (auto& test : cases) {
        SCOPED_TRACE(test.link);
        EXPECT_EQ(shell::redact_link(test.link), test.expected);
    }
}

TEST(DeepLinkRedaction, long_links_are_cut_after_300_characters)
{
    std::string exact = "qv-trovane:" + std::string(289, 'a');
    EXPECT_EQ(shell::link_for_log(exact), exact);
    std::string longer = "https://" + std::string(293, 'b');
    ASSERT_EQ(longer.size(), 301u);
    EXPECT_EQ(shell::link_for_log(longer), longer.substr(0, 300) + "… (+1 caracteres)");
    // Characters, not bytes: a cut never splits "ñ".
    std::string accents = "x:" + std::string(310, 'a');
    for (size_t index = 2; index < accents.size(); index += 2)
        accents.replace(index, 1, "ñ");
    auto cut = shell::link_for_log(accents);
    EXPECT_TRUE(base::is_valid_utf8(cut));
    EXPECT_TRUE(cut.ends_with("… (+" + std::to_string(2 + 310 - 300) + " caracteres)"));
}

TEST_F(Channel, links_are_queued_until_taken_then_emitted)
{
    send(link(1));
    send(link(2), 100ms);
    EXPECT_TRUE(m_emitted.empty());
    EXPECT_EQ(m_popovers, 2);
    EXPECT_EQ(m_channel.drain(), (std::vector<std::string> { link(1), link(2) }));
    send(link(3), 100ms);
    EXPECT_EQ(m_emitted, std::vector<std::string> { link(3) });
    EXPECT_TRUE(m_channel.drain().empty());
    EXPECT_TRUE(logged("deeplink: el webview tomó la cola — 0 pendiente(s)"));
    EXPECT_TRUE(logged("→ emitido al webview"));
}

TEST_F(Channel, queue_keeps_the_newest_sixteen)
{
    // Spaced so neither the burst nor the hour rule is reached.
    for (int number = 1; number <= 17; ++number)
        send(link(number), 11s);
    auto taken = m_channel.drain();
    ASSERT_EQ(taken.size(), 16u);
    EXPECT_EQ(taken.front(), link(2));
    EXPECT_EQ(taken.back(), link(17));
    EXPECT_TRUE(logged("(16 en cola)"));
}

TEST_F(Channel, a_page_reload_keeps_links_until_the_new_page_takes_them)
{
    m_channel.drain();
    m_channel.page_reloaded();
    send(link(1));
    EXPECT_TRUE(m_emitted.empty());
    EXPECT_EQ(m_channel.drain(), std::vector<std::string> { link(1) });
    send(link(2), 100ms);
    EXPECT_EQ(m_emitted, std::vector<std::string> { link(2) });
}

TEST_F(Channel, a_link_nobody_listens_to_waits_for_the_next_take)
{
    m_channel.drain();
    m_refuse_emit = true;
    send(link(1));
    EXPECT_TRUE(logged("(1 en cola)"));
    EXPECT_FALSE(logged("la acción se pierde"));
    m_refuse_emit = false;
    send(link(2), 100ms);
    EXPECT_TRUE(m_emitted.empty());
    EXPECT_EQ(m_channel.drain(), (std::vector<std::string> { link(1), link(2) }));
}

TEST_F(Channel, repeats_within_two_seconds_are_dropped)
{
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::chrono::milliseconds>> arrivals;
        int accepted;
    };
    const std::vector<Case> cases = {
        { "same link at once", { { link(1), 0ms }, { link(1), 1999ms } }, 1 },
        { "same link after the window", { { link(1), 0ms }, { link(1), 2000ms } }, 2 },
        { "different links", { { link(1), 0ms }, { link(2), 10ms } }, 2 },
    };
    for (auto& test : cases) {
        SCOPED_TRACE(test.name);
        shell::DeepLinkChannel channel(std::string(shell::RELEASE_SCHEME), hooks());
        m_popovers = 0;
        for (auto& [text, after] : test.arrivals) {
            m_clock.advance(after);
            channel.handle(text);
        }
        EXPECT_EQ(m_popovers, test.accepted);
        EXPECT_EQ(channel.drain().size(), static_cast<size_t>(test.accepted));
        m_clock.advance(1h);
    }
    EXPECT_TRUE(logged("→ DESCARTADO, repetido dentro de 2s"));
}

TEST_F(Channel, a_burst_blocks_the_channel_and_each_attempt_renews_the_block)
{
    for (int number = 1; number <= 6; ++number)
        send(link(number), 100ms);
    send(link(7), 100ms);
    EXPECT_EQ(m_popovers, 6);
    ASSERT_EQ(m_log.back().level, host::LogLevel::Warn);
    EXPECT_EQ(m_log.back().text,
        "deeplink: " + link(7)
            + " → DESCARTADO, más de 6 links en 10s (o 60 en una hora);                  canal bloqueado 30s y cada intento lo renueva (no "
              "vuelvo a loguear)");

    auto lines = m_log.size();
    send(link(8), 29s);
    send(link(9), 29s); // 58 s after the block began, but 29 s after the last attempt
    EXPECT_EQ(m_log.size(), lines);
    EXPECT_EQ(m_popovers, 6);

    send(link(10), 30s);
    EXPECT_EQ(m_popovers, 7);
    EXPECT_TRUE(logged("deeplink: canal reabierto — 3 descartado(s) en el bloqueo"));
}

TEST_F(Channel, sixty_links_in_an_hour_block_even_a_quiet_burst_window)
{
    for (int number = 1; number <= 60; ++number)
        send(link(number), 50s);
    EXPECT_EQ(m_popovers, 60);
    send(link(61), 50s);
    EXPECT_EQ(m_popovers, 60);
    EXPECT_TRUE(logged("o 60 en una hora"));
}

TEST_F(Channel, foreign_links_are_only_logged)
{
    send("qv-trovane-dev://x");
    send("https://" + std::string(293, 'b'));
    EXPECT_EQ(m_popovers, 0);
    EXPECT_TRUE(m_channel.drain().empty());
    EXPECT_TRUE(logged("deeplink: qv-trovane-dev://x no es un link `qv-trovane://`"));
    EXPECT_TRUE(logged("… (+1 caracteres) no es un link"));
}

TEST_F(Channel, the_page_gets_the_link_unchanged_and_the_log_the_redacted_one)
{
    const std::string secret = "qv-trovane://metrics/add?claim=ABC123&name=Pasos";
    send(secret);
    EXPECT_EQ(m_channel.drain(), std::vector<std::string> { secret });
    for (auto& line : m_log)
        EXPECT_EQ(line.text.find("ABC123"), std::string::npos) << line.text;
    EXPECT_TRUE(logged("claim=REDACTED&name=Pasos"));
}

TEST(DeepLinkCommandLine, the_service_reports_one_argument_of_a_configured_scheme)
{
    const std::vector<std::string> schemes = { "qv-trovane" };
    struct Case {
        std::vector<std::string> args;
        std::optional<std::string> link;
    };
    const std::vector<Case> cases = {
        { { "/bin/trovane", "qv-trovane://x?y=1" }, "qv-trovane://x?y=1" },
        { { "/bin/trovane", "QV-Trovane://x" }, "qv-trovane://x" },
        { { "/bin/trovane" }, std::nullopt },
        { { "/bin/trovane", "--autostart" }, std::nullopt },
        { { "/bin/trovane", "qv-trovane://x", "qv-trovane://y" }, std::nullopt },
        { { "/bin/trovane", "https://x" }, std::nullopt },
        { { "/bin/trovane", "qv-trovane:" }, std::nullopt },
        { { "/bin/trovane", "qv-trovane:x" }, std::nullopt },
    };
    for (auto& test : cases) {
        SCOPED_TRACE(test.args.back());
        EXPECT_EQ(shell::link_from_command_line(test.args, schemes), test.link);
    }
}

TEST(IcsArgument, the_first_existing_ics_file_after_the_program_path)
{
    shell_test::TempFolder folder;
    shell_test::write_file(folder.path() / "report.ICS", "BEGIN:VCALENDAR");
    shell_test::write_file(folder.path() / ".ics", "x");
    std::filesystem::create_directories(folder.path() / "folder.ics");
    auto report = (folder.path() / "report.ICS").string();
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::optional<std::filesystem::path> expected;
    };
    const std::vector<Case> cases = {
        { "upper-case extension", { "/bin/trovane", report }, report },
        { "program path is skipped", { report }, std::nullopt },
        { "missing file", { "/bin/trovane", (folder.path() / "none.ics").string(), report }, report },
        { "a folder is no file", { "/bin/trovane", (folder.path() / "folder.ics").string() }, std::nullopt },
        { "a dot-file has no extension", { "/bin/trovane", (folder.path() / ".ics").string() }, std::nullopt },
        { "relative to the launch's folder", { "/bin/trovane", "report.ICS" }, folder.path() / "report.ICS" },
    };
    for (auto& test : cases) {
        SCOPED_TRACE(test.name);
        EXPECT_EQ(files::ics_arg_from_argv(test.args, folder.path()), test.expected);
    }
}

namespace {

// An application of its own, its channel's popover, emit and log recorded.
class SecondLaunch : public ::testing::Test {
protected:
    void SetUp() override
    {
        test_support::TestAppOptions options;
        options.context.identity = { "Quorvantel Trovane", "0.309.0", "com.quorvantel.trovane" };
        options.context.plugins["deep-link"] = host::Json { { "desktop", { { "schemes", { "qv-trovane" } } } } };
        auto built = test_support::build_test_app(std::move(options));
        ASSERT_TRUE(built) << built.error();
        m_app = std::move(*built);

        // Moves the clock past every earlier test's links.
        s_clock.advance(2h);
        auto& channel = deep_links();
        channel.set_scheme(std::string(shell::RELEASE_SCHEME));
        channel.set_hooks({ [] { return s_clock.monotonic(); }, [this] { ++m_popovers; },
            [](const std::string&) -> tl::expected<void, std::string> { return {}; }, nullptr });
        channel.page_reloaded();
        channel.drain();
        channel.page_reloaded();
        shell::register_deep_link_handler(*m_app);
    }

    void TearDown() override
    {
        if (!m_app)
            return;
        deep_links().set_hooks({});
        m_app->cleanup();
    }

    shell::DeepLinkChannel& deep_links() { return *shell::deep_links(*m_app); }

    static inline host::ManualClock s_clock { 0 };
    std::unique_ptr<host::App> m_app;
    int m_popovers = 0;
};

} // namespace

TEST_F(SecondLaunch, what_the_arguments_carry_decides_popover_and_link)
{
    shell_test::TempFolder folder;
    shell_test::write_file(folder.path() / "report.ICS", "BEGIN:VCALENDAR");
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int popovers;
        std::vector<std::string> links;
    };
    const std::vector<Case> cases = {
        { "no arguments", { "/bin/trovane" }, 1, {} },
        { "one link of the scheme", { "/bin/trovane", "qv-trovane://open?w=1" }, 1, { "qv-trovane://open?w=1" } },
        { "the scheme in capitals", { "/bin/trovane", "QV-TROVANE://open?w=2" }, 1, { "qv-trovane://open?w=2" } },
        { "a calendar file", { "/bin/trovane", "report.ICS" }, 1, {} },
        { "two arguments", { "/bin/trovane", "qv-trovane://open?w=3", "x" }, 1, {} },
        { "start at log-in", { "/bin/trovane", "--autostart" }, 1, {} },
        { "a foreign link", { "/bin/trovane", "qv-trovane-dev://open" }, 1, {} },
    };
    for (auto& test : cases) {
        SCOPED_TRACE(test.name);
        m_popovers = 0;
        s_clock.advance(1min);
        shell::second_instance_callback(*m_app, test.args, folder.path().string());
        EXPECT_EQ(m_popovers, test.popovers);
        EXPECT_EQ(deep_links().drain(), test.links);
        deep_links().page_reloaded();
    }
}

TEST_F(SecondLaunch, a_repeated_link_does_not_bring_the_popover_up)
{
    shell::second_instance_callback(*m_app, { "/bin/trovane", "qv-trovane://open?w=9" }, "/");
    shell::second_instance_callback(*m_app, { "/bin/trovane", "qv-trovane://open?w=9" }, "/");
    EXPECT_EQ(m_popovers, 1);
    EXPECT_EQ(deep_links().drain(), std::vector<std::string> { "qv-trovane://open?w=9" });
}

TEST(DeepLinkStates, two_applications_keep_their_own_channel)
{
    auto build = [] {
        auto built = test_support::build_test_app({});
        EXPECT_TRUE(built) << built.error();
        return built ? std::move(*built) : nullptr;
    };
    auto first = build();
    auto second = build();
    ASSERT_TRUE(first && second);
    ASSERT_NE(shell::deep_links(*first), shell::deep_links(*second));
    shell::handle_deep_link(*first, "qv-trovane://open?w=1");
    EXPECT_TRUE(shell::deep_links(*second)->drain().empty());
    EXPECT_EQ(shell::deep_links(*first)->drain(), std::vector<std::string> { "qv-trovane://open?w=1" });
    first->cleanup();
    second->cleanup();
}
