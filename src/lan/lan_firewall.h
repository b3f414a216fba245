#pragma once

#include "base/json.h"
#include "platform/sysinfo.h"

#include <filesystem>
#include <functional>
#include <string>
#include <tl/expected.hpp>
#include <vector>

namespace host {
class App;
}

namespace platform {
class Dialogs;
}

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

// What the firewall commands use besides the firewall's own tools.
struct FirewallEnvironment {
    // Where ufw says whether it is enabled; its rules are for root's eyes only.
    std::filesystem::path ufw_conf = "/etc/ufw/ufw.conf";
    // The last grant that went through, read when the firewall cannot be
    // asked; empty: nothing is remembered.
    std::filesystem::path grant_record;
    // The machine's addresses, whose networks the rules let in.
    std::function<std::vector<platform::InterfaceAddress>()> interfaces = platform::list_interface_addresses;
    // The administrator's prompt counts as one of these dialogs while it is up.
    platform::Dialogs* dialogs = nullptr;
};

// The application's: its dialogs, and the record in its application folder.
FirewallEnvironment firewall_environment(host::App& app);

// The IPv4 networks of the addresses ("192.168.1.0/24"), each once, in the
// order met. An address without a netmask names no network.
std::vector<std::string> local_subnets(const std::vector<platform::InterfaceAddress>& addresses);

// "qvtrv-lan-" and the first 8 bytes, in hex, of SHA-256(lowercased path "|24738").
std::string firewall_rule_key(const std::string& exe);

// Body of lan_firewall_status: asks firewalld (firewall-cmd) or ufw afresh;
// under ufw, when its rules cannot be listed, a remembered grant for this
// executable and every present network answers.
FirewallStatus lan_firewall_rules_present(const FirewallEnvironment& environment);
// Body of lan_firewall_grant: lets the service's port in from the local
// networks through pkexec; true when the tool then answers that both
// protocols are let in. "cancelled" when the prompt is declined.
tl::expected<bool, std::string> grant_lan_firewall(const FirewallEnvironment& environment);

} // namespace lan
