#include "platform/digests.h"

#include <gtest/gtest.h>
#include <string>

namespace {

std::string hex(const std::vector<uint8_t>& bytes)
{
    static constexpr char DIGITS[] = "0123456789abcdef";
    std::string text;
    for (auto byte : bytes) {
        text += DIGITS[byte >> 4];
        text += DIGITS[byte & 15];
    }
    return text;
}

struct DigestCase {
    platform::DigestKind kind;
    const char* expected;
};

class DigestCases : public testing::TestWithParam<DigestCase> { };

// "abc" fed in two pieces digests as the published test vectors of "abc".
TEST_P(DigestCases, pieces_digest_as_the_whole_message)
{
    auto digest = platform::Digest::start(GetParam().kind);
    ASSERT_TRUE(digest) << digest.error();
    digest->update("a", 1);
    digest->update("bc", 2);
    EXPECT_EQ(hex(digest->finish()), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Kinds, DigestCases,
    testing::Values(DigestCase { platform::DigestKind::Md5, "900150983cd24fb0d6963f7d28e17f72" },
        DigestCase { platform::DigestKind::Sha1, "a9993e364706816aba3e25717850c26c9cd0d89d" },
        DigestCase { platform::DigestKind::Sha256, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad" },
        DigestCase { platform::DigestKind::Sha512,
            "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca4"
            "9f" }));

TEST(ConstantTimeEqual, needs_the_same_length_and_every_byte)
{
    struct Case {
        std::string first;
        std::string second;
        bool equal;
    };
    // Words of eight bytes are compared, then the bytes after the last one.
    const std::string token(64, 'a');
    auto changed = [&token](size_t at) {
        std::string other = token;
        other[at] = 'b';
        return other;
    };
    const std::string odd = "0123456789abcdefXYZ";
    for (const auto& item : std::vector<Case> { { "", "", true }, { "token", "token", true }, { "token", "tokem", false },
             { "token", "Token", false }, { "token", "token2", false }, { "", "t", false }, { token, token, true },
             { token, changed(0), false }, { token, changed(37), false }, { token, changed(63), false }, { odd, odd, true },
             { odd, odd.substr(0, 18) + "z", false }, { odd, "1" + odd.substr(1), false } }) {
        SCOPED_TRACE(item.first + " / " + item.second);
        EXPECT_EQ(platform::constant_time_equal(item.first, item.second), item.equal);
    }
}

} // namespace
