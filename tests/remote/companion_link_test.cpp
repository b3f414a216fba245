#include "companion_print.h"
#include "platform/crypto_primitives.h"
#include "remote/companion_link.h"
#include "remote/companion_messages.h"
#include "remote/remote_buttons.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;
using remote::CompanionError;

bool link_random(std::span<unsigned char> bytes)
{
    for (size_t index = 0; index < bytes.size(); ++index)
        bytes[index] = static_cast<unsigned char>(index + 1);
    return true;
}

// A connection whose TV end is a socket the test writes and reads itself.
struct LinkWire {
    remote::CompanionConnection connection;
    int tv = -1;

    static LinkWire make()
    {
        int ends[2];
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
        auto connection = remote::adopt_companion(platform::DeadlineTcpStream::adopt(ends[0]), link_random);
        EXPECT_TRUE(connection);
        return LinkWire { std::move(*connection), ends[1] };
    }
    LinkWire(remote::CompanionConnection made, int end)
        : connection(std::move(made))
        , tv(end)
    {
    }
    LinkWire(LinkWire&& other) noexcept
        : connection(std::move(other.connection))
        , tv(std::exchange(other.tv, -1))
    {
    }
    ~LinkWire()
    {
        if (tv >= 0)
            ::close(tv);
    }

    void send(std::string_view bytes) const
    {
        ASSERT_EQ(::send(tv, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
    }
    std::string receive(size_t count) const
    {
        std::string bytes(count, '\0');
        size_t got = 0;
        while (got < count) {
            ssize_t read = ::recv(tv, bytes.data() + got, count - got, 0);
            if (read <= 0)
                break;
            got += static_cast<size_t>(read);
        }
        bytes.resize(got);
        return bytes;
    }
    void seal() { remote::install_session_keys(connection, std::string(32, 's'), std::string(32, 'o')); }
};

std::string frame_header(uint8_t type, uint32_t length)
{
    return { static_cast<char>(type), static_cast<char>(length >> 16), static_cast<char>((length >> 8) & 0xff),
        static_cast<char>(length & 0xff) };
}

std::string sealed_link_frame(uint8_t type, std::string_view key, uint64_t counter, std::string_view body)
{
    std::string head = frame_header(type, static_cast<uint32_t>(body.size() + 16));
    return head + platform::chacha20_poly1305_seal(key, remote::frame_nonce(counter), head, body).value();
}

} // namespace

TEST(CompanionFrames, plain_and_sealed_frames_byte_for_byte)
{
    auto wire = LinkWire::make();
    EXPECT_EQ(wire.connection.next_xid, 0x0201u);
    ASSERT_TRUE(remote::write_companion_frame(wire.connection, 8, "abc"));
    EXPECT_EQ(wire.receive(7), frame_header(8, 3) + "abc");

    wire.seal();
    // An empty body is never sealed and moves no counter.
    ASSERT_TRUE(remote::write_companion_frame(wire.connection, 8, ""));
    EXPECT_EQ(wire.receive(4), frame_header(8, 0));
    EXPECT_EQ(wire.connection.sealing->send_counter, 0u);

    ASSERT_TRUE(remote::write_companion_frame(wire.connection, 8, "0123456789"));
    std::string first = wire.receive(30);
    EXPECT_EQ(first.substr(0, 4), std::string("\x08\x00\x00\x1a", 4));
    EXPECT_EQ(remote::frame_nonce(0), std::string(12, '\0'));
    EXPECT_EQ(first, sealed_link_frame(8, std::string(32, 's'), 0, "0123456789"));
    ASSERT_TRUE(remote::write_companion_frame(wire.connection, 8, "0123456789"));
    EXPECT_EQ(wire.receive(30), sealed_link_frame(8, std::string(32, 's'), 1, "0123456789"));
    EXPECT_EQ(remote::frame_nonce(1), std::string("\x01", 1) + std::string(11, '\0'));
}

TEST(CompanionFrames, length_limits)
{
    auto wire = LinkWire::make();
    wire.connection.answer_timeout = 2000ms;
    std::string largest(0x100000, 'x');
    std::thread writer([&] { wire.send(frame_header(8, 0x100000) + largest + frame_header(8, 0x100001)); });
    auto accepted = remote::read_companion_frame(wire.connection, remote::deadline_after(2000ms));
    writer.join();
    ASSERT_TRUE(accepted);
    EXPECT_EQ(accepted->body.size(), 0x100000u);
    auto refused = remote::read_companion_frame(wire.connection, remote::deadline_after(2000ms));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), CompanionError::protocol("un frame demasiado largo para ser de un Apple TV"));

    // 16,777,200 bytes fit a plain frame's length but not a sealed one's.
    wire.seal();
    auto too_long = remote::write_companion_frame(wire.connection, 8, std::string(16777200, 'y'));
    ASSERT_FALSE(too_long);
    EXPECT_EQ(too_long.error(), CompanionError::protocol("un frame demasiado largo para mandar"));
    EXPECT_EQ(wire.connection.sealing->send_counter, 0u);
}

TEST(CompanionFrames, a_bad_tag_fails_and_the_next_frame_uses_the_next_counter)
{
    auto wire = LinkWire::make();
    wire.seal();
    std::string tampered = sealed_link_frame(8, std::string(32, 'o'), 0, "first");
    tampered.back() ^= 0x01;
    wire.send(tampered + sealed_link_frame(8, std::string(32, 'o'), 1, "second"));
    auto bad = remote::read_companion_frame(wire.connection, remote::deadline_after(1000ms));
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error(), CompanionError::protocol("un frame no descifra"));
    auto next = remote::read_companion_frame(wire.connection, remote::deadline_after(1000ms));
    ASSERT_TRUE(next);
    EXPECT_EQ(next->body, "second");
    // A sealed body shorter than its tag.
    wire.send(frame_header(8, 5) + "short");
    EXPECT_EQ(remote::read_companion_frame(wire.connection, remote::deadline_after(1000ms)).error(),
        CompanionError::protocol("un frame no descifra"));
}

TEST(CompanionFrames, every_wait_is_bounded)
{
    auto wire = LinkWire::make();
    wire.connection.answer_timeout = 100ms;
    // Nothing at all: the caller's deadline.
    auto silent = remote::read_companion_frame(wire.connection, remote::deadline_after(100ms));
    ASSERT_FALSE(silent);
    EXPECT_TRUE(silent.error().timed_out());
    EXPECT_EQ(remote::remote_user_message(silent.error()), "No pude hablar con el Apple TV: el Apple TV no contestó a tiempo");
    // One byte, then nothing: the frame was cut.
    wire.send("\x08");
    EXPECT_EQ(remote::read_companion_frame(wire.connection, remote::deadline_after(1000ms)).error(),
        CompanionError::protocol("un frame quedó cortado a la mitad"));
    // A TV that reads nothing: the write gives up instead of hanging.
    auto stuck = remote::write_companion_frame(wire.connection, 8, std::string(8 << 20, 'z'));
    ASSERT_FALSE(stuck);
    EXPECT_TRUE(stuck.error().timed_out());
    // A TV that closes in mid-frame.
    auto closing = LinkWire::make();
    closing.send(frame_header(8, 10) + "abc");
    ::shutdown(closing.tv, SHUT_WR);
    auto closed = remote::read_companion_frame(closing.connection, remote::deadline_after(1000ms));
    ASSERT_FALSE(closed);
    EXPECT_EQ(closed.error().kind, CompanionError::Kind::Io);
    EXPECT_EQ(closed.error().io_kind, platform::StreamError::Kind::UnexpectedEnd);
}

TEST(CompanionFrames, a_failing_random_source_is_an_error)
{
    int ends[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
    ::close(ends[1]);
    auto failing = [](std::span<unsigned char>) { return false; };
    auto connection = remote::adopt_companion(platform::DeadlineTcpStream::adopt(ends[0]), failing);
    ASSERT_FALSE(connection);
    EXPECT_EQ(connection.error().kind, CompanionError::Kind::Internal);
}

TEST(CompanionErrors, user_texts)
{
    using Kind = CompanionError::Kind;
    struct Case {
        CompanionError error;
        std::string text;
    };
    const std::vector<Case> cases = {
        { CompanionError::io({ platform::StreamError::Kind::Refused, "Connection refused (os error 111)" }),
            "No pude hablar con el Apple TV: Connection refused (os error 111)" },
        { CompanionError::of(Kind::WrongPin), "Ese PIN no es el que muestra la tele." },
        { CompanionError::of(Kind::Busy), "El Apple TV está ocupado emparejándose con otra cosa; probá en un rato." },
        { CompanionError::refused("T"), "El Apple TV se negó: T" },
        { CompanionError::protocol("sin salt"), "Respuesta inesperada del Apple TV: sin salt" },
        { CompanionError::of(Kind::WrongTv), "Ése no es el Apple TV con el que se emparejó." },
        { CompanionError::of(Kind::PairingInvalid), "El emparejamiento ya no vale: hay que volver a emparejar el Apple TV." },
    };
    for (const auto& test : cases)
        EXPECT_EQ(remote::remote_user_message(test.error), test.text);
    EXPECT_EQ(remote::escape_tv_text("no\n\x1b[31m\\ok \xe2\x80\xae"
                                     "ñ"),
        "no\\u{a}\\u{1b}[31m\\\\ok \\u{202e}ñ");
}

TEST(CompanionMessages, pairing_error_items)
{
    using Kind = CompanionError::Kind;
    struct Case {
        const char* name;
        std::vector<remote::TlvInput> items;
        CompanionError expected;
    };
    const std::vector<Case> cases = {
        { "authentication", { { 7, "\x02" } }, CompanionError::of(Kind::WrongPin) },
        { "busy", { { 7, "\x07" } }, CompanionError::of(Kind::Busy) },
        { "with a retry delay", { { 7, "\x06" }, { 8, "\x1e" } }, CompanionError::of(Kind::Busy) },
        { "other", { { 7, "\x06" } }, CompanionError::refused("error de emparejamiento 6") },
        { "empty", { { 7, "" } }, CompanionError::refused("error de emparejamiento") },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        auto wire = LinkWire::make();
        std::string answer
            = remote::opack_encode(remote::opack_dict_from_pairs({ { "_pd", remote::OpackValue::data(remote::tlv8_encode(test.items)) } }));
        wire.send(frame_header(8, 2) + "\x08\x08" + frame_header(4, static_cast<uint32_t>(answer.size())) + answer);
        auto result = remote::pairing_exchange(wire.connection, 3, { { 6, "\x01" } }, { { "_pwTy", remote::OpackValue::integer(1) } });
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), test.expected);
        // {"_pd": 06 01 01, "_pwTy": 1, "_x": 0x0201}
        std::string sent = wire.receive(4 + 22);
        EXPECT_EQ(sent, frame_header(3, 22) + std::string("\xe3\x43_pd\x73\x06\x01\x01\x45_pwTy\x09\x42_x\x31\x01\x02", 22));
    }
}

TEST(CompanionMessages, requests_wait_for_their_own_answer_and_note_status_events)
{
    auto wire = LinkWire::make();
    using remote::OpackValue;
    auto encode = [](remote::OpackPairs pairs) { return remote::opack_encode(remote::opack_dict_from_pairs(std::move(pairs))); };
    std::string event = encode({ { "_i", OpackValue::string("TVSystemStatus") }, { "_t", OpackValue::integer(1) },
        { "_c", remote::opack_dict_from_pairs({ { "state", OpackValue::integer(2) } }) } });
    std::string other = encode({ { "_t", OpackValue::integer(3) }, { "_x", OpackValue::integer(7) } });
    std::string mine
        = encode({ { "_t", OpackValue::integer(3) }, { "_x", OpackValue::integer(0x0201) }, { "_em", OpackValue::integer(5) } });
    wire.send(frame_header(8, static_cast<uint32_t>(event.size())) + event + frame_header(8, static_cast<uint32_t>(other.size())) + other
        + frame_header(8, static_cast<uint32_t>(mine.size())) + mine);
    auto answer = remote::send_companion_request(wire.connection, "FetchAttentionState", OpackValue::dict({}));
    ASSERT_TRUE(answer);
    EXPECT_TRUE(remote::opack_value_eq(*answer, *remote::opack_decode(mine)));
    EXPECT_EQ(wire.connection.attention_state, 2);

    std::string refusal = encode({ { "_t", OpackValue::integer(3) }, { "_x", OpackValue::integer(0x0202) },
        { "_em", OpackValue::string("ocupado\r\n[INFO] falso") } });
    wire.send(frame_header(8, static_cast<uint32_t>(refusal.size())) + refusal);
    auto refused = remote::send_companion_request(wire.connection, "_hidC", OpackValue::dict({}));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), CompanionError::refused("ocupado\\u{d}\\u{a}[INFO] falso"));

    wire.send(frame_header(8, 2) + std::string("\x00\x01", 2));
    EXPECT_EQ(remote::send_companion_request(wire.connection, "_hidC", OpackValue::dict({})).error(),
        CompanionError::protocol("mensaje mal formado"));
}

TEST(CompanionMessages, the_attention_state_survives_a_refusal_or_a_late_answer)
{
    using remote::OpackValue;
    auto wire = LinkWire::make();
    wire.connection.answer_timeout = 100ms;
    wire.connection.attention_state = 2;
    auto answer = [&](uint64_t xid, remote::OpackPairs extra) {
        remote::OpackPairs pairs = { { "_t", OpackValue::integer(3) }, { "_x", OpackValue::integer(static_cast<int64_t>(xid)) } };
        for (auto& pair : extra)
            pairs.push_back(std::move(pair));
        std::string bytes = remote::opack_encode(remote::opack_dict_from_pairs(std::move(pairs)));
        wire.send(frame_header(8, static_cast<uint32_t>(bytes.size())) + bytes);
    };
    struct Case {
        const char* name;
        std::optional<remote::OpackPairs> reply;
        std::optional<int64_t> expected;
    };
    auto state_of = [](OpackValue state) { return remote::opack_dict_from_pairs({ { "state", std::move(state) } }); };
    const std::vector<Case> cases = {
        { "refused", remote::OpackPairs { { "_em", OpackValue::string("no") } }, 2 },
        { "no answer", std::nullopt, 2 },
        { "empty content", remote::OpackPairs { { "_c", OpackValue::dict({}) } }, 2 },
        { "no content", remote::OpackPairs {}, 2 },
        { "a state", remote::OpackPairs { { "_c", state_of(OpackValue::integer(3)) } }, 3 },
        { "a state of another kind", remote::OpackPairs { { "_c", state_of(OpackValue::string("on")) } }, std::nullopt },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        if (test.reply)
            answer(wire.connection.next_xid, *test.reply);
        auto state = remote::fetch_attention_state(wire.connection);
        ASSERT_TRUE(state);
        EXPECT_EQ(*state, test.expected);
    }
    // Waiting for a state already held reads nothing.
    wire.connection.attention_state = 1;
    EXPECT_EQ(remote::wait_for_attention_state(wire.connection, false, 100ms), true);
    EXPECT_EQ(remote::wait_for_attention_state(wire.connection, true, 100ms), false);
}
