#pragma once

#include "display.h"

#include <cstdlib>
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <string>

namespace test_support {

// One object of ours on the private session bus under a well-known name,
// served on the default main context; `owner` answers its calls through
// `table`.
class BusDouble {
public:
    BusDouble(const char* name, const char* path, const char* interface_xml, const GDBusInterfaceVTable& table, gpointer owner)
    {
        GError* error = nullptr;
        m_bus = g_dbus_connection_new_for_address_sync(std::getenv("DBUS_SESSION_BUS_ADDRESS"),
            static_cast<GDBusConnectionFlags>(
                G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &error);
        EXPECT_TRUE(m_bus) << (error ? error->message : "");
        g_clear_error(&error);
        m_node = g_dbus_node_info_new_for_xml(interface_xml, nullptr);
        g_dbus_connection_register_object(m_bus, path, m_node->interfaces[0], &table, owner, nullptr, nullptr);
        m_owner = g_bus_own_name_on_connection(
            m_bus, name, G_BUS_NAME_OWNER_FLAGS_NONE,
            [](GDBusConnection*, const gchar*, gpointer data) { static_cast<BusDouble*>(data)->m_owned = true; }, nullptr, this, nullptr);
        EXPECT_TRUE(spin_until([this] { return m_owned; })) << "the name " << name << " was not granted";
    }

    ~BusDouble()
    {
        g_bus_unown_name(m_owner);
        g_dbus_connection_close_sync(m_bus, nullptr, nullptr);
        g_object_unref(m_bus);
        g_dbus_node_info_unref(m_node);
    }

    BusDouble(const BusDouble&) = delete;
    BusDouble& operator=(const BusDouble&) = delete;

    GDBusConnection* bus() const { return m_bus; }

private:
    GDBusConnection* m_bus = nullptr;
    GDBusNodeInfo* m_node = nullptr;
    guint m_owner = 0;
    bool m_owned = false;
};

} // namespace test_support
