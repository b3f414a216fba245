#pragma once

#include "base/json.h"

#include <filesystem>
#include <string>
#include <tl/expected.hpp>

namespace lan {

// Which local firewall filters inbound traffic, as its own tools say.
enum class FirewallKind { None, Ufw, Firewalld };

struct FirewallStatus {
    bool supported = true;
    // Both protocols of the service's port are let in (or nothing filters them).
    bool allowed = true;
    std::string exe;
    FirewallKind firewall = FirewallKind::None;
};

base::Json to_json(const FirewallStatus& status);

// Where the firewall tools keep what an unprivileged user may read.
struct FirewallPaths {
    std::filesystem::path ufw_conf = "/etc/ufw/ufw.conf";
};

// "qvtrv-lan-" and the first 8 bytes, in hex, of SHA-256(lowercased path "|24738").
std::string firewall_rule_key(const std::string& exe);

// Body of lan_firewall_status: asks firewalld (firewall-cmd) or ufw afresh.
FirewallStatus lan_firewall_rules_present(const FirewallPaths& paths = {});
// Body of lan_firewall_grant: adds the rules through pkexec; true when the
// tool then answers that both are in place. "cancelled" when the prompt is declined.
tl::expected<bool, std::string> grant_lan_firewall(const FirewallPaths& paths = {});

} // namespace lan
