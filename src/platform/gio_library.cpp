#include "platform/gio_library.h"

#include "base/lazy_library.h"

namespace platform::gio {

namespace {

base::LazyLibrary& library()
{
    // libgobject comes with libgio; dlsym on libgio's handle finds its symbols too.
    static base::LazyLibrary gio { "libgio-2.0.so.0" };
    return gio;
}

template<typename Function> Function* find(const char* name)
{
    return library().function<Function>(name);
}

void set_missing(GError** error)
{
    g_set_error_literal(error, g_quark_from_static_string("trovane-gio"), 0, "libgio-2.0 could not be opened");
}

} // namespace

// The function pointer is looked up once per call site's process.
#define GIO_FUNCTION(name) static auto* const function = find<decltype(::name)>(#name)

GDBusConnection* bus_get_sync(GBusType type, GCancellable* cancellable, GError** error)
{
    GIO_FUNCTION(g_bus_get_sync);
    if (!function) {
        set_missing(error);
        return nullptr;
    }
    return function(type, cancellable, error);
}

GDBusConnection* dbus_connection_new_for_address_sync(
    const gchar* address, GDBusConnectionFlags flags, GDBusAuthObserver* observer, GCancellable* cancellable, GError** error)
{
    GIO_FUNCTION(g_dbus_connection_new_for_address_sync);
    if (!function) {
        set_missing(error);
        return nullptr;
    }
    return function(address, flags, observer, cancellable, error);
}

GVariant* dbus_connection_call_sync(GDBusConnection* connection, const gchar* bus_name, const gchar* object_path,
    const gchar* interface_name, const gchar* method_name, GVariant* parameters, const GVariantType* reply_type, GDBusCallFlags flags,
    gint timeout_msec, GCancellable* cancellable, GError** error)
{
    GIO_FUNCTION(g_dbus_connection_call_sync);
    if (!function) {
        // A floating parameters value is consumed by the call, so it is here too.
        if (parameters)
            g_variant_unref(g_variant_ref_sink(parameters));
        set_missing(error);
        return nullptr;
    }
    return function(
        connection, bus_name, object_path, interface_name, method_name, parameters, reply_type, flags, timeout_msec, cancellable, error);
}

bool dbus_connection_call(GDBusConnection* connection, const gchar* bus_name, const gchar* object_path, const gchar* interface_name,
    const gchar* method_name, GVariant* parameters, const GVariantType* reply_type, GDBusCallFlags flags, gint timeout_msec,
    GCancellable* cancellable, GAsyncReadyCallback callback, gpointer user_data)
{
    GIO_FUNCTION(g_dbus_connection_call);
    if (!function) {
        if (parameters)
            g_variant_unref(g_variant_ref_sink(parameters));
        return false;
    }
    function(connection, bus_name, object_path, interface_name, method_name, parameters, reply_type, flags, timeout_msec, cancellable,
        callback, user_data);
    return true;
}

GVariant* dbus_connection_call_finish(GDBusConnection* connection, GAsyncResult* result, GError** error)
{
    GIO_FUNCTION(g_dbus_connection_call_finish);
    if (!function) {
        set_missing(error);
        return nullptr;
    }
    return function(connection, result, error);
}

GCancellable* cancellable_new()
{
    GIO_FUNCTION(g_cancellable_new);
    return function ? function() : nullptr;
}

void cancellable_cancel(GCancellable* cancellable)
{
    GIO_FUNCTION(g_cancellable_cancel);
    if (function && cancellable)
        function(cancellable);
}

GVariant* dbus_connection_call_with_unix_fd_list_sync(GDBusConnection* connection, const gchar* bus_name, const gchar* object_path,
    const gchar* interface_name, const gchar* method_name, GVariant* parameters, const GVariantType* reply_type, GDBusCallFlags flags,
    gint timeout_msec, GUnixFDList* fd_list, GUnixFDList** out_fd_list, GCancellable* cancellable, GError** error)
{
    GIO_FUNCTION(g_dbus_connection_call_with_unix_fd_list_sync);
    if (!function) {
        if (parameters)
            g_variant_unref(g_variant_ref_sink(parameters));
        set_missing(error);
        return nullptr;
    }
    return function(connection, bus_name, object_path, interface_name, method_name, parameters, reply_type, flags, timeout_msec, fd_list,
        out_fd_list, cancellable, error);
}

guint dbus_connection_signal_subscribe(GDBusConnection* connection, const gchar* sender, const gchar* interface_name, const gchar* member,
    const gchar* object_path, const gchar* arg0, GDBusSignalFlags flags, GDBusSignalCallback callback, gpointer user_data,
    GDestroyNotify user_data_free_func)
{
    GIO_FUNCTION(g_dbus_connection_signal_subscribe);
    if (!function) {
        if (user_data_free_func)
            user_data_free_func(user_data);
        return 0;
    }
    return function(connection, sender, interface_name, member, object_path, arg0, flags, callback, user_data, user_data_free_func);
}

void dbus_connection_signal_unsubscribe(GDBusConnection* connection, guint subscription_id)
{
    GIO_FUNCTION(g_dbus_connection_signal_unsubscribe);
    if (function)
        function(connection, subscription_id);
}

gint unix_fd_list_get_length(GUnixFDList* list)
{
    GIO_FUNCTION(g_unix_fd_list_get_length);
    return function ? function(list) : 0;
}

gint unix_fd_list_get(GUnixFDList* list, gint index, GError** error)
{
    GIO_FUNCTION(g_unix_fd_list_get);
    if (!function) {
        set_missing(error);
        return -1;
    }
    return function(list, index, error);
}

gchar* content_type_guess(const gchar* filename, const guchar* data, gsize data_size, gboolean* result_uncertain)
{
    GIO_FUNCTION(g_content_type_guess);
    if (!function) {
        if (result_uncertain)
            *result_uncertain = TRUE;
        return nullptr;
    }
    return function(filename, data, data_size, result_uncertain);
}

gchar* content_type_get_mime_type(const gchar* type)
{
    GIO_FUNCTION(g_content_type_get_mime_type);
    return function ? function(type) : nullptr;
}

gpointer object_ref(gpointer object)
{
    GIO_FUNCTION(g_object_ref);
    return function ? function(object) : object;
}

void object_unref(gpointer object)
{
    GIO_FUNCTION(g_object_unref);
    if (function)
        function(object);
}

#undef GIO_FUNCTION

} // namespace platform::gio
