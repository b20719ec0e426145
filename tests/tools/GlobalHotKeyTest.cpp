/*
 * Checks global hot keys from registration to the action they run, first on a simulated backend
 * and then on real X11 connections. `GlobalHotKey::make` takes an id from the table and registers
 * the combination with the backend. A press comes back through the loop, where the table runs the
 * action stored for it, so tests must turn the loop before counting. Other tests cover finding a
 * key by the character it types, and the modifiers and labels of the offered shortcuts.
 */
#include "tools/GlobalHotKey.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

#include "app/AppTestServices.h"
#include "platform/desktop/keys/X11HotKeys.h"
#include "platform/sim/SimHotKeys.h"
#include "rt/VirtualLoop.h"
#include "support/screen/PrivateXServer.h"
#include "tools/ClipboardPicker.h"

namespace {

using namespace platform::HotKeyModifier;
using tools::GlobalHotKey;
using tools::HotKeyTable;

TEST(GlobalHotKeyTest, IdsAreNeverReusedAndPressesRunTheirAction) {
    rt::VirtualLoop loop;
    platform::SimHotKeys sim(loop);
    HotKeyTable table(sim);
    int clipboard = 0, search = 0;

    auto first = GlobalHotKey::make(table, 9, shift | command, [&] { ++clipboard; });
    ASSERT_TRUE(first);
    EXPECT_EQ(first->id(), 1u);
    sim.holdElsewhere({49, option}, true);
    // A refused registration still uses up its id, and its action is not left in the table: the
    // count stays 1 and the next key gets id 3.
    EXPECT_FALSE(GlobalHotKey::make(table, 49, option, [&] { ++search; }));  // takes id 2
    EXPECT_EQ(table.actionCount(), 1u);
    auto third = GlobalHotKey::make(table, 49, shift | command, [&] { ++search; });
    ASSERT_TRUE(third);
    EXPECT_EQ(third->id(), 3u);

    EXPECT_TRUE(sim.press(9, shift | command));
    // Modifiers must match exactly: with Shift missing, the same key is not taken as a press of
    // the registered combination.
    EXPECT_FALSE(sim.press(9, command));
    EXPECT_EQ(clipboard, 0);  // delivered on the next turn
    loop.runPending();
    EXPECT_EQ(clipboard, 1);

    // Unregistering releases the combination for others at once.
    third->unregister();
    EXPECT_FALSE(sim.press(49, shift | command));
    EXPECT_EQ(table.actionCount(), 1u);
    loop.runPending();
    EXPECT_EQ(search, 0);
}

// The last argument of `keyCode` is the fallback for an unreadable layout. On Dvorak "v" is typed
// by key 47, and the upper-case letter finds the same key. The paste looks the key up at each
// call, which gives 47 and then, once the layout can't be read, 9.
TEST(GlobalHotKeyTest, TheVKeyFollowsTheLayoutAndThePasteUsesIt) {
    rt::VirtualLoop loop;
    platform::SimHotKeys sim(loop);
    EXPECT_EQ(tools::KeyboardLayout::keyCode(sim, U'v', 9), 9u);
    sim.setLayout(platform::SimHotKeys::dvorak());
    EXPECT_EQ(tools::KeyboardLayout::keyCode(sim, U'V', 9), 47u);
    tools::Paster::pasteIntoFrontApp(sim);
    sim.setLayoutReadable(false);
    EXPECT_EQ(tools::KeyboardLayout::keyCode(sim, U'v', 9), 9u);
    tools::Paster::pasteIntoFrontApp(sim);
    EXPECT_EQ(sim.pastes(), (std::vector<uint32_t>{47, 9}));
}

TEST(GlobalHotKeyTest, ShortcutSettingsNameTheirCombinations) {
    EXPECT_FALSE(tools::combination(app::ClipboardShortcut::off));
    // The masks are sums of modifier bits. Option alone is 0x800, so 0x1800 for Control and Option
    // makes Control 0x1000. Shift and Command together make 0x300. A setting that is off has no
    // combination at all.
    EXPECT_EQ(tools::combination(app::ClipboardShortcut::shiftCommandV)->modifiers, 0x300u);
    EXPECT_EQ(tools::combination(app::ClipboardShortcut::controlOptionV)->modifiers, 0x1800u);
    EXPECT_FALSE(tools::combination(app::SearchShortcut::off));
    EXPECT_EQ(tools::combination(app::SearchShortcut::optionSpace)->modifiers, 0x800u);
}

// Each offered combination as the desktop names it: the Mac's glyphs, or on
// a Linux desktop the keys' names, in the same order.
struct LabelRow {
    const char* name;
    // Each row sets exactly one of these two. The label lookup tries the clipboard first and
    // otherwise dereferences the search shortcut, so a row with neither would be undefined
    // behaviour.
    std::optional<app::ClipboardShortcut> clipboard;
    std::optional<app::SearchShortcut> search;
    const char* mac;
    const char* onLinux;
};

class ShortcutLabels : public testing::TestWithParam<LabelRow> {};

TEST_P(ShortcutLabels, FollowTheDesktop) {
    const LabelRow& row = GetParam();
    // A lambda rather than a stored value, because the label depends on the desktop in force when
    // the combination is asked for and must be fetched again after the switch.
    auto label = [&] {
        return row.clipboard ? tools::combination(*row.clipboard)->label : tools::combination(*row.search)->label;
    };
    apptest::AppTestServices services;
    EXPECT_EQ(label(), row.mac);
    services.followLinuxDesktop(true);
    EXPECT_EQ(label(), row.onLinux);
}

using C = app::ClipboardShortcut;
using S = app::SearchShortcut;
// The first field of each row becomes part of the test's name, so it must be unique and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, ShortcutLabels,
    testing::Values(LabelRow{"ShiftCommandV", C::shiftCommandV, std::nullopt, "⇧⌘V", "Shift+Super+V"},
                    LabelRow{"ControlCommandV", C::controlCommandV, std::nullopt, "⌃⌘V", "Ctrl+Super+V"},
                    LabelRow{"OptionCommandV", C::optionCommandV, std::nullopt, "⌥⌘V", "Alt+Super+V"},
                    LabelRow{"ControlOptionV", C::controlOptionV, std::nullopt, "⌃⌥V", "Ctrl+Alt+V"},
                    LabelRow{"OptionSpace", std::nullopt, S::optionSpace, "⌥Space", "Alt+Space"},
                    LabelRow{"ControlOptionSpace", std::nullopt, S::controlOptionSpace, "⌃⌥Space",
                             "Ctrl+Alt+Space"},
                    LabelRow{"ShiftCommandSpace", std::nullopt, S::shiftCommandSpace, "⇧⌘Space",
                             "Shift+Super+Space"}),
    [](const testing::TestParamInfo<LabelRow>& info) { return std::string(info.param.name); });

// The real backend, on the X display the tests run under, or else on a
// private virtual one.
TEST(X11HotKeysTest, GrabsTheLayoutsKeyFiresAndRefusesAHeldCombination) {
    std::optional<testsupport::PrivateXServer> server;
    if (!std::getenv("DISPLAY")) {
        server.emplace();
        if (server->display().empty()) GTEST_SKIP() << "no X display and no Xvfb";
        ::setenv("DISPLAY", server->display().c_str(), 1);
    }
    // Clears the variable on every way out, including a failed ASSERT, which returns early, but
    // only if this test set it. It is declared after the server and before the connections, so
    // those close first, then the variable goes, then the server.
    struct Unset {
        bool own;
        ~Unset() {
            if (own) ::unsetenv("DISPLAY");
        }
    } unset{server.has_value()};
    rt::VirtualLoop loop;
    auto keys = platform::X11HotKeys::open(loop);
    ASSERT_TRUE(keys);
    auto other = platform::X11HotKeys::open(loop);  // another client holding a grab
    ASSERT_TRUE(other);

    EXPECT_EQ(keys->keyCodeFor(U'v'), 9u);  // the U.S. layout of the virtual display
    EXPECT_EQ(keys->keyCodeFor(U' '), 49u);
    HotKeyTable table(*keys);
    int presses = 0;
    auto hotKey = GlobalHotKey::make(table, 9, shift | option, [&] { ++presses; });
    ASSERT_TRUE(hotKey);
    // The other connection takes the combination first, so the table's attempt on the next line
    // must be refused. Once it lets go, at the end of the test, the same request succeeds.
    ASSERT_TRUE(other->registerHotKey(1, 49, control | option));
    EXPECT_FALSE(GlobalHotKey::make(table, 49, control | option, [] {}));

    // Sent from the other connection, so the press reaches the grabbing one by way of the X
    // server. The loop has to run until it arrives.
    ASSERT_TRUE(other->sendKeystroke(9, shift | option));
    EXPECT_TRUE(loop.runUntil([&] { return presses == 1; }));

    // A key sent through the grabbing connection itself, followed at once by a round trip on
    // it (which reads the press into Xlib's queue, past the descriptor's watch): every press
    // still acts, each on its own.
    for (int round = 2; round <= 5; ++round) {
        ASSERT_TRUE(keys->sendKeystroke(9, shift | option));
        keys->keyCodeFor(U'v');
        EXPECT_TRUE(loop.runUntil([&] { return presses == round; })) << round;
    }
    hotKey->unregister();
    other->unregisterHotKey(1);
    EXPECT_TRUE(GlobalHotKey::make(table, 49, control | option, [] {}));
}

}  // namespace
