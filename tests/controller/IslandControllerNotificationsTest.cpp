/*
 * Puts simulated banners and database records of notifications in front of an island controller
 * and reads back the alert its model holds. A banner reaches the controller through the simulated
 * center once the loop has run, while a record is handed over directly, so the tests can set the
 * order and the time between the two. Replies start on a banner's element and run through a
 * ReplyModel, and the center keeps what was sent or fails the steps it is told to fail. The
 * simulated accessibility, workspace and center have to be set up before the controller is made.
 */
#include <gtest/gtest.h>

#include "controller/IslandControllerFixture.h"
#include "platform/sim/SimNotificationCenter.h"

namespace islandtest {
namespace {

using notifications::ReplyModel;
using Item = notifications::NotificationMonitor::Item;
using Center = platform::SimNotificationCenter;
using State = ReplyModel::State;

class IslandNotificationsTest : public IslandControllerTest {
protected:
    void SetUp() override {
        IslandControllerTest::SetUp();
        accessibility.setTrusted(true);
        workspace.launch({.bundleIdentifier = std::string("com.example.chat"),
                          .localizedName = std::string("Chat")});
        workspace.install("com.example.chat", "/Applications/Chat.app", "Chat");
        center = std::make_unique<Center>(accessibility, workspace);
        make();
        guideShown = 0;
        // Sets the shown flag besides counting, so that the flag is already in place when a later
        // alert comes.
        controller->showBannerGuide = [this] {
            ++guideShown;
            defaults.standard().set("notificationBannerGuideShown", true);
        };
    }
    void TearDown() override {
        // The center outlives the base teardown, so whatever that step still reaches through the
        // banners is there.
        IslandControllerTest::TearDown();
        center.reset();
    }

    Center::Banner banner(const std::string& title, const std::string& body = "hello") {
        auto shown = center->show({"Chat", title, body});
        // Runs what the new banner queued, so a test can check the alert right after this returns.
        loop.runPending();
        return shown;
    }
    Item record(const std::string& title, const std::string& body = "hello, in full") {
        // The body differs from the banner's default "hello", so a record is matched to its banner
        // without equal bodies. The title has to be the same, and the time is the moment of the
        // call.
        return Item{7, "com.example.chat", title, "", body, loop.wallNow(), std::nullopt};
    }
    std::optional<std::string> alertID() {
        const auto& alert = *model().alert;
        return alert ? std::optional(alert->id) : std::nullopt;
    }
    // Starts a reply on a fresh banner; the session's model.
    std::shared_ptr<ReplyModel> reply(const Center::Banner& shown) {
        // The record is titled "Ada" whatever the banner says. The result is null when no form
        // opened, as when the reply action is refused.
        controller->startReply(shown.element, record("Ada"));
        return controller->replyModel();
    }

    std::unique_ptr<Center> center;
    int guideShown = 0;
};

TEST_F(IslandNotificationsTest, ABannerIsShownOnceAndItsDatabaseCopyOnlyRefreshesIt) {
    banner("Ada");
    ASSERT_EQ(alertID(), "app-notification");
    advance(2);
    controller->notificationArrived(record("Ada"), false, nullptr);
    EXPECT_EQ(alertID(), "app-notification");
    advance(5.5);  // the copy is shown for a fixed 6 s with the banner's reply
    EXPECT_EQ(alertID(), "app-notification");
    // The 6 s count from the copy's arrival, 2 s after the banner: 5.5 s in it is still up, 6.5 s
    // in it is gone.
    advance(1);
    EXPECT_EQ(alertID(), std::nullopt);

    // The copy was spent by its match: a different notification of the same
    // application shortly after is shown as new.
    controller->notificationArrived(record("Bo"), false, nullptr);
    EXPECT_EQ(alertID(), "app-notification");
}

TEST_F(IslandNotificationsTest, DatabaseCopyIsDroppedWhenTheIslandMovedOn) {
    banner("Ada");
    model().clearAlert();
    // The record still matches the remembered banner, but there is no alert left to refresh, and
    // it must not bring one back.
    controller->notificationArrived(record("Ada"), false, nullptr);
    EXPECT_EQ(alertID(), std::nullopt);

    // 40 s later the same title is a new notification.
    banner("Cem");
    model().clearAlert();
    advance(40);
    controller->notificationArrived(record("Cem"), false, nullptr);
    EXPECT_EQ(alertID(), "app-notification");
}

TEST_F(IslandNotificationsTest, FiltersDropNotificationsButBannersAreStillRecorded) {
    setStyle([](app::StatusStyle& s) { s.mutedNotificationApps = {"com.example.chat"}; });
    banner("Ada");
    EXPECT_EQ(alertID(), std::nullopt);
    // The filter is lifted before the copy arrives, so only the remembered banner can be what
    // keeps the copy away.
    setStyle([](app::StatusStyle& s) { s.mutedNotificationApps = {}; });
    // Recorded: the database copy is not shown either.
    controller->notificationArrived(record("Ada"), false, nullptr);
    EXPECT_EQ(alertID(), std::nullopt);

    // No application is muted any more and no banner with this title came before, so neither of
    // the reasons above explains this drop.
    Item claude = record("Done");
    claude.bundleID = "com.anthropic.claude";
    controller->notificationArrived(claude, false, nullptr);
    EXPECT_EQ(alertID(), std::nullopt);
}

TEST_F(IslandNotificationsTest, AReplyIsTypedSentAndEnds) {
    auto shown = banner("Ada");
    auto model = reply(shown);
    ASSERT_TRUE(model);
    EXPECT_TRUE(controller->panel().acceptsKey);
    EXPECT_EQ(*model->state, State::typing);

    // Notifications wait while the user answers; taps leave the form alone.
    controller->notificationArrived(record("Bo"), false, nullptr);
    EXPECT_TRUE(controller->replyInProgress());

    model->text = std::string("On my way");
    model->submit();
    EXPECT_EQ(*model->state, State::sent);
    EXPECT_EQ(center->answers(), (std::vector<Center::Answer>{{shown.identifier, "On my way"}}));
    model->submit();  // ignored once sent
    // The sent state closes by itself within 1.3 s and takes the alert and the panel's keyboard
    // input with it.
    advance(1.3);
    EXPECT_FALSE(controller->replyInProgress());
    EXPECT_FALSE(controller->panel().acceptsKey);
    EXPECT_EQ(alertID(), std::nullopt);
}

TEST_F(IslandNotificationsTest, TheHotKeyPanelsLeaveAHalfTypedReplyAlone) {
    using namespace platform::HotKeyModifier;
    auto model = reply(banner("Ada"));
    ASSERT_TRUE(model);
    model->text = std::string("On my w");
    // Shortcuts and direct toggles are separate ways to a panel, so both are tried against the
    // open reply.
    for (auto [key, modifiers] : {std::pair<uint32_t, uint32_t>{9, shift | command},
                                  std::pair<uint32_t, uint32_t>{49, option}}) {
        hotKeys.press(key, modifiers);
        loop.runPending();
        EXPECT_FALSE(controller->hubKind()) << key;
    }
    controller->toggleClipboardPicker();
    controller->toggleSearch();
    EXPECT_FALSE(controller->hubKind());
    EXPECT_EQ(alertID(), "app-notification");
    EXPECT_TRUE(controller->replyInProgress());
    EXPECT_EQ(*model->text, "On my w");
    EXPECT_TRUE(controller->panel().acceptsKey);

    // Once the reply is given up the keys open their panels again.
    model->cancel();
    // The same key was refused above, so that refusal came from the reply in progress and not from
    // a shortcut that does nothing.
    hotKeys.press(49, option);
    loop.runPending();
    EXPECT_EQ(controller->hubKind(), island::IslandController::HubKind::search);
}

TEST_F(IslandNotificationsTest, EachFailedStepShowsTheFailedState) {
    struct Case {
        const char* name;
        Center::Faults faults;
        // Seconds to let pass after submit: 0 where the failure shows at once, 1.05 where the
        // field is waited for first.
        double wait;
    };
    const Case cases[] = {
        {"text not written", {.write = platform::AXError::cannotComplete}, 0},
        {"text dropped", {.writeIgnored = true}, 0},
        {"send refused", {.send = platform::AXError::cannotComplete}, 0},
        {"field never appears", {.noField = true}, 1.05},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        center->setFaults(c.faults);
        auto model = reply(banner("Ada"));
        ASSERT_TRUE(model);
        model->text = std::string("hi");
        model->submit();
        advance(c.wait);
        EXPECT_EQ(*model->state, State::failed);
        EXPECT_TRUE(center->answers().empty());
        // Opening the application is the way out of a failed reply: it ends the reply and passes
        // on the path installed in SetUp.
        model->openApp();
        EXPECT_FALSE(controller->replyInProgress());
        EXPECT_EQ(workspace.calls().back().arguments,
                  std::vector<std::string>{"/Applications/Chat.app"});
    }

    // A refused reply action opens the application instead of a form.
    center->setFaults({.reply = platform::AXError::cannotComplete});
    auto shown = banner("Ada");
    // Forgets the calls of the cases above, so the single call counted below belongs to the
    // refused reply.
    workspace.clearCalls();
    EXPECT_FALSE(reply(shown));
    EXPECT_EQ(alertID(), std::nullopt);
    EXPECT_EQ(workspace.calls().size(), 1u);
}

TEST_F(IslandNotificationsTest, CancellingOrLettingTheFormExpireEndsTheReply) {
    auto shown = banner("Ada");
    auto model = reply(shown);
    model->cancel();
    EXPECT_FALSE(controller->replyInProgress());
    EXPECT_FALSE(center->replyField(shown));  // the banner's reply area closed again

    auto other = banner("Bo");
    reply(other);
    ASSERT_TRUE(controller->replyInProgress());
    // An untouched form is gone after 301 s. The notification that follows is shown again, so the
    // expired reply no longer holds others back.
    advance(301);
    EXPECT_FALSE(controller->replyInProgress());
    EXPECT_FALSE(controller->panel().acceptsKey);
    controller->notificationArrived(record("Cem"), false, nullptr);
    EXPECT_EQ(alertID(), "app-notification");
}

TEST_F(IslandNotificationsTest, BannerGuideIsOfferedOnceSevenSecondsAfterTheFirstAlert) {
    banner("Ada");
    advance(3);
    banner("Bo");
    // Now 7.1 s after the first alert but only 4.1 s after the second: a wait restarted by "Bo"
    // would not be over yet.
    advance(4.1);
    EXPECT_EQ(guideShown, 1);
    banner("Cem");
    // Longer than the seven seconds, so a guide offered again for "Cem" would have been counted.
    advance(8);
    EXPECT_EQ(guideShown, 1);
}

}  // namespace
}  // namespace islandtest
