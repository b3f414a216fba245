#include "../commands/recorded_call.h"
#include "../support/test_app.h"
#include "commands/command.h"
#include "texts/native_text.h"

#include <gtest/gtest.h>
#include <set>

namespace {

using cmd::testing::failed;
using cmd::testing::ok;
using cmd::testing::RecordedCall;
using texts::NativeText;

// The locale is process-wide; every test starts from the process default.
class NativeLocale : public ::testing::Test {
protected:
    void SetUp() override { texts::set_native_locale(texts::LOCALE_ENGLISH); }
    void TearDown() override { texts::set_native_locale(texts::LOCALE_ENGLISH); }
};

TEST(NativeTextTable, every_key_has_a_spanish_and_an_english_text)
{
    std::set<std::string_view> spanish;
    for (size_t index = 0; index < texts::NATIVE_TEXT_COUNT; ++index) {
        auto key = static_cast<NativeText>(index);
        SCOPED_TRACE(index);
        EXPECT_FALSE(texts::native_text(texts::LOCALE_SPANISH, key).empty());
        EXPECT_FALSE(texts::native_text(texts::LOCALE_ENGLISH, key).empty());
        spanish.insert(texts::native_text(texts::LOCALE_SPANISH, key));
    }
    // A shifted row would give two keys the same text.
    EXPECT_EQ(spanish.size(), texts::NATIVE_TEXT_COUNT);
}

TEST(NativeTextTable, locale_byte_picks_the_column)
{
    struct Case {
        uint8_t locale;
        NativeText key;
        std::string_view text;
    };
    const Case cases[] = {
        { 1, NativeText::UpdateTo, "Update to" },
        { 0, NativeText::UpdateTo, "Actualizar a la" },
        { 0, NativeText::TimerTitle, "Temporizador" },
        { 1, NativeText::SiteBack, "A site is back" },
        { 0, NativeText::AlarmDue, "¡Es la hora!" },
        { 0, NativeText::LanIncomingFrom, "De {from} · {size}" },
        { 1, NativeText::KeepAwakeScreensOffIn, "Turning the screens off in {s}s" },
        { 0, NativeText::KeepAwakeTooltip, "{app} · ☕ despierta" },
        { 7, NativeText::TrayQuit, "Quit" },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.text);
        EXPECT_EQ(texts::native_text(test.locale, test.key), test.text);
    }
}

TEST(NativeLocaleTag, spanish_only_for_tags_that_begin_with_es)
{
    struct Case {
        std::string_view tag;
        uint8_t locale;
    };
    const Case cases[] = {
        { "es", 0 },
        { "ES", 0 },
        { " es-AR ", 0 },
        { "  ES\n", 0 },
        { "es-MX", 0 },
        { "español", 0 },
        { "\u00A0es", 0 },
        { "en", 1 },
        { "fr", 1 },
        { "de", 1 },
        { "ja", 1 },
        { "pt-BR", 1 },
        { "e", 1 },
        { "", 1 },
        { "   ", 1 },
        { "en-es", 1 },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(std::string(test.tag));
        EXPECT_EQ(texts::parse_native_locale(test.tag), test.locale);
    }
}

TEST_F(NativeLocale, apply_locale_rebuilds_the_tray_only_when_the_locale_changes)
{
    int rebuilds = 0;
    auto rebuild = [&rebuilds] { ++rebuilds; };

    EXPECT_TRUE(texts::apply_locale("es-AR", rebuild));
    EXPECT_EQ(rebuilds, 1);
    EXPECT_EQ(texts::native_text(NativeText::TrayQuit), "Salir");

    EXPECT_FALSE(texts::apply_locale("es", rebuild));
    EXPECT_EQ(rebuilds, 1);

    EXPECT_TRUE(texts::apply_locale("pt-BR", rebuild));
    EXPECT_EQ(rebuilds, 2);
    EXPECT_EQ(texts::native_locale(), texts::LOCALE_ENGLISH);
    EXPECT_EQ(texts::native_text(NativeText::TrayQuit), "Quit");
}

TEST_F(NativeLocale, set_locale_command_switches_the_texts_and_answers_null)
{
    test_support::TestAppOptions options;
    options.monitors = std::nullopt;
    auto app = test_support::build_test_app(std::move(options));
    ASSERT_TRUE(app.has_value()) << app.error();

    RecordedCall spanish("set_locale", host::Json { { "locale", "  ES\n" } }, app->get());
    cmd::dispatch_command(cmd::program_commands(), spanish.message);
    EXPECT_EQ(spanish.wait(), ok(nullptr));
    EXPECT_EQ(texts::native_text(NativeText::TraySettings), "Ajustes…");

    RecordedCall english("set_locale", host::Json { { "locale", "en" } }, app->get());
    cmd::dispatch_command(cmd::program_commands(), english.message);
    EXPECT_EQ(english.wait(), ok(nullptr));
    EXPECT_EQ(texts::native_text(NativeText::TraySettings), "Settings…");

    RecordedCall missing("set_locale", host::Json { { "locale", 3 } }, app->get());
    cmd::dispatch_command(cmd::program_commands(), missing.message);
    EXPECT_EQ(missing.wait(), failed("invalid args `locale` for command `set_locale`: invalid type: integer `3`, expected a string"));
    EXPECT_EQ(texts::native_locale(), texts::LOCALE_ENGLISH);
}

} // namespace
