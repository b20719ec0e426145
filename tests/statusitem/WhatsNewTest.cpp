/*
 * Checks how the what's-new items are read and which of them a launch shows. They come from two
 * sources: a JSON file in the bundle, keyed by version and holding both languages, and the HTML
 * notes of an update. At launch the current version is compared with the one kept in the defaults,
 * the entries in between are collected, and the current version is then kept. Each launch thus
 * changes what the next one sees, so the order of launches within a test matters.
 */
#include "statusitem/WhatsNew.h"

#include <gtest/gtest.h>

#include "platform/SoftwareUpdate.h"
#include "platform/sim/SimBundle.h"
#include "platform/sim/SimDefaults.h"
#include "rt/Files.h"
#include "support/TestEnv.h"

namespace statusitem {
namespace {

struct VersionRow {
    const char* name;
    const char* a;
    const char* b;
    bool newer;
};

// GoogleTest finds this through the type's namespace, so it must stay there. Without it a failing
// row would be printed as raw bytes, pointers included.
void PrintTo(const VersionRow& row, std::ostream* os) {
    *os << row.name;
}

class VersionOrder : public ::testing::TestWithParam<VersionRow> {};

TEST_P(VersionOrder, ComparesPieceByPiece) {
    EXPECT_EQ(WhatsNew::isNewer(GetParam().a, GetParam().b), GetParam().newer);
}

// Pieces between dots are compared as numbers: 10 beats 9, a missing piece counts as 0, and empty
// ones are dropped, so "1..3" is 1.3. A piece that is not wholly a number, or does not fit, reads
// as 0: "1.3-beta" is 1.0, which equals 1.0 and lies below 1.1. One sign is allowed but two are
// not, so "1.+-5" is 1.0 and beats "1.-1".
INSTANTIATE_TEST_SUITE_P(
    Table, VersionOrder,
    ::testing::Values(VersionRow{"TenAfterNine", "1.10", "1.9", true},
                      VersionRow{"NineBeforeTen", "1.9", "1.10", false},
                      VersionRow{"TrailingZeroIsEqual", "1.2.0", "1.2", false},
                      VersionRow{"EqualTheOtherWay", "1.2", "1.2.0", false},
                      VersionRow{"EmptyPiecesDropped", "1..3", "1.2", true},
                      VersionRow{"SuffixReadsAsZero", "1.3-beta", "1.0", false},
                      VersionRow{"SuffixBelowOne", "1.3-beta", "1.1", false},
                      VersionRow{"SignedPieces", "+2", "1", true},
                      VersionRow{"NegativePiece", "1.-1", "1", false},
                      VersionRow{"DoubleSignIsZero", "1.+-5", "1.-1", true},
                      VersionRow{"OverflowIsZero", "99999999999999999999", "1", false},
                      VersionRow{"LongerWins", "1.2.1", "1.2", true},
                      VersionRow{"EmptyIsZero", "", "0.0", false}),
    [](const auto& info) { return info.param.name; });

constexpr const char* kFile = R"({
  "1.1": [{"symbol": "a", "en": {"title": "A1", "detail": "d", "how": ""}, "tr": {"title": "TA1", "detail": "d", "how": ""}}],
  "1.2": [{"symbol": "b", "en": {"title": "B", "detail": "d", "how": ""}, "tr": {"title": "TB", "detail": "d", "how": ""}}],
  "1.3": [{"symbol": "c", "en": {"title": "C", "detail": "d", "how": "Settings"}, "tr": {"title": "TC", "detail": "d", "how": "Ayarlar"}, "extra": 1}],
  "1.4": [{"symbol": "d", "en": {"title": "D1", "detail": "d", "how": ""}, "tr": {"title": "TD1", "detail": "d", "how": ""}},
          {"symbol": "e", "en": {"title": "D2", "detail": "d", "how": ""}, "tr": {"title": "TD2", "detail": "d", "how": ""}}],
  "1.5": [{"symbol": "f", "en": {"title": "E", "detail": "d", "how": ""}, "tr": {"title": "TE", "detail": "d", "how": ""}}],
  "1.5.0": [{"symbol": "g", "en": {"title": "E0", "detail": "d", "how": ""}, "tr": {"title": "TE0", "detail": "d", "how": ""}}],
  "1.6": [{"symbol": "h", "en": {"title": "F", "detail": "d", "how": ""}, "tr": {"title": "TF", "detail": "d", "how": ""}}]
})";

// Nothing pending and an empty list both come out as an empty vector; a test that must tell them
// apart checks the optional itself.
std::vector<std::string> titles(const std::optional<WhatsNew::Pending>& pending) {
    std::vector<std::string> out;
    if (pending)
        for (const auto& item : pending->items) out.push_back(item.title);
    return out;
}

TEST(WhatsNewFile, ReadsTheChosenLanguageAndRefusesAnIncompleteFile) {
    const auto english = WhatsNew::all(std::string(kFile), false);
    // Stops the test on a wrong count, because at() below throws for a version that is not there.
    ASSERT_EQ(english.size(), 7u);
    EXPECT_EQ(english.at("1.3").at(0), (WhatsNewItem{"c", "C", "d", "Settings"}));
    EXPECT_EQ(WhatsNew::all(std::string(kFile), true).at("1.3").at(0).how, "Ayarlar");

    // A missing "tr" spoils the file also for English.
    const std::string noTurkish =
        R"({"1.0": [{"symbol": "x", "en": {"title": "X", "detail": "", "how": ""}}]})";
    // One bad entry empties the whole result instead of being skipped. The cases are a missing
    // language, an item that is no object, a list at the top, JSON cut short, a symbol that is a
    // number, and no data.
    for (const std::optional<std::string>& broken :
         {std::optional<std::string>(noTurkish), std::optional<std::string>("{\"1.0\": [1]}"),
          std::optional<std::string>("[]"), std::optional<std::string>("{"),
          std::optional<std::string>(R"({"1.0": [{"symbol": 3, "en": {}, "tr": {}}]})"),
          std::optional<std::string>(std::nullopt)})
        EXPECT_TRUE(WhatsNew::all(broken, false).empty()) << broken.value_or("(none)");
}

struct LaunchFixture : ::testing::Test {
    platform::SimDefaults defaults;
    // Refers into the member above and so has to be declared after it. Launches within one test
    // share it, which makes each call act as the next start of the same installation.
    platform::DefaultsStore& store = defaults.standard();

    // Leaving out the data means the sample file; passing nullopt means that no file could be
    // read.
    std::optional<WhatsNew::Pending> launch(const std::string& current,
                                            std::optional<std::string> data = std::string(kFile)) {
        return WhatsNew::pendingAtLaunch(store, current, data, false);
    }
};

TEST_F(LaunchFixture, ShowsWhatTheVersionsSinceTheLastLaunchBrought) {
    // First launch ever: nothing, but the version is kept.
    EXPECT_FALSE(launch("1.5"));
    EXPECT_EQ(store.string("lastLaunchedVersion"), "1.5");
    // The same version again, then an older one: nothing, the launched one kept.
    EXPECT_FALSE(launch("1.5"));
    EXPECT_FALSE(launch("1.2"));
    // Going back to 1.2 lowers the kept version too, and that sets up the upgrade below.
    EXPECT_EQ(store.string("lastLaunchedVersion"), "1.2");
    // Upgrade from 1.2 to 1.5: 1.5 (and 1.5.0, equal to it), 1.4, 1.3.
    const auto pending = launch("1.5");
    ASSERT_TRUE(pending);
    EXPECT_EQ(pending->version, "1.5");
    // Newest version first, and within a version the order of the file, so D1 comes before D2. The
    // range leaves out 1.2, where the upgrade began, and 1.6, which is later than the launched
    // version.
    EXPECT_EQ(titles(pending), (std::vector<std::string>{"E", "E0", "D1", "D2", "C"}));
    EXPECT_FALSE(launch("1.5"));
    // An upgrade whose versions the file lacks, or a file that cannot be
    // read: nothing, and the version is still kept.
    EXPECT_FALSE(launch("1.7", std::nullopt));
    EXPECT_EQ(store.string("lastLaunchedVersion"), "1.7");
    EXPECT_FALSE(launch("1.8", std::string("{broken")));
    EXPECT_EQ(store.string("lastLaunchedVersion"), "1.8");
}

TEST_F(LaunchFixture, AnUpgradeFromAVersionThatKeptNothingShowsOnlyTheCurrentEntry) {
    // Any setting stored without a kept version shows that the app has run before, so this is an
    // upgrade and not a first launch.
    store.set("statusStyle", std::string("{}"));
    // With no starting version there is no range to collect, so the entry is looked up by its
    // exact key: 1.5 gives E alone, without the E0 of the equal 1.5.0.
    EXPECT_EQ(titles(launch("1.5")), std::vector<std::string>{"E"});
    platform::SimDefaults other;
    // The update framework's own key is the second sign of an earlier launch, enough even when no
    // setting was stored.
    other.standard().set(platform::SoftwareUpdate::kLaunchedBeforeKey, true);
    EXPECT_EQ(titles(WhatsNew::pendingAtLaunch(other.standard(), "1.5.0", std::string(kFile), true)),
              std::vector<std::string>{"TE0"});
}

struct HtmlRow {
    const char* name;
    const char* html;
    std::vector<WhatsNewItem> items;
};

void PrintTo(const HtmlRow& row, std::ostream* os) {
    *os << row.name;
}

class HtmlItems : public ::testing::TestWithParam<HtmlRow> {};

TEST_P(HtmlItems, TakesTheListItemsOfTheNotes) {
    EXPECT_EQ(WhatsNew::itemsFromHTML(GetParam().html), GetParam().items);
}

// The form is matched strictly: the symbol as the only attribute, the bold title directly after
// the tag, an em dash and a closing tag. An item that differs is left out whole, yet whole items
// before or after it still count. Entities are decoded in one pass, so "&amp;lt;" becomes the text
// "&lt;" and not "<".
INSTANTIATE_TEST_SUITE_P(
    Table, HtmlItems,
    ::testing::Values(
        HtmlRow{"Entities", "<li data-symbol=\"star\"><b>A &amp; B</b> — x &lt; y</li>",
                {{"star", "A & B", "x < y", ""}}},
        HtmlRow{"EscapedEntityDecodedOnce",
                "<li data-symbol=\"s\"><b>&amp;lt;&quot;&#39;&#x27;&gt;</b> — a</li>",
                {{"s", "&lt;\"''>", "a", ""}}},
        HtmlRow{"SeveralAndAcrossLines",
                "<ul>\n<li data-symbol=\"a\"><b>One</b> — first\nline</li>\n"
                "<li data-symbol=\"b\"><b>Two</b> — second</li></ul>",
                {{"a", "One", "first\nline", ""}, {"b", "Two", "second", ""}}},
        HtmlRow{"ExtraAttribute", "<li data-symbol=\"a\" class=\"x\"><b>T</b> — d</li>", {}},
        HtmlRow{"WhitespaceBetweenTags", "<li data-symbol=\"a\"> <b>T</b> — d</li>", {}},
        HtmlRow{"HyphenInsteadOfDash", "<li data-symbol=\"a\"><b>T</b> - d</li>", {}},
        HtmlRow{"Unclosed", "<li data-symbol=\"a\"><b>T</b> — d", {}},
        HtmlRow{"UnclosedAfterAWholeOne",
                "<li data-symbol=\"a\"><b>T</b> — d</li><li data-symbol=\"b\"><b>U</b> — e",
                {{"a", "T", "d", ""}}},
        HtmlRow{"TitleWithoutEndAfterAWholeOne",
                "<li data-symbol=\"a\"><b>T</b> — d</li><li data-symbol=\"b\"><b>U</li>"
                "<li data-symbol=\"c\"><b>V",
                {{"a", "T", "d", ""}}},
        HtmlRow{"BrokenItemsBeforeAWholeOne",
                "<li data-symbol=\"a\"><li data-symbol=\"b\" <b>x</b> — y"
                "<li data-symbol=\"c\"><b>T</b> — d</li>",
                {{"c", "T", "d", ""}}},
        HtmlRow{"EmptySymbol", "<li data-symbol=\"\"><b>T</b> — d</li>", {{"", "T", "d", ""}}},
        HtmlRow{"PlainText", "<p>Bug fixes.</p>", {}}),
    [](const auto& info) { return info.param.name; });

TEST(WhatsNewResource, TheShippedFileIsUsableAndOversizedFilesAreNotRead) {
    platform::SimBundle bundle;
    const auto shipped = WhatsNew::resource(bundle);
    ASSERT_TRUE(shipped);
    // Reading one language is enough, since an entry that lacks either one would empty the result.
    const auto all = WhatsNew::all(shipped, true);
    ASSERT_FALSE(all.empty());
    for (const auto& [version, items] : all) EXPECT_FALSE(items.empty()) << version;

    testsupport::TempHome home;
    bundle.layout().resourcesFolder = home.path();
    EXPECT_FALSE(WhatsNew::resource(bundle));
    // The write has to succeed: without a file the last check would pass for the reason already
    // tested above, not because of the size, which is one byte over the limit.
    ASSERT_TRUE(rt::writeFileAtomic(home.path() / "WhatsNew.json",
                                    std::string(WhatsNew::kMaxFileBytes + 1, ' ')));
    EXPECT_FALSE(WhatsNew::resource(bundle));
}

}  // namespace
}  // namespace statusitem
