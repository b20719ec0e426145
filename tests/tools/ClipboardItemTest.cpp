/*
 * Checks two functions over clipboard items that need no store: the title shown for an item and
 * the filter behind the search text. Titles depend on the item's kind and the interface language,
 * so both tests select Turkish first. The filter returns matching items in their original order,
 * which the expected lists rely on.
 */
#include "tools/ClipboardItem.h"

#include <gtest/gtest.h>

#include "SearchTestEnv.h"

namespace {

using tools::ClipboardItem;
using Kind = ClipboardItem::Kind;

// Fills the identifier, image file and time with fixed values, so the cases differ only in kind
// and text.
ClipboardItem item(Kind kind, std::string text) { return {"ID", kind, std::move(text), std::nullopt, rt::WallTime()}; }

struct TitleCase {
    const char* name;
    ClipboardItem item;
    const char* title;
};

class ClipboardDisplayTitle : public testing::TestWithParam<TitleCase> {};

TEST_P(ClipboardDisplayTitle, NamesTheItem) {
    searchtest::useLanguage("tr");
    EXPECT_EQ(tools::displayTitle(GetParam().item), GetParam().title);
}

// A file list is titled by its first name and the number of the others: three paths give "One.txt"
// and 2 more. A list holding only a line feed contains no path and gets an empty title.
INSTANTIATE_TEST_SUITE_P(
    Table, ClipboardDisplayTitle,
    testing::Values(TitleCase{"TextTrimmedOnOneLine", item(Kind::text, "  first\nsecond\n"), "first second"},
                    TitleCase{"LinkAsText", item(Kind::link, "https://example.com"), "https://example.com"},
                    TitleCase{"Image", item(Kind::image, ""), "Görsel"},
                    TitleCase{"OneFile", item(Kind::files, "/Users/a/Report.pdf"), "Report.pdf"},
                    TitleCase{"ThreeFiles", item(Kind::files, "/a/One.txt\n/b/Two.txt\n/c/Three.txt"),
                              "One.txt ve 2 dosya daha"},
                    TitleCase{"NoFiles", item(Kind::files, "\n"), ""}),
    [](const testing::TestParamInfo<TitleCase>& info) { return std::string(info.param.name); });

TEST(ClipboardFilter, EveryBlankSeparatedWordMustBeContainedIgnoringCaseAndDiacritics) {
    searchtest::useLanguage("tr");
    std::vector<ClipboardItem> items{item(Kind::text, "Toplantı özeti"), item(Kind::text, "Alışveriş listesi"),
                                     item(Kind::files, "/x/Ozet Rapor.pdf\n/y/b.txt")};
    auto titles = [&](std::string_view query) {
        std::vector<std::string> out;
        for (const auto& i : tools::filterClipboard(items, query)) out.push_back(i.text);
        return out;
    };
    EXPECT_EQ(titles("OZET"), (std::vector<std::string>{"Toplantı özeti", "/x/Ozet Rapor.pdf\n/y/b.txt"}));
    // Both words must occur, in any order, and the double blank adds no empty word. The file entry
    // has "ozet" but not "toplant", so it drops out.
    EXPECT_EQ(titles("ozet  TOPLANT"), (std::vector<std::string>{"Toplantı özeti"}));
    EXPECT_EQ(titles("b.txt"), (std::vector<std::string>{"/x/Ozet Rapor.pdf\n/y/b.txt"}));  // the paths count too
    // Blanks alone contain no word, so nothing is filtered out.
    EXPECT_EQ(titles("   ").size(), 3u);
    EXPECT_TRUE(titles("ozet\tx").empty());  // a tab does not separate words
    EXPECT_EQ(tools::filterClipboard(items, "s", 1).size(), 1u);
}

}  // namespace
