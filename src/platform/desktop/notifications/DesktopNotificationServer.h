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
// - Calls are answered on the bus thread the moment they arrive, whatever
//   the main thread is doing: `Notify` gets its id there. Only the call's
//   arguments are read there (texts capped by the bus layer, at most
//   `DesktopNotification::maxActions` actions). Markup, the application's
//   desktop entry and icon, and the pixels of an image are worked out on a
//   worker queue.
// - Arrivals reach the main loop in hand-overs of all that is ready, at most
//   one hand-over per `handOverGap` (a frame), each published as one batch
//   in the order the calls came; closings made on the bus thread (by their
//   sender, or to make room) follow the arrivals of their hand-over.
// - Nothing answered is lost to a flood: up to `Options::maxBacklog`
//   notifications may wait for the worker. Beyond `Options::maxPending`
//   waiting, a notification waits without its picture (the island shows only
//   the newest; the list keeps texts); beyond `maxBacklog` one is answered
//   (and can be closed) but not published, and the log says so.
// - A notification replaced before it was handed over is not published (its
//   replacement stands for it), nor one its sender closed meanwhile.
// - At most `Options::maxOpen` notifications are held open; the oldest goes
//   (closed as expired) to make room. Each is closed as expired after its
//   own positive `expire_timeout`, counted from its hand-over; others stay
//   until closed, replaced, answered or pushed out.
// - A sender may replace or close only its own notifications; an id of
//   another sender's is taken as none.
// - Sounds ("sound-name") play at most once per `Options::soundGap`, never
//   while quiet or with "suppress-sound".
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/NotificationServer.h"
#include "platform/Sounds.h"
#include "platform/desktop/bus/Bus.h"
#include "platform/desktop/notifications/DesktopEntryIdentities.h"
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
        size_t maxBacklog = 16384;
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
    rt::Publisher<std::vector<DesktopNotification>> arrived() const override { return arrived_.publisher(); }
    rt::Publisher<Closing> closed() const override { return closed_.publisher(); }
    void invokeAction(uint32_t id, const std::string& key) override;
    void reply(uint32_t id, const std::string& text, std::function<void(bool sent)> done) override;
    void close(uint32_t id, NotificationCloseReason reason) override;
    void setTakesOver(bool takeOver) override;
    void setQuiet(bool quiet) override { quiet_ = quiet; }

    // The shortest time between two hand-overs to the main loop.
    static constexpr rt::Duration handOverGap = std::chrono::milliseconds(16);

    size_t openCount() const;
    // Published or not, what was taken and is not handed over yet.
    size_t pendingCount() const;
    bool isOpen(uint32_t id) const;

    std::vector<std::string> capabilities() const;
    // The call's arguments (susssasa{sv}i) as a request; none for any other
    // type.
    static std::optional<Request> read(const dbus::Value& args);
    // The worker's part: texts cleaned, markup read, the application found,
    // the image scaled.
    static DesktopNotification prepare(const Request& request, const DesktopEntryIdentities& applications);

    static const char* introspection();

private:
    struct Ledger;

    void own();
    void owned(bool isOwned);
    void updateRole();
    void watch();
    void watched(const dbus::Signal& message);
    void handOver();
    void deliver();
    void expire(uint32_t id, uint64_t generation, int32_t timeout);
    void remove(uint32_t id, NotificationCloseReason reason, bool tellSender);
    void emitTo(const std::string& destination, const char* member, dbus::Value args);
    void playSound(const DesktopNotification& n);

    rt::MainLoop& loop_;
    dbus::Bus& bus_;
    Options options_;
    rt::Published<Role> role_{Role::none};
    rt::Subject<std::vector<DesktopNotification>> arrived_;
    rt::Subject<Closing> closed_;
    bool started_ = false;
    bool takeOver_ = false;
    bool owns_ = false;
    bool quiet_ = false;
    uint32_t lastWatchedID_ = 0;
    uint64_t tokens_ = 0;
    std::optional<rt::MonoTime> lastSound_;
    std::optional<rt::MonoTime> lastHandOver_;
    rt::WorkItem handOverWork_;
    std::map<uint32_t, rt::WorkItem> expiries_;
    rt::Subscription object_;
    rt::Subscription name_;
    rt::Subscription monitor_;
    rt::Subscription connection_;
    rt::Lifetime lifetime_;
    // Shared with the bus thread and the worker, which it holds.
    std::shared_ptr<Ledger> ledger_;
};

}  // namespace platform
