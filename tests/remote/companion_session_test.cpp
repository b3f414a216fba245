#include "companion_print.h"
#include "remote/companion_messages.h"
#include "remote/pair_setup.h"
#include "remote/pair_verify.h"
#include "remote/remote_buttons.h"
#include "tv_peer.h"

#include <arpa/inet.h>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;
using remote::CompanionError;
using remote::RemoteCommand;

using remote_test::TvPeer;

remote::CompanionResult<remote::Credential> pair_with_pin(const TvPeer& peer, std::string_view pin)
{
    auto state = remote::start_pair_setup(peer.socket_address());
    if (!state)
        return tl::unexpected(state.error());
    return remote::pair_setup(std::move(*state), pin, remote::REMOTE_DEVICE_NAME);
}

std::vector<nlohmann::json> journal_session_messages(const TvPeer& peer)
{
    std::vector<nlohmann::json> messages;
    for (auto& entry : peer.journal()) {
        if (entry.value("frame", 0) == 8)
            messages.push_back(entry);
    }
    return messages;
}

} // namespace

TEST(CompanionSession, pairs_by_pin_verifies_and_drives_every_button)
{
    TvPeer peer;
    ASSERT_TRUE(peer.listening());
    auto credential = pair_with_pin(peer, " 12-34 ");
    ASSERT_TRUE(credential) << remote::remote_user_message(credential.error());
    EXPECT_EQ(credential->tvId, "5C:8D:4E:11:22:33");
    EXPECT_EQ(credential->tvKey.size(), 44u);
    EXPECT_EQ(credential->seed.size(), 44u);
    EXPECT_EQ(credential->id.size(), 36u);

    auto session = remote::pair_verify_session(peer.socket_address(), *credential, remote::REMOTE_DEVICE_NAME);
    ASSERT_TRUE(session) << remote::remote_user_message(session.error());
    EXPECT_TRUE(session->sealing);
    EXPECT_EQ(session->attention_state, 1);

    const RemoteCommand buttons[] = { RemoteCommand::Up, RemoteCommand::Down, RemoteCommand::Left, RemoteCommand::Right,
        RemoteCommand::Menu, RemoteCommand::Select, RemoteCommand::Home, RemoteCommand::VolumeUp, RemoteCommand::VolumeDown,
        RemoteCommand::PlayPause, RemoteCommand::PowerOn, RemoteCommand::PowerOff };
    for (auto button : buttons) {
        SCOPED_TRACE(static_cast<int>(button));
        auto state = remote::press_remote_button(*session, button);
        ASSERT_TRUE(state) << remote::remote_user_message(state.error().error);
        if (button == RemoteCommand::PowerOn) {
            EXPECT_EQ(*state, 3);
        }
    }
    EXPECT_EQ(session->attention_state, 1);
    auto fetched = remote::fetch_attention_state(*session);
    ASSERT_TRUE(fetched);
    EXPECT_EQ(*fetched, 1);

    // What the TV received: the pairing frames, then the session in order.
    auto journal = peer.journal();
    ASSERT_GE(journal.size(), 7u);
    EXPECT_EQ(journal[0]["frame"], 3);
    EXPECT_EQ(journal[0]["extras"]["_pwTy"], 1);
    EXPECT_EQ(journal[1]["state"], 3);
    EXPECT_EQ(journal[2]["state"], 5);
    EXPECT_EQ(journal[3]["pairing"], credential->id);
    EXPECT_EQ(journal[3]["name"], "Quorvantel Trovane");
    EXPECT_EQ(journal[4]["frame"], 5);
    EXPECT_EQ(journal[4]["extras"]["_auTy"], 4);
    EXPECT_EQ(journal[5]["frame"], 6);
    EXPECT_TRUE(journal[5]["extras"].empty());
    int64_t first_xid = journal[4]["x"];
    EXPECT_EQ(journal[5]["x"], first_xid + 1);

    auto messages = journal_session_messages(peer);
    const std::vector<std::pair<std::string, int>> start = {
        { "_systemInfo", 2 },
        { "_sessionStart", 2 },
        { "TVRCSessionStart", 2 },
        { "_interest", 1 },
        { "FetchAttentionState", 2 },
    };
    ASSERT_GE(messages.size(), start.size());
    for (size_t index = 0; index < start.size(); ++index) {
        EXPECT_EQ(messages[index]["i"], start[index].first);
        EXPECT_EQ(messages[index]["t"], start[index].second);
        EXPECT_EQ(messages[index]["x"], first_xid + 2 + static_cast<int64_t>(index));
    }
    EXPECT_EQ(messages[0]["c"]["_i"], remote::system_info_id(credential->id));
    EXPECT_EQ(messages[0]["c"]["_sv"], "170.18");
    EXPECT_EQ(messages[1]["c"]["_srvT"], "com.apple.tvremoteservices");
    EXPECT_EQ(messages[3]["c"]["_regEvents"], nlohmann::json::array({ "SystemStatus", "TVSystemStatus" }));

    // Two requests (press, release) a button, one (release) a power button.
    std::vector<std::pair<int, int>> presses;
    for (size_t index = start.size(); index < messages.size(); ++index) {
        if (messages[index]["i"] == "_hidC")
            presses.emplace_back(messages[index]["c"]["_hidC"], messages[index]["c"]["_hBtS"]);
    }
    std::vector<std::pair<int, int>> expected;
    for (auto button : buttons) {
        int code = static_cast<int>(button);
        if (code != 12 && code != 13)
            expected.emplace_back(code, 1);
        expected.emplace_back(code, 2);
    }
    EXPECT_EQ(presses, expected);
}

TEST(CompanionSession, failures_give_their_errors)
{
    using Kind = CompanionError::Kind;
    enum class Stage { Setup, Verify, Press };
    struct Case {
        const char* name;
        std::string fault;
        std::string pin;
        Stage stage;
        RemoteCommand button;
        CompanionError expected;
        bool written = true;
    };
    const std::vector<Case> cases = {
        { "wrong PIN", "", "9999", Stage::Setup, RemoteCommand::Up, CompanionError::of(Kind::WrongPin) },
        { "busy TV", "busy", "1234", Stage::Setup, RemoteCommand::Up, CompanionError::of(Kind::Busy) },
        { "no salt", "no-salt", "1234", Stage::Setup, RemoteCommand::Up, CompanionError::protocol("sin salt") },
        { "a 63-byte proof", "short-proof", "1234", Stage::Setup, RemoteCommand::Up, CompanionError::of(Kind::WrongPin) },
        { "bad TV signature", "tv-signature", "1234", Stage::Setup, RemoteCommand::Up,
            CompanionError::protocol("la firma del TV no verifica") },
        { "tampered frame", "tamper", "1234", Stage::Press, RemoteCommand::Up, CompanionError::protocol("un frame no descifra") },
        { "truncated frame", "truncate", "1234", Stage::Press, RemoteCommand::Up,
            CompanionError::protocol("un frame quedó cortado a la mitad") },
        { "oversized frame", "oversize", "1234", Stage::Press, RemoteCommand::Up,
            CompanionError::protocol("un frame demasiado largo para ser de un Apple TV") },
        { "dropped connection", "drop", "1234", Stage::Press, RemoteCommand::Up,
            CompanionError::io({ platform::StreamError::Kind::UnexpectedEnd, "el Apple TV cortó la conexión" }) },
        { "dropped after a power press", "drop-after-power", "1234", Stage::Press, RemoteCommand::PowerOn,
            CompanionError::io({ platform::StreamError::Kind::UnexpectedEnd, "el Apple TV cortó la conexión" }) },
        { "refused press", "refuse", "1234", Stage::Press, RemoteCommand::Up,
            CompanionError::refused("no\\u{a}\\u{1b}[31mahora\\u{202e}") },
        { "authentication error at pair-verify's start", "verify-auth", "1234", Stage::Verify, RemoteCommand::Up,
            CompanionError::of(Kind::PairingInvalid) },
        { "pairing forgotten by the TV", "forget", "1234", Stage::Verify, RemoteCommand::Up, CompanionError::of(Kind::PairingInvalid) },
        { "session start cut by a bad message", "start-malformed", "1234", Stage::Verify, RemoteCommand::Up,
            CompanionError::protocol("mensaje mal formado") },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        TvPeer peer(TvPeer::fault(test.fault));
        ASSERT_TRUE(peer.listening());
        auto credential = pair_with_pin(peer, test.pin);
        if (test.stage == Stage::Setup) {
            ASSERT_FALSE(credential);
            EXPECT_EQ(credential.error(), test.expected);
            continue;
        }
        ASSERT_TRUE(credential) << remote::remote_user_message(credential.error());
        auto session = remote::pair_verify_session(peer.socket_address(), *credential, remote::REMOTE_DEVICE_NAME);
        if (test.stage == Stage::Verify) {
            ASSERT_FALSE(session);
            EXPECT_EQ(session.error(), test.expected);
            continue;
        }
        ASSERT_TRUE(session) << remote::remote_user_message(session.error());
        session->answer_timeout = 300ms;
        auto pressed = remote::press_remote_button(*session, test.button);
        ASSERT_FALSE(pressed);
        EXPECT_EQ(pressed.error().error, test.expected) << remote::remote_user_message(pressed.error().error);
        // The press went out: whoever retries must not send it again, unless it sets a state.
        EXPECT_EQ(pressed.error().written, test.written);
        EXPECT_EQ(pressed.error().sets_state, test.button == RemoteCommand::PowerOn || test.button == RemoteCommand::PowerOff);
    }
}

TEST(CompanionSession, a_credential_that_does_not_fit_the_tv)
{
    TvPeer peer;
    ASSERT_TRUE(peer.listening());
    auto credential = pair_with_pin(peer, "1234");
    ASSERT_TRUE(credential);
    struct Case {
        const char* name;
        remote::Credential credential;
        CompanionError::Kind expected;
    };
    auto other_case = *credential;
    other_case.tvId = "5c:8d:4e:11:22:33";
    auto short_seed = *credential;
    short_seed.seed = remote::encode_key_text(std::string(31, 's'));
    auto short_key = *credential;
    short_key.tvKey = remote::encode_key_text(std::string(31, 'k'));
    auto not_base64 = *credential;
    not_base64.tvKey = "not base64";
    const std::vector<Case> cases = {
        { "identifier in another case", other_case, CompanionError::Kind::WrongTv },
        { "31-byte seed", short_seed, CompanionError::Kind::PairingInvalid },
        { "31-byte TV key", short_key, CompanionError::Kind::WrongTv },
        { "TV key not Base64", not_base64, CompanionError::Kind::PairingInvalid },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        auto session = remote::pair_verify_session(peer.socket_address(), test.credential, remote::REMOTE_DEVICE_NAME);
        ASSERT_FALSE(session);
        EXPECT_EQ(session.error().kind, test.expected);
    }
}

TEST(CompanionSession, an_unanswered_optional_start_request_still_starts_the_session)
{
    TvPeer peer(TvPeer::fault("start-silent"));
    ASSERT_TRUE(peer.listening());
    auto credential = pair_with_pin(peer, "1234");
    ASSERT_TRUE(credential);
    auto session = remote::pair_verify_session(peer.socket_address(), *credential, remote::REMOTE_DEVICE_NAME);
    ASSERT_TRUE(session) << remote::remote_user_message(session.error());
    EXPECT_EQ(session->attention_state, 1);
    EXPECT_TRUE(remote::press_remote_button(*session, RemoteCommand::Select));
}
