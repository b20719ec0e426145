// The island on a Linux desktop: notifications come from the desktop's
// notification service, the reply and the click go back through it, the
// hub lists what it received, "hide system banners" takes the service over,
// and the one Focus is the desktop's Do Not Disturb switch.
#include <gtest/gtest.h>

#include "controller/IslandControllerFixture.h"
#include "focus/FocusToggler.h"
#include "hub/HubState.h"
#include "notifications/RecentNotifications.h"
#include "platform/DoNotDisturb.h"
#include "platform/NotificationServer.h"

namespace islandtest {
namespace {

using notifications::ReplyModel;
using Role = platform::NotificationServer::Role;
using State = ReplyModel::State;

// The desktop's service as the island sees it: arrivals the test sends,
// answers it records.
class FakeServer : public platform::NotificationServer {
public:
    explicit FakeServer(rt::MainLoop& loop) : loop_(loop) {}
    const rt::Published<Role>& role() const override { return role_; }
    rt::Publisher<std::vector<platform::DesktopNotification>> arrived() const override { return arrived_.publisher(); }
    rt::Publisher<Closing> closed() const override { return closed_.publisher(); }
    void invokeAction(uint32_t id, const std::string& key) override { actions.push_back({id, key}); }
    void reply(uint32_t id, const std::string& text, std::function<void(bool)> done) override {
        replies.push_back({id, text});
        loop_.post([done, ok = replyAnswer] { done(ok); });
    }
    void close(uint32_t id, platform::NotificationCloseReason) override { closes.push_back(id); }
    void setTakesOver(bool takeOver) override { takesOver = takeOver; }
    void setQuiet(bool q) override { quiet = q; }

    void send(platform::DesktopNotification n) { arrived_.send({std::move(n)}); }
    void sendTogether(const std::vector<platform::DesktopNotification>& batch) { arrived_.send(batch); }
    void setRole(Role role) { role_ = role; }

    std::vector<std::pair<uint32_t, std::string>> actions, replies;
    std::vector<uint32_t> closes;
    bool takesOver = false;
    bool quiet = false;
    bool replyAnswer = true;

private:
    rt::MainLoop& loop_;
    rt::Published<Role> role_{Role::server};
    rt::Subject<std::vector<platform::DesktopNotification>> arrived_;
    rt::Subject<Closing> closed_;
};

class FakeSwitch : public platform::DoNotDisturb {
public:
    explicit FakeSwitch(rt::MainLoop& loop) : loop_(loop) {}
    const rt::Published<std::optional<bool>>& enabled() const override { return enabled_; }
    void set(bool on, std::function<void(bool)> done) override {
        loop_.post([this, on, done] {
            if (accepts) enabled_ = on;
            done(accepts);
        });
    }
    std::string place() const override { return "gnome"; }
    void desktopSwitches(bool on) { enabled_ = on; }
    bool accepts = true;

private:
    rt::MainLoop& loop_;
    rt::Published<std::optional<bool>> enabled_{false};
};

class IslandDesktopNotificationsTest : public IslandControllerTest {
protected:
    void SetUp() override {
        IslandControllerTest::SetUp();
        make([this](island::IslandController::Services& s) {
            s.notificationServer = &server;
            s.doNotDisturb = &dnd;
        });
        controller->showBannerGuide = [this] { ++guideShown; };
        setStyle([](app::StatusStyle& s) { s.islandFocus = true; });
        loop.runPending();
    }

    platform::DesktopNotification notification(uint32_t id, const std::string& summary,
                                               std::vector<platform::DesktopNotification::Action> actions = {}) {
        platform::DesktopNotification n;
        n.id = id;
        n.sender = ":1.42";
        n.appName = "chat";
        n.desktopEntry = "org.example.Chat";
        n.applicationName = "Example Chat";
        n.summary = summary;
        n.body = "Lunch?";
        n.actions = std::move(actions);
        n.date = loop.wallNow();
        return n;
    }
    std::optional<std::string> alertID() {
        const auto& alert = *model().alert;
        return alert ? std::optional(alert->id) : std::nullopt;
    }

    FakeServer server{loop};
    FakeSwitch dnd{loop};
    int guideShown = 0;
};

TEST_F(IslandDesktopNotificationsTest, AnArrivalShowsItsClickIsTheDefaultActionAndTheHubListsIt) {
    EXPECT_EQ(*controller->notifications().access, notifications::NotificationMonitor::Access::granted);
    server.send(notification(5, "Ada", {{"default", "Open"}}));
    ASSERT_EQ(alertID(), "app-notification");
    EXPECT_EQ(notifications::NotificationIsland::AppInfo::make(workspace, "org.example.Chat").name, "Example Chat");

    const auto action = (*model().alert)->action;
    ASSERT_TRUE(action);
    action();
    EXPECT_EQ(server.actions, (std::vector<std::pair<uint32_t, std::string>>{{5, "default"}}));
    EXPECT_EQ(alertID(), std::nullopt);

    // No banner guide: the desktop's service has no system banners to hide
    // through the accessibility interface.
    advance(8);
    EXPECT_EQ(guideShown, 0);

    // The hub lists what the service received, newest first, and its
    // clear button clears through the newest.
    server.send(notification(6, "Grace"));
    controller->refreshHubSections();
    loop.runPending();
    ASSERT_EQ(controller->hubState().notifications->size(), 2u);
    EXPECT_EQ(controller->hubState().notifications->front().title, "Grace");
    EXPECT_TRUE(*controller->hubState().notificationsReadable);
    controller->clearHubNotifications();
    controller->refreshHubSections();
    loop.runPending();
    EXPECT_TRUE(controller->hubState().notifications->empty());
}

TEST_F(IslandDesktopNotificationsTest, OfABatchTheIslandShowsTheNewestItTakesAndTheHubListsThemAll) {
    setStyle([](app::StatusStyle& s) { s.mutedNotificationApps = {"org.example.noisy"}; });
    std::vector<platform::DesktopNotification> batch;
    for (uint32_t id = 1; id <= 500; ++id)
        batch.push_back(notification(id, "n" + std::to_string(id), {{"default", "Open"}}));
    // The newest of all is of a muted application: the island passes over it.
    auto noisy = notification(501, "noise", {{"default", "Open"}});
    noisy.desktopEntry = "org.example.Noisy";
    batch.push_back(noisy);
    server.sendTogether(batch);
    ASSERT_EQ(alertID(), "app-notification");
    // What the island shows answers its click: the newest one it took.
    const auto action = (*model().alert)->action;
    ASSERT_TRUE(action);
    action();
    EXPECT_EQ(server.actions, (std::vector<std::pair<uint32_t, std::string>>{{500, "default"}}));

    controller->refreshHubSections();
    loop.runPending();
    const auto& listed = *controller->hubState().notifications;
    ASSERT_FALSE(listed.empty());
    EXPECT_EQ(listed.front().title, "n500");
    for (size_t i = 1; i < listed.size(); ++i)
        EXPECT_EQ(listed[i].title, "n" + std::to_string(500 - i)) << i;
}

TEST_F(IslandDesktopNotificationsTest, AnInlineReplyIsAnsweredThroughTheServiceOrFailsVisibly) {
    auto n = notification(9, "Ada", {{"inline-reply", "Reply"}});
    n.replyPlaceholder = "Answer Ada…";
    n.replySubmitText = "Send";
    server.send(n);
    ASSERT_EQ(alertID(), "app-notification");
    controller->startDesktopReply(notifications::NotificationMonitor::item(n));
    auto reply = controller->replyModel();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->placeholder, "Answer Ada…");
    EXPECT_EQ(reply->submitText, "Send");
    EXPECT_TRUE(controller->panel().acceptsKey);

    reply->text = std::string("On my way");
    reply->submit();
    EXPECT_EQ(*reply->state, State::sending);
    loop.runPending();
    EXPECT_EQ(*reply->state, State::sent);
    EXPECT_EQ(server.replies, (std::vector<std::pair<uint32_t, std::string>>{{9, "On my way"}}));
    advance(1.3);
    EXPECT_FALSE(controller->replyInProgress());
    EXPECT_FALSE(controller->panel().acceptsKey);

    // A sender that left: the form says it failed and offers the app.
    server.replyAnswer = false;
    server.send(notification(10, "Bo", {{"inline-reply", "Reply"}}));
    controller->startDesktopReply(notifications::NotificationMonitor::item(notification(10, "Bo", {{"inline-reply", "Reply"}})));
    reply = controller->replyModel();
    ASSERT_TRUE(reply);
    reply->text = std::string("Hello?");
    reply->submit();
    loop.runPending();
    EXPECT_EQ(*reply->state, State::failed);
    EXPECT_TRUE(controller->replyInProgress());
    reply->cancel();
    EXPECT_FALSE(controller->replyInProgress());
}

// A notification that comes while a reply is open is not lost: it shows
// at once over a reply that failed, and when the reply ends otherwise.
TEST_F(IslandDesktopNotificationsTest, ANotificationDuringAReplyIsShownWhenTheReplyIsOver) {
    // Whose notification the island shows: its click answers with its id.
    auto shownID = [&]() -> std::optional<uint32_t> {
        if (alertID() != "app-notification" || controller->replyInProgress()) return std::nullopt;
        const auto action = (*model().alert)->action;
        if (!action) return std::nullopt;
        server.actions.clear();
        action();
        return server.actions.empty() ? std::nullopt : std::optional(server.actions.back().first);
    };
    auto replyTo = [&](uint32_t id) {
        const auto n = notification(id, "Bo", {{"default", "Open"}, {"inline-reply", "Reply"}});
        server.send(n);
        controller->startDesktopReply(notifications::NotificationMonitor::item(n));
        return controller->replyModel();
    };

    // The sender left: "Couldn't send", and the next one takes its place.
    server.replyAnswer = false;
    auto reply = replyTo(10);
    ASSERT_TRUE(reply);
    reply->text = std::string("Hello?");
    reply->submit();
    loop.runPending();
    ASSERT_EQ(*reply->state, State::failed);
    server.send(notification(11, "Cy", {{"default", "Open"}}));
    loop.runPending();
    EXPECT_FALSE(controller->replyInProgress());
    EXPECT_FALSE(controller->panel().acceptsKey);
    EXPECT_EQ(shownID(), 11u);

    // While the person types, the newest waits and shows when the reply
    // is given up...
    reply = replyTo(12);
    ASSERT_TRUE(reply);
    server.send(notification(13, "Di", {{"default", "Open"}}));
    server.send(notification(14, "Ed", {{"default", "Open"}}));
    loop.runPending();
    EXPECT_TRUE(controller->replyInProgress());
    advance(10);  // longer than a notification shows
    ASSERT_TRUE(controller->replyInProgress());
    reply->cancel();
    loop.runPending();
    EXPECT_EQ(shownID(), 14u);

    // ... or once it is sent.
    server.replyAnswer = true;
    reply = replyTo(15);
    ASSERT_TRUE(reply);
    reply->text = std::string("Yes");
    reply->submit();
    server.send(notification(16, "Flo", {{"default", "Open"}}));
    loop.runPending();
    EXPECT_EQ(*reply->state, State::sent);
    advance(1.3);
    EXPECT_EQ(shownID(), 16u);
}

TEST_F(IslandDesktopNotificationsTest, HidingSystemBannersTakesTheServiceOver) {
    EXPECT_FALSE(server.takesOver);
    setStyle([](app::StatusStyle& s) { s.hideSystemBanners = true; });
    EXPECT_TRUE(server.takesOver);
    EXPECT_FALSE(controller->banners().isStarted());
    setStyle([](app::StatusStyle& s) { s.islandNotifications = false; });
    EXPECT_FALSE(server.takesOver);
}

TEST_F(IslandDesktopNotificationsTest, DoNotDisturbIsTheOneFocusAndSilencesTheNextNotification) {
    ASSERT_EQ(controller->focus().modes->size(), 1u);
    const auto mode = controller->focus().modes->front();
    EXPECT_EQ(*controller->focus().access, focus::FocusMonitor::Access::granted);
    EXPECT_FALSE(controller->focus().active->has_value());

    // Switched on from the hub: the desktop's switch takes it, the island
    // says so, the service goes quiet, and the next notification is not shown.
    controller->toggleFocus(mode);
    loop.runPending();
    EXPECT_TRUE(controller->focus().active->has_value());
    EXPECT_EQ(alertID(), "focus-" + mode.id + "-true");
    EXPECT_TRUE(server.quiet);
    model().clearAlert();
    server.send(notification(11, "Ada"));
    EXPECT_EQ(alertID(), std::nullopt);

    // Switched off in the desktop's own settings: followed.
    dnd.desktopSwitches(false);
    loop.runPending();
    EXPECT_FALSE(controller->focus().active->has_value());
    EXPECT_FALSE(server.quiet);
    model().clearAlert();
    server.send(notification(12, "Ada"));
    EXPECT_EQ(alertID(), "app-notification");

    // A switch the desktop refuses changes nothing.
    dnd.accepts = false;
    controller->toggleFocus(mode);
    loop.runPending();
    EXPECT_FALSE(controller->focus().active->has_value());
}

}  // namespace
}  // namespace islandtest

namespace islandtest {
namespace {

// Watching another server and then taking its name over keeps the access
// granted; the log still says who serves at each change, once.
TEST_F(IslandDesktopNotificationsTest, TheLogSaysWhoServesAfterATakeOver) {
    const std::string watching = "bildirimler: başka bir bildirim sunucusu izleniyor";
    const std::string serving = "bildirimler: bildirim sunucusu bu uygulama";
    server.setRole(Role::watcher);
    loop.runPending();
    server.setRole(Role::server);
    loop.runPending();
    server.setRole(Role::server);
    loop.runPending();
    const std::string log = logText();
    const auto watched = log.find(watching);
    ASSERT_NE(watched, std::string::npos) << log;
    const auto served = log.find(serving, watched);
    ASSERT_NE(served, std::string::npos) << log;
    EXPECT_EQ(log.find(serving, served + 1), std::string::npos) << log;
    EXPECT_EQ(*controller->notifications().access, notifications::NotificationMonitor::Access::granted);
}

}  // namespace
}  // namespace islandtest
