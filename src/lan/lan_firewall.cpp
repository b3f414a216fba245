#include "lan/lan_firewall.h"

#include "base/unicode.h"
#include "base/utf8.h"
#include "platform/digests.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/run_program.h"

#include <fmt/format.h>
#include <unistd.h>

namespace lan {

namespace {

constexpr std::string_view SERVICE_PORT_TEXT = "24738";
// pkexec's exit when the user dismissed the prompt or could not authenticate.
constexpr int PKEXEC_NOT_AUTHORIZED = 126;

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

bool ufw_enabled(const FirewallPaths& paths)
{
    auto text = platform::read_file_bytes(paths.ufw_conf);
    if (!text)
        return false;
    size_t at = 0;
    while (at < text->size()) {
        size_t end = text->find('\n', at);
        std::string_view line = std::string_view(*text).substr(at, end == std::string::npos ? std::string::npos : end - at);
        line = base::trim_white_space(line);
        if (line == "ENABLED=yes" || line == "ENABLED=\"yes\"")
            return true;
        if (end == std::string::npos)
            break;
        at = end + 1;
    }
    return false;
}

FirewallKind active_firewall(const FirewallPaths& paths)
{
    if (firewalld_running())
        return FirewallKind::Firewalld;
    if (ufw_enabled(paths))
        return FirewallKind::Ufw;
    return FirewallKind::None;
}

bool firewalld_port_open(std::string_view protocol)
{
    auto query = run({ "firewall-cmd", fmt::format("--query-port={}/{}", SERVICE_PORT_TEXT, protocol) });
    return query && query->exit_code == 0 && base::trim_white_space(query->out) == "yes";
}

// Whether `ufw status` (root only) lists an allowing rule that carries the key.
bool ufw_rule_listed(const std::string& status_output, const std::string& key)
{
    size_t at = 0;
    while (at < status_output.size()) {
        size_t end = status_output.find('\n', at);
        std::string_view line = std::string_view(status_output).substr(at, end == std::string::npos ? std::string::npos : end - at);
        if (line.find(key) != std::string_view::npos && line.find("ALLOW") != std::string_view::npos)
            return true;
        if (end == std::string::npos)
            break;
        at = end + 1;
    }
    return false;
}

bool ufw_allows(const std::string& key)
{
    auto status = run({ "ufw", "status" });
    if (!status || status->exit_code != 0 || status->out.find("Status: active") == std::string::npos)
        return false;
    return ufw_rule_listed(status->out, key);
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

} // namespace

base::Json to_json(const FirewallStatus& status)
{
    const char* firewall = status.firewall == FirewallKind::Ufw ? "ufw" : status.firewall == FirewallKind::Firewalld ? "firewalld" : "none";
    return base::Json { { "supported", status.supported }, { "allowed", status.allowed }, { "exe", status.exe }, { "firewall", firewall } };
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

FirewallStatus lan_firewall_rules_present(const FirewallPaths& paths)
{
    FirewallStatus status;
    status.exe = executable_text();
    status.firewall = active_firewall(paths);
    switch (status.firewall) {
    case FirewallKind::None:
        status.allowed = true;
        break;
    case FirewallKind::Firewalld:
        status.allowed = firewalld_port_open("udp") && firewalld_port_open("tcp");
        break;
    case FirewallKind::Ufw:
        // Only root may list ufw's rules; otherwise the answer stays "not known to be allowed".
        status.allowed = ::geteuid() == 0 && ufw_allows(firewall_rule_key(status.exe));
        break;
    }
    return status;
}

tl::expected<bool, std::string> grant_lan_firewall(const FirewallPaths& paths)
{
    std::string exe = executable_text();
    if (exe.empty())
        return tl::unexpected(std::string("no se pudo resolver el binario: /proc/self/exe"));
    std::string key = firewall_rule_key(exe);
    switch (active_firewall(paths)) {
    case FirewallKind::None:
        return true;
    case FirewallKind::Firewalld: {
        std::vector<std::string> ports { fmt::format("--add-port={}/udp", SERVICE_PORT_TEXT),
            fmt::format("--add-port={}/tcp", SERVICE_PORT_TEXT) };
        std::vector<std::string> permanent { "firewall-cmd", "--permanent" };
        permanent.insert(permanent.end(), ports.begin(), ports.end());
        if (auto added = elevated(permanent); !added)
            return tl::unexpected(added.error());
        std::vector<std::string> now { "firewall-cmd" };
        now.insert(now.end(), ports.begin(), ports.end());
        if (auto added = elevated(now); !added)
            return tl::unexpected(added.error());
        return firewalld_port_open("udp") && firewalld_port_open("tcp");
    }
    case FirewallKind::Ufw: {
        // One rule for both protocols, so one prompt; the key goes in its comment.
        auto added = elevated({ "ufw", "allow", std::string(SERVICE_PORT_TEXT), "comment", key });
        if (!added)
            return tl::unexpected(added.error());
        if (::geteuid() == 0)
            return ufw_allows(key);
        // Listing the rules would ask for the password again; ufw's own answer to the addition says it.
        return added->find("Rule added") != std::string::npos || added->find("Skipping adding existing rule") != std::string::npos;
    }
    }
    return false;
}

} // namespace lan
