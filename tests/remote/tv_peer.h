#pragma once

#include "remote/peer_address.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <string_view>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace remote_test {

// The TV simulator of tests/peers/tv_peer.py on a loopback port of its own,
// started with `extra` arguments ("--fault", "--mdns", …).
class TvPeer {
public:
    explicit TvPeer(std::vector<std::string> extra = {})
    {
        m_journal = std::filesystem::temp_directory_path() / ("tv-peer-" + std::to_string(::getpid()) + "-" + std::to_string(++s_count));
        std::filesystem::remove(m_journal);
        std::vector<std::string> argv
            = { "python3", TROVANE_SOURCE_DIR "/tests/peers/tv_peer.py", "--pin", "1234", "--journal", m_journal.string() };
        argv.insert(argv.end(), extra.begin(), extra.end());
        int out[2];
        if (::pipe2(out, O_CLOEXEC) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        std::vector<char*> pointers;
        for (auto& argument : argv)
            pointers.push_back(argument.data());
        pointers.push_back(nullptr);
        if (posix_spawnp(&m_pid, "python3", &actions, nullptr, pointers.data(), environ) != 0)
            m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        std::string line;
        pollfd entry { out[0], POLLIN, 0 };
        // The simulator says its port once it listens.
        while (m_pid > 0 && line.find('\n') == std::string::npos && ::poll(&entry, 1, 30'000) > 0) {
            char buffer[64];
            ssize_t got = ::read(out[0], buffer, sizeof(buffer));
            if (got <= 0)
                break;
            line.append(buffer, static_cast<size_t>(got));
        }
        ::close(out[0]);
        // "port N pid P": the simulator's own process, whatever started it.
        unsigned port = 0;
        int pid = 0;
        if (std::sscanf(line.c_str(), "port %u pid %d", &port, &pid) == 2) {
            m_port = static_cast<uint16_t>(port);
            m_peer_pid = pid;
        }
    }
    TvPeer(const TvPeer&) = delete;
    TvPeer& operator=(const TvPeer&) = delete;
    ~TvPeer()
    {
        if (m_peer_pid > 0 && m_peer_pid != m_pid)
            ::kill(m_peer_pid, SIGKILL);
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
        std::filesystem::remove(m_journal);
    }

    // The arguments of one of the simulator's misbehaviours; none for "".
    static std::vector<std::string> fault(std::string name)
    {
        if (name.empty())
            return {};
        return { "--fault", std::move(name) };
    }

    bool listening() const { return m_port != 0; }
    uint16_t port() const { return m_port; }
    std::string address() const { return "127.0.0.1:" + std::to_string(m_port); }
    remote::SocketAddress socket_address() const
    {
        remote::SocketAddress address;
        address.bytes[0] = 127;
        address.bytes[3] = 1;
        address.port = m_port;
        return address;
    }

    // What the TV wrote in its journal so far, an object per line.
    std::vector<nlohmann::json> journal() const
    {
        std::vector<nlohmann::json> entries;
        std::ifstream in(m_journal);
        for (std::string line; std::getline(in, line);) {
            auto entry = nlohmann::json::parse(line, nullptr, false);
            if (entry.is_object())
                entries.push_back(std::move(entry));
        }
        return entries;
    }
    // How many pair-verify exchanges the TV has begun.
    int verifies() const
    {
        int count = 0;
        for (const auto& entry : journal())
            count += entry.value("frame", 0) == 5 ? 1 : 0;
        return count;
    }
    std::vector<nlohmann::json> presses() const
    {
        std::vector<nlohmann::json> found;
        for (auto& entry : journal()) {
            if (entry.value("frame", 0) == 8 && entry.value("i", "") == "_hidC")
                found.push_back(entry);
        }
        return found;
    }
    // The first journal entry holding `key`, once the TV has written it.
    std::optional<nlohmann::json> wait_for_entry(std::string_view key) const
    {
        for (int attempt = 0; attempt < 300; ++attempt) {
            for (auto& entry : journal()) {
                if (entry.contains(key))
                    return entry;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return std::nullopt;
    }
    // The TV stops answering, as one unplugged does; its port still takes
    // connections. True once the simulator says so.
    bool freeze() const
    {
        ::kill(m_peer_pid, SIGUSR2);
        return wait_for_entry("unplugged").has_value();
    }
    // Moves an announced TV to a new port; answers that port once the TV says so.
    std::optional<uint16_t> move() const
    {
        ::kill(m_peer_pid, SIGUSR1);
        if (auto entry = wait_for_entry("moved"))
            return (*entry)["moved"].get<uint16_t>();
        return std::nullopt;
    }

private:
    static inline int s_count = 0;
    pid_t m_pid = -1;
    pid_t m_peer_pid = -1;
    uint16_t m_port = 0;
    std::filesystem::path m_journal;
};

} // namespace remote_test
