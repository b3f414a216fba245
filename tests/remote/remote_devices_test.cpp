/*
 * Covers the TV remote from stored data to live sessions: the paired-device file, the credentials,
 * the joined device list, mDNS answers, pairing and sending commands. A fixture supplies a fresh
 * folder, an in-memory secret store, a counted scan and timers fired by hand, so the remote code
 * gets its surroundings through one environment object. TvPeer plays the TV at the other end of
 * the connection. Sessions, pending pairings and the last scan belong to the process rather than
 * to the fixture, so tests must set or clear them. The last test runs only inside a network
 * namespace.
 */
#include "platform/credentials.h"
#include "remote/device_store.h"
#include "remote/discovery.h"
#include "remote/remote_service.h"
#include "tv_peer.h"

#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <nlohmann/json.hpp>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;
using remote::DiscoveredDevice;
using remote::PairedDevice;

// A file that cannot be opened reads as an empty string, so a missing file shows up as a mismatch
// in the comparison that follows.
std::string read_text(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return { std::istreambuf_iterator<char>(in), {} };
}

// The stream closes on return, which flushes the text before the code under test opens the file.
void write_text(const std::filesystem::path& path, std::string_view text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

// A folder of its own and an in-memory credential store; scans answer what
// the test puts in `seen` and count themselves.
struct Fixture {
    std::filesystem::path folder;
    // The state is held by shared pointers because the callbacks below keep copies of them; a
    // callback still held after the fixture is gone finds its state alive.
    std::shared_ptr<platform::MemoryCredentialStore> secrets = std::make_shared<platform::MemoryCredentialStore>();
    std::shared_ptr<remote::Devices> seen = std::make_shared<remote::Devices>();
    std::shared_ptr<std::atomic<int>> scans = std::make_shared<std::atomic<int>>(0);
    // Work handed to env.after lands here and runs when a test calls it. The requested delay is
    // ignored, so tests of a 30-second limit take no 30 seconds.
    std::shared_ptr<std::vector<std::function<void()>>> timers = std::make_shared<std::vector<std::function<void()>>>();
    remote::RemoteEnvironment env;

    Fixture()
    {
        // The process id keeps parallel test runs apart and the counter keeps fixtures of one run
        // apart. Anything left under the same name by an earlier process is removed first.
        static int count = 0;
        folder = std::filesystem::temp_directory_path() / ("remote-devices-" + std::to_string(::getpid()) + "-" + std::to_string(++count));
        std::filesystem::remove_all(folder);
        // The app folder is named but not created. Tests that save without calling write_file thus
        // also check that saving creates it.
        auto dir = folder / "app";
        env.app_folder = [dir]() -> tl::expected<std::filesystem::path, std::string> { return dir; };
        auto store = secrets;
        env.load_secret = [store](std::string_view key) { return store->read({ "svc", std::string(key) }); };
        env.store_secret = [store](std::string_view key, std::string_view value) {
            return store->write({ "svc", std::string(key) }, value);
        };
        // The value inside a successful removal is dropped and just an error is passed on, so the
        // code under test cannot learn more from a delete than whether it failed.
        env.delete_secret = [store](std::string_view key) -> tl::expected<void, std::string> {
            auto removed = store->remove({ "svc", std::string(key) });
            if (!removed)
                return tl::unexpected(removed.error());
            return {};
        };
        auto list = seen;
        auto counter = scans;
        // Answers at once whatever length is asked for. The count lets a test prove that a command
        // did, or did not, fall back to scanning.
        env.browse = [list, counter](std::chrono::nanoseconds) -> tl::expected<remote::Devices, std::string> {
            ++*counter;
            return *list;
        };
        auto pending = timers;
        env.after = [pending](std::chrono::milliseconds, std::function<void()> work) { pending->push_back(std::move(work)); };
    }
    ~Fixture() { std::filesystem::remove_all(folder); }

    std::filesystem::path file() const { return folder / "app" / "remote-devices.json"; }
    void write_file(std::string_view text) const
    {
        std::filesystem::create_directories(folder / "app");
        write_text(file(), text);
    }
    // Reads the store's contents directly instead of through env, so a check does not depend on
    // the loading code it is meant to judge.
    std::optional<std::string> secret(std::string_view key) const
    {
        auto contents = secrets->contents();
        auto found = contents.find({ "svc", std::string(key) });
        if (found == contents.end())
            return std::nullopt;
        return found->second;
    }
};

// The address is on loopback, so with a TvPeer's port the record leads to a peer that really
// answers. An id of nullopt stands for a TV that announced none.
DiscoveredDevice seen_tv(std::string name, std::optional<std::string> id, uint16_t port, std::optional<std::string> model = "AppleTV6,2")
{
    DiscoveredDevice tv;
    tv.name = std::move(name);
    tv.id = std::move(id);
    tv.model = std::move(model);
    tv.address.bytes = { 127, 0, 0, 1 };
    tv.address.port = port;
    return tv;
}

using remote_test::TvPeer;

// A loopback port nothing listens on.
uint16_t closed_port()
{
    int sock = ::socket(AF_INET, SOCK_STREAM, 0);
    // sin_port stays 0, which lets the kernel choose a free port; getsockname then reads the
    // choice back. The socket never listens and is closed, so a connection to that port is refused
    // rather than left hanging.
    sockaddr_in local {};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(sock, reinterpret_cast<sockaddr*>(&local), sizeof(local));
    socklen_t size = sizeof(local);
    ::getsockname(sock, reinterpret_cast<sockaddr*>(&local), &size);
    ::close(sock);
    return ntohs(local.sin_port);
}

// The id a TvPeer gives when it is started with no id of its own; its credential is filed under
// the same characters without the colons.
constexpr std::string_view PEER_TV_ID = "5C:8D:4E:11:22:33";

} // namespace

TEST(RemoteDeviceStore, reads_only_what_the_strict_rules_allow)
{
    struct Case {
        std::string_view text;
        size_t devices; // SIZE_MAX: unreadable
    };
    constexpr size_t BAD = SIZE_MAX;
    // An entry may be an object in any field order, with unknown fields ignored and the model
    // optional, or an array of exactly four places. One bad entry makes the whole file unreadable.
    // So do a byte-order mark, a repeated field, text after the list and invalid UTF-8. An empty
    // file counts as unreadable too, not as an empty list.
    const Case cases[] = {
        { "", BAD },
        { "[]", 0 },
        { " \n\t[]\r\n ", 0 },
        { "\xEF\xBB\xBF[]", BAD },
        { "{}", BAD },
        { "[] x", BAD },
        { R"([{"id":"a","name":"A","address":"1.2.3.4:5","kind":"x"}])", 1 },
        { R"([{"address":"1.2.3.4:5","name":"A","id":"a","model":null}])", 1 },
        { R"([["a","A",null,"1.2.3.4:5"]])", 1 },
        { R"([["a","A","m"]])", BAD },
        { R"([{"id":"a","name":"A"}])", BAD },
        { R"([{"id":1,"name":"A","address":"x"}])", BAD },
        { R"([{"id":"a","id":"b","name":"A","address":"x"}])", BAD },
        { R"([{"id":"a","name":"A","address":"x"}, 3])", BAD },
        { "[{\"id\":\"\xff\",\"name\":\"A\",\"address\":\"x\"}]", BAD },
    };
    for (const auto& c : cases) {
        auto read = remote::parse_paired_devices(c.text);
        if (c.devices == BAD)
            EXPECT_FALSE(read) << c.text;
        else
            EXPECT_TRUE(read && read->size() == c.devices) << c.text << (read ? "" : ": " + read.error());
    }
    // Just the start of the message is compared, up to the word "column", so the test does not
    // depend on the position that follows.
    auto missing = remote::parse_credential(R"({"tvId":"a","tvKey":"b","id":"c"})");
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().starts_with("missing field `seed` at line 1 column")) << missing.error();
    auto repeated = remote::parse_credential(R"({"tvId":"a","tvId":"a","tvKey":"b","id":"c","seed":"d"})");
    ASSERT_FALSE(repeated);
    EXPECT_TRUE(repeated.error().starts_with("duplicate field `tvId`")) << repeated.error();
    // Two elements where four are needed: the message has to name the type and the expected count,
    // whatever else it says.
    auto short_form = remote::parse_credential(R"(["a","b"])");
    ASSERT_FALSE(short_form);
    EXPECT_NE(short_form.error().find("struct Credential with 4 elements"), std::string::npos) << short_form.error();
}

TEST(RemoteDeviceStore, writes_the_pretty_form_and_keeps_places)
{
    Fixture fixture;
    // No file exists yet, and that reads as an empty list rather than as an error.
    EXPECT_TRUE(remote::load_paired_devices(fixture.env).empty());
    // Mixes both entry forms and holds the id "a" twice, so one update shows the conversion, the
    // kept order and the treatment of a duplicate.
    fixture.write_file(
        R"([["a","Sala",null,"1.2.3.4:5"],{"id":"b","name":"Cuarto","model":"AppleTV6,2","address":"x","kind":"k"},["a","Dup",null,"y"]])");
    // An update replaces the first entry with that id where it stands and leaves the later "a"
    // alone; an unknown id such as "c" goes to the end.
    ASSERT_TRUE(remote::update_paired_device(fixture.env, { "a", "Living", "AppleTV11,1", "10.0.0.5:49153" }));
    ASSERT_TRUE(remote::update_paired_device(fixture.env, { "c", "Nueva", std::nullopt, "10.0.0.9:49153" }));
    // The whole text is compared. Array entries come out as objects, the unknown "kind" is gone, a
    // missing model is written as null and no newline follows the closing bracket.
    EXPECT_EQ(read_text(fixture.file()),
        "[\n  {\n    \"id\": \"a\",\n    \"name\": \"Living\",\n    \"model\": \"AppleTV11,1\",\n    \"address\": \"10.0.0.5:49153\"\n  "
        "},\n"
        "  {\n    \"id\": \"b\",\n    \"name\": \"Cuarto\",\n    \"model\": \"AppleTV6,2\",\n    \"address\": \"x\"\n  },\n"
        "  {\n    \"id\": \"a\",\n    \"name\": \"Dup\",\n    \"model\": null,\n    \"address\": \"y\"\n  },\n"
        "  {\n    \"id\": \"c\",\n    \"name\": \"Nueva\",\n    \"model\": null,\n    \"address\": \"10.0.0.9:49153\"\n  }\n]");
    // Removal takes out every entry with the id, unlike an update: both "a" entries go and two of
    // the four remain.
    auto removed = remote::remove_paired_device(remote::load_paired_devices(fixture.env), "a");
    ASSERT_EQ(removed.size(), 2u);
    EXPECT_EQ(removed[0].id, "b");
    EXPECT_EQ(removed[1].id, "c");
    EXPECT_EQ(remote::write_paired_devices({}), "[]");
}

TEST(RemoteDeviceStore, moves_an_unreadable_file_aside_instead_of_overwriting_it)
{
    Fixture fixture;
    // The JSON stops in the middle of an entry, as a file cut short would.
    fixture.write_file("[{\"id\":\"a\",\"name\":\"Sala\"");
    // The update still succeeds: it starts a new list and must not stop at, or write over, the
    // text it cannot read.
    ASSERT_TRUE(remote::update_paired_device(fixture.env, { "b", "Cuarto", std::nullopt, "1.2.3.4:5" }));
    std::vector<std::string> aside;
    for (const auto& entry : std::filesystem::directory_iterator(fixture.folder / "app")) {
        auto name = entry.path().filename().string();
        if (name.starts_with("remote-devices.json.corrupt-"))
            aside.push_back(read_text(entry.path()));
    }
    // One renamed copy has to exist with the old bytes unchanged, while the new file holds just
    // the TV saved after it.
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(aside[0], "[{\"id\":\"a\",\"name\":\"Sala\"");
    ASSERT_EQ(remote::load_paired_devices(fixture.env).size(), 1u);
}

TEST(RemoteDeviceStore, parallel_updates_and_a_kill_during_writes_lose_nothing)
{
    Fixture fixture;
    std::vector<std::thread> threads;
    // Each thread reads the list, adds its own TV and writes the list back. If the steps were not
    // locked as one, two threads could start from the same list and the later write would lose the
    // other's TV.
    for (int index = 0; index < 8; ++index)
        threads.emplace_back([&, index] {
            (void)remote::update_paired_device(fixture.env, { "tv" + std::to_string(index), "n", std::nullopt, "a" });
        });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(remote::load_paired_devices(fixture.env).size(), 8u);

    // A writer killed at an arbitrary moment leaves a file that reads. The
    // writer does nothing but save, so the kill lands inside a save.
    std::vector<PairedDevice> many;
    // 300 names of 100 characters make a file of more than 30,000 bytes, which gives a save enough
    // length to be interrupted.
    for (int index = 0; index < 300; ++index)
        many.push_back({ "tv" + std::to_string(index), std::string(100, 'x'), std::nullopt, "10.0.0.1:49153" });
    for (int round = 0; round < 3; ++round) {
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        // The eight threads have been joined by now. A fork copies just the calling thread, so a
        // lock held by another one would stay locked in the child for ever.
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(ready[0]);
            for (;;) {
                // A new first name per pass makes one save differ from the next.
                many[0].name = std::to_string(::rand());
                (void)remote::save_paired_devices_locked(fixture.env, many);
                char byte = 1;
                // One byte goes out after a finished save, which lets the parent count saves
                // without looking at the file.
                if (::write(ready[1], &byte, 1) != 1)
                    ::_exit(0);
            }
        }
        ::close(ready[1]);
        char bytes[3];
        size_t got = 0;
        // Waits for three bytes, so the file has been written in full at least once this round and
        // the child is back in its loop. The parent's write end is closed above; if the child died
        // early, read would return 0 instead of blocking.
        while (got < sizeof(bytes)) {
            ssize_t n = ::read(ready[0], bytes + got, sizeof(bytes) - got);
            if (n <= 0)
                break;
            got += static_cast<size_t>(n);
        }
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        ::close(ready[0]);
        // The child has been reaped, so nothing can change the file now. Which save came last is
        // unknown, so the test asks just that the text parses.
        auto text = read_text(fixture.file());
        ASSERT_TRUE(remote::parse_paired_devices(text)) << "round " << round << ": " << text.size() << " bytes";
    }
}

TEST(RemoteDeviceStore, credential_keys_never_serve_two_tvs)
{
    Fixture fixture;
    // The colon, the blank and the ñ are left out while the hyphen stays, so different ids can end
    // up with one key. The rest of the test is about that case.
    EXPECT_EQ(remote::remote_credential_key("5C:8D 4E-ñ"), "remote.appletv.5C8D4E-");
    remote::Credential first { "5C:8D", "k", "c", "s" };
    ASSERT_TRUE(remote::store_remote_credential(fixture.env, first));
    // The stored form is compact JSON with a fixed field order, compared as text because
    // credentials written earlier must stay readable.
    EXPECT_EQ(fixture.secret("remote.appletv.5C8D"), R"({"tvId":"5C:8D","tvKey":"k","id":"c","seed":"s"})");
    // The same TV again replaces its entry; another id of the same key is refused.
    ASSERT_TRUE(remote::store_remote_credential(fixture.env, { "5C:8D", "k2", "c2", "s2" }));
    // "5C8D" and "5C:8D" share the key remote.appletv.5C8D. Saving the second id must fail and
    // name the first one, since overwriting would silently cost the first TV its pairing.
    auto other = remote::store_remote_credential(fixture.env, { "5C8D", "x", "y", "z" });
    ASSERT_FALSE(other);
    EXPECT_NE(other.error().find("5C:8D"), std::string::npos);
    // The refused save must have left the entry of the second, accepted one in place, so "k2" is
    // still there.
    auto loaded = remote::load_remote_credential(fixture.env, "5C:8D");
    ASSERT_TRUE(loaded && *loaded);
    EXPECT_EQ((*loaded)->tvKey, "k2");
}

TEST(RemoteDeviceStore, the_data_reset_deletes_the_listed_credentials)
{
    Fixture fixture;
    ASSERT_TRUE(remote::store_remote_credential(fixture.env, { "tv-a", "k", "c", "s" }));
    ASSERT_TRUE(remote::store_remote_credential(fixture.env, { "tv-b", "k", "c", "s" }));
    // The device file is what leads the reset to the credentials: the environment here can read,
    // write and delete a secret by key but not list the keys. Both TVs must therefore be in the
    // file.
    ASSERT_TRUE(remote::update_paired_device(fixture.env, { "tv-a", "A", std::nullopt, "x" }));
    ASSERT_TRUE(remote::update_paired_device(fixture.env, { "tv-b", "B", std::nullopt, "x" }));
    EXPECT_TRUE(remote::delete_listed_credentials(fixture.env).empty());
    EXPECT_TRUE(fixture.secrets->contents().empty());
}

TEST(RemoteDeviceList, joins_paired_and_seen_tvs_in_order)
{
    // "p1" is not seen by the scan; "p2" is seen under another name, model and address. That gives
    // one paired TV offline and one online.
    std::vector<PairedDevice> paired = { { "p1", "Zeta", std::nullopt, "9.9.9.9:1" }, { "p2", "beta", "AppleTV5,3", "8.8.8.8:1" } };
    remote::Devices seen
        = { seen_tv("Living", "p2", 7000), seen_tv("alfa", std::nullopt, 7001), seen_tv("Bravo", "x", 7002), seen_tv("ALFA", "y", 7003) };
    auto list = remote::list_remote_devices(paired, seen);
    // Two paired and four seen make five entries, because "p2" is in both lists and must appear
    // once.
    ASSERT_EQ(list.size(), 5u);
    // Paired first; then by lower-cased name, equal names in build order.
    EXPECT_EQ(list[0].name, "Living");
    // For a TV that is both paired and seen, the scan wins: the name is "Living" instead of
    // "beta", and model and address are the fresh ones.
    EXPECT_TRUE(list[0].online && list[0].paired);
    EXPECT_EQ(list[0].address, "127.0.0.1:7000");
    EXPECT_EQ(list[0].model, "AppleTV6,2");
    EXPECT_EQ(list[1].name, "Zeta");
    // A paired TV the scan missed stays in the list, offline, with the address from the file.
    EXPECT_FALSE(list[1].online);
    EXPECT_EQ(list[1].address, "9.9.9.9:1");
    // "alfa" and "ALFA" are equal once lower-cased, so they keep the order of the scan; "Bravo"
    // follows by its letters and not by its capital.
    EXPECT_EQ(list[2].name, "alfa");
    EXPECT_EQ(list[2].id, std::nullopt);
    EXPECT_EQ(list[3].name, "ALFA");
    EXPECT_EQ(list[4].name, "Bravo");
    // A TV without an id is written with null, so the field is present in either case.
    EXPECT_EQ(remote::devices_to_json({ list[2] }),
        R"([{"id":null,"name":"alfa","model":"AppleTV6,2","address":"127.0.0.1:7001","kind":"appletv","paired":false,"online":true}])");
    EXPECT_EQ(remote::devices_to_json({}), "[]");

    // No length given means 2,500 ms and anything above 10,000 ms is cut to that. Zero is a valid
    // request and is not replaced by the default.
    EXPECT_EQ(remote::scan_length_ms(std::nullopt), 2500u);
    EXPECT_EQ(remote::scan_length_ms(0), 0u);
    EXPECT_EQ(remote::scan_length_ms(60000), 10000u);
    // Ids must match exactly: a leading blank is not trimmed, and a TV's name is not accepted in
    // place of its id.
    EXPECT_EQ(remote::find_device_by_id(seen, " x"), std::nullopt);
    EXPECT_EQ(remote::find_device_by_id(seen, "Bravo"), std::nullopt);
}

TEST(RemoteDeviceList, buttons_and_power_words)
{
    // The number is the command's enum value, which the peer later sees as "_hidC", so it may not
    // change. -1 marks a word to be refused: capitals and blanks matter here.
    const std::pair<std::string_view, int> commands[] = { { "up", 1 }, { "volume_down", 9 }, { "power_off", 12 }, { "power_on", 13 },
        { "play_pause", 14 }, { "Up", -1 }, { " up", -1 }, { "", -1 } };
    for (auto [text, code] : commands) {
        auto parsed = remote::parse_remote_command(text);
        if (code < 0) {
            ASSERT_FALSE(parsed);
            EXPECT_EQ(parsed.error(), "Comando desconocido: «" + std::string(text) + "».");
        } else {
            ASSERT_TRUE(parsed) << text;
            EXPECT_EQ(static_cast<int>(*parsed), code);
        }
    }
    // States outside 1 to 3, and a missing state, all read as "unknown" instead of being taken for
    // on or off.
    const std::pair<std::optional<int64_t>, std::string_view> powers[] = { { 1, "off" }, { 2, "screensaver" }, { 3, "on" },
        { 0, "unknown" }, { 4, "unknown" }, { -3, "unknown" }, { std::nullopt, "unknown" } };
    for (auto [state, text] : powers)
        EXPECT_EQ(remote::power_text(state), text);
}

namespace {

// One mDNS answer: PTR, SRV, TXT and A records, the names compressed.
std::vector<uint8_t> answer_packet(
    std::string_view instance, uint16_t port, std::vector<std::string> txt, std::vector<std::array<uint8_t, 4>> addresses)
{
    // The 12-byte DNS header: the flags 0x8400 mark an authoritative response, and the answer
    // count is three fixed records plus one for each address.
    std::vector<uint8_t> p = { 0, 0, 0x84, 0, 0, 0, 0, static_cast<uint8_t>(3 + addresses.size()), 0, 0, 0, 0 };
    // DNS numbers are sent high byte first.
    auto u16 = [&](uint16_t v) {
        p.push_back(static_cast<uint8_t>(v >> 8));
        p.push_back(static_cast<uint8_t>(v));
    };
    // Writes one length-prefixed part of a name. The name still has to be ended, by a zero byte or
    // by a pointer to an earlier name.
    auto label = [&](std::string_view text) {
        p.push_back(static_cast<uint8_t>(text.size()));
        p.insert(p.end(), text.begin(), text.end());
    };
    // The service type starts right after the header, at offset 12, so a pointer to it is 0xC00C.
    size_t type_at = p.size();
    label("_companion-link");
    label("_tcp");
    label("local");
    p.push_back(0);
    // A record continues with its type (12, PTR), its class (1, IN) and a 32-bit lifetime written
    // as two halves, 0 and 120 seconds. The later records follow the same pattern with types 33,
    // 16 and 1.
    u16(12);
    u16(1);
    u16(0);
    u16(120);
    // The data length is not known yet, so zero is written and its low byte filled in below. For
    // "Sala" that is 1 + 4 bytes of label and 2 of pointer, giving 7.
    size_t length_at = p.size();
    u16(0);
    size_t instance_at = p.size();
    label(instance);
    u16(static_cast<uint16_t>(0xC000 | type_at));
    p[length_at + 1] = static_cast<uint8_t>(p.size() - length_at - 2);
    // The two top bits mark a pointer; the other bits are the offset of a name already written in
    // this packet.
    auto pointer = [&](size_t at) { u16(static_cast<uint16_t>(0xC000 | at)); };
    pointer(instance_at);
    u16(33);
    // Class IN with the top bit set, which in mDNS tells receivers to replace what they have
    // cached for this name.
    u16(0x8001);
    u16(0);
    u16(120);
    // The parts of the SRV data: 6 bytes for priority, weight and port, 3 for the label "tv", 6
    // for "local" and 1 for the closing zero.
    u16(6 + 3 + 6 + 1);
    u16(0);
    u16(0);
    u16(port);
    size_t host_at = p.size();
    label("tv");
    label("local");
    p.push_back(0);
    pointer(instance_at);
    u16(16);
    u16(0x8001);
    u16(0);
    u16(120);
    // A TXT entry has a length byte in front, hence the extra one per entry; the sum must be
    // written before the entries themselves.
    size_t txt_length = 0;
    for (auto& entry : txt)
        txt_length += entry.size() + 1;
    u16(static_cast<uint16_t>(txt_length));
    for (auto& entry : txt)
        label(entry);
    for (auto& address : addresses) {
        // Address records belong to the host name from the SRV record and not to the service
        // instance; a reader has to follow that link to reach an address.
        pointer(host_at);
        u16(1);
        u16(0x8001);
        u16(0);
        u16(120);
        u16(4);
        p.insert(p.end(), address.begin(), address.end());
    }
    return p;
}

} // namespace

TEST(RemoteDiscovery, keeps_the_apple_tvs_of_the_answers)
{
    remote::MdnsGatherer gatherer { std::string(remote::COMPANION_SERVICE_TYPE) };
    ASSERT_TRUE(gatherer.add_packet(
        answer_packet("Sala", 49153, { "rpmd=AppleTV6,2", "RPMRTID=AA:BB", "x" }, { { 192, 168, 1, 20 }, { 10, 0, 0, 5 } })));
    ASSERT_TRUE(gatherer.add_packet(answer_packet("Mac", 7000, { "rpMd=MacBookPro18,1" }, { { 10, 0, 0, 7 } })));
    // "rpMRtID" has no equals sign, so the id is present but empty, which is different from no id
    // at all.
    ASSERT_TRUE(gatherer.add_packet(answer_packet("appletv", 7001, { "rpMd=AppleTV5,3", "rpMRtID" }, { { 10, 0, 0, 8 } })));
    // Keys ignore letter case but the model's value does not: "appletv5,3" is not taken for an
    // Apple TV and this service is dropped.
    ASSERT_TRUE(gatherer.add_packet(answer_packet("Bajo", 7002, { "rpMd=appletv5,3" }, { { 10, 0, 0, 9 } })));
    auto packet = answer_packet("Sala", 49153, {}, {});
    // Twenty bytes end inside the first label, which runs from offset 12 to 27. Such a packet is
    // refused and must not disturb what was gathered before.
    EXPECT_FALSE(gatherer.add_packet(std::span<const uint8_t>(packet.data(), 20)));
    auto tvs = remote::companion_devices_from(gatherer.resolved());
    ASSERT_EQ(tvs.size(), 2u);
    EXPECT_EQ(tvs[0].name, "Sala");
    EXPECT_EQ(tvs[0].id, "AA:BB");
    EXPECT_EQ(remote::socket_address_text(tvs[0].address), "10.0.0.5:49153");
    EXPECT_EQ(tvs[1].name, "appletv");
    EXPECT_EQ(tvs[1].id, "");

    // Hand-made services for the naming rules. The dot left over in "Sala.." is removed, which
    // makes it the same name as the later "Sala". A service of another type keeps its full name,
    // and one without an IPv4 address is left out.
    remote::ResolvedService dotted { "Sala.._companion-link._tcp.local.", 1, { { 1, 2, 3, 4 } }, { { "rpMd", "AppleTV6,2" } } };
    remote::ResolvedService other { "Cocina._other._tcp.local.", 1, { { 1, 2, 3, 4 } }, { { "rpMd", "AppleTV6,2" } } };
    remote::ResolvedService again { "Sala._companion-link._tcp.local.", 2, { { 1, 2, 3, 5 } }, { { "rpMd", "AppleTV6,2" } } };
    remote::ResolvedService v6only { "Seis._companion-link._tcp.local.", 2, {}, { { "rpMd", "AppleTV6,2" } } };
    auto named = remote::companion_devices_from({ dotted, other, again, v6only });
    ASSERT_EQ(named.size(), 2u);
    EXPECT_EQ(named[0].name, "Cocina._other._tcp.local.");
    EXPECT_EQ(named[1].name, "Sala");
    // Of the two services named "Sala" the later one counts, so port 2 replaces port 1.
    EXPECT_EQ(named[1].address.port, 2);
}

TEST(RemotePairing, targets_and_pending_pairings)
{
    // A typed address is trimmed and used directly, with no scan needed; the name becomes the
    // trimmed text.
    auto by_address = remote::resolve_pair_target(" 10.0.0.5 ");
    ASSERT_TRUE(by_address);
    EXPECT_EQ(by_address->name, "10.0.0.5");
    EXPECT_EQ(by_address->address.port, 49153);
    remote::replace_last_scan({ seen_tv("Sala", "tv-x", 7000) });
    EXPECT_TRUE(remote::resolve_pair_target("tv-x"));
    // Ids are looked up in the last scan by exact text. A blank in front, the TV's name or just
    // the beginning of an id finds nothing.
    for (auto target : { " tv-x", "Sala", "tv" })
        EXPECT_EQ(remote::resolve_pair_target(target).error(), "No encuentro esa tele en la red: volvé a buscar.");

    TvPeer peer;
    ASSERT_NE(peer.port(), 0);
    Fixture fixture;
    auto start = remote::remote_pair_start_blocking(fixture.env, peer.address());
    ASSERT_TRUE(start) << start.error();
    EXPECT_EQ(start->pairingId.size(), 16u);
    EXPECT_EQ(start->pairingId.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_EQ(start->name, peer.address());
    EXPECT_EQ(remote::pending_pairing_count(), 1u);
    // The pairing's timer closes its connection once its time is up; a PIN
    // that comes after is told the time ran out, once.
    ASSERT_EQ(fixture.timers->size(), 1u);
    (*fixture.timers)[0]();
    // The timer fired while the pairing was still young, so it must leave it alone. It checks the
    // age and does not take its own firing as proof that time is up.
    EXPECT_EQ(remote::pending_pairing_count(), 1u);
    // Makes the pairing look 35 seconds older, which puts it past the 30-second limit without a
    // wait.
    remote::age_pending_pairing(start->pairingId, 35s);
    (*fixture.timers)[0]();
    EXPECT_EQ(remote::pending_pairing_count(), 0u);
    // The timer removed the pairing from the pending count, yet its id must be remembered long
    // enough to explain the failure. This answer uses that memory up, so the same call again gets
    // the general text.
    EXPECT_EQ(
        remote::remote_pair_finish_blocking(fixture.env, start->pairingId, "1234").error(), "Se pasaron los 30 segundos: empezá de nuevo.");
    EXPECT_EQ(remote::remote_pair_finish_blocking(fixture.env, start->pairingId, "1234").error(),
        "Ese emparejamiento ya no está en curso: empezá de nuevo.");

    // A timed-out pairing that a later start purged is no longer in course.
    auto purged = remote::remote_pair_start_blocking(fixture.env, peer.address());
    ASSERT_TRUE(purged);
    remote::age_pending_pairing(purged->pairingId, 35s);
    // back() is the timer of the latest start, the one aged here; the first timer belongs to a
    // pairing already gone.
    fixture.timers->back()();
    auto purging = remote::remote_pair_start_blocking(fixture.env, peer.address());
    ASSERT_TRUE(purging);
    EXPECT_EQ(remote::remote_pair_finish_blocking(fixture.env, purged->pairingId, "1234").error(),
        "Ese emparejamiento ya no está en curso: empezá de nuevo.");
    remote::cancel_pairing(purging->pairingId);

    // An expired one that no timer reached answers the 30-second text.
    auto late = remote::remote_pair_start_blocking(fixture.env, peer.address());
    ASSERT_TRUE(late);
    remote::age_pending_pairing(late->pairingId, 35s);
    // No timer was run for this one, so finishing has to check the age by itself.
    EXPECT_EQ(
        remote::remote_pair_finish_blocking(fixture.env, late->pairingId, "1234").error(), "Se pasaron los 30 segundos: empezá de nuevo.");

    // At most a few wait at once.
    std::vector<std::string> ids;
    for (size_t index = 0; index < remote::MAX_PENDING_PAIRINGS; ++index) {
        auto one = remote::remote_pair_start_blocking(fixture.env, peer.address());
        ASSERT_TRUE(one) << one.error();
        ids.push_back(one->pairingId);
    }
    // With every place taken the next start is refused, and the ones already waiting are kept
    // rather than pushed out.
    auto refused = remote::remote_pair_start_blocking(fixture.env, peer.address());
    ASSERT_FALSE(refused);
    EXPECT_EQ(remote::pending_pairing_count(), remote::MAX_PENDING_PAIRINGS);
    // Cancelling twice must be harmless, since the second call finds no pairing. The count is
    // process-wide, so it also has to be back at zero for the tests that follow.
    for (auto& id : ids) {
        remote::cancel_pairing(id);
        remote::cancel_pairing(id);
    }
    EXPECT_EQ(remote::pending_pairing_count(), 0u);
}

TEST(RemotePairing, refuses_a_tv_id_that_is_not_utf8)
{
    // The id bytes are 41 ff 42; 0xff can never occur in UTF-8, so the id could not be stored in
    // the JSON file or returned as text.
    TvPeer peer({ "--tv-id-hex", "41ff42" });
    ASSERT_NE(peer.port(), 0);
    Fixture fixture;
    auto start = remote::remote_pair_start_blocking(fixture.env, peer.address());
    ASSERT_TRUE(start) << start.error();
    auto finished = remote::remote_pair_finish_blocking(fixture.env, start->pairingId, "1234");
    ASSERT_FALSE(finished);
    EXPECT_EQ(finished.error(), "Respuesta inesperada del Apple TV: su identificador no es UTF-8; no se puede emparejar")
        << finished.error();
    // The refusal has to come before anything is saved: a credential or a file entry left behind
    // would belong to a TV that cannot be addressed.
    EXPECT_TRUE(fixture.secrets->contents().empty());
    EXPECT_FALSE(std::filesystem::exists(fixture.file()));
}

TEST(RemoteSessions, pair_drive_move_and_forget_a_tv)
{
    TvPeer peer;
    ASSERT_NE(peer.port(), 0);
    Fixture fixture;
    // Stands in for a scan, so the pairing can begin from an id; the port leads to the running
    // peer.
    remote::replace_last_scan({ seen_tv("Living", std::string(PEER_TV_ID), peer.port()) });
    auto start = remote::remote_pair_start_blocking(fixture.env, std::string(PEER_TV_ID));
    ASSERT_TRUE(start) << start.error();
    EXPECT_EQ(start->name, "Living");
    // The peer expects 1234. A wrong PIN must give a message to show, and the test then begins a
    // new pairing instead of trying again with the old id.
    EXPECT_EQ(remote::remote_pair_finish_blocking(fixture.env, start->pairingId, "9999").error().empty(), false);
    start = remote::remote_pair_start_blocking(fixture.env, std::string(PEER_TV_ID));
    ASSERT_TRUE(start);
    auto paired = remote::remote_pair_finish_blocking(fixture.env, start->pairingId, "1234");
    ASSERT_TRUE(paired) << paired.error();
    EXPECT_EQ(paired->id, PEER_TV_ID);
    EXPECT_EQ(paired->model, "AppleTV6,2");
    EXPECT_TRUE(paired->paired && paired->online);
    // The secret's key is the TV's id with the colons taken out.
    ASSERT_TRUE(fixture.secret("remote.appletv.5C8D4E112233"));
    auto stored = remote::load_paired_devices(fixture.env);
    ASSERT_EQ(stored.size(), 1u);
    // The file keeps the address that was used for pairing, which later lets commands connect
    // without a scan.
    EXPECT_EQ(stored[0].address, peer.address());

    // An id that is not in the file is refused early, and the check below makes sure no session
    // entry is left for it.
    EXPECT_EQ(remote::remote_send_blocking(fixture.env, "nope", remote::RemoteCommand::Up).error(), "Esa tele no está emparejada.");
    EXPECT_FALSE(remote::has_device_session("nope"));

    // Two sends at once share one session: the second waits for the first.
    std::vector<std::thread> senders;
    std::atomic<int> answered { 0 };
    for (int index = 0; index < 2; ++index)
        senders.emplace_back([&] {
            if (remote::remote_send_blocking(fixture.env, PEER_TV_ID, remote::RemoteCommand::Select))
                ++answered;
        });
    for (auto& sender : senders)
        sender.join();
    EXPECT_EQ(answered.load(), 2);
    // Both sends succeeded over a single handshake. Had each opened its own connection, the peer
    // would have counted two.
    EXPECT_EQ(peer.verifies(), 1);
    auto status = remote::remote_status_blocking(fixture.env, PEER_TV_ID);
    ASSERT_TRUE(status) << status.error();
    EXPECT_EQ(*status, "off");
    // The stored address worked so far, so no command had a reason to scan.
    EXPECT_EQ(fixture.scans->load(), 0);

    // The TV moved: the stored address refuses, the rescan finds it and the
    // new place is written back.
    remote::empty_device_session(PEER_TV_ID);
    // With the session dropped and a refusing port in the file, the next command cannot reach the
    // TV in either of the usual ways and must look for it.
    ASSERT_TRUE(remote::update_paired_device(
        fixture.env, { std::string(PEER_TV_ID), "Living", "AppleTV6,2", "127.0.0.1:" + std::to_string(closed_port()) }));
    *fixture.seen = { seen_tv("Living nueva", std::string(PEER_TV_ID), peer.port()) };
    auto moved = remote::remote_send_blocking(fixture.env, PEER_TV_ID, remote::RemoteCommand::Up);
    ASSERT_TRUE(moved) << moved.error();
    // One scan is enough: the TV is recognised by its id, although its name and port differ from
    // the file.
    EXPECT_EQ(fixture.scans->load(), 1);
    stored = remote::load_paired_devices(fixture.env);
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].address, peer.address());
    EXPECT_EQ(stored[0].name, "Living nueva");
    EXPECT_EQ(stored[0].model, "AppleTV6,2");

    // Gone from the network as well.
    remote::empty_device_session(PEER_TV_ID);
    // The file now holds a host name, and the scan list is emptied below. Neither leads to the TV,
    // and the message must use the name from the file.
    ASSERT_TRUE(remote::update_paired_device(fixture.env, { std::string(PEER_TV_ID), "Living", std::nullopt, "tv.local:49153" }));
    fixture.seen->clear();
    EXPECT_EQ(remote::remote_status_blocking(fixture.env, PEER_TV_ID).error(), "«Living» no está en la red (¿desenchufada?).");

    ASSERT_TRUE(remote::remote_forget_blocking(fixture.env, PEER_TV_ID));
    // Forgetting clears the three places that know the TV: the open session, the credential and
    // the file entry. The file itself stays, as an empty list.
    EXPECT_FALSE(remote::has_device_session(PEER_TV_ID));
    EXPECT_TRUE(fixture.secrets->contents().empty());
    EXPECT_EQ(read_text(fixture.file()), "[]");
    EXPECT_EQ(remote::remote_send_blocking(fixture.env, PEER_TV_ID, remote::RemoteCommand::Up).error(), "Esa tele no está emparejada.");
}

TEST(RemoteSessions, a_dropped_session_is_reopened_and_a_toggle_the_tv_can_have_read_is_not_repeated)
{
    using remote::RemoteCommand;
    struct Case {
        const char* name;
        std::vector<std::string> peer;
        // The command that starts the session: a button, else remote_status.
        std::optional<RemoteCommand> first;
        RemoteCommand second;
        // The TV ends the session on its own, before the second press.
        bool wait_for_drop;
        // The second press reaches the TV on a new session, answering this
        // power word; else the TV had read it on the old one, and it is not
        // sent again, though a new session is opened.
        std::optional<std::string> answer;
        // The states of the second press's requests the TV read, over both sessions.
        std::vector<int> read;
    };
    // A button press is two requests, state 1 for down and 2 for up, so { 1, 2 } is one whole
    // press and { 1 } a press cut off after its first half. Power commands send just state 2. They
    // can be repeated without changing the outcome, so { 2, 2 } means the TV read one on each
    // session.
    const std::vector<Case> cases = {
        { "closed between two presses", TvPeer::fault("drop-idle"), RemoteCommand::Up, RemoteCommand::PlayPause, true, "off", { 1, 2 } },
        { "reset between two presses", TvPeer::fault("reset-idle"), RemoteCommand::Up, RemoteCommand::PlayPause, true, "off", { 1, 2 } },
        { "closed with the next press unread", TvPeer::fault("drop-unread"), RemoteCommand::Up, RemoteCommand::PlayPause, false, "off",
            { 1, 2 } },
        { "a power press after the TV closed", TvPeer::fault("drop-idle"), RemoteCommand::Up, RemoteCommand::PowerOn, true, "on", { 2 } },
        { "closed after reading a toggle", TvPeer::fault("drop"), std::nullopt, RemoteCommand::PlayPause, false, std::nullopt, { 1 } },
        { "closed after switching on, before its status event", TvPeer::fault("drop-after-power"), std::nullopt, RemoteCommand::PowerOn,
            false, "on", { 2, 2 } },
        { "closed after switching off, before its status event", { "--fault", "drop-after-power", "--state", "3" }, std::nullopt,
            RemoteCommand::PowerOff, false, "off", { 2, 2 } },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        // Sessions are kept per TV id, and the peers of all cases share one id. A session left by
        // the case before would lead to a peer that no longer exists.
        remote::empty_device_session(PEER_TV_ID);
        TvPeer peer(test.peer);
        ASSERT_TRUE(peer.listening());
        Fixture fixture;
        auto start = remote::remote_pair_start_blocking(fixture.env, peer.address());
        ASSERT_TRUE(start) << start.error();
        ASSERT_TRUE(remote::remote_pair_finish_blocking(fixture.env, start->pairingId, "1234"));

        // This first command opens session one, so the fault under test meets a session already in
        // use.
        auto opened = test.first ? remote::remote_send_blocking(fixture.env, PEER_TV_ID, *test.first)
                                 : remote::remote_status_blocking(fixture.env, PEER_TV_ID);
        ASSERT_TRUE(opened) << opened.error();
        // Waits until the peer has logged the drop. A press sent earlier could still be read on
        // the old connection, which is a different case of the table.
        if (test.wait_for_drop)
            ASSERT_TRUE(peer.wait_for_entry("dropped"));
        auto sent = remote::remote_send_blocking(fixture.env, PEER_TV_ID, test.second);
        if (test.answer) {
            ASSERT_TRUE(sent) << sent.error();
            EXPECT_EQ(*sent, *test.answer);
        } else {
            EXPECT_EQ(sent.error(), "No pude hablar con el Apple TV: el Apple TV cortó la conexión");
        }
        // Two handshakes in every case: the first session and its replacement, which is opened
        // even when the press is not sent again.
        EXPECT_EQ(peer.verifies(), 2);
        std::vector<int> states;
        // Presses of the first command are filtered out by their code, so the list shows just how
        // often, and how far, the second one was read.
        for (const auto& press : peer.presses()) {
            if (press["c"]["_hidC"] == static_cast<int>(test.second))
                states.push_back(press["c"]["_hBtS"]);
        }
        EXPECT_EQ(states, test.read);
        // The session opened for the failed press serves the next command.
        EXPECT_TRUE(remote::remote_status_blocking(fixture.env, PEER_TV_ID));
        // Still two: the status call used the replacement session and opened none of its own.
        EXPECT_EQ(peer.verifies(), 2);
        EXPECT_EQ(fixture.scans->load(), 0);
    }
    // The last case's peer has ended with the loop; its session must not be left for another test
    // to meet.
    remote::empty_device_session(PEER_TV_ID);
}

TEST(RemoteSessions, a_tv_unplugged_under_its_session_is_reported_off_the_network)
{
    TvPeer peer;
    ASSERT_TRUE(peer.listening());
    Fixture fixture;
    remote::empty_device_session(PEER_TV_ID);
    auto start = remote::remote_pair_start_blocking(fixture.env, peer.address());
    ASSERT_TRUE(start) << start.error();
    ASSERT_TRUE(remote::remote_pair_finish_blocking(fixture.env, start->pairingId, "1234"));
    ASSERT_TRUE(remote::remote_send_blocking(fixture.env, PEER_TV_ID, remote::RemoteCommand::Up));
    // Read before the peer is frozen because the message below has to carry the stored name, which
    // is not fixed in this test.
    auto stored = remote::load_paired_devices(fixture.env);
    ASSERT_EQ(stored.size(), 1u);

    // Nothing answers any more: the press goes out and times out, the stored
    // address gives no session and the scan does not see the TV.
    ASSERT_TRUE(peer.freeze());
    auto sent = remote::remote_send_blocking(fixture.env, PEER_TV_ID, remote::RemoteCommand::Select);
    EXPECT_EQ(sent.error(), "«" + stored[0].name + "» no está en la red (¿desenchufada?).");
    // The scan comes as the last resort, once; fixture.seen is empty, so it finds nothing and the
    // error speaks of the network.
    EXPECT_EQ(fixture.scans->load(), 1);
    // A later command must fail as well, rather than report a state from the session that stopped
    // answering.
    EXPECT_FALSE(remote::remote_status_blocking(fixture.env, PEER_TV_ID));
    remote::empty_device_session(PEER_TV_ID);
}

TEST(RemoteSessions, a_credential_store_that_refuses_keeps_the_file)
{
    Fixture fixture;
    // The TV is in the file but has no credential. That gets its own message asking to pair again,
    // since trying to connect would be pointless.
    ASSERT_TRUE(remote::update_paired_device(fixture.env, { "tv-a", "A", std::nullopt, "x" }));
    EXPECT_EQ(remote::remote_status_blocking(fixture.env, "tv-a").error(), "Falta la credencial de esa tele: emparejala de nuevo.");
    // If the secret cannot be deleted, its error is returned and the file entry is kept. The entry
    // is what leads back to the credential, so the user can still try to forget the TV later.
    fixture.secrets->fail_removals("keyring locked");
    EXPECT_EQ(remote::remote_forget_blocking(fixture.env, "tv-a").error(), "keyring locked");
    EXPECT_EQ(remote::load_paired_devices(fixture.env).size(), 1u);
}

TEST(RemoteMdnsNetns, finds_pairs_drives_and_follows_an_announced_tv)
{
    // The real mDNS code needs multicast on loopback, which an ordinary test run does not set up,
    // so the test is skipped unless the variable is set.
    if (!std::getenv("TROVANE_MDNS_NETNS"))
        GTEST_SKIP() << "needs a network namespace of its own with multicast on loopback: run through tests/remote/with-netns.sh";
    TvPeer peer({ "--mdns", "Living" });
    ASSERT_NE(peer.port(), 0);
    Fixture fixture;
    // Replaces the fixture's canned scan with the real one; from here on the TV is found by what
    // the peer announces.
    fixture.env.browse = [](std::chrono::nanoseconds duration) { return remote::browse_companion_devices(duration); };

    auto listed = remote::remote_devices_blocking(fixture.env, 1500);
    ASSERT_TRUE(listed) << listed.error();
    ASSERT_EQ(listed->size(), 1u);
    EXPECT_EQ((*listed)[0].name, "Living");
    EXPECT_EQ((*listed)[0].id, PEER_TV_ID);
    EXPECT_EQ((*listed)[0].model, "AppleTV6,2");
    // The address is put together from the announced port and address and must equal the one the
    // peer listens on.
    EXPECT_EQ((*listed)[0].address, peer.address());
    EXPECT_FALSE((*listed)[0].paired);

    auto start = remote::remote_pair_start_blocking(fixture.env, PEER_TV_ID);
    ASSERT_TRUE(start) << start.error();
    auto paired = remote::remote_pair_finish_blocking(fixture.env, start->pairingId, "1234");
    ASSERT_TRUE(paired) << paired.error();
    EXPECT_EQ(paired->name, "Living");
    ASSERT_TRUE(fixture.secret("remote.appletv.5C8D4E112233"));
    ASSERT_TRUE(remote::remote_send_blocking(fixture.env, PEER_TV_ID, remote::RemoteCommand::Up));
    auto status = remote::remote_status_blocking(fixture.env, PEER_TV_ID);
    ASSERT_TRUE(status) << status.error();
    EXPECT_EQ(*status, "off");

    // The peer changes its port. With the session dropped, the next command has to find it through
    // a real scan and not through a prepared list.
    auto new_port = peer.move();
    ASSERT_TRUE(new_port);
    remote::empty_device_session(PEER_TV_ID);
    auto sent = remote::remote_send_blocking(fixture.env, PEER_TV_ID, remote::RemoteCommand::Down);
    ASSERT_TRUE(sent) << sent.error();
    auto stored = remote::load_paired_devices(fixture.env);
    ASSERT_EQ(stored.size(), 1u);
    // The port found by the scan must be written back, so the next connection can go there
    // directly.
    EXPECT_EQ(stored[0].address, "127.0.0.1:" + std::to_string(*new_port));

    ASSERT_TRUE(remote::remote_forget_blocking(fixture.env, PEER_TV_ID));
    EXPECT_TRUE(fixture.secrets->contents().empty());
    EXPECT_TRUE(remote::load_paired_devices(fixture.env).empty());
}
