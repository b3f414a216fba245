#include "host/backend.h"
#include "host/gtk/gtk_services.h"

// The module's one entry point. Everything else it uses of ours (the log,
// the loop, the window model) is the program's own, resolved at load time.
extern "C" __attribute__((visibility("default"))) host::Backend* trovane_gtk_backend_open(std::string* error)
{
    auto backend = host::open_gtk_backend();
    if (!backend) {
        *error = backend.error();
        return nullptr;
    }
    return backend->release();
}
