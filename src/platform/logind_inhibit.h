#pragma once

#include "platform/file_descriptor.h"

#include <gio/gio.h>
#include <string>

namespace platform {

inline constexpr const char* LOGIND_NAME = "org.freedesktop.login1";
inline constexpr const char* LOGIND_PATH = "/org/freedesktop/login1";
inline constexpr const char* LOGIND_MANAGER = "org.freedesktop.login1.Manager";
inline constexpr const char* LOGIND_SESSION = "org.freedesktop.login1.Session";

// The bus of the given type, or the one at address when it is not empty;
// nullptr when neither answers (why, when given, says what failed).
GDBusConnection* bus_connect(GBusType type, const std::string& address, std::string* why = nullptr);

// Takes a logind inhibitor lock (Manager.Inhibit) on the system bus; the lock
// lasts while the descriptor is open. An invalid descriptor when the call fails.
FileDescriptor logind_inhibit(GDBusConnection* bus, const char* what, const char* who, const char* why, const char* mode, int timeout_ms);

} // namespace platform
