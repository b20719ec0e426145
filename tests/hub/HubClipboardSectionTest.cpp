/*
 * Draws the hub's clipboard section in a test scene and checks what it shows for a real clipboard
 * store fed by a simulated pasteboard. A test copies text, lets the store poll, and then reads
 * frames by tag or looks for texts in the layout. Clicks go through the scene's pointer, so they
 * reach the store and the hub state by way of the section itself. The store must be started before
 * a copy, and the scene redrawn after a direct change to the state or the store.
 */
#include "hub/HubClipboardSection.h"

#include <gtest/gtest.h>

#include <set>

#include "app/AppTestServices.h"
#include "devices/IslandForms.h"
#include "platform/sim/SimPasteboard.h"
#include "platform/sim/SimWorkspace.h"
#include "support/Snapshots.h"
#include "ui/SceneTestSupport.h"
#include "ui/stacks/Stack.h"

namespace hub {
namespace {

using devicestest::collectKeys;
using devicestest::textKey;

class HubClipboardSectionTest : public testing::Test, public uitest::SceneFixture {
protected:
    void SetUp() override { services.useTurkish(); }

    // The enable callback only counts its calls and leaves `state.clipboardEnabled` alone, so
    // tests that want rows set that flag themselves.
    void show() {
        host(
            [this] {
                // The hub stacks the section's views as it stacks its lower pages.
                return ui::VStack({.spacing = 6},
                                  {HubClipboardSection{state, store, [this] { ++enabled; }, true,
                                                       workspace, loop}})
                    .padding(12)
                    .frame(360, 220, ui::Alignment::top)
                    .background(ui::Color::black)
                    .colorScheme(ui::ColorScheme::dark)
                    .foregroundStyle(ui::Color::white);
            },
            {360, 220}, {.scale = 2});
    }
    void redraw() {
        settle();
        scene->renderNow();
    }
    // Compares keys of whole texts found in the layout tree, so it doesn't depend on where or how
    // a text is drawn.
    bool showsText(const std::string& t) const {
        std::set<uint64_t> keys;
        collectKeys(scene->layout()->root(), keys);
        return keys.count(textKey(t)) > 0;
    }
    // The store notices a change only when it polls, so each copy waits one interval. Two copies
    // within one interval could be seen as a single one.
    void copy(const std::string& text) {
        pasteboard.setString(text);
        loop.advance(tools::ClipboardStore::pollInterval);
    }
    // Redraws after the release, so that frames read next already show the click's result.
    void clickAt(double x, double y) {
        scene->pointer().pressed({x, y});
        scene->pointer().released({x, y});
        redraw();
    }
    // A failed assertion here leaves only this helper; the calling test goes on.
    void tap(std::string_view tag) {
        auto f = frame(tag);
        ASSERT_TRUE(f) << tag;
        clickAt(f->midX(), f->midY());
    }

    apptest::AppTestServices services;
    platform::SimWorkspace workspace;
    platform::SimPasteboard pasteboard;
    tools::ClipboardStore store{loop, pasteboard, services.home.path() / "Clipboard"};
    HubState state;
    int enabled = 0;
};

TEST_F(HubClipboardSectionTest, OptInThenEmptyThenRowsNewestFirst) {
    store.start();
    copy("önce");
    show();
    // Off: only the question, whatever the store holds; no clear button.
    EXPECT_TRUE(frame("hub-clipboard-opt-in"));
    EXPECT_FALSE(showsText("Temizle"));
    EXPECT_FALSE(frame("clipboard-copy"));
    EXPECT_TRUE(testsupport::saveSnapshot(scene->image(), "hub", "clipboard-opt-in.png"));

    state.clipboardEnabled = true;
    // The store already holds "önce" from before the opt-in, so it is emptied to reach the empty
    // notice.
    store.clear();
    redraw();
    EXPECT_TRUE(frame("hub-clipboard-empty"));
    EXPECT_FALSE(showsText("Temizle"));

    copy("ilk");
    copy("https://example.org/yol");
    redraw();
    EXPECT_FALSE(frame("hub-clipboard-empty"));
    const auto& items = *store.items();
    ASSERT_EQ(items.size(), 2u);
    ASSERT_TRUE(frame(items[0].id) && frame(items[1].id));
    EXPECT_LT(frame(items[0].id)->y, frame(items[1].id)->y);
    EXPECT_TRUE(showsText("Temizle"));
    EXPECT_TRUE(testsupport::saveSnapshot(scene->image(), "hub", "clipboard-rows.png"));
}

TEST_F(HubClipboardSectionTest, CopyMovesTheEntryUpAndMarksItUntilTheNextOpening) {
    store.start();
    state.clipboardEnabled = true;
    copy("eski");
    copy("yeni");
    show();
    // Newest comes first, so the back is "eski". The id is copied because the click below reorders
    // the items.
    const std::string older = store.items()->back().id;
    EXPECT_FALSE(showsText("Kopyalandı"));

    // The second row's copy button.
    auto second = frame(older);
    ASSERT_TRUE(second);
    clickAt(second->x + 40, second->midY());
    EXPECT_EQ(store.items()->front().id, older);
    EXPECT_EQ(pasteboard.string(), "eski");
    EXPECT_EQ(*state.copiedID, older);
    EXPECT_TRUE(showsText("Kopyalandı"));
    EXPECT_TRUE(testsupport::saveSnapshot(scene->image(), "hub", "clipboard-copied.png"));

    // Clears the mark by hand, in place of a new opening of the hub.
    state.copiedID = std::nullopt;
    redraw();
    EXPECT_FALSE(showsText("Kopyalandı"));
}

TEST_F(HubClipboardSectionTest, DeletingTheLastEntryShowsTheEmptyNotice) {
    store.start();
    state.clipboardEnabled = true;
    copy("tek");
    show();
    tap("clipboard-delete");
    EXPECT_TRUE(store.items()->empty());
    EXPECT_TRUE(frame("hub-clipboard-empty"));
}

TEST_F(HubClipboardSectionTest, TheOptInButtonEnables) {
    show();
    auto notice = frame("hub-clipboard-opt-in");
    ASSERT_TRUE(notice);
    // The button sits at the notice's right end, so the click lands 30 points in from that edge.
    clickAt(notice->x + notice->width - 30, notice->midY());
    EXPECT_EQ(enabled, 1);
}

}  // namespace
}  // namespace hub
