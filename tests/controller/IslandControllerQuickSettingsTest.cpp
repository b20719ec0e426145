// The quick settings in the island controller: the model's injected
// keyboard and Location actions, closing the hub closing the password
// prompt, the search commands that switch it, and the hub's pages of it.
#include <gtest/gtest.h>

#include "controller/IslandControllerFixture.h"
#include "quicksettings/QuickSettings.h"
#include "tools/SearchModel.h"
#include "ui/hosting/Scene.h"

namespace islandtest {
namespace {

using Page = hub::HubState::Page;

// Builds the controller on simulated services and drives quick settings two ways: directly through
// quick(), or through run(), which takes the road a search result takes. Both act on the same
// settings object, so a command's effect can be read back through quick().
class IslandQuickSettingsTest : public IslandControllerTest {
protected:
    void SetUp() override {
        IslandControllerTest::SetUp();
        // Routes the appearance script into the simulated system controls; set before make() so
        // the hook is in place when the controller is built.
        scripts.appearance = [this](bool dark) { return systemControls.runAppearanceScript(dark); };
        make();
    }
    quicksettings::QuickSettings& quick() { return controller->quickSettings(); }
    // Fetches the command list afresh on each call and runs the first match, then drains the loop
    // so deferred work is done before the caller checks. An unknown id fails the test, but FAIL()
    // returns from this helper only, and the caller goes on.
    void run(const std::string& id) {
        for (const auto& c : controller->searchCommands())
            if (c.id == id) {
                c.run();
                loop.runPending();
                return;
            }
        FAIL() << id;
    }
};

TEST_F(IslandQuickSettingsTest, ThePromptTakesTheKeyboardAndClosesWithTheHub) {
    controller->openHubPage(Page::wifi);
    ASSERT_TRUE(model().hub->has_value());
    quick().refreshWiFi();
    quick().scan();
    // The scan ends on a later turn of the loop, so joining waits until the flag drops.
    ASSERT_TRUE(loop.runUntil([&] { return !*quick().scanning; }));
    quick().join({"Ofis", -81, true, false});
    ASSERT_EQ(quick().askingPassword.value(), std::optional<std::string>("Ofis"));
    EXPECT_TRUE(controller->panel().acceptsKey);
    // A half-typed password, to show that closing clears the text as well as the prompt.
    quick().password = std::string("yarim");
    controller->closeHub();
    EXPECT_EQ(quick().askingPassword.value(), std::nullopt);
    EXPECT_EQ(*quick().password, "");
    EXPECT_FALSE(controller->panel().acceptsKey);
}

TEST_F(IslandQuickSettingsTest, TheWiFiPageAsksForLocationThroughTheNetworkMonitor) {
    // Adds both counters, so either a request or a prompt counts as having asked.
    const int before = location.requestCount() + location.promptCount();
    quick().requestLocation();
    loop.runPending();
    EXPECT_GT(location.requestCount() + location.promptCount(), before);
}

TEST_F(IslandQuickSettingsTest, SearchCommandsSwitchTheSettingsAfterClosingThePanel) {
    quick().refresh();
    // The state is empty until the refresh is answered; waiting gives the later Bluetooth command
    // a known value to flip.
    ASSERT_TRUE(loop.runUntil([&] { return quick().bluetoothOn->has_value(); }));
    run("velka.awake");
    ASSERT_TRUE(quick().awakeUntil->has_value());
    // Exact equality works because the loop's clock does not move between the command and this
    // check.
    EXPECT_EQ(*quick().awakeUntil, loop.wallNow() + std::chrono::minutes(60));
    EXPECT_EQ(powerAssertions.held().size(), 1u);
    run("velka.wifi");
    EXPECT_FALSE(quick().wifi->on);
    run("velka.mic");
    run("velka.nightshift");
    EXPECT_EQ(quick().nightShift.value(), std::optional<bool>(true));
    run("velka.bluetooth");
    EXPECT_EQ(quick().bluetoothOn.value(), std::optional<bool>(false));
    run("velka.dark");
    EXPECT_TRUE(*quick().darkMode);
    run("velka.lock");
    EXPECT_EQ(systemControls.locks(), 1);
    EXPECT_FALSE(model().hub->has_value());
}

TEST_F(IslandQuickSettingsTest, TheHubShowsTheQuickTileAndPages) {
    guiApp();
    controller->openHubPage(Page::home);
    // A copy that the scene's closure refers to, so it must stay declared before the scene and
    // outlive it.
    const island::IslandActivity hub = model().hub->value();
    ui::Scene scene(loop, [&hub] { return hub.expanded.frame(380, 228); }, {380, 228}, {.scale = 1});
    auto shows = [&](const char* tag) {
        // Frames come from the last layout, so each lookup draws first; otherwise it would see the
        // previous page.
        scene.renderNow();
        return scene.layout()->frame(tag).has_value();
    };
    EXPECT_TRUE(shows("tile-quick"));
    for (auto [page, tag] : std::vector<std::pair<Page, const char*>>{
             {Page::quick, "quick-wifi"},
             {Page::wifi, "hub-page-wifi"},
             {Page::bluetooth, "hub-page-bluetooth"},
             {Page::awake, "awake-choice-0"}}) {
        // Switches the page under the same scene without reopening the hub, so the view built once
        // has to follow the state.
        controller->hubState().page = page;
        loop.runPending();
        EXPECT_TRUE(shows(tag)) << hub::pageName(page);
    }
}

}  // namespace
}  // namespace islandtest
