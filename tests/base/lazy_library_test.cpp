#include "base/lazy_library.h"

#include <cctype>
#include <gtest/gtest.h>

namespace {

// zlib's zlibVersion(): a library every machine of ours has.
using VersionFunction = const char*();

struct LibraryCase {
    const char* name;
    const char* first;
    const char* fallback;
    bool available;
};

class LazyLibraryCases : public testing::TestWithParam<LibraryCase> { };

TEST_P(LazyLibraryCases, opens_the_first_name_that_loads_or_says_why_none_did)
{
    const auto& item = GetParam();
    base::LazyLibrary library = item.fallback ? base::LazyLibrary { item.first, item.fallback } : base::LazyLibrary { item.first };
    auto version = library.function<VersionFunction>("zlibVersion");
    EXPECT_EQ(library.available(), item.available);
    if (item.available) {
        ASSERT_NE(version, nullptr);
        EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(version()[0]))) << version();
        EXPECT_TRUE(library.error().empty());
        // A symbol the library lacks is no function, and the library stays usable.
        EXPECT_EQ(library.function<void()>("trovane_no_such_symbol"), nullptr);
        EXPECT_NE(library.function<VersionFunction>("zlibVersion"), nullptr);
    } else {
        EXPECT_EQ(version, nullptr);
        EXPECT_NE(library.error().find("libtrovane-absent"), std::string::npos) << library.error();
    }
}

INSTANTIATE_TEST_SUITE_P(Names, LazyLibraryCases,
    testing::Values(LibraryCase { "present", "libz.so.1", nullptr, true },
        LibraryCase { "fallback", "libtrovane-absent.so.9", "libz.so.1", true },
        LibraryCase { "absent", "libtrovane-absent.so.9", nullptr, false }),
    [](const testing::TestParamInfo<LibraryCase>& param) { return std::string(param.param.name); });

} // namespace
