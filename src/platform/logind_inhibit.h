#pragma once

#include "platform/file_descriptor.h"

#include <gio/gio.h>

namespace platform {

// Takes a logind inhibitor lock (Manager.Inhibit) on the system bus; the lock
// lasts while the descriptor is open. An invalid descriptor when the call fails.
FileDescriptor logind_inhibit(GDBusConnection* bus, const char* what, const char* who, const char* why, const char* mode, int timeout_ms);

} // namespace platform
