#pragma once
// The session's notification service (org.freedesktop.Notifications, the
// freedesktop desktop notifications, version 1.2, with the inline-reply extension),
// on the application's session bus connection.
//
// - Where nobody owns the name, the application serves: `Notify` (with
//   `replaces_id`, actions and the hints it reads), `CloseNotification`,
//   `GetCapabilities` and `GetServerInformation`; it sends
//   `NotificationClosed`, `ActionInvoked`, `ActivationToken` and
//   `NotificationReplied`, each to the notification's sender alone.
// - Where another program owns it, the application only watches: a monitor
//   connection sees each `Notify` call on its way to that program, and
//   nothing is ever answered. When that program goes, the application serves.
// - With `setTakesOver(true)` the name is asked for with replacement (a
//   program that allows it loses it to the application); `false` and `stop()`
//   let it go again. Another program may always take it from the application.
//
// Guarantees and bounds (the senders are other programs, some hostile):
// - The main thread only reads the call's arguments (texts capped by the bus
//   layer, at most `DesktopNotification::maxActions` actions) and answers at
//   once. Markup, the application's desktop entry and icon, and the pixels of
//   an image are worked out on a worker queue; arrivals are published from
//   the main loop in the order the calls came.
// - At most `Options::maxPending` notifications wait for that work; beyond
//   it a notification is answered (and can be closed) but not published.
// - At most `Options::maxOpen` notifications are held open; the oldest goes
//   (closed as expired) to make room. Each is closed as expired after its
//   own positive `expire_timeout`; others stay until closed, replaced,
//   answered or pushed out.
// - A sender may replace or close only its own notifications; an id of
//   another sender's is taken as none.
// - Sounds ("sound-name") play at most once per `Options::soundGap`, never
//   while quiet or with "suppress-sound".
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/NotificationServer.h"
#include "platform/Sounds.h"
#include "platform/desktop/Bus.h"
#include "platform/desktop/DesktopEntryIdentities.h"
#include "rt/MainLoop.h"
#include "rt/Published.h"
#include "rt/SerialQueue.h"

namespace platform {

class DesktopNotificationServer : public NotificationServer {
public:
    static constexpr const char* kName = "org.freedesktop.Notifications";
    static constexpr const char* kPath = "/org/freedesktop/Notifications";
    static constexpr const char* kInterface = "org.freedesktop.Notifications";

    struct Options {
        std::string serverName = "Velka Notch";
        std::string vendor = "Velka";
        std::string version = "1.0";
        std::vector<std::filesystem::path> dataFolders = DesktopEntryIdentities::dataFolders();
        // Plays "sound-name"; none: no sound and no "sound" capability.
        Sounds* sounds = nullptr;
        size_t maxPending = 256;
        size_t maxOpen = 256;
        rt::Duration soundGap = std::chrono::milliseconds(500);
    };

    // One `Notify` call's arguments, read but not yet worked out.
    struct Request {
        std::string appName;
        uint32_t replacesID = 0;
        std::string appIcon;
        std::string summary;
        std::string body;
        std::vector<DesktopNotification::Action> actions;
        int32_t expireTimeout = -1;
        int urgency = 1;
        std::string category;
        std::string desktopEntry;
        std::string imagePath;
        // The "image-data" hint (iiibiiay), unread.
        dbus::Value imageData;
        std::string soundName;
        bool suppressSound = false;
        bool resident = false;
        bool transient = false;
        std::optional<std::string> replyPlaceholder;
        std::optional<std::string> replySubmitText;
    };

    DesktopNotificationServer(rt::MainLoop& loop, dbus::Bus& session, Options options);
    DesktopNotificationServer(rt::MainLoop& loop, dbus::Bus& session);
    ~DesktopNotificationServer() override;
    DesktopNotificationServer(const DesktopNotificationServer&) = delete;
    DesktopNotificationServer& operator=(const DesktopNotificationServer&) = delete;

    // Serves the object and asks for the name (or watches); `stop` lets the
    // name go and stops watching.
    void start();
    void stop();

    const rt::Published<Role>& role() const override { return role_; }
    rt::Publisher<DesktopNotification> arrived() const override { return arrived_.publisher(); }
    rt::Publisher<Closing> closed() const override { return closed_.publisher(); }
    void invokeAction(uint32_t id, const std::string& key) override;
    void reply(uint32_t id, const std::string& text, std::function<void(bool sent)> done) override;
    void close(uint32_t id, NotificationCloseReason reason) override;
    void setTakesOver(bool takeOver) override;
    void setQuiet(bool quiet) override { quiet_ = quiet; }

    size_t openCount() const { return open_.size(); }
    size_t pendingCount() const { return pending_; }
    bool isOpen(uint32_t id) const { return open_.count(id) != 0; }

    std::vector<std::string> capabilities() const;
    // The call's arguments (susssasa{sv}i) as a request; none for any other
    // type.
    static std::optional<Request> read(const dbus::Value& args);
    // The worker's part: texts cleaned, markup read, the application found,
    // the image scaled.
    static DesktopNotification prepare(const Request& request, const DesktopEntryIdentities& applications);

    static const char* introspection();

private:
    struct Open {
        std::string sender;
        bool resident = false;
        std::vector<std::string> actions;
        uint64_t generation = 0;
        rt::WorkItem expiry;
    };

    void own();
    void owned(bool isOwned);
    void updateRole();
    void watch();
    void handle(const std::shared_ptr<dbus::Invocation>& call);
    void notify(const std::shared_ptr<dbus::Invocation>& call);
    void watched(const dbus::Signal& message);
    void publish(Request request, std::string sender, uint32_t id, bool replaces, bool watched,
                 uint64_t generation);
    void remove(uint32_t id, NotificationCloseReason reason, bool tellSender);
    void emitTo(const std::string& destination, const char* member, dbus::Value args);
    void playSound(const DesktopNotification& n);
    uint32_t nextID();

    rt::MainLoop& loop_;
    dbus::Bus& bus_;
    Options options_;
    std::shared_ptr<DesktopEntryIdentities> applications_;
    rt::Published<Role> role_{Role::none};
    rt::Subject<DesktopNotification> arrived_;
    rt::Subject<Closing> closed_;
    bool started_ = false;
    bool takeOver_ = false;
    bool owns_ = false;
    bool quiet_ = false;
    uint32_t lastID_ = 0;
    uint32_t lastWatchedID_ = 0;
    uint64_t generations_ = 0;
    uint64_t tokens_ = 0;
    size_t pending_ = 0;
    bool pendingLogged_ = false;
    std::optional<rt::MonoTime> lastSound_;
    std::map<uint32_t, Open> open_;
    // Open ids, oldest first (for making room).
    std::deque<uint32_t> order_;
    rt::Subscription object_;
    rt::Subscription name_;
    rt::Subscription monitor_;
    rt::Subscription connection_;
    rt::Lifetime lifetime_;
    // Last: its destruction waits for the work under way, whose answers
    // then find the lifetime gone.
    std::unique_ptr<rt::SerialQueue> worker_;
};

}  // namespace platform
