#include "../support/unprivileged.h"
#include "lan/lan_errors.h"
#include "lan/lan_placement.h"
#include "lan/lan_protocol.h"
#include "lan/lan_service.h"
#include "lan/lan_transfers.h"
#include "platform/net_sockets.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

using lan::Json;

TEST(LanRules, errors_join_code_and_detail_and_mappers_keep_their_codes)
{
    EXPECT_EQ(lan::lan_error("busy"), "busy");
    EXPECT_EQ(lan::lan_error("too_big", "4 GB"), "too_big: 4 GB");
    EXPECT_EQ(lan::lan_conn_lost_error(""), "conn_lost");
    EXPECT_EQ(lan::lan_io_error("Broken pipe (os error 32)"), "io: Broken pipe (os error 32)");
    EXPECT_EQ(lan::lan_timeout_error_bare("Resource temporarily unavailable"), "timeout");
    EXPECT_EQ(lan::lan_header_error("parse error"), "bad_header: parse error");
    EXPECT_EQ(lan::lan_unreadable_error("x"), "file_unreadable: x");
    EXPECT_EQ(lan::lan_error_code("proto_mismatch: v3 \u00b7 a: b"), "proto_mismatch");
}

TEST(LanRules, human_sizes_round_after_the_unit_is_chosen)
{
    struct Case {
        uint64_t bytes;
        const char* text;
    };
    for (const Case& each : std::vector<Case> { { 0, "0 B" }, { 1023, "1023 B" }, { 1024, "1 KB" }, { 1536, "1.5 KB" },
             { 1'048'525, "1024 KB" }, { 4'294'967'296ull, "4 GB" }, { 1'610'612'736ull, "1.5 GB" } }) {
        SCOPED_TRACE(each.bytes);
        EXPECT_EQ(lan::lan_human_size(each.bytes), each.text);
    }
}

TEST(LanRules, size_refusals_follow_each_kinds_range)
{
    struct Case {
        lan::LanKind kind;
        uint64_t size;
        std::optional<std::string> refusal;
    };
    for (const Case& each : std::vector<Case> {
             { lan::LanKind::Text, 0, "too_big: 256 KB" },
             { lan::LanKind::Text, 262'144, std::nullopt },
             { lan::LanKind::Text, 262'145, "too_big: 256 KB" },
             { lan::LanKind::Image, 26'214'400, std::nullopt },
             { lan::LanKind::Image, 26'214'401, "too_big: 25600 KB" },
             { lan::LanKind::File, 4'294'967'296ull, std::nullopt },
             { lan::LanKind::File, 4'294'967'297ull, "too_big: 4 GB" },
             { lan::LanKind::File, 0, "too_big: 4 GB" },
         }) {
        SCOPED_TRACE(each.size);
        EXPECT_EQ(lan::size_refusal(each.kind, each.size), each.refusal);
    }
}

TEST(LanRules, headers_are_read_as_the_receiver_reads_them)
{
    struct Case {
        const char* json;
        lan::LanKind kind;
        uint64_t size;
    };
    for (const Case& each : std::vector<Case> {
             { R"({"kind":"file","size":5})", lan::LanKind::File, 5 },
             { R"({"kind":"text","size":5.0})", lan::LanKind::Text, 0 },
             { R"({"kind":"photo","size":7})", lan::LanKind::Image, 7 },
             { R"({"kind":3,"size":-1})", lan::LanKind::Image, 0 },
             { R"([1,2])", lan::LanKind::Image, 0 },
             { R"({"kind":"TEXT","size":1e2})", lan::LanKind::Image, 0 },
         }) {
        SCOPED_TRACE(each.json);
        auto header = lan::read_lan_header(Json::parse(each.json));
        EXPECT_EQ(header.kind, each.kind);
        EXPECT_EQ(header.size, each.size);
    }
    EXPECT_TRUE(lan::parse_lan_header("{nope").error().starts_with("bad_header: "));
}

TEST(LanRules, header_frames_are_compact_sorted_and_bounded)
{
    auto frame = lan::header_frame(lan::text_header("Equipo", 5));
    ASSERT_TRUE(frame);
    std::string json = R"({"filename":"","kind":"text","name":"Equipo","size":5,"v":3})";
    EXPECT_EQ(frame->substr(4), json);
    EXPECT_EQ(frame->substr(0, 4), std::string("\0\0\0", 3) + static_cast<char>(json.size()));

    // The name that makes the JSON exactly 8,192 bytes passes; one more byte does not.
    std::string base = lan::compact_json(lan::text_header("", 1));
    std::string name(8192 - base.size(), 'a');
    EXPECT_TRUE(lan::header_frame(lan::text_header(name, 1)));
    EXPECT_EQ(lan::header_frame(lan::text_header(name + "a", 1)).error(), "bad_header");
}

TEST(LanRules, hmac_matches_rfc_4231_and_compares_every_byte)
{
    // RFC 4231 test case 2.
    auto mac = lan::hmac_sha256("Jefe", "what do ya want for nothing?");
    ASSERT_TRUE(mac);
    std::string hex;
    for (unsigned char byte : *mac)
        hex += fmt::format("{:02x}", byte);
    EXPECT_EQ(hex, "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
    std::string proof(reinterpret_cast<const char*>(mac->data()), mac->size());
    EXPECT_TRUE(lan::lan_verify_hmac("Jefe", "what do ya want for nothing?", proof));
    proof[31] ^= 1;
    EXPECT_FALSE(lan::lan_verify_hmac("Jefe", "what do ya want for nothing?", proof));
    // A key longer than the block is hashed first (RFC 4231 test case 6).
    auto long_key = lan::hmac_sha256(std::string(131, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First");
    ASSERT_TRUE(long_key);
    EXPECT_EQ((*long_key)[0], 0x60);
    EXPECT_EQ((*long_key)[31], 0x54);
}

TEST(LanRules, image_signatures)
{
    struct Case {
        std::string bytes;
        bool image;
    };
    for (const Case& each : std::vector<Case> { { "\x89PNG", true }, { "\xFF\xD8\xFF", true }, { "GIF89a", true }, { "BM", true },
             { "RIFF\0\0\0\0WEBPVP8 ", false }, { std::string("RIFF\0\0\0\0WEBPVP8 X", 17), true }, { "B", false }, { "\xFF\xD8", false },
             { "hello", false } }) {
        SCOPED_TRACE(each.bytes);
        EXPECT_EQ(lan::looks_like_image(each.bytes), each.image);
    }
}

TEST(LanRules, discovery_datagrams_become_peers_or_are_dropped)
{
    struct Case {
        const char* datagram;
        std::optional<uint64_t> proto;
        bool answer;
    };
    for (const Case& each : std::vector<Case> {
             { R"({"id":"1-2","name":"A","proto":3,"t":"hello","v":1})", 3, true },
             { R"({"id":"1-2","name":"A","t":"hi"})", 2, false },
             { R"({"id":"1-2","proto":4,"t":"HELLO"})", 4, false },
             { R"({"id":"1-2","proto":259})", 3, false },
             { R"({"id":"1-2","proto":-3})", 2, false },
             { R"({"id":"1-2","proto":3.5})", 2, false },
             { R"({"id":"1-2","proto":"3"})", 2, false },
             { R"({"id":"","proto":3})", std::nullopt, false },
             { R"({"id":7,"proto":3})", std::nullopt, false },
             { R"({"id":"own","proto":3})", std::nullopt, false },
             { "not json", std::nullopt, false },
         }) {
        SCOPED_TRACE(each.datagram);
        auto peer = lan::read_discovery_datagram(each.datagram, "own", "10.0.0.2");
        ASSERT_EQ(peer.has_value(), each.proto.has_value());
        if (!peer)
            continue;
        EXPECT_EQ(peer->peer["proto"], *each.proto);
        EXPECT_EQ(peer->peer["compatible"], *each.proto == 3);
        EXPECT_EQ(peer->peer["host"], "10.0.0.2");
        EXPECT_EQ(peer->peer["port"], 24738);
        EXPECT_EQ(peer->wants_answer, each.answer);
    }
    EXPECT_EQ(lan::lan_discovery_json("hello", "9-1", "Oficina"), R"({"id":"9-1","name":"Oficina","proto":3,"t":"hello","v":1})");
}

TEST(LanRules, peer_names_lose_controls_and_direction_marks_and_keep_64_characters)
{
    struct Case {
        std::string name;
        std::string cleaned;
    };
    for (const Case& each : std::vector<Case> { { "  Ofi\u202ecina\n ", "Oficina" }, { "   ", "Equipo" }, { "", "Equipo" },
             { std::string(100, 'x'), std::string(64, 'x') }, { std::string(63, 'a') + " \u00e9", std::string(63, 'a') } }) {
        SCOPED_TRACE(each.name);
        EXPECT_EQ(lan::lan_clean_peer_name(each.name), each.cleaned);
    }
}

TEST(LanRules, one_sender_is_heard_once_per_200_ms_and_the_table_is_bounded)
{
    lan::SenderTable table;
    EXPECT_TRUE(table.admit("10.0.0.2", 1000));
    EXPECT_FALSE(table.admit("10.0.0.2", 1100));
    EXPECT_TRUE(table.admit("10.0.0.2", 1250));
    for (int index = 0; table.size() < lan::SENDER_TABLE_MAX; ++index)
        table.admit(fmt::format("10.1.{}.{}", index / 256, index % 256), 5000);
    EXPECT_TRUE(table.admit("10.0.0.2", 6000));
    EXPECT_EQ(table.size(), lan::SENDER_TABLE_MAX);
    EXPECT_TRUE(table.admit("10.9.9.9", 6000));
    EXPECT_EQ(table.size(), 1u);
}

TEST(LanRules, received_names_are_cleaned_before_anyone_sees_them)
{
    struct Case {
        std::string name;
        std::string cleaned;
    };
    std::string long_stem(300, 'n');
    for (const Case& each : std::vector<Case> {
             { "../../x.txt", "x.txt" },
             { "C:\\Windows\\x.txt", "x.txt" },
             { "a/b/", "archivo" },
             { "report?.pdf", "report_.pdf" },
             { "name. . .", "name" },
             { "  ", "archivo" },
             { "\x01\x02\x7f", "archivo" },
             { "CON", "CON_file" },
             { "con .txt", "con_file.txt" },
             { "COM\u00b9.txt", "COM\u00b9_file.txt" },
             { "COM10.txt", "COM10.txt" },
             { "evil\u202egnp.exe", "evilgnp.exe" },
             { "a\u2066b\u2069c.txt", "abc.txt" },
             { long_stem + ".pdf", std::string(lan::MAX_CLEAN_NAME_BYTES - 4, 'n') + ".pdf" },
         }) {
        SCOPED_TRACE(each.name);
        EXPECT_EQ(lan::lan_sanitize_file_name(each.name, "archivo"), each.cleaned);
    }
    // A multi-byte character is never cut in half.
    std::string wide;
    for (int index = 0; index < 120; ++index)
        wide += "\u00e9";
    std::string cleaned = lan::lan_sanitize_file_name(wide, "archivo");
    EXPECT_LE(cleaned.size(), lan::MAX_CLEAN_NAME_BYTES);
    EXPECT_EQ(cleaned.size() % 2, 0u);
}

class LanPlacement : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/trovane-lan-XXXXXX";
        m_folder = ::mkdtemp(pattern);
    }
    void TearDown() override { fs::remove_all(m_folder); }
    void touch(const std::string& name) { std::ofstream(m_folder / name) << "x"; }
    fs::path m_folder;
};

TEST_F(LanPlacement, free_names_are_numbered_and_bad_names_refused)
{
    touch("photo.png");
    touch("notes");
    touch("a.tar.gz");
    struct Case {
        const char* name;
        const char* reserved;
    };
    for (const Case& each : std::vector<Case> {
             { "photo.png", "photo (1).png" }, { "notes", "notes (1)" }, { "a.tar.gz", "a.tar (1).gz" }, { ".bashrc", ".bashrc" } }) {
        SCOPED_TRACE(each.name);
        auto reserved = lan::lan_unique_path(m_folder, each.name);
        ASSERT_TRUE(reserved) << reserved.error();
        EXPECT_EQ(reserved->path.filename(), each.reserved);
    }
    for (const char* bad : { "a/b", "..", "CON.txt", "" })
        EXPECT_EQ(lan::lan_unique_path(m_folder, bad).error(), fmt::format("nombre de archivo inválido: {}", bad));
}

TEST_F(LanPlacement, a_candidate_is_claimed_before_its_file_exists)
{
    touch("f.bin.qvrn-part");
    std::vector<std::string> events;
    auto reserved = lan::lan_unique_path(
        m_folder, "f.bin.qvrn-part",
        [&](const fs::path& path) { events.push_back("claim " + path.filename().string() + (fs::exists(path) ? " exists" : "")); },
        [&](const fs::path& path) { events.push_back("release " + path.filename().string()); });
    ASSERT_TRUE(reserved);
    EXPECT_EQ(
        events, (std::vector<std::string> { "claim f.bin.qvrn-part exists", "release f.bin.qvrn-part", "claim f.bin (1).qvrn-part" }));
}

TEST_F(LanPlacement, data_urls_decode_strictly)
{
    EXPECT_EQ(lan::decode_data_url("data:image/jpeg;base64,aGk=").value(), "hi");
    EXPECT_EQ(lan::decode_data_url("data:,aGk=").value(), "hi");
    EXPECT_EQ(lan::decode_data_url("  aGk=  ").value(), "hi");
    EXPECT_EQ(lan::decode_data_url("data:,").value(), "");
    for (const char* bad : { "data:text/plain,hello world", "aGk=\naGk=", "aGl=", "aGk", "a===" }) {
        SCOPED_TRACE(bad);
        auto decoded = lan::decode_data_url(bad);
        ASSERT_FALSE(decoded);
        EXPECT_TRUE(decoded.error().starts_with("data URL inválido: ")) << decoded.error();
    }
}

TEST_F(LanPlacement, placed_bytes_land_whole_or_not_at_all)
{
    if (test_support::ran_as_unprivileged_user())
        return;
    auto placed = lan::lan_place_bytes(m_folder, "foto.png", "bytes", "lan:");
    ASSERT_TRUE(placed) << placed.error();
    EXPECT_EQ(placed->filename(), "foto.png");
    std::ifstream in(*placed);
    std::string content((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(content, "bytes");
    // A folder that refuses writes leaves neither the reserved name nor a temporary sibling.
    fs::path locked = m_folder / "locked";
    fs::create_directory(locked);
    fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_FALSE(lan::lan_place_bytes(locked, "foto.png", "bytes", "lan:"));
    EXPECT_TRUE(fs::is_empty(locked));
    fs::permissions(locked, fs::perms::owner_all);
    EXPECT_EQ(std::distance(fs::directory_iterator(m_folder), fs::directory_iterator()), 2);
}

TEST_F(LanPlacement, the_sweep_removes_only_the_programs_orphaned_partials)
{
    // The user's files in Downloads stay, whatever their names.
    for (const char* name : { "x.qvrn-part", "report.pdf.qvrn-part", "keep.txt" })
        touch(name);
    fs::path partials = lan::lan_partials_dir(m_folder).value();
    EXPECT_EQ(fs::status(partials).permissions() & fs::perms::all, fs::perms::owner_all);
    for (const char* name : { "report.pdf.qvrn-part", ".qvrn-part", "x.QVRN-PART", "writing.bin.qvrn-part" })
        std::ofstream(partials / name) << "x";
    fs::create_directory(partials / "d.qvrn-part");
    lan::lan_add_partial(partials / "writing.bin.qvrn-part");
    EXPECT_EQ(lan::lan_sweep_partials(m_folder), 1u);
    lan::lan_forget_partial(partials / "writing.bin.qvrn-part");
    EXPECT_FALSE(fs::exists(partials / "report.pdf.qvrn-part"));
    for (const char* kept : { "x.qvrn-part", "report.pdf.qvrn-part", "keep.txt" })
        EXPECT_TRUE(fs::exists(m_folder / kept)) << kept;
    for (const char* kept : { ".qvrn-part", "x.QVRN-PART", "writing.bin.qvrn-part", "d.qvrn-part" })
        EXPECT_TRUE(fs::exists(partials / kept)) << kept;

    // Emptied, the folder goes with the sweep.
    for (const char* name : { ".qvrn-part", "x.QVRN-PART", "d.qvrn-part" })
        fs::remove(partials / name);
    EXPECT_EQ(lan::lan_sweep_partials(m_folder), 1u);
    EXPECT_FALSE(fs::exists(partials));

    // A link in its place is neither followed nor taken for it.
    fs::create_directory(m_folder / "elsewhere");
    std::ofstream(m_folder / "elsewhere" / "a.qvrn-part") << "x";
    fs::create_directory_symlink(m_folder / "elsewhere", partials);
    EXPECT_EQ(lan::lan_sweep_partials(m_folder), 0u);
    EXPECT_TRUE(fs::exists(m_folder / "elsewhere" / "a.qvrn-part"));
    EXPECT_FALSE(lan::lan_partials_dir(m_folder));
}

} // namespace

namespace {

TEST(LanSockets, a_datagram_longer_than_the_buffer_is_dropped_whole)
{
    auto receiver = platform::UdpSocket::bind(platform::ipv4_address(0x7f000001, 0));
    ASSERT_TRUE(receiver) << receiver.error();
    ASSERT_TRUE(receiver->set_read_timeout(std::chrono::milliseconds(2000)));
    auto sender = platform::UdpSocket::bind(platform::ipv4_address(0x7f000001, 0));
    ASSERT_TRUE(sender);
    auto to = platform::ipv4_address(0x7f000001, receiver->local_port());
    ASSERT_TRUE(sender->send_to(std::string(3000, 'x'), to));
    ASSERT_TRUE(sender->send_to("small", to));
    std::array<unsigned char, lan::DISCOVERY_BUFFER_BYTES> buffer {};
    EXPECT_FALSE(receiver->receive(buffer));
    auto next = receiver->receive(buffer);
    ASSERT_TRUE(next);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer.data()), next->first), "small");
}

TEST(LanSockets, addresses_are_literals_only)
{
    struct Case {
        const char* text;
        std::optional<std::string> host;
    };
    for (const Case& each : std::vector<Case> { { "192.168.1.20:24738", "192.168.1.20" }, { "[fe80::1]:1", "fe80::1" },
             { "equipo:24738", std::nullopt }, { "1.2.3:80", std::nullopt }, { "1.2.3.4:65536", std::nullopt },
             { "1.2.3.4:", std::nullopt }, { "::1:24738", std::nullopt } }) {
        SCOPED_TRACE(each.text);
        auto address = platform::parse_socket_address(each.text);
        ASSERT_EQ(address.has_value(), each.host.has_value());
        if (address)
            EXPECT_EQ(address->host_text(), *each.host);
    }
}

} // namespace

namespace {

TEST(LanOffers, one_host_rings_a_burst_then_waits_and_cool_downs_are_per_host)
{
    lan::lan_reset_transfers_for_tests();
    for (int offer = 0; offer < lan::OFFER_BURST; ++offer)
        EXPECT_TRUE(lan::lan_admit_offer("10.0.0.2")) << offer;
    EXPECT_FALSE(lan::lan_admit_offer("10.0.0.2"));
    EXPECT_TRUE(lan::lan_admit_offer("10.0.0.3"));
    EXPECT_FALSE(lan::lan_host_cooling_down("10.0.0.2"));
    lan::lan_start_cooldown("10.0.0.2");
    EXPECT_TRUE(lan::lan_host_cooling_down("10.0.0.2"));
    EXPECT_FALSE(lan::lan_host_cooling_down("10.0.0.3"));
    lan::lan_reset_transfers_for_tests();
}

} // namespace
