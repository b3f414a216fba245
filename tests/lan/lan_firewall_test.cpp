#include "lan/lan_firewall.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Stand-ins for firewall-cmd, ufw and pkexec on a PATH of their own, keeping
// what they were told in a state file, as the real tools keep their rules.
class LanFirewall : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/trovane-lan-fw-XXXXXX";
        m_folder = ::mkdtemp(pattern);
        const char* path = std::getenv("PATH");
        m_saved_path = path ? path : "";
        ::setenv("PATH", (m_folder.string() + ":/usr/bin:/bin").c_str(), 1);
        tool("pkexec", "[ -e \"$DIR/decline\" ] && exit 126\nexec \"$@\"\n");
        m_paths.ufw_conf = m_folder / "ufw.conf";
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
    void firewalld()
    {
        tool("firewall-cmd",
            "case \"$1\" in\n"
            "--state) echo running ;;\n"
            "--query-port=*) p=${1#--query-port=}; if grep -qx \"runtime $p\" \"$DIR/state\" 2>/dev/null; then echo yes; else echo no; "
            "exit 1; fi ;;\n"
            "--permanent) shift; for a; do echo \"permanent ${a#--add-port=}\" >> \"$DIR/state\"; done; echo success ;;\n"
            "*) for a; do echo \"runtime ${a#--add-port=}\" >> \"$DIR/state\"; done; echo success ;;\n"
            "esac\n");
    }
    fs::path m_folder;
    std::string m_saved_path;
    lan::FirewallPaths m_paths;
};

TEST_F(LanFirewall, nothing_active_needs_nothing)
{
    auto status = lan::lan_firewall_rules_present(m_paths);
    EXPECT_TRUE(status.allowed);
    EXPECT_EQ(status.firewall, lan::FirewallKind::None);
    EXPECT_EQ(lan::to_json(status)["firewall"], "none");
    EXPECT_EQ(lan::grant_lan_firewall(m_paths), true);
}

TEST_F(LanFirewall, firewalld_answers_what_is_open_and_a_grant_opens_both)
{
    firewalld();
    auto before = lan::lan_firewall_rules_present(m_paths);
    EXPECT_EQ(before.firewall, lan::FirewallKind::Firewalld);
    EXPECT_FALSE(before.allowed);
    std::ofstream(m_folder / "decline") << "";
    auto declined = lan::grant_lan_firewall(m_paths);
    ASSERT_FALSE(declined);
    EXPECT_EQ(declined.error(), "cancelled");
    fs::remove(m_folder / "decline");
    EXPECT_EQ(lan::grant_lan_firewall(m_paths), true);
    EXPECT_TRUE(lan::lan_firewall_rules_present(m_paths).allowed);
}

TEST_F(LanFirewall, only_the_open_protocol_counts_with_firewalld)
{
    firewalld();
    std::ofstream(m_folder / "state") << "runtime 24738/udp\npermanent 24738/tcp\n";
    EXPECT_FALSE(lan::lan_firewall_rules_present(m_paths).allowed);
}

TEST_F(LanFirewall, ufw_rules_are_known_by_the_key_in_their_comment)
{
    std::ofstream(m_paths.ufw_conf) << "# comment\nENABLED=yes\nLOGLEVEL=low\n";
    tool("ufw",
        "case \"$1\" in\n"
        "status) echo 'Status: active'; echo; cat \"$DIR/rules\" 2>/dev/null ;;\n"
        "allow) echo \"$2 ALLOW Anywhere # $4\" >> \"$DIR/rules\"; echo 'Rule added'; echo 'Rule added (v6)' ;;\n"
        "esac\n");
    std::ofstream(m_folder / "rules") << "24738 ALLOW Anywhere # added by hand\n";
    auto before = lan::lan_firewall_rules_present(m_paths);
    EXPECT_EQ(before.firewall, lan::FirewallKind::Ufw);
    EXPECT_FALSE(before.allowed);
    EXPECT_EQ(lan::grant_lan_firewall(m_paths), true);
    EXPECT_EQ(lan::lan_firewall_rules_present(m_paths).allowed, ::geteuid() == 0);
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
