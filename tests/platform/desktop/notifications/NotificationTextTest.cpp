// What a notification's sender writes, made safe to show: the markup subset,
// the cleaned texts, the pixels of a picture and the application's desktop
// entry.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/desktop/notifications/DesktopEntryIdentities.h"
#include "platform/desktop/notifications/NotificationPixels.h"
#include "platform/desktop/notifications/NotificationText.h"
#include "support/TestEnv.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

struct MarkupCase {
    const char* name;
    const char* body;
    const char* markup;
    const char* text;
};

class Markup : public testing::TestWithParam<MarkupCase> {};

TEST_P(Markup, KeepsTheSubsetAndShowsItsText) {
    const auto& c = GetParam();
    const auto parsed = NotificationMarkup::parse(c.body, 8192);
    EXPECT_EQ(parsed.markup, c.markup);
    EXPECT_EQ(parsed.text, c.text);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Markup,
    testing::Values(
        MarkupCase{"Plain", "Lunch?", "Lunch?", "Lunch?"},
        MarkupCase{"AllowedTags", "<b>Ada</b> <i>says</i> <u>hi</u>", "<b>Ada</b> <i>says</i> <u>hi</u>",
                   "Ada says hi"},
        MarkupCase{"OtherTagsDroppedTextKept", "<script>x()</script><span style='a'>y</span>", "x()y", "x()y"},
        MarkupCase{"EntitiesRead", "tea &amp; cake &lt;3 &#65;&#x42;", "tea &amp; cake &lt;3 AB", "tea & cake <3 AB"},
        MarkupCase{"StrayAmpersandAndBracket", "a & b < c", "a &amp; b &lt; c", "a & b < c"},
        MarkupCase{"UnclosedTagsClosed", "<b><i>bold", "<b><i>bold</i></b>", "bold"},
        MarkupCase{"CrossedTagsNest", "<b>1<i>2</b>3</i>", "<b>1<i>2</i></b>3", "123"},
        MarkupCase{"SafeLinkKept", "<a href=\"https://example.org/?a=1&amp;b=2\">site</a>",
                   "<a href=\"https://example.org/?a=1&amp;b=2\">site</a>", "site"},
        MarkupCase{"ProgramLinkDropped", "<a href='file:///etc/passwd'>x</a><a href=javascript:y>z</a>",
                   "<a>x</a><a>z</a>", "xz"},
        MarkupCase{"ImageStandsForItsAlt", "<img src=\"/tmp/a.png\" alt=\"cat\"/>!",
                   "<img src=\"/tmp/a.png\" alt=\"cat\"/>!", "cat!"},
        MarkupCase{"BreaksAndComments", "one<br/>two<!-- hidden -->", "one\ntwo", "one\ntwo"},
        MarkupCase{"BidiControlsGone", "\u202Eevil\u2066x\u2069", "evilx", "evilx"},
        MarkupCase{"ControlsGone", "a\x01" "b\x1b[31mc\tZ", "ab[31mc Z", "ab[31mc Z"},
        MarkupCase{"NullEntityRefused", "&#0;&#xD800;", "&amp;#0;&amp;#xD800;", "&#0;&#xD800;"}),
    [](const testing::TestParamInfo<MarkupCase>& i) { return std::string(i.param.name); });

TEST(NotificationText, CutsAtACodePointAndKeepsLineBreaksOnlyWhereAsked) {
    const std::string text = "ab\u00e7\u00e7\u00e7";  // 2 + 3 × 2 bytes
    EXPECT_EQ(cleanedNotificationText(text, 5, false), "ab\u00e7");
    EXPECT_EQ(cleanedNotificationText("one\ntwo\r\nthree\u2028four", 100, true), "one\ntwo\n\nthree\nfour");
    EXPECT_EQ(cleanedNotificationText("one\ntwo", 100, false), "one two");
    EXPECT_EQ(cleanedNotificationText("\xff\xfe bad", 100, false), "\ufffd\ufffd bad");
    // A huge text costs what is kept, not what was sent.
    EXPECT_EQ(cleanedNotificationText(std::string(1 << 20, 'x'), 10, false), std::string(10, 'x'));
    // The zero-width joiner of an emoji sequence stays.
    EXPECT_EQ(cleanedNotificationText("\U0001F469\u200D\U0001F4BB", 100, false), "\U0001F469\u200D\U0001F4BB");
}

TEST(NotificationPixels, ScalesDownChecksTheHeaderAndAverages) {
    // 4 × 2, three channels: left half black, right half white.
    NotificationPixels rgb{4, 2, 12, false, 8, 3};
    std::string bytes;
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x) bytes += std::string(3, x < 2 ? '\0' : '\xff');
    const auto small = rgb.scaled(bytes);
    ASSERT_TRUE(small);
    EXPECT_EQ(small->width, 4);
    EXPECT_EQ(small->rgba[3], 255);  // opaque without alpha
    EXPECT_EQ(small->rgba[12], 255);

    NotificationPixels big{1024, 512, 1024 * 4, true, 8, 4};
    const auto scaled = big.scaled(std::string(size_t(1024) * 512 * 4, '\x40'));
    ASSERT_TRUE(scaled);
    EXPECT_EQ(scaled->width, NotificationImage::maxSide);
    EXPECT_EQ(scaled->height, NotificationImage::maxSide / 2);
    EXPECT_EQ(scaled->rgba.size(), size_t(scaled->width) * scaled->height * 4);
    EXPECT_EQ(scaled->rgba[0], 0x40);

    // Headers that lie or that the freedesktop image format does not allow.
    const std::string some(64, '\0');
    for (const NotificationPixels& bad :
         {NotificationPixels{4, 5, 16, true, 8, 4},           // bytes too few
          NotificationPixels{2, 2, 4, true, 8, 4},            // stride below a row
          NotificationPixels{2, 2, 8, true, 16, 4},           // 16 bits
          NotificationPixels{2, 2, 8, false, 8, 4},           // four channels without alpha
          NotificationPixels{0, 2, 8, true, 8, 4},            // no width
          NotificationPixels{-2, 2, 8, true, 8, 4},           // negative
          NotificationPixels{5000, 1, 20000, true, 8, 4}})    // too wide
        EXPECT_FALSE(bad.scaled(some)) << bad.width << "x" << bad.height;
}

TEST(DesktopEntryIdentities, NamesAndIconsComeFromTheEntryAndTheTheme) {
    testsupport::TempHome home;
    const fs::path data = home.path() / "share";
    fs::create_directories(data / "applications");
    fs::create_directories(data / "icons/hicolor/48x48/apps");
    fs::create_directories(data / "icons/hicolor/128x128/apps");
    std::ofstream(data / "applications/org.example.Chat.desktop")
        << "[Desktop Action New]\nName=New Window\n[Desktop Entry]\nName=Example Chat\nIcon=chat\n";
    std::ofstream(data / "applications/mail.desktop") << "[Desktop Entry]\nName=Mail Reader\nIcon=/nowhere.png\n";
    std::ofstream(data / "icons/hicolor/48x48/apps/chat.png") << "small";
    std::ofstream(data / "icons/hicolor/128x128/apps/chat.png") << "large";
    fs::create_directories(data / "applications/trap.desktop");
    const DesktopEntryIdentities apps({data});

    auto chat = apps.identify("org.example.Chat", "chat-client");
    EXPECT_EQ(chat.name, "Example Chat");
    EXPECT_EQ(chat.icon, data / "icons/hicolor/128x128/apps/chat.png");  // from 64 up first

    // Without a hint the name is tried as an entry, as sent and lower-cased.
    auto mail = apps.identify("", "Mail");
    EXPECT_EQ(mail.name, "Mail Reader");
    EXPECT_TRUE(mail.icon.empty());  // an absolute icon that is not there

    // Names that could leave the folder, and entries that are no files.
    for (const char* id : {"../../etc/passwd", "a/b", ".hidden", "trap", ""}) {
        const auto none = apps.identify(id, "Fallback");
        EXPECT_EQ(none.name, "Fallback") << id;
        EXPECT_TRUE(none.icon.empty()) << id;
    }
    EXPECT_TRUE(apps.iconFile("../chat").empty());
    EXPECT_FALSE(DesktopEntryIdentities::isEntryIdentifier("a..b"));
    EXPECT_TRUE(DesktopEntryIdentities::isEntryIdentifier("org.gnome.Evolution"));
}

}  // namespace
}  // namespace platform
