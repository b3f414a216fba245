#include "lan/lan_firewall.h"

#include "base/record.h"
#include "base/text.h"
#include "base/try.h"
#include "base/unicode.h"
#include "base/utf8.h"
#include "config/folders.h"
#include "config/json_value.h"
#include "host/app.h"
#include "host/backend.h"
#include "host/log.h"
#include "platform/dialogs.h"
#include "platform/digests.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/run_program.h"

#include <algorithm>
#include <arpa/inet.h>
#include <array>
#include <fmt/format.h>

namespace lan {

namespace {

constexpr std::string_view LAN_FIREWALL_TARGET = "desktop_lib::lan";
constexpr std::string_view SERVICE_PORT_TEXT = "24738";
constexpr std::string_view GRANT_RECORD_NAME = "lan-firewall.json";
constexpr std::array<std::string_view, 2> PROTOCOLS { "udp", "tcp" };
// pkexec's exit when the user dismissed the prompt or could not authenticate.
constexpr int PKEXEC_NOT_AUTHORIZED = 126;

// What a grant that went through let in: for which executable, from which networks.
struct FirewallGrant {
    std::string key;
    std::vector<std::string> subnets;

    static constexpr base::Fields fields {
        "FirewallGrant",
        base::field("key", &FirewallGrant::key),
        base::field("subnets", &FirewallGrant::subnets),
    };
};

bool covers_every(const std::vector<std::string>& subnets, const std::function<bool(const std::string&)>& covered)
{
    return !subnets.empty() && std::all_of(subnets.begin(), subnets.end(), covered);
}

std::optional<platform::ProgramRun> run(const std::vector<std::string>& argv, std::chrono::milliseconds limit = std::chrono::seconds(20))
{
    platform::ProgramOptions options;
    options.limit = limit;
    auto ran = platform::run_program(argv, options);
    if (!ran)
        return std::nullopt;
    return *ran;
}

bool firewalld_running()
{
    auto state = run({ "firewall-cmd", "--state" });
    return state && state->exit_code == 0 && base::trim_white_space(state->out) == "running";
}

bool ufw_enabled(const FirewallEnvironment& environment)
{
    auto text = platform::read_file_bytes(environment.ufw_conf);
    if (!text)
        return false;
    for (auto line : base::split_any(*text, "\n")) {
        line = base::trim_white_space(line);
        if (line == "ENABLED=yes" || line == "ENABLED=\"yes\"")
            return true;
    }
    return false;
}

FirewallKind active_firewall(const FirewallEnvironment& environment)
{
    if (firewalld_running())
        return FirewallKind::Firewalld;
    if (ufw_enabled(environment))
        return FirewallKind::Ufw;
    return FirewallKind::None;
}

// firewall-cmd answers a query with "yes" (exit 0) or "no" (exit 1).
bool firewalld_says_yes(const std::string& query)
{
    auto answer = run({ "firewall-cmd", query });
    return answer && answer->exit_code == 0 && base::trim_white_space(answer->out) == "yes";
}

std::string firewalld_rich_rule(const std::string& subnet, std::string_view protocol)
{
    return fmt::format(
        "rule family=\"ipv4\" source address=\"{}\" port port=\"{}\" protocol=\"{}\" accept", subnet, SERVICE_PORT_TEXT, protocol);
}

// The port is let in from every local network, or from everywhere (a rule
// added by hand, or by an earlier grant).
bool firewalld_lets_in(std::string_view protocol, const std::vector<std::string>& subnets)
{
    bool from_networks = covers_every(subnets,
        [&](const std::string& subnet) { return firewalld_says_yes("--query-rich-rule=" + firewalld_rich_rule(subnet, protocol)); });
    return from_networks || firewalld_says_yes(fmt::format("--query-port={}/{}", SERVICE_PORT_TEXT, protocol));
}

// Whether `ufw status` lists, for every network, an allowing rule that
// carries the key and comes from that network or from anywhere.
bool ufw_rules_let_in(const std::string& status_output, const std::string& key, const std::vector<std::string>& subnets)
{
    std::vector<std::vector<std::string_view>> keyed;
    for (auto line : base::split_any(status_output, "\n")) {
        auto words = base::split_any(line, " \t\r");
        if (std::find(words.begin(), words.end(), key) != words.end() && std::find(words.begin(), words.end(), "ALLOW") != words.end())
            keyed.push_back(std::move(words));
    }
    return covers_every(subnets, [&](const std::string& subnet) {
        return std::any_of(keyed.begin(), keyed.end(), [&](const auto& words) {
            return std::find(words.begin(), words.end(), subnet) != words.end()
                || std::find(words.begin(), words.end(), "Anywhere") != words.end();
        });
    });
}

// The rules, when ufw lets this user list them (root only); nothing otherwise.
std::optional<std::string> ufw_status()
{
    auto status = run({ "ufw", "status" });
    if (!status || status->exit_code != 0 || status->out.find("Status: ") == std::string::npos)
        return std::nullopt;
    return status->out;
}

bool ufw_status_lets_in(const std::string& status, const std::string& key, const std::vector<std::string>& subnets)
{
    return status.find("Status: active") != std::string::npos && ufw_rules_let_in(status, key, subnets);
}

std::optional<FirewallGrant> read_grant(const FirewallEnvironment& environment)
{
    if (environment.grant_record.empty())
        return std::nullopt;
    auto text = platform::read_file_bytes(environment.grant_record);
    if (!text)
        return std::nullopt;
    auto value = config::parse_json_value(*text);
    if (!value)
        return std::nullopt;
    auto grant = base::read_record<FirewallGrant>(*value);
    if (!grant)
        return std::nullopt;
    return *grant;
}

bool remembered_grant_lets_in(const FirewallEnvironment& environment, const std::string& key, const std::vector<std::string>& subnets)
{
    auto grant = read_grant(environment);
    if (!grant || grant->key != key)
        return false;
    return covers_every(subnets,
        [&](const std::string& subnet) { return std::find(grant->subnets.begin(), grant->subnets.end(), subnet) != grant->subnets.end(); });
}

// Adds the networks to those an earlier grant of the same executable let in.
void remember_grant(const FirewallEnvironment& environment, const std::string& key, const std::vector<std::string>& subnets)
{
    if (environment.grant_record.empty())
        return;
    FirewallGrant grant { key, {} };
    if (auto earlier = read_grant(environment); earlier && earlier->key == key)
        grant.subnets = earlier->subnets;
    for (const auto& subnet : subnets) {
        if (std::find(grant.subnets.begin(), grant.subnets.end(), subnet) == grant.subnets.end())
            grant.subnets.push_back(subnet);
    }
    auto folder = environment.grant_record.parent_path();
    if (auto made = platform::create_private_folders(folder); made)
        host::log_warn(LAN_FIREWALL_TARGET, fmt::format("[lan] no pude crear {}: {}", folder.string(), made.message()));
    else if (auto written = platform::write_file_atomic(environment.grant_record, base::to_json(grant).dump()); !written)
        host::log_warn(LAN_FIREWALL_TARGET, fmt::format("[lan] no pude recordar el permiso del firewall: {}", written.error()));
}

std::string executable_text()
{
    auto exe = platform::current_executable();
    if (!exe)
        return {};
    return base::decode_utf8_lossy(exe->string());
}

tl::expected<std::string, std::string> elevated(const std::vector<std::string>& argv)
{
    std::vector<std::string> command { "pkexec" };
    command.insert(command.end(), argv.begin(), argv.end());
    auto ran = run(command, std::chrono::seconds(60));
    if (!ran)
        return tl::unexpected(std::string("no se pudo pedir permiso de administrador (pkexec no está)"));
    if (ran->exit_code == PKEXEC_NOT_AUTHORIZED)
        return tl::unexpected(std::string("cancelled"));
    if (ran->exit_code != 0) {
        std::string detail(base::trim_white_space(ran->err.empty() ? ran->out : ran->err));
        return tl::unexpected(fmt::format("no se pudo agregar la regla del firewall (salida {}): {}", ran->exit_code, detail));
    }
    return ran->out;
}

tl::expected<bool, std::string> grant_firewalld(const std::vector<std::string>& subnets)
{
    std::vector<std::string> rules;
    for (const auto& subnet : subnets) {
        for (auto protocol : PROTOCOLS)
            rules.push_back("--add-rich-rule=" + firewalld_rich_rule(subnet, protocol));
    }
    std::vector<std::string> permanent { "firewall-cmd", "--permanent" };
    permanent.insert(permanent.end(), rules.begin(), rules.end());
    TRY(elevated(permanent));
    std::vector<std::string> now { "firewall-cmd" };
    now.insert(now.end(), rules.begin(), rules.end());
    TRY(elevated(now));
    return std::all_of(PROTOCOLS.begin(), PROTOCOLS.end(), [&](std::string_view protocol) { return firewalld_lets_in(protocol, subnets); });
}

tl::expected<bool, std::string> grant_ufw(
    const FirewallEnvironment& environment, const std::string& key, const std::vector<std::string>& subnets)
{
    // Without a protocol one rule covers both, so one prompt per network; the key goes in its comment.
    bool answered_added = true;
    for (const auto& subnet : subnets) {
        auto added = TRY(elevated({ "ufw", "allow", "from", subnet, "to", "any", "port", std::string(SERVICE_PORT_TEXT), "comment", key }));
        answered_added = answered_added
            && (added.find("Rule added") != std::string::npos || added.find("Skipping adding existing rule") != std::string::npos);
    }
    // Listing the rules needs root; otherwise ufw's own answers to the additions say it.
    auto status = ufw_status();
    bool granted = status ? ufw_status_lets_in(*status, key, subnets) : answered_added;
    if (granted)
        remember_grant(environment, key, subnets);
    return granted;
}

} // namespace

base::Json to_json(const FirewallStatus& status)
{
    const char* firewall = status.firewall == FirewallKind::Ufw ? "ufw" : status.firewall == FirewallKind::Firewalld ? "firewalld" : "none";
    return base::Json { { "supported", status.supported }, { "allowed", status.allowed }, { "exe", status.exe }, { "firewall", firewall } };
}

FirewallEnvironment firewall_environment(host::App& app)
{
    FirewallEnvironment environment;
    environment.dialogs = &app.backend().dialogs();
    if (auto folder = config::app_dir(app))
        environment.grant_record = *folder / GRANT_RECORD_NAME;
    return environment;
}

std::vector<std::string> local_subnets(const std::vector<platform::InterfaceAddress>& addresses)
{
    std::vector<std::string> subnets;
    for (const auto& address : addresses) {
        in_addr ip {};
        if (address.family != 4 || address.prefix == 0 || address.prefix > 32 || ::inet_pton(AF_INET, address.ip.c_str(), &ip) != 1)
            continue;
        uint32_t mask = address.prefix == 32 ? 0xffffffffu : ~(0xffffffffu >> address.prefix);
        in_addr network { htonl(ntohl(ip.s_addr) & mask) };
        char text[INET_ADDRSTRLEN] = {};
        if (!::inet_ntop(AF_INET, &network, text, sizeof text))
            continue;
        std::string subnet = fmt::format("{}/{}", text, address.prefix);
        if (std::find(subnets.begin(), subnets.end(), subnet) == subnets.end())
            subnets.push_back(std::move(subnet));
    }
    return subnets;
}

std::string firewall_rule_key(const std::string& exe)
{
    std::string text = base::unicode_lowercase(exe) + "|" + std::string(SERVICE_PORT_TEXT);
    std::string key = "qvtrv-lan-";
    auto digest = platform::Digest::start(platform::DigestKind::Sha256);
    if (!digest)
        return key;
    digest->update(text.data(), text.size());
    auto bytes = digest->finish();
    for (size_t index = 0; index < 8 && index < bytes.size(); ++index)
        key += fmt::format("{:02x}", bytes[index]);
    return key;
}

FirewallStatus lan_firewall_rules_present(const FirewallEnvironment& environment)
{
    FirewallStatus status;
    status.exe = executable_text();
    status.firewall = active_firewall(environment);
    switch (status.firewall) {
    case FirewallKind::None:
        status.allowed = true;
        break;
    case FirewallKind::Firewalld: {
        auto subnets = local_subnets(environment.interfaces());
        status.allowed = std::all_of(
            PROTOCOLS.begin(), PROTOCOLS.end(), [&](std::string_view protocol) { return firewalld_lets_in(protocol, subnets); });
        break;
    }
    case FirewallKind::Ufw: {
        auto subnets = local_subnets(environment.interfaces());
        std::string key = firewall_rule_key(status.exe);
        auto listed = ufw_status();
        status.allowed = listed ? ufw_status_lets_in(*listed, key, subnets) : remembered_grant_lets_in(environment, key, subnets);
        break;
    }
    }
    return status;
}

tl::expected<bool, std::string> grant_lan_firewall(const FirewallEnvironment& environment)
{
    // The focus goes to the password prompt: the popover must not take that for leaving it.
    platform::Dialogs::PromptMark prompt(environment.dialogs);
    std::string exe = executable_text();
    if (exe.empty())
        return tl::unexpected(std::string("no se pudo resolver el binario: /proc/self/exe"));
    auto kind = active_firewall(environment);
    if (kind == FirewallKind::None)
        return true;
    auto subnets = local_subnets(environment.interfaces());
    if (subnets.empty())
        return tl::unexpected(std::string("no hay ninguna red local activa a la que abrirle el puerto"));
    if (kind == FirewallKind::Firewalld)
        return grant_firewalld(subnets);
    return grant_ufw(environment, firewall_rule_key(exe), subnets);
}

} // namespace lan
