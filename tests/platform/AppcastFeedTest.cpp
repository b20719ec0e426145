// An item's versions come from one place each: an element, else the
// enclosure's attribute; never the two joined.
#include "platform/AppcastFeed.h"

#include <gtest/gtest.h>

#include <string>

namespace platform {
namespace {

// One item of a feed and what must be read from it. fields and enclosure are pasted into the XML
// as they stand, so each must be well-formed there; an empty version or shortVersion says that the
// parser must leave that string empty.
struct VersionRow {
    const char* name;
    const char* fields;     // the item's elements
    const char* enclosure;  // the enclosure's extra attributes
    const char* version;
    const char* shortVersion;
};

class AppcastVersions : public ::testing::TestWithParam<VersionRow> {};

TEST_P(AppcastVersions, TakeOneSourceEach) {
    const VersionRow& row = GetParam();
    // The rows' elements come before the enclosure, and the v prefix they use is bound here on the
    // root.
    const std::string xml =
        std::string(R"(<rss xmlns:v="https://velkanotch.app/xml-namespaces/update"><channel><item>)") +
        row.fields + R"(<enclosure url="https://example.org/a.zip" length="10" )" + row.enclosure +
        "/></item></channel></rss>";
    const auto feed = AppcastFeed::parse(xml);
    // This ASSERT and the next end the test before items[0] is indexed.
    ASSERT_TRUE(feed.ok()) << feed.error;
    ASSERT_EQ(feed.items.size(), 1u);
    EXPECT_EQ(feed.items[0].version, row.version);
    EXPECT_EQ(feed.items[0].shortVersion, row.shortVersion);
}

// BothDifferent gives 2.1 and not 2.12.0, and its short version stays empty because neither source
// has one. ElementInPieces joins the pieces 2., 0 and .5 of one element and trims the blanks
// around them.
INSTANTIATE_TEST_SUITE_P(
    Table, AppcastVersions,
    ::testing::Values(
        VersionRow{"AttributeOnly", "", R"(v:version="2.0" v:shortVersionString="2.0 b")", "2.0", "2.0 b"},
        VersionRow{"ElementOnly", "<v:version>2.0</v:version><v:shortVersionString>2.0 b</v:shortVersionString>",
                   "", "2.0", "2.0 b"},
        VersionRow{"BothTheSame", "<v:version>2.0</v:version><v:shortVersionString>2.0</v:shortVersionString>",
                   R"(v:version="2.0" v:shortVersionString="2.0")", "2.0", "2.0"},
        VersionRow{"BothDifferent", "<v:version>2.1</v:version>", R"(v:version="2.0")", "2.1", ""},
        VersionRow{"TwoElements", "<v:version>2.0</v:version><v:version>2.0</v:version>", "", "2.0", ""},
        VersionRow{"ElementInPieces", "<v:version> 2.<![CDATA[0]]>.5 </v:version>", "", "2.0.5", ""},
        VersionRow{"EmptyElementLeavesTheAttribute", "<v:version> </v:version>", R"(v:version="2.0")",
                   "2.0", ""}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace platform
