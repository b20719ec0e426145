/*
 * Plays the events of a simulated update framework into a real Updater and checks what the island
 * makes of them. An event enters the Updater's flow and reaches the controller's model as loop
 * time passes, so the tests advance the clock before reading the alert. The flow's phase is read
 * apart from the alert, because a card may leave while the flow still waits for an answer, or stay
 * on when the flow is idle.
 */
#include "IslandControllerFixture.h"
#include "platform/sim/SimSoftwareUpdate.h"
#include "statusitem/Updater.h"

namespace islandtest {
namespace {

using Kind = statusitem::UpdateFlow::Kind;

class IslandUpdatesTest : public IslandControllerTest {
protected:
    void SetUp() override {
        IslandControllerTest::SetUp();
        bundle.layout().information = {{platform::SoftwareUpdate::kPublicKeyKey, "key"}};
        bundle.layout().shortVersion = "2.0";
        host = std::make_unique<statusitem::Updater>(
            statusitem::Updater::Platform{loop, framework, bundle, defaults.standard()});
        host->start();
        // A plain pointer, set before make() so that the controller can be built on it; host keeps
        // the ownership.
        updater = host.get();
        make();
    }
    void TearDown() override {
        // The base goes first, while the Updater behind the plain pointer still exists.
        IslandControllerTest::TearDown();
        host.reset();
    }
    std::string alertID() { return model().alert->has_value() ? (*model().alert)->id : ""; }
    // The title of the alert's expanded view, as drawn.
    bool pending() {
        for (const auto& a : *model().ongoing)
            if (a.id == "update-pending") return true;
        return false;
    }
    statusitem::UpdateFlow& flow() { return host->flow(); }

    // Declared before host, so it is destroyed after the Updater that works on it.
    platform::SimSoftwareUpdate framework;
    std::unique_ptr<statusitem::Updater> host;
};

TEST_F(IslandUpdatesTest, UpToDateShowsOnlyForAUserCheckAndStaysItsTime) {
    framework.noUpdate();  // an automatic check
    advance(0.1);
    EXPECT_EQ(alertID(), "");
    EXPECT_EQ(*flow().phase, Kind::idle);

    host->updater()->checkForUpdates();
    advance(0.1);
    EXPECT_EQ(alertID(), "update");
    // The alert keeps its id from stage to stage, and the height tells them apart: 52 while
    // checking, 46 for a message, 68 for a found update.
    EXPECT_EQ((*model().alert)->expandedHeight, 52);
    framework.noUpdate();
    advance(0.1);
    // The flow is idle again; the message stays its 4 s.
    EXPECT_EQ(*flow().phase, Kind::idle);
    ASSERT_EQ(alertID(), "update");
    EXPECT_EQ((*model().alert)->expandedHeight, 46);
    advance(3.5);
    EXPECT_EQ(alertID(), "update");
    // 0.1 + 3.5 = 3.6 s was still inside the 4 s; 4.2 s is past them.
    advance(0.6);
    EXPECT_EQ(alertID(), "");
}

TEST_F(IslandUpdatesTest, FoundUpdateShowsTheCardForItsTimeAndLaterRemovesIt) {
    framework.found({"2.1", "210", ""}, false);
    advance(0.1);
    EXPECT_EQ(alertID(), "update");
    EXPECT_EQ((*model().alert)->expandedHeight, 68);
    advance(20);
    EXPECT_EQ(alertID(), "");
    // The card has gone, the question waits: the user may still answer.
    EXPECT_EQ(*flow().phase, Kind::found);
    flow().later();

    // With true the card is still up after 100 s, where with false it had left within 20 s. Here
    // it takes later() to remove it.
    framework.found({"2.1", "210", ""}, true);
    advance(100);
    EXPECT_EQ(alertID(), "update");
    flow().later();
    advance(0.1);
    EXPECT_EQ(alertID(), "");
    EXPECT_FALSE(pending());
    // Two answers for two later() calls: the first card running out of time added none.
    EXPECT_EQ(framework.answers(), (std::vector<std::string>{"dismiss", "dismiss"}));
}

TEST_F(IslandUpdatesTest, ADownloadMarksTheIslandQuietlyUntilItEnds) {
    framework.found({"2.1", "210", ""}, false);
    flow().install();
    framework.downloadStarted();
    framework.expectedLength(1000);
    advance(0.1);
    ASSERT_TRUE(pending());
    EXPECT_TRUE(model().quiet->count("update-pending"));
    EXPECT_EQ(alertID(), "update");
    // The ASSERT on pending() above guarantees that this loop meets its entry; without one it
    // would pass having checked nothing.
    for (const auto& a : *model().ongoing)
        if (a.id == "update-pending") {
            EXPECT_EQ(a.priority, -2);
            EXPECT_EQ(a.indicator, ui::Color::green);
        }
    // A failure while the card is on screen is shown, then the mark goes.
    framework.error("The archive's signature is not valid.");
    advance(0.1);
    EXPECT_FALSE(pending());
    EXPECT_EQ(alertID(), "update");
    EXPECT_EQ((*model().alert)->expandedHeight, 46);
    EXPECT_EQ(*flow().phase, Kind::idle);
    advance(8);
    EXPECT_EQ(alertID(), "");

    // An automatic check failing out of sight shows nothing.
    framework.error("offline");
    advance(0.1);
    EXPECT_EQ(alertID(), "");
    EXPECT_EQ(*flow().phase, Kind::idle);
}

TEST_F(IslandUpdatesTest, WhatsNewTakesAFreeHubSlotOnly) {
    controller->showWhatsNew("2.0", {{"sparkles", "Yeni", "Ayrıntı", ""}});
    advance(2.4);
    EXPECT_FALSE(model().hub->has_value());
    advance(0.2);
    ASSERT_TRUE(model().hub->has_value());
    EXPECT_EQ((*model().hub)->id, "hub");
    EXPECT_EQ((*model().hub)->expandedHeight, 228);
    EXPECT_EQ(controller->hubKind(), island::IslandController::HubKind::features);
    controller->closeHub();

    controller->showWhatsNew("2.0", {{"sparkles", "Yeni", "Ayrıntı", ""}});
    advance(1);
    controller->toggleHub();
    advance(2);
    ASSERT_TRUE(model().hub->has_value());
    EXPECT_NE((*model().hub)->expandedHeight, 0);
    EXPECT_EQ(controller->hubKind(), island::IslandController::HubKind::features);
}

}  // namespace
}  // namespace islandtest
