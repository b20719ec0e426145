#pragma once
// The desktop's notification service as the island reads it: what other
// applications ask the desktop to show, and the answers that go back to them
// (an action chosen, a reply typed in place, a notification closed).
//
// On a Linux desktop the application either is the session's notification
// server, or, where another program serves, watches what is sent to that one
// without answering. The simulated Mac has no such service: its
// notifications come from the notification database and the system banners.
//
// Guarantees:
// - Main thread only. Arrivals and closings are delivered on the main loop,
//   in the order the service received them; nothing is delivered from inside
//   a call made here. Arrivals come in batches, oldest first: all that
//   arrived since the last delivery, so a flood costs the main thread one
//   delivery a frame, not one per notification.
// - Every text of a `DesktopNotification` is valid UTF-8 without
//   bidirectional formatting characters or control characters (line breaks
//   in the body excepted), cut to the sizes below; the body is plain text.
// - An arrival's image, when it has one, is already scaled down to at most
//   `NotificationImage::maxSide` pixels a side.
// - `invokeAction`, `reply` and `close` on a notification that is not open
//   (closed, replaced, unknown, or only watched) do nothing, and `reply`
//   answers false.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "rt/MainLoop.h"
#include "rt/Published.h"

namespace platform {

// Pixels of a notification's picture, RGBA with 8 bits a channel, not
// premultiplied, rows packed.
struct NotificationImage {
    static constexpr int maxSide = 128;
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgba;
    bool operator==(const NotificationImage&) const = default;
};

struct DesktopNotification {
    // The longest texts kept, in bytes (cut at a character).
    static constexpr size_t maxNameBytes = 256;
    static constexpr size_t maxSummaryBytes = 1024;
    static constexpr size_t maxBodyBytes = 8192;
    static constexpr size_t maxActions = 16;

    struct Action {
        std::string key;
        std::string label;
        bool operator==(const Action&) const = default;
    };

    // The service's id for it; a replacement keeps the id it replaces.
    uint32_t id = 0;
    // The sending connection's unique name; empty when unknown.
    std::string sender;
    // As the sender named itself, and its desktop entry (the "desktop-entry"
    // hint, an identifier such as "org.example.Mail"; empty without one).
    std::string appName;
    std::string desktopEntry;
    // How the desktop names the application: the desktop entry's name, else
    // `appName`; and its icon file (from the icon theme or the file the
    // sender named), empty when none was found.
    std::string applicationName;
    std::filesystem::path applicationIcon;

    std::string summary;
    std::string body;
    std::vector<Action> actions;
    // 0 low, 1 normal, 2 critical.
    int urgency = 1;
    std::string category;
    std::string soundName;
    bool suppressSound = false;
    bool resident = false;
    bool transient = false;
    // Milliseconds; -1 leaves it to the server, 0 never expires.
    int32_t expireTimeout = -1;
    // The picture, as a file the sender named or as pixels it sent.
    std::optional<std::filesystem::path> imagePath;
    std::shared_ptr<const NotificationImage> image;
    // The reply field's texts, when the sender chose them.
    std::optional<std::string> replyPlaceholder;
    std::optional<std::string> replySubmitText;
    // True when it took the place of an earlier one with the same id.
    bool replaces = false;
    // Seen on its way to another server: nothing can be answered from here.
    bool watched = false;
    rt::WallTime date;

    // The identifier the application goes by: the desktop entry, else the
    // name it sent.
    std::string applicationID() const { return desktopEntry.empty() ? appName : desktopEntry; }
    bool hasAction(std::string_view key) const;
    // An "inline-reply" action, on a notification this server holds.
    bool canReply() const { return !watched && hasAction("inline-reply"); }
    bool hasDefaultAction() const { return !watched && hasAction("default"); }
    bool operator==(const DesktopNotification&) const = default;
};

enum class NotificationCloseReason : uint32_t {
    expired = 1,
    dismissed = 2,
    closedByCall = 3,
    undefined = 4,
};

class NotificationServer {
public:
    enum class Role {
        none,     // no bus, or not started
        server,   // owns the service's name and answers
        watcher,  // another program serves; its arrivals are only watched
    };

    struct Closing {
        uint32_t id = 0;
        NotificationCloseReason reason = NotificationCloseReason::undefined;
        bool operator==(const Closing&) const = default;
    };

    virtual ~NotificationServer() = default;

    virtual const rt::Published<Role>& role() const = 0;
    virtual rt::Publisher<std::vector<DesktopNotification>> arrived() const = 0;
    virtual rt::Publisher<Closing> closed() const = 0;

    // The user chose the action `key` (the default action is "default").
    virtual void invokeAction(uint32_t id, const std::string& key) = 0;
    // The user's reply typed in place; `done` answers, on the main loop,
    // whether it was sent to a sender that is still there.
    virtual void reply(uint32_t id, const std::string& text, std::function<void(bool sent)> done) = 0;
    virtual void close(uint32_t id, NotificationCloseReason reason) = 0;

    // While true, the service's name is taken from the program that serves
    // (where that program lets it go); false gives it back.
    virtual void setTakesOver(bool takeOver) = 0;
    // Do Not Disturb: while on, the server plays no sounds.
    virtual void setQuiet(bool quiet) = 0;
};

}  // namespace platform
