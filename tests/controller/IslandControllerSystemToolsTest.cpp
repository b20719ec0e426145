// The system's command-line tools through the controller: the hub's speed
// test runs the network quality tool, the search lists and runs shortcuts
// through the shortcuts tool; without the tools each keeps its no-tool road.
#include "IslandControllerFixture.h"
#include "app/Fmt.h"
#include "hub/HubNetworkSection.h"
#include "platform/sim/SimNetworkQuality.h"
#include "platform/sim/SimShortcuts.h"
#include "support/Snapshots.h"
#include "tools/SearchModel.h"
#include "ui/hosting/Scene.h"
#include "watchers/NetworkUsageMonitor.h"
#include "watchers/SpeedTest.h"

namespace {

using islandtest::IslandControllerTest;
using State = watchers::SpeedTest::State;

class IslandSystemToolsTest : public IslandControllerTest {
protected:
    void SetUp() override {
        IslandControllerTest::SetUp();
        networkQuality.setPaced(false);
        shortcuts.setPaced(false);
    }
    void makeWithTools() {
        make([this](island::IslandController::Services& s) {
            s.networkQuality = &networkQuality;
            s.shortcuts = &shortcuts;
        });
    }
    void openHub() {
        const rt::Point p = controller->notchRect().center();
        events.setMouseLocation(p);
        for (const auto& e : events.clickEvents(p, true)) events.injectGlobal(e);
        loop.advance(std::chrono::milliseconds(1));
        ASSERT_TRUE(model().hub->has_value());
    }
    // Hub → Data → Test, pressed where the hub draws it; the measurement's end.
    State pressSpeedTest(const std::string& snapshot) {
        openHub();
        controller->hubState().select(2);
        loop.runPending();
        const island::IslandActivity hub = model().hub->value();
        ui::Scene scene(loop, [&hub] { return hub.expanded.frame(380, 228); }, {380, 228}, {.scale = 2});
        scene.renderNow();
        const auto button = scene.layout()->frame("speed-test");
        EXPECT_TRUE(button);
        if (!button) return {};
        scene.pointer().pressed(button->center());
        scene.pointer().released(button->center());
        loop.runPending();
        // Pressed: a measurement ran (or runs) and ends.
        EXPECT_TRUE(loop.runUntil([&] {
            return controller->speedTest().state->kind != State::running &&
                   (controller->speedTest().state->kind == State::failed ||
                    !controller->speedTest().results->empty());
        }));
        scene.renderNow();
        EXPECT_TRUE(scene.layout()->frame("speed-row"));
        EXPECT_TRUE(testsupport::saveSnapshot(scene.image(), "controller", snapshot));
        return controller->speedTest().state.value();
    }

    platform::SimNetworkQuality networkQuality;
    platform::SimShortcuts shortcuts;
};

TEST_F(IslandSystemToolsTest, TheSearchListsShortcutsAndRunsTheChosenOne) {
    shortcuts.setNames({"Morning Routine", "Resize Images"});
    makeWithTools();
    controller->toggleSearch();
    auto* search = controller->searchModel();
    ASSERT_TRUE(search);
    search->setQuery("morning");
    auto shortcutRow = [&]() -> std::optional<int> {
        const auto& rows = *search->results();
        for (size_t i = 0; i < rows.size(); ++i)
            if (rows[i].kind == tools::SearchResult::Kind::shortcut && rows[i].title == "Morning Routine")
                return int(i);
        return std::nullopt;
    };
    ASSERT_TRUE(loop.runUntil([&] { return shortcutRow().has_value(); }));
    search->setSelection(*shortcutRow());
    search->submit();
    loop.runPending();
    const std::vector<std::string> run{"run", "--", "Morning Routine"};
    ASSERT_TRUE(loop.runUntil([&] {
        const auto calls = shortcuts.calls();
        return std::find(calls.begin(), calls.end(), run) != calls.end();
    }));
}

}  // namespace
