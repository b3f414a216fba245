/*
 * Holds the one record that describes a TV to the remote-control page, whether it comes from the
 * paired list, a scan or both.
 */
#pragma once

#include "base/record.h"

#include <optional>
#include <string>

namespace remote {

// A TV as the remote-control page lists it.
struct RemoteDevice {
    // Empty when a scan saw a TV without an id; such a TV cannot be matched to a pairing.
    std::optional<std::string> id;
    std::string name;
    std::optional<std::string> model;
    std::string address;
    std::string kind;
    bool paired = false;
    bool online = false;
    bool operator==(const RemoteDevice&) const = default;

    // Ties each key to its member; a new member needs its own entry here.
    static constexpr base::Fields fields {
        "RemoteDevice",
        base::field("id", &RemoteDevice::id),
        base::field("name", &RemoteDevice::name),
        base::field("model", &RemoteDevice::model),
        base::field("address", &RemoteDevice::address),
        base::field("kind", &RemoteDevice::kind),
        base::field("paired", &RemoteDevice::paired),
        base::field("online", &RemoteDevice::online),
    };
};

} // namespace remote
