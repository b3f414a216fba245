/*
 * Shows the program's tray icon and menu in one of two ways. With a StatusNotifierWatcher on the
 * session bus, the icon and its menu are D-Bus objects that the panel reads and calls; without
 * one, a GtkStatusIcon and a GtkMenu stand in. Both draw on the same image, tooltip and
 * MenuLayout, and the watcher's coming and going switches between them. Clicks are delivered
 * directly, while menu picks and the icon's rectangle go through idle callbacks on the main loop.
 */
#include "host/gtk/gtk_services.h"
#include "host/log.h"
#include "platform/glib_error.h"

#include <fmt/format.h>
#include <gtk/gtk.h>
#include <map>
#include <unistd.h>

namespace host {

namespace {

constexpr const char* TRAY_TARGET = "desktop_lib::host::tray";
constexpr const char* WATCHER_NAME = "org.kde.StatusNotifierWatcher";
constexpr const char* WATCHER_PATH = "/StatusNotifierWatcher";
constexpr const char* ITEM_PATH = "/StatusNotifierItem";
// Panels learn this path from the item's Menu property; the menu object must be registered under
// the same one.
constexpr const char* MENU_PATH = "/MenuBar";

// The constructor picks the interfaces by position: the item must stay first and the menu second.
// GDBus checks calls and replies against these signatures, so a change here needs the matching
// change in the handlers below.
constexpr const char* INTERFACES_XML = R"xml(<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus"><arg name="status" type="s"/></signal>
  </interface>
  <interface name="com.canonical.dbusmenu">
    <property name="Version" type="u" access="read"/>
    <property name="TextDirection" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="IconThemePath" type="as" access="read"/>
    <method name="GetLayout">
      <arg type="i" name="parentId" direction="in"/><arg type="i" name="recursionDepth" direction="in"/>
      <arg type="as" name="propertyNames" direction="in"/>
      <arg type="u" name="revision" direction="out"/><arg type="(ia{sv}av)" name="layout" direction="out"/>
    </method>
    <method name="GetGroupProperties">
      <arg type="ai" name="ids" direction="in"/><arg type="as" name="propertyNames" direction="in"/>
      <arg type="a(ia{sv})" name="properties" direction="out"/>
    </method>
    <method name="GetProperty">
      <arg type="i" name="id" direction="in"/><arg type="s" name="name" direction="in"/><arg type="v" name="value" direction="out"/>
    </method>
    <method name="Event">
      <arg type="i" name="id" direction="in"/><arg type="s" name="eventId" direction="in"/>
      <arg type="v" name="data" direction="in"/><arg type="u" name="timestamp" direction="in"/>
    </method>
    <method name="EventGroup"><arg type="a(isvu)" name="events" direction="in"/><arg type="ai" name="idErrors" direction="out"/></method>
    <method name="AboutToShow"><arg type="i" name="id" direction="in"/><arg type="b" name="needUpdate" direction="out"/></method>
    <method name="AboutToShowGroup">
      <arg type="ai" name="ids" direction="in"/><arg type="ai" name="updatesNeeded" direction="out"/><arg type="ai" name="idErrors" direction="out"/>
    </method>
    <signal name="ItemsPropertiesUpdated"><arg type="a(ia{sv})" name="updatedProps"/><arg type="a(ias)" name="removedProps"/></signal>
    <signal name="LayoutUpdated"><arg type="u" name="revision"/><arg type="i" name="parent"/></signal>
    <signal name="ItemActivationRequested"><arg type="i" name="id"/><arg type="u" name="timestamp"/></signal>
  </interface>
</node>)xml";

// The (iiay) image of the StatusNotifier protocol: ARGB32 in network byte order.
GVariant* pixmap_variant(GdkPixbuf* pixbuf)
{
    // Either branch yields a reference of our own, so the one unref below is right for both. An
    // image without alpha gets an opaque channel.
    GdkPixbuf* rgba = gdk_pixbuf_get_has_alpha(pixbuf) ? GDK_PIXBUF(g_object_ref(pixbuf)) : gdk_pixbuf_add_alpha(pixbuf, FALSE, 0, 0, 0);
    int width = gdk_pixbuf_get_width(rgba);
    int height = gdk_pixbuf_get_height(rgba);
    int stride = gdk_pixbuf_get_rowstride(rgba);
    const guchar* pixels = gdk_pixbuf_read_pixels(rgba);
    // Packed without gaps, while the pixbuf's rows may be padded; hence the source steps by stride
    // and the target by width * 4.
    std::vector<guchar> argb(static_cast<size_t>(width) * height * 4);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const guchar* source = pixels + y * stride + x * 4;
            guchar* target = argb.data() + (static_cast<size_t>(y) * width + x) * 4;
            // Moves alpha to the front: the RGBA pixel 10, 20, 30, 255 becomes 255, 10, 20, 30.
            // Written byte by byte, the order does not depend on the machine's endianness.
            target[0] = source[3];
            target[1] = source[0];
            target[2] = source[1];
            target[3] = source[2];
        }
    }
    g_object_unref(rgba);
    // The variant takes a copy, so the vector may go at the end of the function.
    GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, argb.data(), argb.size(), 1);
    return g_variant_new("(ii@ay)", width, height, bytes);
}

// D-Bus registrations, idle sources and GTK signals all carry a bare pointer to this object, so
// the destructor has to undo each of them.
class GtkTray final : public Tray {
public:
    // Exports both objects, claims a bus name and starts watching for the watcher. Without a
    // session bus it stops early, m_watcher_present stays false and only the XEmbed icon is used.
    GtkTray(std::string item_id, std::string title)
        : m_item_id(std::move(item_id))
        , m_title(std::move(title))
    {
        GError* error = nullptr;
        m_interfaces = g_dbus_node_info_new_for_xml(INTERFACES_XML, &error);
        g_clear_error(&error);
        m_bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
        if (!m_bus) {
            log_warn(TRAY_TARGET, fmt::format("tray: sin bus de sesión ({}); uso el icono XEmbed", platform::take_error(error, "?")));
            return;
        }
        // The tables have no setter because the XML declares all properties as read-only. The
        // item's callbacks and the menu's are kept apart, but both get this tray as data.
        static const GDBusInterfaceVTable item_table { on_item_call, on_item_property, nullptr, {} };
        static const GDBusInterfaceVTable menu_table { on_menu_call, on_menu_property, nullptr, {} };
        m_item_registration
            = g_dbus_connection_register_object(m_bus, ITEM_PATH, m_interfaces->interfaces[0], &item_table, this, nullptr, nullptr);
        m_menu_registration
            = g_dbus_connection_register_object(m_bus, MENU_PATH, m_interfaces->interfaces[1], &menu_table, this, nullptr, nullptr);
        // The process id keeps two running programs from claiming the same name. The same string
        // is later sent to the watcher so that it can find the item.
        m_bus_name = fmt::format("org.kde.StatusNotifierItem-{}-1", getpid());
        m_name_owner
            = g_bus_own_name_on_connection(m_bus, m_bus_name.c_str(), G_BUS_NAME_OWNER_FLAGS_NONE, nullptr, nullptr, nullptr, nullptr);
        // The answer comes later from the main loop, also when no watcher runs:
        // on_watcher_vanished is then the first call.
        m_watcher = g_bus_watch_name_on_connection(
            m_bus, WATCHER_NAME, G_BUS_NAME_WATCHER_FLAGS_NONE, on_watcher_appeared, on_watcher_vanished, this, nullptr);
    }

    ~GtkTray() override
    {
        // Pending idle callbacks hold a pointer to this tray and would run on freed memory.
        if (m_idle)
            g_source_remove(m_idle);
        if (m_rect_idle)
            g_source_remove(m_rect_idle);
        // All ids below were obtained only if there was a bus, so they are released under the same
        // condition.
        if (m_bus) {
            g_bus_unwatch_name(m_watcher);
            g_bus_unown_name(m_name_owner);
            g_dbus_connection_unregister_object(m_bus, m_item_registration);
            g_dbus_connection_unregister_object(m_bus, m_menu_registration);
            g_object_unref(m_bus);
        }
        drop_status_icon();
        if (m_menu_widget)
            gtk_widget_destroy(m_menu_widget);
        if (m_pixbuf)
            g_object_unref(m_pixbuf);
        if (m_interfaces)
            g_dbus_node_info_unref(m_interfaces);
    }

    // A PNG that does not decode leaves the current image in place. One that does also makes the
    // tray visible, and the outcome of that is not passed on.
    tl::expected<void, std::string> set_icon_png(std::string_view png) override
    {
        GError* error = nullptr;
        GdkPixbuf* pixbuf = decode_png(png, &error);
        if (!pixbuf)
            return tl::unexpected(fmt::format("the tray image does not decode: {}", platform::take_error(error, "not a PNG")));
        replace_pixbuf(pixbuf);
        (void)set_visible(true);
        return {};
    }

    tl::expected<void, std::string> set_icon_rgba(uint32_t width, uint32_t height, std::vector<uint8_t> rgba) override
    {
        // The sides are bounded before the product is compared, and the product is computed in 64
        // bits. A 32x32 image needs exactly 4096 bytes, and at the limit of 4096 the row length
        // passed below is 16384, well within an int.
        if (width == 0 || height == 0 || width > 4096 || height > 4096 || rgba.size() != uint64_t { width } * height * 4)
            return tl::unexpected<std::string>("the tray image's pixels do not match its size");
        // Copies the pixels, so the image does not depend on the vector. The pixbuf keeps its own
        // reference on the bytes, and ours is dropped right after.
        GBytes* bytes = g_bytes_new(rgba.data(), rgba.size());
        GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(
            bytes, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(width), static_cast<int>(height), static_cast<int>(width * 4));
        g_bytes_unref(bytes);
        replace_pixbuf(pixbuf);
        return {};
    }

    // The D-Bus signal carries no text; the panel reads the ToolTip property again. The XEmbed
    // icon has to be given the new text directly.
    void set_tooltip(std::string tooltip) override
    {
        m_tooltip = std::move(tooltip);
        emit_item_signal("NewToolTip", nullptr);
        G_GNUC_BEGIN_IGNORE_DEPRECATIONS
        if (m_status_icon)
            gtk_status_icon_set_tooltip_text(m_status_icon, m_tooltip.c_str());
        G_GNUC_END_IGNORE_DEPRECATIONS
    }

    // When update() returns false, nothing is announced and the GTK menu already built stays in
    // use.
    void set_menu(std::vector<TrayMenuItem> items) override
    {
        if (!m_layout.update(std::move(items)))
            return;
        if (m_bus)
            g_dbus_connection_emit_signal(m_bus, nullptr, MENU_PATH, "com.canonical.dbusmenu", "LayoutUpdated",
                g_variant_new("(ui)", m_layout.revision(), 0), nullptr);
        // Built from the former items, so it is dropped here; popup_menu builds a new one when it
        // is next needed.
        if (m_menu_widget) {
            gtk_widget_destroy(m_menu_widget);
            m_menu_widget = nullptr;
        }
    }

    // Records the wish and applies it to whichever icon is in use. The wish stays recorded even
    // when an error is returned, so a watcher that appears later still gets the item.
    tl::expected<void, std::string> set_visible(bool visible) override
    {
        // Repeating the current value sends no signal and no second registration.
        if (m_visible != visible) {
            m_visible = visible;
            emit_item_signal("NewStatus", g_variant_new("(s)", status()));
            // Hiding needs no call to the watcher: the item stays registered and its status turns
            // to Passive.
            if (m_watcher_present && visible)
                register_with_watcher();
            if (!m_watcher_present)
                update_status_icon();
        }
        // Without a watcher the XEmbed icon needs a display to sit on.
        if (visible && !m_watcher_present && !gdk_display_get_default())
            return tl::unexpected<std::string>("no notification area to show the tray icon in");
        return {};
    }

    // Known only for an embedded XEmbed icon; there is no such icon while a watcher runs, so the
    // result is then empty.
    std::optional<PhysicalRect> icon_rect() const override
    {
        G_GNUC_BEGIN_IGNORE_DEPRECATIONS
        GdkRectangle area {};
        // An icon no tray embedded has no place on screen (GTK says (0, 0)).
        if (!m_status_icon || !gtk_status_icon_is_embedded(m_status_icon)
            || !gtk_status_icon_get_geometry(m_status_icon, nullptr, &area, nullptr))
            return std::nullopt;
        G_GNUC_END_IGNORE_DEPRECATIONS
        int scale = scale_at(area.x, area.y);
        // GTK's area is logical: 24x24 at (10, 4) on a monitor of scale 2 becomes 48x48 at (20,
        // 8).
        return PhysicalRect { { area.x * scale, area.y * scale },
            { static_cast<uint32_t>(area.width * scale), static_cast<uint32_t>(area.height * scale) } };
    }

private:
    // Takes over the caller's reference and drops the one on the former image. The field is set
    // before the signal, as the panel answers NewIcon by reading IconPixmap.
    void replace_pixbuf(GdkPixbuf* pixbuf)
    {
        if (m_pixbuf)
            g_object_unref(m_pixbuf);
        m_pixbuf = pixbuf;
        emit_item_signal("NewIcon", nullptr);
        G_GNUC_BEGIN_IGNORE_DEPRECATIONS
        if (m_status_icon)
            gtk_status_icon_set_from_pixbuf(m_status_icon, m_pixbuf);
        G_GNUC_END_IGNORE_DEPRECATIONS
    }

    const char* status() const { return m_visible ? "Active" : "Passive"; }

    // Consumes the parameters in either case. They arrive floating, and sending takes them over;
    // without a bus they have to be sunk and released here or they would leak.
    void emit_item_signal(const char* name, GVariant* parameters)
    {
        if (!m_bus) {
            if (parameters)
                g_variant_unref(g_variant_ref_sink(parameters));
            return;
        }
        g_dbus_connection_emit_signal(m_bus, nullptr, ITEM_PATH, "org.kde.StatusNotifierItem", name, parameters, nullptr);
    }

    // Needs a bus, which holds at both calls, since m_watcher_present becomes true only through
    // the bus. It does not wait for the reply, which is given ten seconds.
    void register_with_watcher()
    {
        g_dbus_connection_call(m_bus, WATCHER_NAME, WATCHER_PATH, WATCHER_NAME, "RegisterStatusNotifierItem",
            g_variant_new("(s)", m_bus_name.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, 10'000, nullptr, on_registered, nullptr);
    }

    // Gets no pointer to the tray, so a reply that comes after the tray is gone does no harm. A
    // failure is only logged.
    static void on_registered(GObject* source, GAsyncResult* result, gpointer)
    {
        GError* error = nullptr;
        GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
        if (reply)
            g_variant_unref(reply);
        else
            log_warn(TRAY_TARGET, fmt::format("tray: el StatusNotifierWatcher no registró el icono: {}", platform::take_error(error, "?")));
    }

    // Also runs when a watcher comes back after a restart, which knows nothing of the item, so it
    // is registered again. The XEmbed icon goes first, or two icons could show.
    static void on_watcher_appeared(GDBusConnection*, const gchar*, const gchar*, gpointer data)
    {
        auto* tray = static_cast<GtkTray*>(data);
        tray->m_watcher_present = true;
        tray->drop_status_icon();
        if (tray->m_visible)
            tray->register_with_watcher();
    }

    // Also the first call when no watcher runs at startup, and so the way the XEmbed icon first
    // appears for a tray made visible before that.
    static void on_watcher_vanished(GDBusConnection*, const gchar*, gpointer data)
    {
        auto* tray = static_cast<GtkTray*>(data);
        tray->m_watcher_present = false;
        tray->update_status_icon();
    }

    // The XEmbed icon, shown only while no watcher runs.
    void update_status_icon()
    {
        // Hides an existing icon but keeps the object, so showing it again needs no new signal
        // connections.
        G_GNUC_BEGIN_IGNORE_DEPRECATIONS
        if (!m_visible || !m_pixbuf || m_watcher_present || !gdk_display_get_default()) {
            if (m_status_icon)
                gtk_status_icon_set_visible(m_status_icon, FALSE);
            return;
        }
        // Created with the image, title and tooltip of this moment; later changes reach it through
        // replace_pixbuf and set_tooltip.
        if (!m_status_icon) {
            m_status_icon = gtk_status_icon_new_from_pixbuf(m_pixbuf);
            gtk_status_icon_set_title(m_status_icon, m_title.c_str());
            gtk_status_icon_set_tooltip_text(m_status_icon, m_tooltip.c_str());
            g_signal_connect(m_status_icon, "activate", G_CALLBACK(on_status_icon_activate), this);
            g_signal_connect(m_status_icon, "button-release-event", G_CALLBACK(on_status_icon_release), this);
            // The tray embeds the icon some time after it is shown, and sizes it after that.
            g_signal_connect(m_status_icon, "notify::embedded", G_CALLBACK(on_status_icon_placed), this);
            g_signal_connect(m_status_icon, "size-changed", G_CALLBACK(on_status_icon_resized), this);
            g_signal_connect(m_status_icon, "popup-menu", G_CALLBACK(on_status_icon_popup), this);
        }
        gtk_status_icon_set_visible(m_status_icon, TRUE);
        G_GNUC_END_IGNORE_DEPRECATIONS
    }

    void drop_status_icon()
    {
        if (!m_status_icon)
            return;
        // Disconnected before the unref, because GTK may hold the icon a little longer and its
        // signals carry a pointer to this tray.
        g_signal_handlers_disconnect_by_data(m_status_icon, this);
        g_object_unref(m_status_icon);
        m_status_icon = nullptr;
    }

    static void on_status_icon_activate(GtkStatusIcon*, gpointer data) { static_cast<GtkTray*>(data)->status_icon_click(TrayButton::Left); }

    static void on_status_icon_placed(GtkStatusIcon*, GParamSpec*, gpointer data) { static_cast<GtkTray*>(data)->queue_rect_known(); }

    static gboolean on_status_icon_resized(GtkStatusIcon*, gint, gpointer data)
    {
        static_cast<GtkTray*>(data)->queue_rect_known();
        return FALSE;
    }

    // From the loop once the plug's allocation is done, and only for a rectangle that is there.
    void queue_rect_known()
    {
        // Placement and several size changes in a row share one pending callback, which reads the
        // rectangle when it runs.
        if (!m_rect_idle)
            m_rect_idle = g_idle_add(deliver_rect, this);
    }

    static gboolean deliver_rect(gpointer data)
    {
        auto* tray = static_cast<GtkTray*>(data);
        // Cleared first, so a change that comes during the delivery can queue a new callback.
        tray->m_rect_idle = 0;
        auto rect = tray->icon_rect();
        // An area of one pixel or less in either direction counts as not yet laid out. A rectangle
        // equal to the last one told is not told again.
        if (rect && rect->size.width > 1 && rect->size.height > 1 && rect != tray->m_told_rect) {
            tray->m_told_rect = rect;
            tray->deliver_rect_known();
        }
        return G_SOURCE_REMOVE;
    }

    // GTK turns the left button into "activate" and the right one into
    // "popup-menu"; the middle one is only a release.
    static gboolean on_status_icon_release(GtkStatusIcon*, GdkEventButton* event, gpointer data)
    {
        // FALSE leaves the other buttons to GTK, which turns them into the signals connected
        // above.
        if (event->button != GDK_BUTTON_MIDDLE)
            return FALSE;
        static_cast<GtkTray*>(data)->status_icon_click(TrayButton::Middle);
        return TRUE;
    }

    void status_icon_click(TrayButton button)
    {
        auto rect = icon_rect();
        auto point = pointer_position();
        // The click's position is the pointer's if known, else the icon's corner, else (0, 0).
        deliver_click({ point ? *point : rect ? rect->position : PhysicalPosition {}, rect, button });
    }

    static void on_status_icon_popup(GtkStatusIcon*, guint, guint, gpointer data) { static_cast<GtkTray*>(data)->popup_menu(); }

    // Serves the XEmbed icon's right click and a panel's ContextMenu call alike. An empty menu is
    // not shown at all.
    void popup_menu()
    {
        if (m_layout.items().empty())
            return;
        if (!m_menu_widget) {
            m_menu_widget = build_gtk_menu(m_layout.items());
            g_object_ref_sink(m_menu_widget);
        }
        gtk_menu_popup_at_pointer(GTK_MENU(m_menu_widget), nullptr);
    }

    // Calls itself for submenus, so the GTK menu mirrors the item tree. The widgets are a
    // snapshot: they do not follow later changes of the items.
    GtkWidget* build_gtk_menu(const std::vector<TrayMenuItem>& items)
    {
        GtkWidget* menu = gtk_menu_new();
        for (const auto& item : items) {
            GtkWidget* widget = nullptr;
            switch (item.kind) {
            case TrayMenuItem::Kind::Separator:
                widget = gtk_separator_menu_item_new();
                break;
            case TrayMenuItem::Kind::Check:
                widget = gtk_check_menu_item_new_with_label(item.text.c_str());
                // Done before activate is connected below; changing the state emits that signal
                // and would pass for a pick.
                gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(widget), item.checked);
                break;
            case TrayMenuItem::Kind::Submenu:
                widget = gtk_menu_item_new_with_label(item.text.c_str());
                gtk_menu_item_set_submenu(GTK_MENU_ITEM(widget), build_gtk_menu(item.children));
                break;
            case TrayMenuItem::Kind::Normal:
                widget = gtk_menu_item_new_with_label(item.text.c_str());
                break;
            }
            gtk_widget_set_sensitive(widget, item.enabled);
            // Only these two kinds can be picked; separators have no action and a submenu merely
            // opens.
            if (item.kind == TrayMenuItem::Kind::Normal || item.kind == TrayMenuItem::Kind::Check) {
                // The widget gets its own copy of the id and frees it when it goes, so it does not
                // lean on the item list.
                g_object_set_data_full(G_OBJECT(widget), "trovane-id", g_strdup(item.id.c_str()), g_free);
                g_signal_connect(widget, "activate", G_CALLBACK(on_gtk_menu_item), this);
            }
            gtk_menu_shell_append(GTK_MENU_SHELL(menu), widget);
        }
        gtk_widget_show_all(menu);
        return menu;
    }

    // Entries with an empty id are shown but report nothing.
    static void on_gtk_menu_item(GtkMenuItem* widget, gpointer data)
    {
        const char* id = static_cast<const char*>(g_object_get_data(G_OBJECT(widget), "trovane-id"));
        if (id && *id)
            static_cast<GtkTray*>(data)->queue_pick(id);
    }

    // Picks reach the handler from the loop, after the menu call is answered.
    void queue_pick(std::string id)
    {
        m_pending_picks.push_back(std::move(id));
        // Picks made before the loop gets round to it share one callback and are delivered in
        // order.
        if (!m_idle)
            m_idle = g_idle_add(deliver_picks, this);
    }

    static gboolean deliver_picks(gpointer data)
    {
        auto* tray = static_cast<GtkTray*>(data);
        tray->m_idle = 0;
        // Taken out before any handler runs, because a handler may lead to another pick. That one
        // lands in the emptied list and queues a callback of its own, m_idle being 0 already.
        auto picks = std::move(tray->m_pending_picks);
        tray->m_pending_picks.clear();
        for (const auto& id : picks)
            tray->deliver_pick(id);
        return G_SOURCE_REMOVE;
    }

    // A null or empty list of names asks for all properties.
    static bool wanted(GVariant* names, const char* name)
    {
        if (!names || g_variant_n_children(names) == 0)
            return true;
        for (gsize index = 0; index < g_variant_n_children(names); ++index) {
            const char* asked = nullptr;
            g_variant_get_child(names, index, "&s", &asked);
            if (g_strcmp0(asked, name) == 0)
                return true;
        }
        return false;
    }

    // Builds the property dictionary of one menu entry, limited to the names asked for. An unknown
    // id gives an empty dictionary, which GetProperty turns into its error. The result is
    // floating, so the caller passes it on or sinks it.
    GVariant* node_properties(int32_t id, GVariant* names) const
    {
        GVariantBuilder builder;
        g_variant_builder_init(&builder, G_VARIANT_TYPE("a{sv}"));
        const MenuLayout::Node* found = m_layout.node(id);
        if (!found)
            return g_variant_builder_end(&builder);
        const TrayMenuItem* item = found->item;
        // Each value is created before it is known to be wanted; an unwanted one is still floating
        // and is released here.
        auto add = [&](const char* name, GVariant* value) {
            if (wanted(names, name))
                g_variant_builder_add(&builder, "{sv}", name, value);
            else
                g_variant_unref(g_variant_ref_sink(value));
        };
        // A node without an item is the root of the menu, which only says that it has children.
        if (!item) {
            add("children-display", g_variant_new_string("submenu"));
            return g_variant_builder_end(&builder);
        }
        if (item->kind == TrayMenuItem::Kind::Separator) {
            add("type", g_variant_new_string("separator"));
            return g_variant_builder_end(&builder);
        }
        add("label", g_variant_new_string(item->text.c_str()));
        add("enabled", g_variant_new_boolean(item->enabled));
        add("visible", g_variant_new_boolean(TRUE));
        // The toggle properties are sent for check items only; the state is 1 for checked and 0
        // for not.
        if (item->kind == TrayMenuItem::Kind::Check) {
            add("toggle-type", g_variant_new_string("checkmark"));
            add("toggle-state", g_variant_new_int32(item->checked ? 1 : 0));
        }
        if (item->kind == TrayMenuItem::Kind::Submenu)
            add("children-display", g_variant_new_string("submenu"));
        return g_variant_builder_end(&builder);
    }

    // Depth counts the levels below this entry: 0 gives it without children, 1 adds its direct
    // children, whose own calls get 0 and stop. A negative depth is passed on unchanged and so
    // takes in the whole tree. An unknown id yields an entry without properties or children.
    GVariant* layout(int32_t id, int32_t depth, GVariant* names) const
    {
        GVariantBuilder children;
        g_variant_builder_init(&children, G_VARIANT_TYPE("av"));
        const MenuLayout::Node* found = m_layout.node(id);
        if (found && depth != 0) {
            for (int32_t child : found->children)
                g_variant_builder_add(&children, "v", layout(child, depth < 0 ? depth : depth - 1, names));
        }
        return g_variant_new("(i@a{sv}av)", id, node_properties(id, names), &children);
    }

    // Answers first and acts afterwards, so the panel does not wait while a click handler runs.
    // Scroll is accepted but has no effect, and ContextMenu ignores the panel's coordinates, since
    // the menu opens at the pointer.
    static void on_item_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant* parameters,
        GDBusMethodInvocation* invocation, gpointer data)
    {
        auto* tray = static_cast<GtkTray*>(data);
        std::string name = method;
        // Read before the answer, which releases the parameters.
        gint32 x = 0;
        gint32 y = 0;
        // Only these two names have their arguments read here; Scroll has the signature (is),
        // which the format below would not fit.
        bool click = name == "Activate" || name == "SecondaryActivate";
        if (click)
            g_variant_get(parameters, "(ii)", &x, &y);
        g_dbus_method_invocation_return_value(invocation, nullptr);
        // A panel's secondary activation is the middle button.
        if (click)
            tray->deliver_click({ { x, y }, std::nullopt, name == "Activate" ? TrayButton::Left : TrayButton::Middle });
        else if (name == "ContextMenu")
            tray->popup_menu();
    }

    static GVariant* on_item_property(
        GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* property, GError**, gpointer data)
    {
        auto* tray = static_cast<GtkTray*>(data);
        std::string name = property;
        if (name == "Category")
            return g_variant_new_string("ApplicationStatus");
        if (name == "Id")
            return g_variant_new_string(tray->m_item_id.c_str());
        if (name == "Title")
            return g_variant_new_string(tray->m_title.c_str());
        if (name == "Status")
            return g_variant_new_string(tray->status());
        if (name == "WindowId")
            return g_variant_new_int32(0);
        if (name == "IconName")
            return g_variant_new_string("");
        if (name == "ItemIsMenu")
            return g_variant_new_boolean(FALSE);
        if (name == "Menu")
            return g_variant_new_object_path(MENU_PATH);
        // Shared by IconPixmap and ToolTip. A builder has to be used up on each path: one return
        // ends it, the other hands it to g_variant_new, and the last one clears it. Without an
        // image the array is simply empty.
        GVariantBuilder pixmaps;
        g_variant_builder_init(&pixmaps, G_VARIANT_TYPE("a(iiay)"));
        if (tray->m_pixbuf)
            g_variant_builder_add_value(&pixmaps, pixmap_variant(tray->m_pixbuf));
        if (name == "IconPixmap")
            return g_variant_builder_end(&pixmaps);
        if (name == "ToolTip")
            return g_variant_new("(sa(iiay)ss)", "", &pixmaps, tray->m_title.c_str(), tray->m_tooltip.c_str());
        g_variant_builder_clear(&pixmaps);
        return nullptr;
    }

    // Handles the dbusmenu calls of the panel. Each branch answers its invocation exactly once and
    // returns, so the error at the end is left for names not matched above.
    static void on_menu_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant* parameters,
        GDBusMethodInvocation* invocation, gpointer data)
    {
        auto* tray = static_cast<GtkTray*>(data);
        std::string name = method;
        if (name == "GetLayout") {
            gint32 parent = 0;
            gint32 depth = -1;
            GVariant* names = nullptr;
            g_variant_get(parameters, "(ii@as)", &parent, &depth, &names);
            // An unknown parent gets an error instead of an empty tree. The names were unpacked as
            // a reference of our own and must be released on this path too.
            if (!tray->m_layout.node(parent)) {
                g_variant_unref(names);
                g_dbus_method_invocation_return_dbus_error(invocation, "com.canonical.dbusmenu.Error.UnknownId", "no such menu item");
                return;
            }
            GVariant* tree = tray->layout(parent, depth, names);
            g_variant_unref(names);
            // The revision goes with the tree so the panel can match it to a LayoutUpdated signal.
            // The floating tree is taken over by the new tuple.
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(u@(ia{sv}av))", tray->m_layout.revision(), tree));
            return;
        }
        if (name == "GetGroupProperties") {
            GVariant* ids = nullptr;
            GVariant* names = nullptr;
            g_variant_get(parameters, "(@ai@as)", &ids, &names);
            GVariantBuilder result;
            g_variant_builder_init(&result, G_VARIANT_TYPE("a(ia{sv})"));
            for (gsize index = 0; index < g_variant_n_children(ids); ++index) {
                gint32 id = 0;
                g_variant_get_child(ids, index, "i", &id);
                // Ids the menu no longer has are left out of the reply instead of failing the
                // whole call.
                if (tray->m_layout.node(id))
                    g_variant_builder_add(&result, "(i@a{sv})", id, tray->node_properties(id, names));
            }
            g_variant_unref(ids);
            g_variant_unref(names);
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(a(ia{sv}))", &result));
            return;
        }
        if (name == "GetProperty") {
            gint32 id = 0;
            const char* property = nullptr;
            g_variant_get(parameters, "(i&s)", &id, &property);
            // Looks the property up in the full dictionary, so an unknown id and an unknown
            // property end in the same error. The dictionary is floating and is sunk to be freed;
            // the value found has its own reference, released after the reply has taken another.
            GVariant* all = tray->node_properties(id, nullptr);
            GVariant* value = g_variant_lookup_value(all, property, nullptr);
            g_variant_unref(g_variant_ref_sink(all));
            if (!value) {
                g_dbus_method_invocation_return_dbus_error(invocation, "com.canonical.dbusmenu.Error.UnknownProperty", "no such property");
                return;
            }
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(v)", value));
            g_variant_unref(value);
            return;
        }
        if (name == "Event") {
            gint32 id = 0;
            const char* event = nullptr;
            g_variant_get(parameters, "(i&svu)", &id, &event, nullptr, nullptr);
            g_dbus_method_invocation_return_value(invocation, nullptr);
            tray->menu_event(id, event);
            return;
        }
        if (name == "EventGroup") {
            GVariantIter* events = nullptr;
            g_variant_get(parameters, "(a(isvu))", &events);
            GVariantBuilder errors;
            g_variant_builder_init(&errors, G_VARIANT_TYPE("ai"));
            gint32 id = 0;
            const char* event = nullptr;
            while (g_variant_iter_next(events, "(i&svu)", &id, &event, nullptr, nullptr)) {
                // An unknown id is reported back and does not keep the other events of the group
                // from being handled.
                if (!tray->m_layout.node(id))
                    g_variant_builder_add(&errors, "i", id);
                else
                    tray->menu_event(id, event);
            }
            g_variant_iter_free(events);
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(ai)", &errors));
            return;
        }
        if (name == "AboutToShow") {
            // FALSE says the menu needs no refresh before it opens: changes were announced by
            // LayoutUpdated when set_menu made them.
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(b)", FALSE));
            return;
        }
        if (name == "AboutToShowGroup") {
            // Both lists are empty: no entry needs a refresh, and none is reported as an error,
            // whatever ids were asked for.
            g_dbus_method_invocation_return_value(invocation,
                g_variant_new("(@ai@ai)", g_variant_new_array(G_VARIANT_TYPE_INT32, nullptr, 0),
                    g_variant_new_array(G_VARIANT_TYPE_INT32, nullptr, 0)));
            return;
        }
        g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.UnknownMethod", "unknown method");
    }

    void menu_event(int32_t id, std::string_view event)
    {
        // Other events, such as hovering or opening, are ignored.
        if (event != "clicked")
            return;
        const MenuLayout::Node* found = m_layout.node(id);
        // The root has a node but no item, so a click on it has nothing to pick.
        if (!found || !found->item)
            return;
        // A host may send a click for any entry it was given, also one inside
        // a disabled submenu: only what the user could reach is picked.
        const TrayMenuItem* item = found->item;
        // Compares addresses, so the search by id must end at this very entry; if it finds another
        // one with the same id, or none, the click is dropped. The pick itself is queued and
        // delivered later from the loop.
        if (pickable_menu_item(m_layout.items(), item->id) == item)
            queue_pick(item->id);
    }

    static GVariant* on_menu_property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* property, GError**, gpointer)
    {
        std::string name = property;
        if (name == "Version")
            return g_variant_new_uint32(3);
        if (name == "TextDirection")
            return g_variant_new_string("ltr");
        if (name == "Status")
            return g_variant_new_string("normal");
        if (name == "IconThemePath")
            return g_variant_new_strv(nullptr, 0);
        return nullptr;
    }

    std::string m_item_id;
    std::string m_title;
    std::string m_tooltip;
    MenuLayout m_layout;
    // What the owner asked for, whether or not an icon can be shown at the moment.
    bool m_visible = false;
    // Set and cleared only by the two watcher callbacks; it decides which of the two icons is in
    // use.
    bool m_watcher_present = false;
    // A reference of our own, null until the first image is set. The XEmbed icon is not created
    // without it.
    GdkPixbuf* m_pixbuf = nullptr;
    GDBusNodeInfo* m_interfaces = nullptr;
    // Null for the whole life of the tray when there is no session bus; code that uses it checks
    // for that or relies on m_watcher_present.
    GDBusConnection* m_bus = nullptr;
    std::string m_bus_name;
    guint m_item_registration = 0;
    guint m_menu_registration = 0;
    guint m_name_owner = 0;
    guint m_watcher = 0;
    // Zero while no callback is pending. It guards against queueing a second one and lets the
    // destructor remove a pending one.
    guint m_idle = 0;
    guint m_rect_idle = 0;
    // The rectangle last told to the rect handler.
    std::optional<PhysicalRect> m_told_rect;
    std::vector<std::string> m_pending_picks;
    GtkStatusIcon* m_status_icon = nullptr;
    // Null until the first popup and again after the items change.
    GtkWidget* m_menu_widget = nullptr;
};

} // namespace

// Feeds the bytes through a loader fixed to PNG, so other image formats are refused. Null may come
// back without an error set, and a caller needs a text of its own for that case.
GdkPixbuf* decode_png(std::string_view png, GError** error)
{
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
    // Closing is part of decoding: a truncated image may show up only then. The close is skipped
    // after a failed write, so the error is set at most once.
    bool written = gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(png.data()), png.size(), error)
        && gdk_pixbuf_loader_close(loader, error);
    // This pointer belongs to the loader; the reference taken next keeps the image alive once the
    // loader is released.
    GdkPixbuf* pixbuf = written ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
    if (pixbuf)
        g_object_ref(pixbuf);
    else if (!written)
        gdk_pixbuf_loader_close(loader, nullptr);
    g_object_unref(loader);
    return pixbuf;
}

// The new tray is invisible and has no image; it shows only after the setters have been called.
std::unique_ptr<Tray> make_gtk_tray(std::string item_id, std::string title)
{
    return std::make_unique<GtkTray>(std::move(item_id), std::move(title));
}

} // namespace host
