// The system's command-line tools through the controller: the hub's speed
// test runs the network quality tool, the search lists and runs shortcuts
// through the shortcuts tool; without the tools each keeps its no-tool road.
#include <condition_variable>
#include <mutex>
#include <thread>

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

// A tool whose runs end only once the test lets them.
class HeldTool : public platform::CommandLineTool {
public:
    rt::RunResult run(const std::vector<std::string>&, std::optional<rt::Duration>) override {
        std::unique_lock lock(mutex_);
        ++running_;
        changed_.notify_all();
        changed_.wait(lock, [&] { return released_; });
        --running_;
        return platform::toolExited(1, "");
    }
    bool awaitRunning() {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return running_ > 0; });
    }
    void release() {
        std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int running_ = 0;
    bool released_ = false;
};

class IslandSystemToolsTest : public IslandControllerTest {
protected:
    void SetUp() override {
        IslandControllerTest::SetUp();
        networkQuality->setPaced(false);
        shortcuts->setPaced(false);
    }
    void makeWithTools() {
        make([this](island::IslandController::Services& s) {
            s.networkQuality = networkQuality;
            s.shortcuts = shortcuts;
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

    std::shared_ptr<platform::SimNetworkQuality> networkQuality =
        std::make_shared<platform::SimNetworkQuality>();
    std::shared_ptr<platform::SimShortcuts> shortcuts = std::make_shared<platform::SimShortcuts>();
};

TEST_F(IslandSystemToolsTest, TheHubsSpeedTestShowsTheToolsFigures) {
    makeWithTools();
    EXPECT_EQ(measure().kind, State::idle);
    ASSERT_EQ(networkQuality->runs().size(), 1u);
    EXPECT_EQ(networkQuality->runs()[0].arguments, (std::vector<std::string>{"-c", "-M", "25"}));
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
    networkQuality->setAnswer(offline);
    makeWithTools();
    EXPECT_EQ(measure().kind, State::failed);
    controller.reset();
    make();
    EXPECT_EQ(measure().kind, State::failed);
}

TEST_F(IslandSystemToolsTest, TheSearchListsShortcutsAndRunsTheChosenOne) {
    shortcuts->setNames({"Morning Routine", "Resize Images"});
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
        const auto calls = shortcuts->calls();
        return std::find(calls.begin(), calls.end(), run) != calls.end();
    }));
}

// The hub is closed while a measurement and a listing still run on their
// workers: the controller goes, each tool stays until its run has ended.
TEST_F(IslandSystemToolsTest, ARunStillGoingKeepsItsToolAfterTheControllerIsGone) {
    auto speedTool = std::make_shared<HeldTool>();
    auto listTool = std::make_shared<HeldTool>();
    std::weak_ptr<HeldTool> speedWatch = speedTool, listWatch = listTool;
    make([&](island::IslandController::Services& s) {
        s.networkQuality = speedTool;
        s.shortcuts = listTool;
    });
    controller->speedTest().run(controller->network().current.value());
    controller->toggleSearch();
    ASSERT_TRUE(speedTool->awaitRunning());
    ASSERT_TRUE(listTool->awaitRunning());
    // The controller owns them alone now.
    speedTool.reset();
    listTool.reset();
    controller.reset();
    auto speed = speedWatch.lock(), list = listWatch.lock();
    ASSERT_TRUE(speed && list);
    speed->release();
    list->release();
    speed.reset();
    list.reset();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!(speedWatch.expired() && listWatch.expired()) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(speedWatch.expired() && listWatch.expired());
}

}  // namespace
