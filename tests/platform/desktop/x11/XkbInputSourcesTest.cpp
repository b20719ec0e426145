// The keyboard layouts of a private X server: the group in use with its
// name and language, followed through group switches and new layout lists.
#include "platform/desktop/x11/XkbInputSources.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "rt/Process.h"
#include "rt/QtMainLoop.h"
#include "support/CoreApp.h"
#include "support/screen/PrivateXServer.h"

// Last: Xlib's macros (Bool, Status) would break the Qt headers.
#include <X11/XKBlib.h>

namespace platform {
namespace {

struct RulesCase {
    const char* name;
    std::string property;
    std::vector<std::string> layouts;
};

class XkbRules : public testing::TestWithParam<RulesCase> {};

TEST_P(XkbRules, GiveEachGroupsLayout) {
    EXPECT_EQ(XkbInputSources::layoutsFrom(GetParam().property), GetParam().layouts);
}

using namespace std::string_literals;
INSTANTIATE_TEST_SUITE_P(
    Table, XkbRules,
    testing::Values(
        RulesCase{"two", "evdev\0pc105\0us,tr\0,\0\0"s, {"us", "tr"}},
        RulesCase{"variant", "evdev\0pc105\0us,tr\0,f\0grp:alt_shift_toggle\0"s, {"us", "tr(f)"}},
        RulesCase{"noVariants", "evdev\0pc105\0de"s, {"de"}},
        RulesCase{"noLayout", "evdev\0pc105\0\0\0\0"s, {}},
        RulesCase{"tooShort", "evdev"s, {}},
        RulesCase{"fiveGroups", "e\0p\0a,b,c,d,e\0\0\0"s, {"a", "b", "c", "d"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(XkbLanguages, AreTheLayoutsLanguage) {
    EXPECT_EQ(XkbInputSources::languageOf("us"), "en");
    EXPECT_EQ(XkbInputSources::languageOf("us(dvorak)"), "en");
    EXPECT_EQ(XkbInputSources::languageOf("tr(f)"), "tr");
    EXPECT_EQ(XkbInputSources::languageOf("de"), "de");
}

class XkbInputSourcesTest : public testing::Test {
protected:
    void SetUp() override {
        if (server.display().empty()) GTEST_SKIP() << "Xvfb missing";
        if (!std::filesystem::exists("/usr/bin/setxkbmap")) GTEST_SKIP() << "setxkbmap missing";
        setLayouts("us,tr");
    }

    void setLayouts(const std::string& layouts) {
        auto r = rt::run({"/usr/bin/setxkbmap", {"-display", server.display(), "-layout", layouts}},
                         {.timeout = std::chrono::seconds(10)});
        ASSERT_TRUE(r.status.success()) << r.err;
    }

    // Another client locks the group, as a layout-switch key does.
    void lockGroup(unsigned group) {
        Display* d = XOpenDisplay(server.display().c_str());
        ASSERT_NE(d, nullptr);
        XkbLockGroup(d, XkbUseCoreKbd, group);
        XSync(d, False);
        XCloseDisplay(d);
    }

    testsupport::PrivateXServer server;
    testsupport::ScopedCoreApp app;
    rt::QtMainLoop loop;
};

TEST_F(XkbInputSourcesTest, TheFirstReadHasTheGroupInUse) {
    XkbInputSources sources(loop, server.display());
    ASSERT_TRUE(sources.available());
    auto now = sources.current();
    ASSERT_TRUE(now);
    EXPECT_EQ(now->id, "xkb:us");
    EXPECT_EQ(now->localizedName, "English (US)");
    EXPECT_EQ(now->languages, nlohmann::json::array({"en"}));
    EXPECT_FALSE(now->iconPath);
}

TEST_F(XkbInputSourcesTest, GroupSwitchesAndNewLayoutsAreFollowed) {
    XkbInputSources sources(loop, server.display());
    int changes = 0;
    auto sub = sources.changes().sink([&](const rt::Unit&) { ++changes; });
    ASSERT_TRUE(sources.current());

    lockGroup(1);
    ASSERT_TRUE(loop.runUntil([&] { return changes >= 1; }, std::chrono::seconds(10)));
    auto now = sources.current();
    ASSERT_TRUE(now);
    EXPECT_EQ(now->id, "xkb:tr");
    EXPECT_EQ(now->localizedName, "Turkish");
    EXPECT_EQ(now->languages, nlohmann::json::array({"tr"}));

    // Another layout list: the group in use (still the second) now names
    // another layout.
    setLayouts("de,fr");
    ASSERT_TRUE(loop.runUntil(
        [&] {
            auto s = sources.current();
            return s && s->id == "xkb:fr";
        },
        std::chrono::seconds(10)))
        << (sources.current() ? *sources.current()->id : "none");
    EXPECT_EQ(sources.current()->localizedName, "French");
    const int before = changes;
    EXPECT_GT(before, 1);

    // Locking the group already in use changes nothing: the switch after
    // it, whose news comes after any of its own, is the only change.
    lockGroup(1);
    lockGroup(0);
    ASSERT_TRUE(loop.runUntil(
        [&] {
            auto s = sources.current();
            return s && s->id == "xkb:de";
        },
        std::chrono::seconds(10)));
    EXPECT_EQ(changes, before + 1);
}

TEST(XkbInputSourcesNoServer, AnswersNothing) {
    testsupport::ScopedCoreApp app;
    rt::QtMainLoop loop;
    XkbInputSources sources(loop, ":4095");
    EXPECT_FALSE(sources.available());
    EXPECT_FALSE(sources.current());
}

}  // namespace
}  // namespace platform
