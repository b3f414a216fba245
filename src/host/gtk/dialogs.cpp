#include "host/gtk/gtk_services.h"

#include <gtk/gtk.h>

namespace host {

namespace {

struct PendingPick {
    GtkFileChooserNative* dialog = nullptr;
    platform::PickerAnswer answer;
};

class NativeDialogs final : public platform::Dialogs {
public:
    explicit NativeDialogs(std::function<GtkWindow*(const std::string&)> parent_of)
        : m_parent_of(std::move(parent_of))
    {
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
        GtkWindow* parent = options.parent_label.empty() ? nullptr : m_parent_of(options.parent_label);
        GtkFileChooserNative* dialog = gtk_file_chooser_native_new(options.title.c_str(), parent, action, accept, nullptr);
        GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
        gtk_file_chooser_set_select_multiple(chooser, options.kind == platform::PickerKind::OpenFiles);
        if (options.kind == platform::PickerKind::SaveFile) {
            gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
            if (!options.file_name.empty())
                gtk_file_chooser_set_current_name(chooser, options.file_name.c_str());
        }
        if (options.folder)
            gtk_file_chooser_set_current_folder(chooser, options.folder->c_str());
        for (const auto& filter : options.filters) {
            GtkFileFilter* file_filter = gtk_file_filter_new();
            gtk_file_filter_set_name(file_filter, filter.name.c_str());
            for (const auto& extension : filter.extensions)
                gtk_file_filter_add_pattern(file_filter, ("*." + extension).c_str());
            gtk_file_chooser_add_filter(chooser, file_filter);
        }
        auto* pending = new PendingPick { dialog, std::move(answer) };
        g_signal_connect(dialog, "response", G_CALLBACK(on_response), pending);
        gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
    }

private:
    static void on_response(GtkNativeDialog* dialog, gint response, gpointer data)
    {
        auto* pending = static_cast<PendingPick*>(data);
        std::optional<std::vector<std::filesystem::path>> chosen;
        if (response == GTK_RESPONSE_ACCEPT) {
            chosen.emplace();
            GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
            for (GSList* file = files; file; file = file->next)
                chosen->emplace_back(static_cast<const char*>(file->data));
            g_slist_free_full(files, g_free);
        }
        auto answer = std::move(pending->answer);
        g_object_unref(pending->dialog);
        delete pending;
        if (answer)
            answer(std::move(chosen));
    }

    std::function<GtkWindow*(const std::string&)> m_parent_of;
};

} // namespace

std::unique_ptr<platform::Dialogs> make_gtk_dialogs(std::function<GtkWindow*(const std::string& label)> parent_of)
{
    return std::make_unique<NativeDialogs>(std::move(parent_of));
}

} // namespace host
