#include "host/backend.h"
#include "host/gtk/gtk_services.h"

namespace host {

// Binaries that link the gtk back end in (the tests) build it directly.
tl::expected<std::unique_ptr<Backend>, std::string> make_gtk_backend()
{
    return open_gtk_backend();
}

} // namespace host
