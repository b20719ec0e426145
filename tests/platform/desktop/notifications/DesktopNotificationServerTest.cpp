// The desktop's notification service on a private session bus, with real
// clients: notify-send, a client of the test's own that waits for its
// reply, a sender that leaves before it, a flood, and another server
// (python3-dbusmock's notification daemon) that keeps its name.
#include "platform/desktop/notifications/DesktopNotificationServer.h"

#include <gtest/gtest.h>

#include <thread>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <fstream>
#include <optional>
#include <set>

#include "rt/QtMainLoop.h"
#include "support/CoreApp.h"
#include "support/services/PrivateBus.h"
#include "support/TestEnv.h"

namespace platform {
namespace {

using namespace std::chrono_literals;
using dbus::Value;
namespace fs = std::filesystem;

constexpr const char* kNotifySend = "/usr/bin/notify-send";

// Another application on the bus: its own connection, its Notify calls and
// the server's signals that reach it.
class Client {
public:
    Client(rt::QtMainLoop& loop, const std::string& address) : loop_(loop), bus_(loop, dbus::BusKind::session, address) {
        for (const char* member : {"NotificationClosed", "ActionInvoked", "ActivationToken", "NotificationReplied"})
            subscriptions_.push_back(bus_.subscribe(
                {.path = DesktopNotificationServer::kPath, .interface = DesktopNotificationServer::kInterface, .member = member},
                [this, member = std::string(member)](const dbus::Signal& s) { signals_.push_back({member, s.args.print()}); }));
    }
    bool connect() { return loop_.runUntil([&] { return bus_.connected().value(); }, 10s); }
    dbus::Bus& bus() { return bus_; }

    static Value notifyArgs(const std::string& app, uint32_t replaces, const std::string& summary, const std::string& body,
                            const std::vector<std::string>& actions, std::vector<std::pair<std::string, Value>> hints = {},
                            int32_t timeout = -1) {
        return Value::tuple({Value::of(app), Value::of(replaces), Value::of(""), Value::of(summary), Value::of(body),
                             Value::strings(actions), Value::properties(hints), Value::of(timeout)});
    }
    // The id the server answered, or none.
    std::optional<uint32_t> notify(Value args) {
        std::optional<dbus::Reply> reply;
        bus_.call({DesktopNotificationServer::kName, DesktopNotificationServer::kPath, DesktopNotificationServer::kInterface,
                   "Notify", std::move(args)},
                  [&](dbus::Reply r) { reply = std::move(r); });
        loop_.runUntil([&] { return reply.has_value(); }, 10s);
        if (reply && reply->error) lastError = reply->error->name + ": " + reply->error->message;
        if (!reply) lastError = "no answer";
        if (!reply || !reply->ok()) std::fprintf(stderr, "Notify failed: %s\n", lastError.c_str());
        if (!reply || !reply->ok()) return std::nullopt;
        return static_cast<uint32_t>(reply->args[0].integer().value_or(0));
    }
    dbus::Reply call(const std::string& method, Value args = {}) {
        std::optional<dbus::Reply> reply;
        bus_.call({DesktopNotificationServer::kName, DesktopNotificationServer::kPath, DesktopNotificationServer::kInterface,
                   method, std::move(args)},
                  [&](dbus::Reply r) { reply = std::move(r); });
        loop_.runUntil([&] { return reply.has_value(); }, 10s);
        return reply ? std::move(*reply) : dbus::Reply{{}, dbus::Error{"test.NoAnswer", ""}, {}};
    }
    // Signals received, as (member, printed arguments).
    const std::vector<std::pair<std::string, std::string>>& signals() const { return signals_; }
    bool waitFor(const std::string& member, rt::Duration limit = 10s) {
        return loop_.runUntil([&] { return has(member); }, limit);
    }
    bool has(const std::string& member) const {
        for (const auto& s : signals_)
            if (s.first == member) return true;
        return false;
    }
    std::string argsOf(const std::string& member) const {
        for (const auto& s : signals_)
            if (s.first == member) return s.second;
        return {};
    }

    std::string lastError;

private:
    rt::QtMainLoop& loop_;
    dbus::Bus bus_;
    std::vector<rt::Subscription> subscriptions_;
    std::vector<std::pair<std::string, std::string>> signals_;
};

class DesktopNotificationServerTest : public testing::Test {
protected:
    void SetUp() override {
        if (!bus.ok()) GTEST_SKIP() << bus.problem();
        session = std::make_unique<dbus::Bus>(loop, dbus::BusKind::session, bus.address());
        ASSERT_TRUE(loop.runUntil([&] { return session->connected().value(); }, 10s));
    }

    std::unique_ptr<DesktopNotificationServer> makeServer(DesktopNotificationServer::Options options = {}) {
        options.dataFolders = {data};
        auto server = std::make_unique<DesktopNotificationServer>(loop, *session, std::move(options));
        subscriptions.push_back(server->arrived().sink([this](const std::vector<DesktopNotification>& batch) {
            ++batches;
            arrivals.insert(arrivals.end(), batch.begin(), batch.end());
        }));
        subscriptions.push_back(server->closed().sink([this](const NotificationServer::Closing& c) { closings.push_back(c); }));
        return server;
    }
    bool waitRole(DesktopNotificationServer& server, NotificationServer::Role role) {
        return loop.runUntil([&] { return server.role().value() == role; }, 10s);
    }
    bool waitArrivals(size_t count, rt::Duration limit = 10s) {
        return loop.runUntil([&] { return arrivals.size() >= count; }, limit);
    }
    // A desktop entry of the test's own data folder.
    void installEntry(const std::string& id, const std::string& name, bool withIcon) {
        fs::create_directories(data / "applications");
        std::ofstream(data / "applications" / (id + ".desktop"))
            << "[Desktop Entry]\nType=Application\nName=" << name << "\nIcon=" << id << "\nExec=true\n";
        if (withIcon) {
            fs::create_directories(data / "icons/hicolor/64x64/apps");
            std::ofstream(data / "icons/hicolor/64x64/apps" / (id + ".png")) << "png";
        }
    }

    testsupport::ScopedCoreApp app;
    rt::QtMainLoop loop;
    testsupport::PrivateBus bus;
    testsupport::TempHome temp;
    fs::path data = temp.path() / "share";
    std::unique_ptr<dbus::Bus> session;
    std::vector<rt::Subscription> subscriptions;
    std::vector<DesktopNotification> arrivals;
    size_t batches = 0;
    std::vector<NotificationServer::Closing> closings;
};

TEST_F(DesktopNotificationServerTest, NotifySendIsServedAndTheSpecsQueriesAnswer) {
    if (::access(kNotifySend, X_OK) != 0) GTEST_SKIP() << "no notify-send (libnotify-bin)";
    installEntry("org.example.Mail", "Example Mail", true);
    auto server = makeServer();
    server->start();
    ASSERT_TRUE(waitRole(*server, NotificationServer::Role::server));

    bus.start({kNotifySend, "-a", "Mail", "Ada", "Lunch?"});
    ASSERT_TRUE(waitArrivals(1)) << "notify-send's notification never arrived";
    EXPECT_EQ(arrivals[0].appName, "Mail");
    EXPECT_EQ(arrivals[0].applicationName, "Mail");
    EXPECT_EQ(arrivals[0].summary, "Ada");
    EXPECT_EQ(arrivals[0].body, "Lunch?");
    EXPECT_FALSE(arrivals[0].watched);
    EXPECT_FALSE(arrivals[0].canReply());

    // The desktop entry names the application and gives its themed icon;
    // urgency and category come through.
    bus.start({kNotifySend, "-u", "critical", "-c", "email.arrived", "-h", "string:desktop-entry:org.example.Mail",
               "Grace", "<b>Re:</b> tea &amp; cake"});
    ASSERT_TRUE(waitArrivals(2));
    EXPECT_EQ(arrivals[1].applicationName, "Example Mail");
    EXPECT_EQ(arrivals[1].applicationIcon, data / "icons/hicolor/64x64/apps/org.example.Mail.png");
    EXPECT_EQ(arrivals[1].urgency, 2);
    EXPECT_EQ(arrivals[1].category, "email.arrived");
    EXPECT_EQ(arrivals[1].body, "Re: tea & cake");

    Client client(loop, bus.address());
    ASSERT_TRUE(client.connect());
    const auto caps = client.call("GetCapabilities");
    ASSERT_TRUE(caps.ok());
    const auto list = caps.args[0].texts();
    for (const char* cap : {"actions", "body", "body-markup", "inline-reply"})
        EXPECT_NE(std::find(list.begin(), list.end(), cap), list.end()) << cap;
    const auto info = client.call("GetServerInformation");
    ASSERT_TRUE(info.ok());
    EXPECT_EQ(info.args[3].text(), "1.2");
}

TEST_F(DesktopNotificationServerTest, AnInlineReplyReachesItsSenderAndNoOtherConnection) {
    auto server = makeServer();
    server->start();
    ASSERT_TRUE(waitRole(*server, NotificationServer::Role::server));
    Client sender(loop, bus.address()), bystander(loop, bus.address());
    ASSERT_TRUE(sender.connect());
    ASSERT_TRUE(bystander.connect());

    const auto id = sender.notify(Client::notifyArgs(
        "Chat", 0, "Ada", "Lunch?", {"default", "Open", "inline-reply", "Reply"},
        {{"x-kde-reply-placeholder-text", Value::of("Answer Ada…")},
         {"x-kde-reply-submit-button-text", Value::of("Send")}}));
    ASSERT_TRUE(id);
    ASSERT_TRUE(waitArrivals(1));
    const auto& n = arrivals[0];
    EXPECT_EQ(n.id, *id);
    EXPECT_TRUE(n.canReply());
    EXPECT_TRUE(n.hasDefaultAction());
    EXPECT_EQ(n.replyPlaceholder, "Answer Ada…");
    EXPECT_EQ(n.replySubmitText, "Send");
    EXPECT_EQ(n.sender, sender.bus().uniqueName());

    std::optional<bool> sent;
    server->reply(*id, "On my way", [&](bool ok) { sent = ok; });
    ASSERT_TRUE(loop.runUntil([&] { return sent.has_value(); }, 10s));
    EXPECT_TRUE(*sent);
    ASSERT_TRUE(sender.waitFor("NotificationReplied"));
    EXPECT_EQ(sender.argsOf("NotificationReplied"), "(uint32 " + std::to_string(*id) + ", 'On my way')");
    ASSERT_TRUE(sender.waitFor("NotificationClosed"));
    EXPECT_EQ(sender.argsOf("NotificationClosed"), "(uint32 " + std::to_string(*id) + ", uint32 2)");
    loop.runUntil([] { return false; }, 300ms);
    EXPECT_FALSE(bystander.has("NotificationReplied")) << "the reply went to another connection";
    EXPECT_FALSE(server->isOpen(*id));

    // Replying again, or to a notification without the action, sends nothing.
    std::optional<bool> again;
    server->reply(*id, "twice", [&](bool ok) { again = ok; });
    ASSERT_TRUE(loop.runUntil([&] { return again.has_value(); }, 5s));
    EXPECT_FALSE(*again);
}

TEST_F(DesktopNotificationServerTest, ActionsClosingReplacingAndExpiryFollowTheSpecification) {
    auto server = makeServer();
    server->start();
    ASSERT_TRUE(waitRole(*server, NotificationServer::Role::server));
    Client a(loop, bus.address()), b(loop, bus.address());
    ASSERT_TRUE(a.connect());
    ASSERT_TRUE(b.connect());

    // The default action: the activation token comes first, then the
    // action, then the closing as dismissed.
    const auto first = a.notify(Client::notifyArgs("Mail", 0, "One", "", {"default", "Open"}));
    ASSERT_TRUE(first);
    ASSERT_TRUE(waitArrivals(1));
    server->invokeAction(*first, "default");
    ASSERT_TRUE(a.waitFor("NotificationClosed"));
    ASSERT_GE(a.signals().size(), 3u);
    EXPECT_EQ(a.signals()[0].first, "ActivationToken");
    EXPECT_EQ(a.signals()[1].first, "ActionInvoked");
    EXPECT_EQ(a.signals()[1].second, "(uint32 " + std::to_string(*first) + ", 'default')");
    EXPECT_EQ(a.argsOf("NotificationClosed"), "(uint32 " + std::to_string(*first) + ", uint32 2)");

    // A key the notification does not offer does nothing.
    const auto second = a.notify(Client::notifyArgs("Mail", 0, "Two", "", {"default", "Open"}));
    ASSERT_TRUE(second) << a.lastError;
    const size_t before = a.signals().size();
    server->invokeAction(*second, "delete-everything");
    loop.runUntil([] { return false; }, 200ms);
    EXPECT_EQ(a.signals().size(), before);

    // Replacing keeps the id; another sender cannot replace or close it.
    ASSERT_TRUE(waitArrivals(2));
    const auto replaced = a.notify(Client::notifyArgs("Mail", *second, "Two, again", "", {}));
    EXPECT_EQ(replaced, second) << a.lastError;
    ASSERT_TRUE(waitArrivals(3));
    EXPECT_TRUE(arrivals[2].replaces);
    EXPECT_EQ(arrivals[2].summary, "Two, again");
    const auto intruder = b.notify(Client::notifyArgs("Other", *second, "Hijack", "", {}));
    ASSERT_TRUE(intruder);
    EXPECT_NE(*intruder, *second);
    EXPECT_TRUE(b.call("CloseNotification", Value::tuple({Value::of(*second)})).ok());
    loop.runUntil([] { return false; }, 200ms);
    EXPECT_TRUE(server->isOpen(*second));

    // Its own sender closes it: reason 3. It is closed once answered; the
    // closing reaches the main loop with the next hand-over.
    EXPECT_TRUE(a.call("CloseNotification", Value::tuple({Value::of(*second)})).ok());
    EXPECT_FALSE(server->isOpen(*second));
    ASSERT_TRUE(loop.runUntil([&] { return !closings.empty() && closings.back().id == *second; }, 5s));
    EXPECT_EQ(closings.back().reason, NotificationCloseReason::closedByCall);

    // A timeout of its own expires it: reason 1.
    const auto brief = a.notify(Client::notifyArgs("Mail", 0, "Brief", "", {}, {}, 150));
    ASSERT_TRUE(brief);
    ASSERT_TRUE(loop.runUntil([&] { return !closings.empty() && closings.back().id == *brief; }, 5s));
    EXPECT_EQ(closings.back().reason, NotificationCloseReason::expired);

    // A call of the wrong type is refused, not believed.
    EXPECT_FALSE(a.call("Notify", Value::tuple({Value::of("only a name")})).ok());
}

TEST_F(DesktopNotificationServerTest, HostileTextsAndPicturesAreCleanedAndBounded) {
    auto server = makeServer();
    server->start();
    ASSERT_TRUE(waitRole(*server, NotificationServer::Role::server));
    Client client(loop, bus.address());
    ASSERT_TRUE(client.connect());

    // Bidirectional controls in every text, markup outside the subset, a
    // huge body.
    const std::string rlo = "\u202E";
    std::string huge(60000, 'x');
    ASSERT_TRUE(client.notify(Client::notifyArgs("Ev" + rlo + "il", 0, "Pay" + rlo + "lap",
                                                 "<script>alert(1)</script><i>fine</i>\u2066" + huge,
                                                 {"default", "Op" + rlo + "en"})));
    // Pixels: a large picture is scaled down; a malformed one is dropped.
    const int side = 1000;
    std::string pixels(size_t(side) * side * 4, '\x7f');
    auto image = Value::tuple({Value::of(int32_t(side)), Value::of(int32_t(side)), Value::of(int32_t(side * 4)),
                               Value::of(true), Value::of(int32_t(8)), Value::of(int32_t(4)), Value::byteArray(pixels)});
    ASSERT_TRUE(client.notify(Client::notifyArgs("Photos", 0, "Big", "", {}, {{"image-data", image}})));
    auto lying = Value::tuple({Value::of(int32_t(4000)), Value::of(int32_t(4000)), Value::of(int32_t(16000)),
                               Value::of(true), Value::of(int32_t(8)), Value::of(int32_t(4)), Value::byteArray("tiny")});
    ASSERT_TRUE(client.notify(Client::notifyArgs("Photos", 0, "Lying", "", {}, {{"image-data", lying}})))
        << client.lastError;
    ASSERT_TRUE(waitArrivals(3));

    const auto& evil = arrivals[0];
    for (const std::string* text : {&evil.appName, &evil.summary, &evil.body, &evil.actions[0].label}) {
        EXPECT_EQ(text->find(rlo), std::string::npos) << *text;
        EXPECT_EQ(text->find("\u2066"), std::string::npos);
    }
    EXPECT_EQ(evil.summary, "Paylap");
    EXPECT_TRUE(evil.body.starts_with("alert(1)fine")) << evil.body.substr(0, 40);
    EXPECT_LE(evil.body.size(), DesktopNotification::maxBodyBytes);

    ASSERT_TRUE(arrivals[1].image);
    EXPECT_EQ(arrivals[1].image->width, NotificationImage::maxSide);
    EXPECT_EQ(arrivals[1].image->height, NotificationImage::maxSide);
    EXPECT_EQ(arrivals[1].image->rgba[0], 0x7f);
    EXPECT_FALSE(arrivals[2].image);
}

TEST_F(DesktopNotificationServerTest, ASenderThatLeftBeforeItsReplyIsNotAnswered) {
    auto server = makeServer();
    server->start();
    ASSERT_TRUE(waitRole(*server, NotificationServer::Role::server));
    std::optional<uint32_t> id;
    std::string goneName;
    {
        Client gone(loop, bus.address());
        ASSERT_TRUE(gone.connect());
        goneName = gone.bus().uniqueName();
        id = gone.notify(Client::notifyArgs("Chat", 0, "Ada", "Still there?", {"inline-reply", "Reply"}));
        ASSERT_TRUE(id);
        ASSERT_TRUE(waitArrivals(1));
    }
    // Its connection closes on its bus thread: the sender has left once the
    // bus says so, however long a loaded machine takes.
    bool left = false;
    for (int tries = 0; tries < 100 && !left; ++tries) {
        std::optional<dbus::Reply> owner;
        session->call({"org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
                       Value::tuple({Value::of(goneName)})},
                      [&](dbus::Reply r) { owner = std::move(r); });
        ASSERT_TRUE(loop.runUntil([&] { return owner.has_value(); }, 10s));
        left = owner->ok() && !owner->args[0].boolean().value_or(true);
        if (!left) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_TRUE(left) << goneName << " stays on the bus";
    std::optional<bool> sent;
    server->reply(*id, "Yes", [&](bool ok) { sent = ok; });
    ASSERT_TRUE(loop.runUntil([&] { return sent.has_value(); }, 10s));
    EXPECT_FALSE(*sent);
    EXPECT_FALSE(server->isOpen(*id));
}

TEST_F(DesktopNotificationServerTest, AFloodIsAnsweredWhileWhatIsHeldStaysBounded) {
    DesktopNotificationServer::Options options;
    options.maxOpen = 64;
    options.maxPending = 32;
    auto server = makeServer(options);
    server->start();
    ASSERT_TRUE(waitRole(*server, NotificationServer::Role::server));
    Client client(loop, bus.address());
    ASSERT_TRUE(client.connect());
    // Thousands sent as fast as the bus takes them, a hundred in flight at
    // any time (what one connection may have waiting on a bus).
    constexpr int kCount = 3000;
    constexpr int kInFlight = 100;
    int sent = 0, answered = 0, ended = 0;
    std::function<void()> sendNext = [&] {
        const int i = sent++;
        client.bus().call({DesktopNotificationServer::kName, DesktopNotificationServer::kPath,
                           DesktopNotificationServer::kInterface, "Notify",
                           Client::notifyArgs("Flood", 0, "n" + std::to_string(i), std::string(2000, 'b'), {}), 30s},
                          [&](dbus::Reply r) {
                              answered += r.ok() ? 1 : 0;
                              ++ended;
                              if (sent < kCount) sendNext();
                          });
    };
    const auto begun = std::chrono::steady_clock::now();
    for (int i = 0; i < kInFlight; ++i) sendNext();
    ASSERT_TRUE(loop.runUntil([&] { return ended == kCount; }, 120s)) << ended;
    std::fprintf(stderr, "flood: %d answered in %.2f s\n", answered,
                 std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count());
    EXPECT_EQ(answered, kCount);
    loop.runUntil([&] { return server->pendingCount() == 0; }, 10s);
    EXPECT_LE(server->openCount(), options.maxOpen);
    EXPECT_LE(arrivals.size(), size_t(kCount));
    EXPECT_GT(arrivals.size(), 0u);
    // Pushed out to make room: closed as expired.
    ASSERT_FALSE(closings.empty());
    EXPECT_EQ(closings.front().reason, NotificationCloseReason::expired);
}

// Far more than are held open, sent faster than one hand-over a frame: each
// call has its own id, and every one arrives, in the order sent, in fewer
// batches than notifications; the oldest are pushed out to make room.
TEST_F(DesktopNotificationServerTest, AFloodIsAnsweredWholeAndArrivesWholeInOrder) {
    auto server = makeServer();
    server->start();
    ASSERT_TRUE(waitRole(*server, NotificationServer::Role::server));
    Client client(loop, bus.address());
    ASSERT_TRUE(client.connect());
    constexpr int kCount = 2000;
    constexpr int kInFlight = 100;
    int sent = 0, ended = 0;
    std::vector<uint32_t> ids(kCount, 0);
    std::function<void()> sendNext = [&] {
        const int i = sent++;
        client.bus().call({DesktopNotificationServer::kName, DesktopNotificationServer::kPath,
                           DesktopNotificationServer::kInterface, "Notify",
                           Client::notifyArgs("Flood", 0, "n" + std::to_string(i), "<b>x</b>", {"default", "Open"}),
                           60s},
                          [&, i](dbus::Reply r) {
                              if (r.ok()) ids[size_t(i)] = static_cast<uint32_t>(r.args[0].integer().value_or(0));
                              ++ended;
                              if (sent < kCount) sendNext();
                          });
    };
    for (int i = 0; i < kInFlight; ++i) sendNext();
    ASSERT_TRUE(loop.runUntil([&] { return ended == kCount; }, 120s)) << ended;
    std::set<uint32_t> distinct(ids.begin(), ids.end());
    EXPECT_EQ(distinct.size(), size_t(kCount));
    EXPECT_FALSE(distinct.count(0)) << "a call was not answered with an id";

    ASSERT_TRUE(waitArrivals(kCount, 60s)) << arrivals.size();
    EXPECT_EQ(server->pendingCount(), 0u);
    ASSERT_EQ(arrivals.size(), size_t(kCount));
    for (int i = 0; i < kCount; ++i) {
        ASSERT_EQ(arrivals[size_t(i)].summary, "n" + std::to_string(i)) << i;
        EXPECT_EQ(arrivals[size_t(i)].id, ids[size_t(i)]) << i;
    }
    EXPECT_LT(batches, size_t(kCount));
    EXPECT_LE(server->openCount(), DesktopNotificationServer::Options{}.maxOpen);
    // The first one went to make room, as expired.
    ASSERT_TRUE(loop.runUntil([&] { return !closings.empty(); }, 10s));
    EXPECT_EQ(closings.front().id, ids[0]);
    EXPECT_EQ(closings.front().reason, NotificationCloseReason::expired);
    EXPECT_FALSE(server->isOpen(ids[0]));
    EXPECT_TRUE(server->isOpen(ids[kCount - 1]));
}

// Behind a backlog a notification keeps its texts for the list but not its
// picture, which the island, showing only the newest, would never draw.
TEST_F(DesktopNotificationServerTest, BehindABacklogANotificationArrivesWithoutItsPicture) {
    DesktopNotificationServer::Options options;
    options.maxPending = 0;
    auto server = makeServer(options);
    server->start();
    ASSERT_TRUE(waitRole(*server, NotificationServer::Role::server));
    Client client(loop, bus.address());
    ASSERT_TRUE(client.connect());
    auto image = Value::tuple({Value::of(int32_t(2)), Value::of(int32_t(2)), Value::of(int32_t(8)), Value::of(true),
                               Value::of(int32_t(8)), Value::of(int32_t(4)), Value::byteArray(std::string(16, '\x7f'))});
    ASSERT_TRUE(client.notify(Client::notifyArgs("Photos", 0, "Behind", "the rest", {}, {{"image-data", image}})));
    ASSERT_TRUE(waitArrivals(1));
    EXPECT_EQ(arrivals[0].summary, "Behind");
    EXPECT_EQ(arrivals[0].body, "the rest");
    EXPECT_FALSE(arrivals[0].image);
    EXPECT_EQ(server->pendingCount(), 0u);
}

TEST_F(DesktopNotificationServerTest, AnotherServerKeepsItsNameWhileItsNotificationsAreWatched) {
    if (::access(kNotifySend, X_OK) != 0) GTEST_SKIP() << "no notify-send (libnotify-bin)";
    if (!bus.startTemplate("notification_daemon", DesktopNotificationServer::kName)) GTEST_SKIP() << bus.problem();
    auto server = makeServer();
    server->start();
    ASSERT_TRUE(waitRole(*server, NotificationServer::Role::watcher));

    bus.start({kNotifySend, "-a", "Mail", "Ada", "Lunch?"});
    ASSERT_TRUE(waitArrivals(1));
    EXPECT_TRUE(arrivals[0].watched);
    EXPECT_EQ(arrivals[0].summary, "Ada");
    EXPECT_FALSE(arrivals[0].canReply());
    EXPECT_FALSE(arrivals[0].hasDefaultAction());
    // The other server still answers under the name.
    EXPECT_NE(bus.call(DesktopNotificationServer::kName, DesktopNotificationServer::kPath,
                       "org.freedesktop.Notifications.GetServerInformation")
                  .find("mock-notify"),
              std::string::npos);

    // Hiding the other server's banners takes the name; stopping lets it go.
    server->setTakesOver(true);
    ASSERT_TRUE(waitRole(*server, NotificationServer::Role::server));
    // Asked without blocking: the server answers on this very loop.
    Client client(loop, bus.address());
    ASSERT_TRUE(client.connect());
    const auto info = client.call("GetServerInformation");
    ASSERT_TRUE(info.ok());
    EXPECT_EQ(info.args[0].text(), "Velka Notch");
    server->stop();
    EXPECT_TRUE(bus.waitForOwner(DesktopNotificationServer::kName, false));
}

}  // namespace
}  // namespace platform
