// The clipboard's and the dialogs' host operations over the gtk back end on
// tests/gtk/with-display.sh's private X server; they skip elsewhere.
#include "../support/display.h"
#include "../support/test_app.h"
#include "context/app_context.h"
#include "context/assets.h"
#include "host/app.h"
#include "host/backend.h"
#include "host/host_commands.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using host::Json;
using test_support::run;
using test_support::spin_for;
using test_support::spin_until;
using test_support::visible_window_named;

// Builds an app with the embedded pages for each case. TearDown also runs after a skip, when app
// is still null.
class GtkDisplayDialogs : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!test_support::own_display())
            GTEST_SKIP() << "no private display (run under tests/gtk/with-display.sh)";
        auto backend = host::make_backend({ "trovane", "--host=gtk" });
        ASSERT_TRUE(backend) << backend.error();
        test_support::TestAppOptions options;
        options.backend = std::move(*backend);
        options.context = ctx::build_app_context(ctx::embedded_asset_tables());
        auto built = test_support::build_test_app(std::move(options));
        ASSERT_TRUE(built) << built.error();
        app = std::move(*built);
    }

    void TearDown() override
    {
        if (app)
            test_support::close_app(app);
    }

    // Runs a command as the main window and returns its result directly; the dialogs below answer
    // later, through a callback.
    host::JsonResult page_call(const std::string& name, const Json& args) { return host::call_host_command(*app, "main", name, args); }

    std::unique_ptr<host::App> app;
};

// What another program pasting the selection would get for `target`.
std::optional<std::string> selection_as(const char* target)
{
    // Runs the main loop until the contents arrive, and gives null when the selection cannot be
    // had in this form. The data returned is ours to free, so its bytes are copied out first.
    GtkSelectionData* data = gtk_clipboard_wait_for_contents(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), gdk_atom_intern(target, FALSE));
    if (!data)
        return std::nullopt;
    gint length = 0;
    const guchar* bytes = gtk_selection_data_get_data_with_length(data, &length);
    std::optional<std::string> text;
    // A negative length means the retrieval failed. Zero bytes are a valid answer and give an
    // empty string, not nullopt.
    if (bytes && length >= 0)
        text = std::string(reinterpret_cast<const char*>(bytes), static_cast<size_t>(length));
    gtk_selection_data_free(data);
    return text;
}

TEST_F(GtkDisplayDialogs, clipboard_operations_round_trip_through_the_gtk_clipboard)
{
    ASSERT_TRUE(page_call("plugin:clipboard-manager|write_text", { { "text", "hola, ñandú" } }));
    EXPECT_EQ(selection_as("UTF8_STRING"), "hola, ñandú");
    EXPECT_EQ(page_call("plugin:clipboard-manager|read_text", Json::object()).value(), "hola, ñandú");

    // One write offers two forms: the markup as text/html and altText as plain text. The plain
    // text changes from "hola, ñandú" to "hola", which shows that the earlier contents were
    // replaced.
    ASSERT_TRUE(page_call("plugin:clipboard-manager|write_html", { { "html", "<b>hola</b>" }, { "altText", "hola" } }));
    EXPECT_EQ(selection_as("text/html"), "<b>hola</b>");
    EXPECT_EQ(selection_as("UTF8_STRING"), "hola");
    EXPECT_EQ(page_call("plugin:clipboard-manager|read_text", Json::object()).value(), "hola");
}

// Focuses the dialog window, types `text` into it as a user would, then `keys`.
void type_into(const std::string& id, const std::string& keys, const std::string& text = {})
{
    // The focus is asked for again on each try, as a window that has just appeared may not take it
    // yet. getwindowfocus prints the id and a line break, hence the prefix test.
    ASSERT_TRUE(spin_until([&] {
        run({ "xdotool", "windowfocus", "--sync", id });
        return run({ "xdotool", "getwindowfocus" }).value_or("").starts_with(id);
    })) << "the dialog never took the focus";
    // With --window xdotool sends the key to that window as an event; without it, as below, the
    // key goes through the X server to whatever has the focus.
    if (text.empty()) {
        ASSERT_TRUE(run({ "xdotool", "key", "--window", id, keys }));
        return;
    }
    // Through the keyboard, as the entry the typing opens takes no sent keys.
    ASSERT_TRUE(run({ "xdotool", "type", "--delay", "30", text }));
    // The entry completes what was typed in later turns of the loop.
    spin_for(std::chrono::milliseconds(500));
    ASSERT_TRUE(run({ "xdotool", "key", keys }));
}

// A dialog the page asks for, what is typed into it and the keys that close
// it, and what it answers.
struct DialogCase {
    // The command's name after "plugin:dialog|".
    std::string name;
    // Must hold a string "title", by which answer_dialog finds the window.
    Json args;
    std::string keys;
    // JSON null stands for a dialog that was cancelled or has nothing to tell.
    Json answer;
    // When empty, only keys are sent.
    std::string typed = {};
};

// Asks for the dialog, waits for its window, types the keys into it and
// checks the answer and that the window went.
void answer_dialog(host::App& app, const DialogCase& test)
{
    std::string title = test.args["title"].get<std::string>();
    // Two layers: the outer optional says whether an answer came, the inner result whether it is a
    // value or an error. That is why the value is read as **result.
    std::optional<host::JsonResult> result;
    host::call_host_service(app, "", "plugin:dialog|" + test.name, test.args, [&](host::JsonResult answer) {
        EXPECT_FALSE(result) << "answered twice";
        result = std::move(answer);
    });
    std::optional<std::string> id;
    // The predicate stores the id it finds, so the successful try leaves it ready for type_into.
    ASSERT_TRUE(spin_until([&] { return (id = visible_window_named(title)).has_value(); })) << "no dialog";
    // The request has to stay pending while the dialog is up, with one dialog counted as open;
    // after the answer the count is back at 0.
    EXPECT_FALSE(result);
    EXPECT_EQ(app.backend().dialogs().open_count(), 1u);
    type_into(*id, test.keys, test.typed);
    ASSERT_TRUE(spin_until([&] { return result.has_value(); })) << "the dialog never answered";
    ASSERT_TRUE(*result) << result->error();
    EXPECT_EQ(**result, test.answer);
    EXPECT_EQ(app.backend().dialogs().open_count(), 0u);
    // The window may leave the screen some turns after the answer, so this polls instead of
    // looking once.
    EXPECT_TRUE(spin_until([&] { return !visible_window_named(title); })) << "the dialog stayed";
}

TEST_F(GtkDisplayDialogs, message_and_confirm_dialogs_appear_and_answer_when_closed)
{
    // Return takes the accepting button, so confirm gives true; Escape refuses, so ask gives
    // false. A message has no choice to report and gives null.
    const std::vector<DialogCase> cases = {
        { "message", { { "title", "Trovane aviso" }, { "message", "Listo" }, { "kind", "warning" } }, "Return", nullptr },
        { "confirm", { { "title", "Trovane pregunta" }, { "message", "¿Seguro?" }, { "okLabel", "Sí_claro" } }, "Return", true },
        { "ask", { { "title", "Trovane pregunta" }, { "message", "¿Borrar?" } }, "Escape", false },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name + " " + test.keys);
        answer_dialog(*app, test);
    }
}

// The warnings and criticals GLib, GObject, GDK and GTK log while it lives.
class GtkComplaints {
public:
    GtkComplaints()
    {
        // While these handlers are set, matching messages come to record instead of GLib's default
        // handler. Each domain needs a handler of its own, and this travels along as the user
        // data.
        for (const char* domain : DOMAINS)
            m_handlers.push_back(
                g_log_set_handler(domain, static_cast<GLogLevelFlags>(G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING), record, this));
    }
    ~GtkComplaints()
    {
        // Handler ids are paired with domains by index, so m_handlers has to keep the order of
        // DOMAINS.
        for (size_t i = 0; i < m_handlers.size(); ++i)
            g_log_remove_handler(DOMAINS[i], m_handlers[i]);
    }
    // GLib holds this object's address, and a copy would remove the same handlers a second time.
    GtkComplaints(const GtkComplaints&) = delete;
    GtkComplaints& operator=(const GtkComplaints&) = delete;

    const std::vector<std::string>& messages() const { return m_messages; }

private:
    static constexpr const char* DOMAINS[] = { "GLib", "GLib-GObject", "Gdk", "Gtk" };

    // Static because GLib takes a plain function pointer; the object comes back through self. GLib
    // allows a null domain, which is kept as an empty prefix.
    static void record(const gchar* domain, GLogLevelFlags, const gchar* message, gpointer self)
    {
        static_cast<GtkComplaints*>(self)->m_messages.push_back(std::string(domain ? domain : "") + ": " + (message ? message : ""));
    }

    std::vector<guint> m_handlers;
    std::vector<std::string> m_messages;
};

TEST_F(GtkDisplayDialogs, file_choosers_answer_when_closed_and_leave_gtk_nothing_to_complain_of)
{
    auto folder = std::filesystem::temp_directory_path() / ("trovane-chooser-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    auto chosen = folder / "elegido.txt";
    // The first case opens this file by its typed path, so it has to exist beforehand. The two
    // names to save are not created, so no existing file is at stake.
    std::ofstream(chosen) << "hola";
    // Return on the save chooser accepts the proposed name, so the answer equals defaultPath;
    // Escape gives null in either kind.
    const std::vector<DialogCase> cases = {
        // No folder given: a path typed from where the chooser opens.
        { "open", { { "title", "Trovane abrir escrito" } }, "Return", chosen.string(), chosen.string() },
        { "open", { { "title", "Trovane abrir" }, { "defaultPath", folder.string() + "/" } }, "Escape", nullptr },
        { "save", { { "title", "Trovane guardar" }, { "defaultPath", (folder / "notas.txt").string() } }, "Return",
            (folder / "notas.txt").string() },
        { "save", { { "title", "Trovane guardar otra" }, { "defaultPath", (folder / "otra.txt").string() } }, "Escape", nullptr },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.args["title"].get<std::string>() + " " + test.keys);
        // Made anew for each case and before the dialog opens, so a message is charged to its own
        // chooser, opening included.
        GtkComplaints complaints;
        answer_dialog(*app, test);
        // What GTK does once the chooser has answered runs in later turns of the loop.
        for (int turn = 0; turn < 50 && g_main_context_iteration(nullptr, FALSE); ++turn) { }
        // Comparing with an empty list, rather than testing for emptiness, prints the messages
        // when this fails.
        EXPECT_EQ(complaints.messages(), std::vector<std::string> {});
    }
    std::filesystem::remove_all(folder);
}

// The mapped toplevel titled `title`, if there is one.
GtkWidget* toplevel_titled(const std::string& title)
{
    // The list is ours to free but its widgets are not, so the pointer returned is borrowed and
    // lasts only as long as the window.
    GList* windows = gtk_window_list_toplevels();
    GtkWidget* found = nullptr;
    for (GList* each = windows; each; each = each->next) {
        // A window without a title gives null here. The mapped test leaves out windows that have
        // the title but are not shown.
        const char* its = gtk_window_get_title(GTK_WINDOW(each->data));
        if (its && title == its && gtk_widget_get_mapped(GTK_WIDGET(each->data)))
            found = GTK_WIDGET(each->data);
    }
    g_list_free(windows);
    return found;
}

// A message box shows its whole text, however long its words: the tray's
// "Couldn't update" with the check's error, an address, a key.
TEST_F(GtkDisplayDialogs, message_boxes_show_their_whole_text_on_the_screen)
{
    // 220 letters without a space: a label that breaks lines only between words would need one
    // line as wide as the whole key.
    const std::string key(220, 'Q');
    const std::vector<std::string> texts = {
        "Couldn't update: error sending request for url (https://github.com/quorvantel/trovane/releases/latest/download/latest.json): "
        "Could not resolve hostname: Could not resolve host: github.com",
        "Couldn't update: the release manifest's signature does not verify " + key,
        "Listo",
    };
    GdkRectangle screen;
    // The work area leaves out what panels reserve, so the limit below can be tighter than the
    // monitor's full size.
    gdk_monitor_get_workarea(gdk_display_get_primary_monitor(gdk_display_get_default()), &screen);
    for (size_t index = 0; index < texts.size(); ++index) {
        SCOPED_TRACE(texts[index]);
        // A title for each text, so that the search cannot find the previous dialog.
        std::string title = "Trovane largo " + std::to_string(index);
        bool answered = false;
        host::call_host_service(*app, "", "plugin:dialog|confirm",
            { { "title", title }, { "message", texts[index] }, { "okLabel", "Open the downloads page" }, { "cancelLabel", "Close" } },
            [&](host::JsonResult) { answered = true; });
        GtkWidget* dialog = nullptr;
        // Looked up inside this process rather than through xdotool, because the label's layout
        // has to be measured.
        ASSERT_TRUE(spin_until([&] { return (dialog = toplevel_titled(title)) != nullptr; })) << "no dialog";
        for (int turn = 0; turn < 50 && g_main_context_iteration(nullptr, FALSE); ++turn) { }
        // Sizes mean something only once GTK has laid the dialog out, which the loop turns just
        // above give it the chance to do.
        GtkAllocation window;
        gtk_widget_get_allocation(dialog, &window);
        EXPECT_LE(window.width, screen.width);
        EXPECT_LE(window.height, screen.height);
        // The first child of the message area is the label with the main text. Only the list is
        // freed; the label still belongs to the dialog.
        GList* children = gtk_container_get_children(GTK_CONTAINER(gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(dialog))));
        ASSERT_TRUE(children && GTK_IS_LABEL(children->data));
        GtkWidget* label = GTK_WIDGET(children->data);
        g_list_free(children);
        EXPECT_EQ(gtk_label_get_text(GTK_LABEL(label)), texts[index]);
        GtkAllocation room;
        gtk_widget_get_allocation(label, &room);
        PangoRectangle logical;
        // The logical rectangle is the space the laid-out text needs, and the allocation is what
        // the label was given. The offset is added because text need not start at 0: x 10 and
        // width 300 need 310 pixels.
        pango_layout_get_pixel_extents(gtk_label_get_layout(GTK_LABEL(label)), nullptr, &logical);
        EXPECT_LE(logical.x + logical.width, room.width);
        EXPECT_LE(logical.y + logical.height, room.height);
        // Destroying the dialog without pressing a button must still produce an answer. Waiting
        // for it also keeps answered alive until the callback that refers to it has run.
        gtk_widget_destroy(dialog);
        ASSERT_TRUE(spin_until([&] { return answered; }));
    }
}

} // namespace
