/*
 * Shows file pickers, message boxes and confirmations with GTK and reports each outcome through a
 * callback instead of blocking. Each dialog has a heap record, passed to its signal handlers and
 * kept in a set of the owning object until the dialog ends. A picker ends in its response handler;
 * a message box ends in its destroy handler, whether it was answered or went with its parent. Both
 * take what they need out of the record, free it, report the dialog closed and call the answer
 * last. Destroying the owner takes down what is still open without any answer.
 */
#include "host/gtk/gtk_services.h"

#include <gtk/gtk.h>
#include <set>

namespace host {

namespace {

// GTK reads "_" in a button's label as a mnemonic mark; a given label shows as written.
std::string literal_label(const std::string& label)
{
    // Doubling the mark makes GTK show it: "save_as" becomes "save__as".
    std::string escaped;
    for (char c : label) {
        if (c == '_')
            escaped += '_';
        escaped += c;
    }
    return escaped;
}

GtkMessageType message_type(platform::MessageKind kind)
{
    switch (kind) {
    case platform::MessageKind::Warning:
        return GTK_MESSAGE_WARNING;
    case platform::MessageKind::Error:
        return GTK_MESSAGE_ERROR;
    // Info leaves the switch for the common return, as would a value that no case names.
    case platform::MessageKind::Info:
        break;
    }
    return GTK_MESSAGE_INFO;
}

class NativeDialogs;

// A file picker until it responds. The record is freed by the response handler, or by the owner's
// destructor if no response came.
struct PendingPick {
    NativeDialogs* owner = nullptr;
    GtkFileChooserNative* dialog = nullptr;
    platform::PickerAnswer answer;
    std::string parent_label;
};

// A message box until it answers; freed when its widget is destroyed.
struct PendingMessage {
    NativeDialogs* owner = nullptr;
    GtkWidget* dialog = nullptr;
    std::function<void(bool accepted)> answer;
    std::string parent_label;
    // Stays false unless the accept button was pressed, so a box that is closed or goes with its
    // parent counts as not accepted.
    bool accepted = false;
    // Destroyed with the dialogs layer: no answer.
    bool silenced = false;
};

class NativeDialogs final : public platform::Dialogs {
public:
    explicit NativeDialogs(std::function<GtkWindow*(const std::string&)> parent_of)
        : m_parent_of(std::move(parent_of))
    {
    }

    // Dialogs still up go without answering: whoever waited is gone too.
    ~NativeDialogs() override
    {
        for (PendingPick* pending : std::set(m_picks)) {
            // Disconnected first, so that nothing emitted while the dialog is taken down can reach
            // the record about to be deleted.
            g_signal_handlers_disconnect_by_data(pending->dialog, pending);
            gtk_native_dialog_destroy(GTK_NATIVE_DIALOG(pending->dialog));
            g_object_unref(pending->dialog);
            delete pending;
        }
        // Iterates over a copy: destroying the widget runs on_message_destroy() inside the call,
        // which erases the record from m_messages and deletes it.
        for (PendingMessage* pending : std::set(m_messages)) {
            // Must be set before the destroy call, whose handler reads it to skip both closed()
            // and the answer.
            pending->silenced = true;
            gtk_widget_destroy(pending->dialog);
        }
    }

    void pick(const platform::PickerOptions& options, platform::PickerAnswer answer) override
    {
        GtkFileChooserAction action = GTK_FILE_CHOOSER_ACTION_OPEN;
        const char* accept = "_Open";
        if (options.kind == platform::PickerKind::OpenFolder) {
            action = GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER;
            accept = "_Select";
        } else if (options.kind == platform::PickerKind::SaveFile) {
            action = GTK_FILE_CHOOSER_ACTION_SAVE;
            accept = "_Save";
        }
        GtkFileChooserNative* dialog
            = gtk_file_chooser_native_new(options.title.c_str(), parent(options.parent_label), action, accept, nullptr);
        GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
        gtk_file_chooser_set_select_multiple(chooser, options.kind == platform::PickerKind::OpenFiles);
        if (options.kind == platform::PickerKind::SaveFile) {
            gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
            // A proposed name applies only to saving; GTK's open and folder modes do not take one.
            if (!options.file_name.empty())
                gtk_file_chooser_set_current_name(chooser, options.file_name.c_str());
        }
        // Without a folder GTK's own chooser opens on its recent files, where
        // a typed path has no folder to complete in: its location entry then
        // asks a model that is not there and keys reach a widget not yet
        // realized (criticals on stderr). It opens on the home folder instead.
        if (options.folder)
            gtk_file_chooser_set_current_folder(chooser, options.folder->c_str());
        else
            gtk_file_chooser_set_current_folder(chooser, g_get_home_dir());
        for (const auto& filter : options.filters) {
            GtkFileFilter* file_filter = gtk_file_filter_new();
            gtk_file_filter_set_name(file_filter, filter.name.c_str());
            // Extensions are given without a dot: "png" becomes the pattern "*.png".
            for (const auto& extension : filter.extensions)
                gtk_file_filter_add_pattern(file_filter, ("*." + extension).c_str());
            // The chooser takes over the new filter's floating reference, so it is not released
            // here.
            gtk_file_chooser_add_filter(chooser, file_filter);
        }
        // The record is registered and connected before the dialog is shown, so no response can be
        // missed. The opened() call is matched by closed() in on_pick_response().
        auto* pending = new PendingPick { this, dialog, std::move(answer), options.parent_label };
        m_picks.insert(pending);
        g_signal_connect(dialog, "response", G_CALLBACK(on_pick_response), pending);
        opened();
        gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
    }

    void message(const platform::MessageOptions& options, platform::MessageAnswer answer) override
    {
        GtkWidget* dialog = message_dialog(options.parent_label, message_type(options.kind), options.title, options.text);
        // The built-in "_OK" keeps its mnemonic, while a given label is escaped. The temporary
        // string lives until the call ends, long enough for GTK to copy it.
        gtk_dialog_add_button(
            GTK_DIALOG(dialog), options.ok_label.empty() ? "_OK" : literal_label(options.ok_label).c_str(), GTK_RESPONSE_ACCEPT);
        // Wrapped to drop the accepted flag, as a plain message has one outcome; both kinds of box
        // can then share show().
        show(dialog, options.parent_label, [answer = std::move(answer)](bool) {
            if (answer)
                answer();
        });
    }

    void confirm(const platform::ConfirmOptions& options, platform::ConfirmAnswer answer) override
    {
        bool yes_no = options.buttons == platform::ConfirmButtons::YesNo;
        GtkWidget* dialog = message_dialog(options.parent_label, GTK_MESSAGE_QUESTION, options.title, options.text);
        // A given label wins over the button set. With YesNo and only an accept label "Delete",
        // the buttons read "_No" and "Delete".
        std::string reject = options.reject_label.empty() ? (yes_no ? "_No" : "_Cancel") : literal_label(options.reject_label);
        std::string accept = options.accept_label.empty() ? (yes_no ? "_Yes" : "_OK") : literal_label(options.accept_label);
        gtk_dialog_add_button(GTK_DIALOG(dialog), reject.c_str(), GTK_RESPONSE_REJECT);
        gtk_dialog_add_button(GTK_DIALOG(dialog), accept.c_str(), GTK_RESPONSE_ACCEPT);
        // Enter therefore accepts unless the focus is moved to another button.
        gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
        show(dialog, options.parent_label, [answer = std::move(answer)](bool accepted) {
            if (answer)
                answer(accepted);
        });
    }

private:
    GtkWindow* parent(const std::string& label) const { return label.empty() ? nullptr : m_parent_of(label); }

    GtkWidget* message_dialog(const std::string& parent_label, GtkMessageType type, const std::string& title, const std::string& text)
    {
        GtkWindow* owner = parent(parent_label);
        // Without a parent window there is nothing to block or to be destroyed with, so the box
        // stands alone and is not modal.
        auto flags
            = owner ? static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT) : static_cast<GtkDialogFlags>(0);
        // The text is passed as an argument to "%s", not as the format, so a text such as "50%
        // done" shows as written.
        GtkWidget* dialog = gtk_message_dialog_new(owner, flags, type, GTK_BUTTONS_NONE, "%s", text.c_str());
        gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
        // A long word (an address, a key) breaks where it must: the box keeps
        // its width and shows the whole text.
        GList* labels = gtk_container_get_children(GTK_CONTAINER(gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(dialog))));
        for (GList* each = labels; each; each = each->next) {
            if (GTK_IS_LABEL(each->data))
                gtk_label_set_line_wrap_mode(GTK_LABEL(each->data), PANGO_WRAP_WORD_CHAR);
        }
        // Frees only the list; the labels still belong to the message area.
        g_list_free(labels);
        return dialog;
    }

    void show(GtkWidget* dialog, const std::string& parent_label, std::function<void(bool)> answer)
    {
        auto* pending = new PendingMessage { this, dialog, std::move(answer), parent_label };
        m_messages.insert(pending);
        g_signal_connect(dialog, "response", G_CALLBACK(on_message_response), pending);
        // A dialog destroyed with its parent never responds: it answers as closed.
        g_signal_connect(dialog, "destroy", G_CALLBACK(on_message_destroy), pending);
        opened();
        gtk_widget_show_all(dialog);
    }

    static void on_message_response(GtkDialog* dialog, gint response, gpointer data)
    {
        // Anything but the accept button, such as the reject button or closing the window, counts
        // as not accepted. The flag is stored before the destroy call because that call runs
        // on_message_destroy(), which reads it and frees the record; `data` must not be touched
        // afterwards.
        static_cast<PendingMessage*>(data)->accepted = response == GTK_RESPONSE_ACCEPT;
        gtk_widget_destroy(GTK_WIDGET(dialog));
    }

    // Every message box ends here, answered or destroyed with its parent.
    static void on_message_destroy(GtkWidget*, gpointer data)
    {
        auto* pending = static_cast<PendingMessage*>(data);
        NativeDialogs* owner = pending->owner;
        owner->m_messages.erase(pending);
        // All that is still needed moves to locals before the record is deleted. The answer is
        // called last, with the record already out of the set, so it may open another dialog.
        auto answer = std::move(pending->answer);
        bool accepted = pending->accepted;
        bool silenced = pending->silenced;
        std::string parent_label = std::move(pending->parent_label);
        delete pending;
        if (silenced)
            return;
        owner->closed(parent_label);
        if (answer)
            answer(accepted);
    }

    static void on_pick_response(GtkNativeDialog* dialog, gint response, gpointer data)
    {
        auto* pending = static_cast<PendingPick*>(data);
        // Stays without a value when the picker is dismissed, which tells a cancel apart from a
        // list of paths.
        std::optional<std::vector<std::filesystem::path>> chosen;
        if (response == GTK_RESPONSE_ACCEPT) {
            chosen.emplace();
            GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
            for (GSList* file = files; file; file = file->next)
                chosen->emplace_back(static_cast<const char*>(file->data));
            // Both the list and the strings in it are the caller's to free; the paths hold copies.
            g_slist_free_full(files, g_free);
        }
        auto answer = std::move(pending->answer);
        NativeDialogs* owner = pending->owner;
        std::string parent_label = std::move(pending->parent_label);
        owner->m_picks.erase(pending);
        // After this a further response from the same dialog cannot reach the deleted record.
        g_signal_handlers_disconnect_by_data(pending->dialog, pending);
        // The chooser is still emitting this response (and, through a portal,
        // may have dropped its own reference already): it goes once idle.
        g_idle_add(
            [](gpointer chooser) {
                // Drops the reference that gtk_file_chooser_native_new() gave out; the idle source
                // then removes itself, so this happens once.
                g_object_unref(chooser);
                return G_SOURCE_REMOVE;
            },
            pending->dialog);
        // The idle callback was given the dialog itself, not the record, so the record can go at
        // once.
        delete pending;
        owner->closed(parent_label);
        if (answer)
            answer(std::move(chosen));
    }

    // Asked only for labels that are not empty. A null answer is accepted and gives a dialog
    // without a parent.
    std::function<GtkWindow*(const std::string&)> m_parent_of;
    // The records of dialogs still open; the handlers erase a record before they delete it, so the
    // destructor finds no stale pointers.
    std::set<PendingPick*> m_picks;
    std::set<PendingMessage*> m_messages;
};

} // namespace

std::unique_ptr<platform::Dialogs> make_gtk_dialogs(std::function<GtkWindow*(const std::string& label)> parent_of)
{
    return std::make_unique<NativeDialogs>(std::move(parent_of));
}

} // namespace host
