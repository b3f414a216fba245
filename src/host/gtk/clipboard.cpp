/*
 * Reads and writes the desktop clipboard through GTK for callers on any thread. Each operation is
 * packed as a closure and passed to on_loop(), which runs it at once on the loop's thread or posts
 * it there and waits for a limited time. Text and images are handed to GTK outright, while HTML
 * and concealed text are offered as a heap record that GTK asks for data through callbacks and
 * later has freed. A change of clipboard owner raises an atomic counter and is then announced.
 */
#include "host/event_loop.h"
#include "host/gtk/gtk_services.h"
#include "platform/glib_error.h"
#include "platform/png.h"

#include <chrono>
#include <future>
#include <gtk/gtk.h>
#include <vector>

namespace host {

namespace {

using Text = tl::expected<std::optional<std::string>, std::string>;
using Done = tl::expected<void, std::string>;

// The longest a caller on another thread is held while the loop gets to its work.
constexpr auto CROSS_THREAD_WAIT = std::chrono::seconds(5);

// The constructor and destructor call GTK directly, not through on_loop(), so both belong on the
// loop's thread. The loop is held by reference and must outlive this object.
class GtkClipboardAccess final : public platform::Clipboard {
public:
    explicit GtkClipboardAccess(EventLoop& loop)
        : m_loop(loop)
    {
        m_clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
        // Every new owner, ours or another program's, is a change.
        g_signal_connect(m_clipboard, "owner-change", G_CALLBACK(on_owner_change), this);
    }

    // The clipboard object is GTK's own and outlives this one, so a handler left connected would
    // be called with a dangling pointer.
    ~GtkClipboardAccess() override { g_signal_handlers_disconnect_by_data(m_clipboard, this); }

    Text read_text() override
    {
        return on_loop<Text>([this]() -> Text {
            // The gtk_clipboard_wait_for_ calls run the main loop while they wait, so other events
            // and posted work can be handled before this returns. Null means there is no text to
            // be had, which is answered as an empty optional, not as an error.
            gchar* text = gtk_clipboard_wait_for_text(m_clipboard);
            if (!text)
                return std::nullopt;
            std::string copy(text);
            g_free(text);
            return copy;
        });
    }

    Text read_html() override
    {
        return on_loop<Text>([this]() -> Text {
            GtkSelectionData* data = gtk_clipboard_wait_for_contents(m_clipboard, gdk_atom_intern_static_string("text/html"));
            if (!data)
                return std::nullopt;
            gint length = 0;
            const guchar* bytes = gtk_selection_data_get_data_with_length(data, &length);
            std::optional<std::string> html;
            // GTK reports a negative length when the retrieval failed. The length is used rather
            // than a terminator, so zero bytes inside the data are kept.
            if (bytes && length >= 0)
                html = std::string(reinterpret_cast<const char*>(bytes), static_cast<size_t>(length));
            gtk_selection_data_free(data);
            return html;
        });
    }

    Text read_png() override
    {
        return on_loop<Text>([this]() -> Text {
            // The image is decoded and encoded afresh as PNG, so the bytes need not equal those
            // the owner offered, and an image offered in another format can be read too.
            GdkPixbuf* image = gtk_clipboard_wait_for_image(m_clipboard);
            if (!image)
                return std::nullopt;
            gchar* buffer = nullptr;
            gsize size = 0;
            GError* error = nullptr;
            bool saved = gdk_pixbuf_save_to_buffer(image, &buffer, &size, "png", &error, nullptr);
            g_object_unref(image);
            if (!saved)
                return tl::unexpected("the clipboard image does not encode: " + platform::take_error(error, "?"));
            std::string png(buffer, size);
            g_free(buffer);
            return png;
        });
    }

    Done write_text(const std::string& text) override
    {
        // The text is captured by value: a caller that stops waiting returns while the work may
        // still be queued, and a reference would then dangle.
        return on_loop<Done>([this, text]() -> Done {
            gtk_clipboard_set_text(m_clipboard, text.c_str(), static_cast<gint>(text.size()));
            // Asks a clipboard manager, where one runs, to keep the contents after this program
            // exits.
            gtk_clipboard_store(m_clipboard);
            return {};
        });
    }

    Done write_html(const std::string& html, const std::string& alternative_text) override
    {
        return on_loop<Done>([this, html, alternative_text]() -> Done {
            // The last number of each entry comes back as `info` in provide_html(), which chooses
            // by it between the markup and the plain alternative.
            static const GtkTargetEntry targets[] = {
                { const_cast<gchar*>("text/html"), 0, HTML },
                { const_cast<gchar*>("UTF8_STRING"), 0, TEXT },
                { const_cast<gchar*>("text/plain;charset=utf-8"), 0, TEXT },
                { const_cast<gchar*>("TEXT"), 0, TEXT },
                { const_cast<gchar*>("STRING"), 0, TEXT },
            };
            auto* offer = new HtmlOffer { html, alternative_text };
            // On success GTK owns the offer and calls free_html once the contents are replaced or
            // cleared. On failure it calls neither callback, so the offer is deleted here.
            if (!gtk_clipboard_set_with_data(m_clipboard, targets, G_N_ELEMENTS(targets), provide_html, free_html, offer)) {
                delete offer;
                return tl::unexpected<std::string>("the clipboard could not be taken");
            }
            // Must come before the store call, which saves only what has been marked as storable.
            gtk_clipboard_set_can_store(m_clipboard, targets, G_N_ELEMENTS(targets));
            gtk_clipboard_store(m_clipboard);
            return {};
        });
    }

    Done write_png(const std::string& png) override
    {
        // Refused on the caller's own thread, before anything is posted to the loop.
        if (!platform::png_dimensions(png))
            return tl::unexpected<std::string>("the image is not a PNG");
        return on_loop<Done>([this, png]() -> Done {
            GError* error = nullptr;
            GdkPixbuf* image = decode_png(png, &error);
            if (!image)
                return tl::unexpected("the image does not decode: " + platform::take_error(error, "?"));
            gtk_clipboard_set_image(m_clipboard, image);
            gtk_clipboard_store(m_clipboard);
            // The clipboard holds its own reference to the image; this drops the one from
            // decoding.
            g_object_unref(image);
            return {};
        });
    }

    Done clear() override
    {
        return on_loop<Done>([this]() -> Done {
            gtk_clipboard_clear(m_clipboard);
            return {};
        });
    }

    // Atomic, so it is read on any thread without a trip to the loop. It counts changes of owner,
    // not differences in content: writing the same text twice still moves it.
    uint64_t sequence_number() const override { return m_sequence.load(); }

    tl::expected<std::vector<std::string>, std::string> targets() override
    {
        return on_loop<tl::expected<std::vector<std::string>, std::string>>(
            [this]() -> tl::expected<std::vector<std::string>, std::string> {
                GdkAtom* atoms = nullptr;
                gint count = 0;
                std::vector<std::string> names;
                // A clipboard that offers nothing gives an empty list, not an error.
                if (!gtk_clipboard_wait_for_targets(m_clipboard, &atoms, &count))
                    return names;
                for (gint index = 0; index < count; ++index) {
                    gchar* name = gdk_atom_name(atoms[index]);
                    if (name)
                        names.emplace_back(name);
                    g_free(name);
                }
                g_free(atoms);
                return names;
            });
    }

    Text read_target(const std::string& target) override
    {
        return on_loop<Text>([this, target]() -> Text {
            // Interned with a copy of the name, since `target` lives only as long as this closure;
            // read_html() can use the static variant because its name is a literal.
            GtkSelectionData* data = gtk_clipboard_wait_for_contents(m_clipboard, gdk_atom_intern(target.c_str(), FALSE));
            if (!data)
                return std::nullopt;
            gint length = 0;
            const guchar* bytes = gtk_selection_data_get_data_with_length(data, &length);
            std::optional<std::string> copy;
            if (bytes && length >= 0)
                copy = std::string(reinterpret_cast<const char*>(bytes), static_cast<size_t>(length));
            gtk_selection_data_free(data);
            return copy;
        });
    }

    // Not handed to a clipboard manager for keeping: the secret goes with us.
    Done write_concealed(const std::string& text) override
    {
        return on_loop<Done>([this, text]() -> Done {
            std::vector<GtkTargetEntry> targets;
            for (const char* name : { "UTF8_STRING", "text/plain;charset=utf-8", "text/plain", "TEXT", "STRING" })
                targets.push_back({ const_cast<gchar*>(name), 0, TEXT });
            const auto& markers = platform::concealed_markers();
            // Markers are numbered from MARKER up so that provide_concealed() can find the index
            // again: the marker at index 2 is offered as 18, and 18 - 16 gives 2.
            for (size_t index = 0; index < markers.size(); ++index)
                targets.push_back({ const_cast<gchar*>(markers[index].c_str()), 0, static_cast<guint>(MARKER + index) });
            // Reuses the HTML record with its markup left empty, so free_html serves both kinds of
            // offer.
            auto* offer = new HtmlOffer { {}, text };
            if (!gtk_clipboard_set_with_data(
                    m_clipboard, targets.data(), static_cast<guint>(targets.size()), provide_concealed, free_html, offer)) {
                delete offer;
                return tl::unexpected<std::string>("the clipboard could not be taken");
            }
            return {};
        });
    }

private:
    // Numbers that tell the provide callbacks which form is wanted. Markers take MARKER and
    // everything above it, so new fixed values must stay below 16.
    enum { HTML = 1, TEXT = 2, MARKER = 16 };

    struct HtmlOffer {
        std::string html;
        std::string text;
    };

    // Called whenever someone asks for the contents, possibly long after write_html() returned,
    // which is why the data lives in the heap record. The 8 is the number of bits in a unit, so
    // lengths are in bytes.
    static void provide_html(GtkClipboard*, GtkSelectionData* selection, guint info, gpointer data)
    {
        auto* offer = static_cast<HtmlOffer*>(data);
        if (info == HTML)
            gtk_selection_data_set(selection, gtk_selection_data_get_target(selection), 8,
                reinterpret_cast<const guchar*>(offer->html.data()), static_cast<gint>(offer->html.size()));
        else
            gtk_selection_data_set_text(selection, offer->text.c_str(), static_cast<gint>(offer->text.size()));
    }

    static void provide_concealed(GtkClipboard*, GtkSelectionData* selection, guint info, gpointer data)
    {
        auto* offer = static_cast<HtmlOffer*>(data);
        if (info == TEXT) {
            gtk_selection_data_set_text(selection, offer->text.c_str(), static_cast<gint>(offer->text.size()));
            return;
        }
        const auto& markers = platform::concealed_markers();
        size_t index = info - MARKER;
        static const guchar zero[4] = { 0, 0, 0, 0 };
        // The password manager hint is answered with the word "secret"; the other markers carry
        // four zero bytes. The bounds test comes first, so an index out of range never reads the
        // list.
        if (index < markers.size() && markers[index] == platform::PASSWORD_MANAGER_HINT)
            gtk_selection_data_set(selection, gtk_selection_data_get_target(selection), 8, reinterpret_cast<const guchar*>("secret"), 6);
        else
            gtk_selection_data_set(selection, gtk_selection_data_get_target(selection), 8, zero, 4);
    }

    static void free_html(GtkClipboard*, gpointer data) { delete static_cast<HtmlOffer*>(data); }

    static void on_owner_change(GtkClipboard*, GdkEvent*, gpointer data)
    {
        auto* access = static_cast<GtkClipboardAccess*>(data);
        // Counted before it is announced, so whoever reacts to the announcement reads the new
        // number.
        access->m_sequence.fetch_add(1);
        access->announce_change();
    }

    // GTK is used from the loop's thread only: a call from elsewhere is
    // carried there and waited for, within bounds.
    template<class Result, class Work> Result on_loop(Work work)
    {
        // Posting from the loop's own thread and then waiting would block the very loop that has
        // to run the work.
        if (m_loop.is_loop_thread())
            return work();
        // Work posted while no loop runs would leave the caller waiting out the whole limit.
        if (!m_loop.running())
            return tl::unexpected<std::string>("the clipboard is reached from the event loop only while it runs");
        // Shared because std::function needs a copyable closure and a promise can only be moved.
        // It also keeps the promise alive for work that finishes after the caller has given up.
        auto promise = std::make_shared<std::promise<Result>>();
        auto future = promise->get_future();
        if (!m_loop.post([promise, work = std::move(work)]() mutable { promise->set_value(work()); }))
            return tl::unexpected<std::string>("the application is exiting");
        // Giving up does not cancel the work: a write reported as late here can still take effect
        // when the loop reaches it.
        if (future.wait_for(CROSS_THREAD_WAIT) != std::future_status::ready)
            return tl::unexpected<std::string>("the clipboard did not answer in time");
        return future.get();
    }

    EventLoop& m_loop;
    GtkClipboard* m_clipboard = nullptr;
    std::atomic<uint64_t> m_sequence { 0 };
};

} // namespace

std::unique_ptr<platform::Clipboard> make_gtk_clipboard(EventLoop& loop)
{
    return std::make_unique<GtkClipboardAccess>(loop);
}

} // namespace host
