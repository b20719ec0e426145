// The system's command-line tools through the controller: the hub's speed
// test runs the network quality tool, the search lists and runs shortcuts
// through the shortcuts tool; without the tools each keeps its no-tool road.
#include "IslandControllerFixture.h"
#include "app/Fmt.h"
#include "hub/HubNetworkSection.h"
#include "platform/sim/SimNetworkQuality.h"
#include "platform/sim/SimShortcuts.h"
#include "tools/SearchModel.h"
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
    // A measurement as the hub's Data tab starts it, to its end.
    State measure() {
        controller->speedTest().run(controller->network().current.value());
        EXPECT_TRUE(loop.runUntil([&] {
            return controller->speedTest().state->kind != State::running;
        }));
        return controller->speedTest().state.value();
    }

    platform::SimNetworkQuality networkQuality;
    platform::SimShortcuts shortcuts;
};

TEST_F(IslandSystemToolsTest, TheHubsSpeedTestShowsTheToolsFigures) {
    makeWithTools();
    EXPECT_EQ(measure().kind, State::idle);
    ASSERT_EQ(networkQuality.runs().size(), 1u);
    EXPECT_EQ(networkQuality.runs()[0].arguments, (std::vector<std::string>{"-c", "-M", "25"}));
    const auto network = controller->network().current.value();
    const auto result = controller->speedTest().latest(network);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->download, 182.4e6);
    EXPECT_EQ(result->upload, 24.7e6);
    EXPECT_EQ(result->responsiveness, 1320);
    const auto detail = hub::HubNetworkSection::speedDetail(controller->speedTest(), network, loop.wallNow());
    EXPECT_NE(detail.find(app::Fmt::speed(182.4e6)), std::string::npos) << detail;
}

// No connection, or no tool at all (no simulated Mac, no system tool): the
// measurement fails and the row says so.
TEST_F(IslandSystemToolsTest, WithoutAConnectionOrWithoutTheToolTheTestFails) {
    platform::SimNetworkQuality::Answer offline;
    offline.failure = platform::SimNetworkQuality::Answer::Failure::offline;
    networkQuality.setAnswer(offline);
    makeWithTools();
    EXPECT_EQ(measure().kind, State::failed);
    controller.reset();
    make();
    EXPECT_EQ(measure().kind, State::failed);
}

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
