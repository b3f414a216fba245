#pragma once

#include <gio/gio.h>
#include <gio/gunixfdlist.h>

// The few GIO calls the program makes (D-Bus, content types, object
// references), made through libgio opened on first use. A start or a
// hand-over that makes none never maps libgio, libgobject and what they
// bring (libmount, libselinux, libblkid, libffi) nor runs their set-up.
// Each behaves as the GIO function of the same name; without libgio the
// calls that report errors answer one, and the others do nothing.
namespace platform::gio {

GDBusConnection* bus_get_sync(GBusType type, GCancellable* cancellable, GError** error);
GDBusConnection* dbus_connection_new_for_address_sync(
    const gchar* address, GDBusConnectionFlags flags, GDBusAuthObserver* observer, GCancellable* cancellable, GError** error);
GVariant* dbus_connection_call_sync(GDBusConnection* connection, const gchar* bus_name, const gchar* object_path,
    const gchar* interface_name, const gchar* method_name, GVariant* parameters, const GVariantType* reply_type, GDBusCallFlags flags,
    gint timeout_msec, GCancellable* cancellable, GError** error);
GVariant* dbus_connection_call_with_unix_fd_list_sync(GDBusConnection* connection, const gchar* bus_name, const gchar* object_path,
    const gchar* interface_name, const gchar* method_name, GVariant* parameters, const GVariantType* reply_type, GDBusCallFlags flags,
    gint timeout_msec, GUnixFDList* fd_list, GUnixFDList** out_fd_list, GCancellable* cancellable, GError** error);
guint dbus_connection_signal_subscribe(GDBusConnection* connection, const gchar* sender, const gchar* interface_name, const gchar* member,
    const gchar* object_path, const gchar* arg0, GDBusSignalFlags flags, GDBusSignalCallback callback, gpointer user_data,
    GDestroyNotify user_data_free_func);
void dbus_connection_signal_unsubscribe(GDBusConnection* connection, guint subscription_id);
// Answers false, consuming `parameters`, without libgio; `callback` then never runs.
bool dbus_connection_call(GDBusConnection* connection, const gchar* bus_name, const gchar* object_path, const gchar* interface_name,
    const gchar* method_name, GVariant* parameters, const GVariantType* reply_type, GDBusCallFlags flags, gint timeout_msec,
    GCancellable* cancellable, GAsyncReadyCallback callback, gpointer user_data);
GVariant* dbus_connection_call_finish(GDBusConnection* connection, GAsyncResult* result, GError** error);
GCancellable* cancellable_new();
void cancellable_cancel(GCancellable* cancellable);
gint unix_fd_list_get_length(GUnixFDList* list);
gint unix_fd_list_get(GUnixFDList* list, gint index, GError** error);
gchar* content_type_guess(const gchar* filename, const guchar* data, gsize data_size, gboolean* result_uncertain);
gchar* content_type_get_mime_type(const gchar* type);
gpointer object_ref(gpointer object);
// A GDestroyNotify too (g_list_free_full).
void object_unref(gpointer object);

} // namespace platform::gio
