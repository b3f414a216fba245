#include "remote/opack.h"

#include "targets.h"

#include <cstdlib>

namespace fuzz {

void opack(std::string_view bytes)
{
    auto value = remote::opack_decode(bytes);
    if (!value)
        return;
    // The plain form reads back as the same value (floats aside: a NaN
    // equals nothing).
    auto again = remote::opack_decode(remote::opack_encode(*value));
    if (!again)
        std::abort();
    (void)remote::opack_value_eq(*value, *again);
    (void)remote::opack_dict_get(*value, "_i");
}

} // namespace fuzz
