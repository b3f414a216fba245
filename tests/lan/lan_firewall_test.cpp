#include "../shell/test_folders.h"
#include "../support/test_app.h"
#include "host/app.h"
#include "host/backend.h"
#include "lan/lan_firewall.h"
#include "platform/dialogs.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

constexpr const char* HOME_NETWORK = "192.168.1.0/24";

std::vector<platform::InterfaceAddress> home_interfaces()
{
    return { { "wlan0", "192.168.1.37", 4, 24 }, { "wlan0", "fe80::1", 6, 64 } };
}

std::string udp_rule(const std::string& subnet)
{
    return "rule family=\"ipv4\" source address=\"" + subnet + "\" port port=\"24738\" protocol=\"udp\" accept";
}

std::string tcp_rule(const std::string& subnet)
{
    return "rule family=\"ipv4\" source address=\"" + subnet + "\" port port=\"24738\" protocol=\"tcp\" accept";
}

// Stand-ins for firewall-cmd, ufw and pkexec on a PATH of their own, keeping
// what they were told in state files, as the real tools keep their rules.
// pkexec writes down each command it runs with the number of dialogs the
// program counted open at that moment.
class LanFirewall : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/trovane-lan-fw-XXXXXX";
        m_folder = ::mkdtemp(pattern);
        const char* path = std::getenv("PATH");
        m_saved_path = path ? path : "";
        ::setenv("PATH", (m_folder.string() + ":/usr/bin:/bin").c_str(), 1);
        tool("pkexec",
            "[ -e \"$DIR/decline\" ] && exit 126\n"
            "echo \"dialogs=$(cat \"$DIR/dialogs\" 2>/dev/null || echo none) $*\" >> \"$DIR/prompts\"\n"
            "exec \"$@\"\n");
        m_environment.ufw_conf = m_folder / "ufw.conf";
        m_environment.grant_record = m_folder / "app" / "lan-firewall.json";
        m_environment.interfaces = home_interfaces;
        m_environment.dialogs = &m_dialogs;
        count_dialogs_in_file(m_dialogs);
    }
    void TearDown() override
    {
        ::setenv("PATH", m_saved_path.c_str(), 1);
        fs::remove_all(m_folder);
    }
    void tool(const std::string& name, const std::string& body)
    {
        fs::path file = m_folder / name;
        std::ofstream(file) << "#!/bin/sh\nDIR=" << m_folder.string() << "\n" << body;
        ::chmod(file.c_str(), 0755);
    }
    void count_dialogs_in_file(platform::Dialogs& dialogs)
    {
        dialogs.on_open_changed([this, &dialogs](int64_t) { std::ofstream(m_folder / "dialogs") << dialogs.open_count(); });
    }
    // Each argument is kept as "<permanent|runtime> <argument>"; a query
    // answers whether the runtime holds what it asks for.
    void firewalld()
    {
        tool("firewall-cmd",
            "case \"$1\" in\n"
            "--state) echo running ;;\n"
            "--query-*) if grep -qxF -- \"runtime --add-${1#--query-}\" \"$DIR/state\" 2>/dev/null; then echo yes; else echo no; exit 1; "
            "fi "
            ";;\n"
            "--permanent) shift; for a; do echo \"permanent $a\" >> \"$DIR/state\"; done; echo success ;;\n"
            "*) for a; do echo \"runtime $a\" >> \"$DIR/state\"; done; echo success ;;\n"
            "esac\n");
    }
    // Lists its rules as ufw does, unless "not-root" says this user may not.
    void ufw()
    {
        std::ofstream(m_environment.ufw_conf) << "# comment\nENABLED=yes\nLOGLEVEL=low\n";
        tool("ufw",
            "case \"$1\" in\n"
            "status) if [ -e \"$DIR/not-root\" ]; then echo 'ERROR: You need to be root to run this script' >&2; exit 1; fi\n"
            "  echo 'Status: active'; echo; cat \"$DIR/rules\" 2>/dev/null ;;\n"
            "allow) echo \"$*\" >> \"$DIR/added\"; echo \"$7 ALLOW $3 # $9\" >> \"$DIR/rules\"; echo 'Rule added' ;;\n"
            "esac\n");
    }
    std::vector<std::string> lines(const std::string& name) const
    {
        std::ifstream in(m_folder / name);
        std::vector<std::string> found;
        for (std::string line; std::getline(in, line);)
            found.push_back(line);
        return found;
    }
    // Every command pkexec ran found the prompt counted as an open dialog,
    // and nothing is counted open any more.
    void expect_prompts_counted(size_t prompts)
    {
        auto ran = lines("prompts");
        EXPECT_EQ(ran.size(), prompts);
        for (const auto& line : ran)
            EXPECT_TRUE(line.starts_with("dialogs=1 ")) << line;
        EXPECT_EQ(m_dialogs.open_count(), 0u);
        EXPECT_EQ(lines("dialogs"), std::vector<std::string> { "0" });
    }
    std::string key() const { return lan::firewall_rule_key(lan::lan_firewall_rules_present(m_environment).exe); }

    fs::path m_folder;
    std::string m_saved_path;
    platform::ScriptedDialogs m_dialogs;
    lan::FirewallEnvironment m_environment;
};

TEST_F(LanFirewall, nothing_active_needs_nothing)
{
    auto status = lan::lan_firewall_rules_present(m_environment);
    EXPECT_TRUE(status.allowed);
    EXPECT_EQ(status.firewall, lan::FirewallKind::None);
    EXPECT_EQ(lan::to_json(status)["firewall"], "none");
    EXPECT_EQ(lan::grant_lan_firewall(m_environment), true);
}

TEST_F(LanFirewall, firewalld_grant_lets_both_protocols_in_from_the_local_network_while_the_prompt_counts_as_a_dialog)
{
    firewalld();
    auto before = lan::lan_firewall_rules_present(m_environment);
    EXPECT_EQ(before.firewall, lan::FirewallKind::Firewalld);
    EXPECT_FALSE(before.allowed);
    std::ofstream(m_folder / "decline") << "";
    auto declined = lan::grant_lan_firewall(m_environment);
    ASSERT_FALSE(declined);
    EXPECT_EQ(declined.error(), "cancelled");
    EXPECT_EQ(m_dialogs.open_count(), 0u);
    fs::remove(m_folder / "decline");

    EXPECT_EQ(lan::grant_lan_firewall(m_environment), true);
    expect_prompts_counted(2);
    std::vector<std::string> expected;
    for (const char* where : { "permanent", "runtime" }) {
        expected.push_back(std::string(where) + " --add-rich-rule=" + udp_rule(HOME_NETWORK));
        expected.push_back(std::string(where) + " --add-rich-rule=" + tcp_rule(HOME_NETWORK));
    }
    EXPECT_EQ(lines("state"), expected);
    EXPECT_TRUE(lan::lan_firewall_rules_present(m_environment).allowed);
}

TEST_F(LanFirewall, firewalld_lets_in_only_when_both_protocols_come_in_from_every_network)
{
    firewalld();
    struct Case {
        const char* name;
        std::vector<std::string> runtime;
        bool allowed;
    };
    for (const Case& each :
        std::vector<Case> {
            { "rules for the network", { "--add-rich-rule=" + udp_rule(HOME_NETWORK), "--add-rich-rule=" + tcp_rule(HOME_NETWORK) }, true },
            { "the port open to everyone", { "--add-port=24738/udp", "--add-port=24738/tcp" }, true },
            { "one protocol", { "--add-rich-rule=" + udp_rule(HOME_NETWORK), "--add-port=24738/udp" }, false },
            { "another network", { "--add-rich-rule=" + udp_rule("10.0.0.0/8"), "--add-rich-rule=" + tcp_rule("10.0.0.0/8") }, false },
        }) {
        SCOPED_TRACE(each.name);
        std::ofstream state(m_folder / "state");
        state << "permanent --add-port=24738/tcp\n";
        for (const auto& line : each.runtime)
            state << "runtime " << line << "\n";
        state.close();
        EXPECT_EQ(lan::lan_firewall_rules_present(m_environment).allowed, each.allowed);
    }
}

TEST_F(LanFirewall, ufw_rules_are_known_by_the_key_in_their_comment_and_come_from_the_local_network)
{
    ufw();
    std::ofstream(m_folder / "rules") << "24738 ALLOW Anywhere # added by hand\n";
    auto before = lan::lan_firewall_rules_present(m_environment);
    EXPECT_EQ(before.firewall, lan::FirewallKind::Ufw);
    EXPECT_FALSE(before.allowed);

    EXPECT_EQ(lan::grant_lan_firewall(m_environment), true);
    expect_prompts_counted(1);
    EXPECT_EQ(lines("added"), std::vector<std::string> { "allow from 192.168.1.0/24 to any port 24738 comment " + key() });
    EXPECT_TRUE(lan::lan_firewall_rules_present(m_environment).allowed);

    // A rule of an earlier grant that let everyone in still lets this network in; one for another network does not.
    struct Case {
        std::string rules;
        bool allowed;
    };
    for (const Case& each : std::vector<Case> {
             { "24738 ALLOW Anywhere # " + key() + "\n", true },
             { "24738 ALLOW 10.0.0.0/8 # " + key() + "\n", false },
             { "24738 ALLOW 192.168.1.0/24 # qvtrv-lan-0000000000000000\n", false },
         }) {
        SCOPED_TRACE(each.rules);
        std::ofstream(m_folder / "rules") << each.rules;
        EXPECT_EQ(lan::lan_firewall_rules_present(m_environment).allowed, each.allowed);
    }
}

TEST_F(LanFirewall, ufw_rules_unreadable_without_root_a_remembered_grant_answers_for_its_networks)
{
    ufw();
    std::ofstream(m_folder / "not-root") << "";
    EXPECT_FALSE(lan::lan_firewall_rules_present(m_environment).allowed);
    EXPECT_EQ(lan::grant_lan_firewall(m_environment), true);
    EXPECT_TRUE(lan::lan_firewall_rules_present(m_environment).allowed);

    // On another network too the card comes back until that network is granted; both stay remembered.
    m_environment.interfaces = [] { return std::vector<platform::InterfaceAddress> { { "eth0", "10.20.30.40", 4, 16 } }; };
    EXPECT_FALSE(lan::lan_firewall_rules_present(m_environment).allowed);
    EXPECT_EQ(lan::grant_lan_firewall(m_environment), true);
    m_environment.interfaces = [] {
        return std::vector<platform::InterfaceAddress> { { "eth0", "10.20.30.40", 4, 16 }, { "wlan0", "192.168.1.37", 4, 24 } };
    };
    EXPECT_TRUE(lan::lan_firewall_rules_present(m_environment).allowed);
    EXPECT_EQ(lines("added").size(), 2u);

    // A record of another executable (it moved) or none at all is not a grant.
    std::ofstream(m_environment.grant_record) << R"({"key":"qvtrv-lan-0000000000000000","subnets":["192.168.1.0/24","10.20.0.0/16"]})";
    EXPECT_FALSE(lan::lan_firewall_rules_present(m_environment).allowed);
    m_environment.grant_record.clear();
    EXPECT_FALSE(lan::lan_firewall_rules_present(m_environment).allowed);
}

TEST_F(LanFirewall, no_local_network_fails_the_grant_before_any_prompt)
{
    ufw();
    m_environment.interfaces = [] { return std::vector<platform::InterfaceAddress> { { "wlan0", "fe80::1", 6, 64 } }; };
    auto granted = lan::grant_lan_firewall(m_environment);
    ASSERT_FALSE(granted);
    EXPECT_EQ(granted.error(), "no hay ninguna red local activa a la que abrirle el puerto");
    EXPECT_TRUE(lines("prompts").empty());
    EXPECT_EQ(m_dialogs.open_count(), 0u);
}

TEST_F(LanFirewall, the_application_counts_the_prompt_as_a_dialog_and_remembers_the_grant_in_its_folder)
{
    shell_test::TempFolder roaming;
    shell_test::ScopedEnv appdata { "APPDATA", roaming.path().string() };
    test_support::TestAppOptions options;
    options.context = test_support::context_of();
    auto app = test_support::test_app(std::move(options));
    ASSERT_TRUE(app);
    count_dialogs_in_file(app->backend().dialogs());
    ufw();
    std::ofstream(m_folder / "not-root") << "";
    auto environment = lan::firewall_environment(*app);
    environment.ufw_conf = m_environment.ufw_conf;
    environment.interfaces = home_interfaces;

    EXPECT_EQ(lan::grant_lan_firewall(environment), true);
    auto ran = lines("prompts");
    ASSERT_EQ(ran.size(), 1u);
    EXPECT_TRUE(ran[0].starts_with("dialogs=1 ")) << ran[0];
    EXPECT_EQ(app->backend().dialogs().open_count(), 0u);
    EXPECT_EQ(environment.grant_record.parent_path(), roaming.path() / test_support::TEST_IDENTIFIER);
    EXPECT_TRUE(lan::lan_firewall_rules_present(environment).allowed);
}

TEST(LanFirewallSubnets, are_the_ipv4_networks_of_the_addresses)
{
    struct Case {
        const char* name;
        std::vector<platform::InterfaceAddress> addresses;
        std::vector<std::string> subnets;
    };
    for (const Case& each : std::vector<Case> {
             { "a home network", { { "wlan0", "192.168.1.37", 4, 24 } }, { "192.168.1.0/24" } },
             { "a prefix inside a byte", { { "eth0", "172.16.37.5", 4, 20 } }, { "172.16.32.0/20" } },
             { "a single address", { { "tun0", "10.8.0.6", 4, 32 } }, { "10.8.0.6/32" } },
             { "two addresses of one network, then another",
                 { { "eth0", "10.1.2.3", 4, 8 }, { "eth0", "10.200.0.1", 4, 8 }, { "wlan0", "192.168.0.9", 4, 16 } },
                 { "10.0.0.0/8", "192.168.0.0/16" } },
             { "no netmask, IPv6, not an address",
                 { { "eth0", "192.168.1.5", 4, 0 }, { "eth0", "fd00::5", 6, 64 }, { "eth0", "nonsense", 4, 24 } }, {} },
         }) {
        SCOPED_TRACE(each.name);
        EXPECT_EQ(lan::local_subnets(each.addresses), each.subnets);
    }
}

TEST(LanFirewallKey, ignores_letter_case_and_names_the_port)
{
    std::string key = lan::firewall_rule_key("/opt/Trovane/trovane");
    EXPECT_EQ(key.size(), 26u);
    EXPECT_TRUE(key.starts_with("qvtrv-lan-"));
    EXPECT_EQ(key, lan::firewall_rule_key("/OPT/trovane/TROVANE"));
    EXPECT_NE(key, lan::firewall_rule_key("/opt/trovane/trovane2"));
}

} // namespace
