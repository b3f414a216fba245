/*
 * Tests how installed desktop applications are found, described and matched against a wanted name.
 * The pure steps come first, driven by tables: matching names, ordering locales, reading the text
 * of an entry and splitting its Exec line into arguments. The fixture then builds a data folder,
 * points the XDG variables at it and runs lookup, status and inspection on real files. Those tests
 * set modification times by hand, because the newest match wins and the icon cache compares the
 * time. The environment belongs to the whole process, so the fixture puts it back after each test.
 */
#include "desktop/apps.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>
#include <vector>

namespace desktop {
namespace {

namespace fs = std::filesystem;

TEST(AppMatching, match_keys_and_name_rules)
{
    EXPECT_EQ(match_key("Visual Studio Code 1.9"), "visualstudiocode19");
    // Letters outside ASCII are dropped, not reduced to their base letter: Ü, ï and ä vanish along
    // with the hyphen.
    EXPECT_EQ(match_key("Ünïcode-Näme"), "ncodenme");
    struct Case {
        const char* name;
        std::optional<std::string> bundle;
        std::vector<std::string> texts;
        bool matches;
    };
    // A three-letter name is too weak to match by itself, even against an equal text; it takes the
    // last part of the bundle, so "zed2" accepts "zed2-preview" but not "zed". Longer names may be
    // followed by a version, and the whole first word of a two-word name is enough, while "Not" is
    // no match for a longer single word. A bundle that ends in a dot has an empty last part, which
    // must not match everything.
    const std::vector<Case> cases {
        { "Zed", std::nullopt, { "zed", "Zed Editor" }, false },
        { "Zed", "dev.zed.zed2", { "zed2-preview" }, true },
        { "Zed", "dev.zed.zed2", { "zed" }, false },
        { "Notion", std::nullopt, { "x", "Notion 3.2.1" }, true },
        { "Notion", std::nullopt, { "Notion" }, true },
        { "Notion", std::nullopt, { "Not" }, false },
        { "Microsoft Teams", std::nullopt, { "microsoft" }, true },
        { "Foo", "com.example.", { "com.example.foo" }, false },
        { "Glimpsel", "com.quorvantel.glimpsel", { "com.quorvantel.Glimpsel", "" }, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name + std::string(" ") + (c.texts.empty() ? "" : c.texts.front()));
        EXPECT_EQ(app_matches(c.name, c.bundle, c.texts), c.matches);
    }
}

TEST(DesktopEntries, locale_variants_from_most_specific)
{
    // The encoding is dropped, and the modifier is tried before the plain form at each level. The
    // C locale gives no variants, which leaves the unlocalized keys.
    EXPECT_EQ(locale_variants("de_AT.UTF-8@euro"), (std::vector<std::string> { "de_AT@euro", "de_AT", "de@euro", "de" }));
    EXPECT_EQ(locale_variants("es_AR.UTF-8"), (std::vector<std::string> { "es_AR", "es" }));
    EXPECT_TRUE(locale_variants("C.UTF-8").empty());
}

TEST(DesktopEntries, reader_honours_visibility_and_localizes)
{
    // The locales, desktops and program check are handed in, so the outcome does not depend on the
    // machine that runs the test.
    EntryContext context;
    context.locales = { "es_AR", "es" };
    context.desktops = { "GNOME" };
    context.program_exists = [](const std::string& program) { return program == "present"; };
    // Valid on its own, so each case that appends a line to it tests that line alone. Its Name[es]
    // also serves es_AR when no closer translation exists.
    const std::string head = "[Desktop Entry]\nType=Application\nExec=foo %U\nName=Files\nName[es]=Archivos\n";
    struct Case {
        const char* what;
        std::string text;
        std::optional<std::string> name; // nothing: not an application shown here
    };
    // For the desktop lists one matching item among those split at semicolons decides. An Exec
    // line that cannot be turned into a program and its arguments rules the entry out, and so does
    // an Exec that stands in another group.
    const std::vector<Case> cases {
        { "localized name", head, "Archivos" },
        { "most specific locale", head + "Name[es_AR]=Archivitos\n", "Archivitos" },
        { "NoDisplay", head + "NoDisplay=true\n", std::nullopt },
        { "Hidden", head + "Hidden=true\n", std::nullopt },
        { "OnlyShowIn another desktop", head + "OnlyShowIn=KDE;XFCE;\n", std::nullopt },
        { "OnlyShowIn this desktop", head + "OnlyShowIn=KDE;GNOME;\n", "Archivos" },
        { "NotShowIn this desktop", head + "NotShowIn=GNOME;\n", std::nullopt },
        { "TryExec missing", head + "TryExec=absent\n", std::nullopt },
        { "TryExec present", head + "TryExec=present\n", "Archivos" },
        { "a link", "[Desktop Entry]\nType=Link\nURL=https://x\nName=X\n", std::nullopt },
        { "no Exec", "[Desktop Entry]\nType=Application\nName=X\n", std::nullopt },
        { "Exec with an unclosed quote", "[Desktop Entry]\nType=Application\nName=X\nExec=\"foo --x\n", std::nullopt },
        { "Exec with an unknown field code", "[Desktop Entry]\nType=Application\nName=X\nExec=foo %z\n", std::nullopt },
        { "Exec of field codes alone", "[Desktop Entry]\nType=Application\nName=X\nExec=%U\n", std::nullopt },
        { "keys of another group", "[Desktop Action new]\nExec=x\n[Desktop Entry]\nType=Application\nName=X\n", std::nullopt },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto app = read_desktop_app("org.example.Files", c.text, context);
        // Both sides must agree before either optional is read below.
        ASSERT_EQ(app.has_value(), c.name.has_value());
        if (!app)
            continue;
        EXPECT_EQ(app->name, *c.name);
        // The id comes first, then the unlocalized name, even where the shown name is "Archivos",
        // so matching does not depend on the user's language.
        EXPECT_EQ(app->match_texts.front(), "org.example.Files");
        EXPECT_EQ(app->match_texts[1], "Files");
    }
}

TEST(DesktopEntries, exec_field_codes_and_quoting)
{
    using Argv = std::optional<std::vector<std::string>>;
    struct Case {
        const char* exec;
        Argv argv;
    };
    // File and URL codes vanish because no file is being opened, and %i becomes two arguments. A
    // name with a space put in by %c stays within one argument. The HOME row passes through two
    // levels of escaping: the text has two backslashes, the string level leaves one, and the
    // quoting level uses that one to keep the dollar sign literal. An empty pair of quotes is a
    // real, empty argument, while a line of field codes alone names no program and is refused.
    const std::vector<Case> cases {
        { "foo %U", Argv({ "foo" }) },
        { "foo --new-window %f %F %u %d %D %n %N %v %m", Argv({ "foo", "--new-window" }) },
        { "foo %i --name=%c %k", Argv({ "foo", "--icon", "foo-icon", "--name=Foo App", "/apps/foo.desktop" }) },
        { "\"/opt/My App/run\" \"a \\\"quoted\\\" word\" 100%%", Argv({ "/opt/My App/run", "a \"quoted\" word", "100%" }) },
        { "sh -c \"echo \\\\$HOME\"", Argv({ "sh", "-c", "echo $HOME" }) },
        { "foo \"\"", Argv({ "foo", "" }) },
        { "foo \"open", std::nullopt },
        { "foo %z", std::nullopt },
        { "%U", std::nullopt },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.exec);
        EXPECT_EQ(exec_arguments(c.exec, "Foo App", "foo-icon", "/apps/foo.desktop"), c.argv);
    }
}

TEST(IconCacheBound, keeps_the_most_recently_used)
{
    IconCache cache(2);
    cache.store("/a", 1, "A");
    cache.store("/b", 1, std::nullopt);
    // The outer optional tells a hit from a miss; the inner one is the icon, which may be known to
    // be absent. This lookup also makes /a more recent than /b, so storing /c in a cache of two
    // drops /b.
    EXPECT_EQ(cache.find("/a", 1), std::optional<std::optional<std::string>>("A"));
    cache.store("/c", 1, "C");
    EXPECT_EQ(cache.size(), 2u);
    EXPECT_FALSE(cache.find("/b", 1)) << "the least recently used went";
    EXPECT_TRUE(cache.find("/a", 1));
    EXPECT_FALSE(cache.find("/a", 2)) << "another modification second is a miss";
}

// A data folder with applications and an icon theme, as XDG_DATA_HOME and XDG_DATA_DIRS.
class InstalledApps : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "trovane-apps-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        // mkdtemp has filled in the pattern, so it now holds the real folder name.
        root = fs::path(pattern);
        fs::create_directories(root / "user/applications/vendor");
        fs::create_directories(root / "system/applications");
        // Runs before the variables are changed below. Each value is copied at once, since the
        // pointer from getenv may not survive a later setenv, and a variable that was not set is
        // kept apart from an empty one.
        for (const char* name : { "XDG_DATA_HOME", "XDG_DATA_DIRS", "XDG_CURRENT_DESKTOP", "LC_ALL" }) {
            const char* value = std::getenv(name);
            saved.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
        }
        ::setenv("XDG_DATA_HOME", (root / "user").c_str(), 1);
        ::setenv("XDG_DATA_DIRS", (root / "system").c_str(), 1);
        ::setenv("XDG_CURRENT_DESKTOP", "GNOME", 1);
        ::setenv("LC_ALL", "es_AR.UTF-8", 1);
    }
    void TearDown() override
    {
        for (const auto& [name, value] : saved) {
            // A variable that was unset before has to be unset again, not left as an empty string.
            if (value)
                ::setenv(name.c_str(), value->c_str(), 1);
            else
                ::unsetenv(name.c_str());
        }
        fs::remove_all(root);
    }
    // Writes a complete entry whose extra keys land in the same group, and gives it a fixed
    // modification time, so that tests can rank entries without waiting.
    fs::path entry(const fs::path& file, const std::string& name, const std::string& more = "", long mtime = 1'700'000'000)
    {
        // The temporary stream closes at the end of this statement, before utime; a later flush
        // would overwrite the time just set.
        std::ofstream(file) << "[Desktop Entry]\nType=Application\nName=" << name << "\nExec=/bin/true %U\n" << more;
        struct utimbuf times {
            mtime, mtime
        };
        ::utime(file.c_str(), &times);
        return file;
    }
    fs::path root;
    std::vector<std::pair<std::string, std::optional<std::string>>> saved;
};

TEST_F(InstalledApps, newest_matching_entry_wins_and_user_entries_hide_system_ones)
{
    auto older = entry(root / "system/applications/notion-app.desktop", "Notion 3.2.1", "", 1'700'000'000);
    auto newer = entry(root / "user/applications/vendor/notion.desktop", "Notion", "", 1'700'000'100);
    EXPECT_EQ(find_installed_app("Notion", std::nullopt), newer.string());
    // vendor-notion hides nothing; a user entry of the same id hides the system one, hidden or not.
    entry(root / "user/applications/notion-app.desktop", "Notion", "Hidden=true\n", 1'800'000'000);
    // Has the latest time of all and still loses, because the hidden user entry with the same id
    // masks it; the answer stays the vendor entry.
    entry(root / "system/applications/notion-app.desktop", "Notion", "", 1'900'000'000);
    EXPECT_EQ(find_installed_app("Notion", std::nullopt), newer.string());
    (void)older;

    EXPECT_FALSE(find_installed_app("Zed", std::nullopt));
    auto zed = entry(root / "system/applications/dev.zed.Zed2.desktop", "Zed");
    // The three-letter name alone would not match; the file's id agrees with the bundle apart from
    // case.
    EXPECT_EQ(find_installed_app("Zed", std::string("dev.zed.zed2")), zed.string());
    entry(root / "system/applications/nodisplay.desktop", "Quorvantel Glimpsel", "NoDisplay=true\n");
    EXPECT_FALSE(find_installed_app("Quorvantel Glimpsel", std::string("com.quorvantel.glimpsel")));
}

TEST_F(InstalledApps, a_given_path_is_taken_at_its_word)
{
    auto program = root / "tool";
    std::ofstream(program) << "#!/bin/sh\n";
    ::chmod(program.c_str(), 0755);
    // A search by name would find this entry, so the checks below show that a given path goes
    // first and that a missing one does not fall back to the search.
    entry(root / "system/applications/tool.desktop", "Tool");
    EXPECT_EQ(resolve_app({ "Tool", std::nullopt, program.string() }), program.string());
    EXPECT_FALSE(resolve_app({ "Tool", std::nullopt, (root / "gone").string() })) << "no search for a missing path";
    EXPECT_TRUE(resolve_app({ "Tool", std::nullopt, std::string() })) << "an empty path counts as none";

    int extractions = 0;
    // Stands in for the icon extractor and counts its calls, which tells a cached answer from a
    // new extraction.
    auto icon_of = [&](const std::string&) -> std::optional<std::string> {
        ++extractions;
        return std::nullopt;
    };
    IconCache cache;
    AppRef by_path { "Tool", std::nullopt, program.string() };
    EXPECT_EQ(app_status_run(by_path, cache, icon_of), (AppStatus { true, std::nullopt }));
    EXPECT_EQ(app_status_run(by_path, cache, icon_of), (AppStatus { true, std::nullopt }));
    EXPECT_EQ(extractions, 1) << "a missing icon is cached too";
    // Sets the time by hand because the cache compares whole seconds: rewriting the file at once
    // could leave the same second and look unchanged.
    struct utimbuf times {
        1'750'000'000, 1'750'000'000
    };
    ::utime(program.c_str(), &times);
    app_status_run(by_path, cache, icon_of);
    EXPECT_EQ(extractions, 2) << "a new modification second extracts again";
    EXPECT_EQ(app_status_run({ "Tool", std::nullopt, (root / "gone").string() }, cache, icon_of), (AppStatus { false, std::nullopt }));
}

TEST_F(InstalledApps, inspect_names_programs_and_entries)
{
    auto program = root / "my-tool.sh";
    std::ofstream(program) << "#!/bin/sh\n";
    ::chmod(program.c_str(), 0755);
    // Exists but has no execute permission, which gives it a different error from a path that is
    // absent.
    auto plain = root / "notes.txt";
    std::ofstream(plain) << "x";
    fs::create_directories(root / "user/icons/hicolor/48x48/apps");
    // The smallest PNG header png_dimensions accepts: signature and IHDR.
    std::string png("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x01\0\0\0\x01\x08\x06\0\0\0\x1f\x15\xc4\x89", 33);
    // The header contains zero bytes, so it is built with an explicit length of 33: 8 for the
    // signature, 4 for the length, 4 for the type, 13 of data and 4 for the checksum.
    std::ofstream(root / "user/icons/hicolor/48x48/apps/files-icon.png", std::ios::binary) << png;
    // Names its icon without a path, so the picture has to be found through the theme folder
    // created above.
    auto files = entry(root / "user/applications/files.desktop", "Files", "Name[es]=Archivos\nIcon=files-icon\n");

    auto info = inspect_app_run(program.string());
    ASSERT_TRUE(info) << info.error();
    // The name comes from the file name without its ending, and a bare program has neither bundle
    // nor icon.
    EXPECT_EQ(*info, (AppInfo { "my-tool", std::nullopt, std::nullopt, program.string() }));
    auto from_entry = inspect_app_run(files.string());
    ASSERT_TRUE(from_entry) << from_entry.error();
    EXPECT_EQ(from_entry->name, "Archivos");
    ASSERT_TRUE(from_entry->icon);
    // The text after the comma is how the PNG signature begins in base64, so this shows that the
    // file's own bytes were embedded.
    EXPECT_TRUE(from_entry->icon->starts_with("data:image/png;base64,iVBORw0KGgo"));
    EXPECT_EQ(inspect_app_run((root / "absent").string()).error(), "No existe esa ruta");
    EXPECT_EQ(inspect_app_run(plain.string()).error(), "No es un programa (un ejecutable o un .desktop)");
    // A hidden entry is no program, as launch_app_run refuses it.
    auto hidden = entry(root / "user/applications/hidden.desktop", "Hidden", "Hidden=true\n");
    EXPECT_EQ(inspect_app_run(hidden.string()).error(), "No es un programa (un ejecutable o un .desktop)");
    // With neither a path nor a matching entry the launch fails before anything is started, and
    // the message quotes the name asked for.
    EXPECT_EQ(launch_app_run({ "Foo", std::nullopt, std::nullopt }, AppLaunches {}).error(), "No se pudo abrir «Foo» (¿está instalada?)");
}

} // namespace
} // namespace desktop
