/*
 * Serves the desktop notification interface on the session bus, or watches another program's
 * Notify calls while that program holds the name. The bus thread checks a call, records it in the
 * shared Ledger and answers with an id; a worker then cleans texts, finds the application and
 * scales pictures; the main loop collects finished events and hands them to subscribers in
 * batches. Closings made on the bus thread pass through the same worker, which keeps them behind
 * earlier arrivals. The Ledger's mutex joins the three threads, and a generation number per
 * arrival tells a replaced notification from its successor. start() must run before any of this,
 * and stop() undoes it.
 */
#include "platform/desktop/notifications/DesktopNotificationServer.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <deque>
#include <limits>
#include <mutex>

#include "platform/desktop/notifications/NotificationPixels.h"
#include "platform/desktop/notifications/NotificationText.h"

namespace platform {

namespace {

using dbus::Value;
using Action = DesktopNotification::Action;

constexpr const char* kBusName = "org.freedesktop.DBus";
constexpr const char* kBusPath = "/org/freedesktop/DBus";
constexpr const char* kNotifyRule =
    "type='method_call',interface='org.freedesktop.Notifications',member='Notify'";
// The longest reply text handed on; the reply field holds one line.
constexpr size_t kMaxReplyBytes = 16 * 1024;

std::string textOf(const Value& v) {
    return v.text().value_or(std::string());
}

std::optional<std::string> optionalText(const Value& hints, std::string_view key) {
    if (auto v = hints.member(key)) return v.text();
    return std::nullopt;
}

// A file path or a "file://" address naming an absolute path; empty for
// anything else (another scheme, a relative path).
std::string filePath(const std::string& location) {
    std::string path = location;
    if (path.rfind("file://", 0) == 0) {
        path = path.substr(7);
        // Percent escapes in file addresses stand for bytes.
        std::string decoded;
        for (size_t i = 0; i < path.size(); ++i) {
            // Both hex digits must be present; an incomplete escape such as a closing "%2" is kept
            // as it stands.
            if (path[i] == '%' && i + 2 < path.size() && std::isxdigit(static_cast<unsigned char>(path[i + 1])) &&
                std::isxdigit(static_cast<unsigned char>(path[i + 2]))) {
                decoded += static_cast<char>(std::stoi(path.substr(i + 1, 2), nullptr, 16));
                i += 2;
            } else {
                decoded += path[i];
            }
        }
        path = decoded;
    }
    if (path.empty() || path.front() != '/' || path.size() > 4096) return {};
    // An escape of "%00" decodes to a zero byte, at which system calls would end the path, so that
    // a different file would be opened from the one checked.
    if (path.find('\0') != std::string::npos) return {};
    return path;
}

}  // namespace

// Has to agree with the code: the arguments of Notify with the signature in read(), the methods
// with serve(), and the signals with what emitTo() sends.
const char* DesktopNotificationServer::introspection() {
    return R"(<node>
  <interface name="org.freedesktop.Notifications">
    <method name="Notify">
      <arg name="app_name" type="s" direction="in"/>
      <arg name="replaces_id" type="u" direction="in"/>
      <arg name="app_icon" type="s" direction="in"/>
      <arg name="summary" type="s" direction="in"/>
      <arg name="body" type="s" direction="in"/>
      <arg name="actions" type="as" direction="in"/>
      <arg name="hints" type="a{sv}" direction="in"/>
      <arg name="expire_timeout" type="i" direction="in"/>
      <arg name="id" type="u" direction="out"/>
    </method>
    <method name="CloseNotification">
      <arg name="id" type="u" direction="in"/>
    </method>
    <method name="GetCapabilities">
      <arg name="capabilities" type="as" direction="out"/>
    </method>
    <method name="GetServerInformation">
      <arg name="name" type="s" direction="out"/>
      <arg name="vendor" type="s" direction="out"/>
      <arg name="version" type="s" direction="out"/>
      <arg name="spec_version" type="s" direction="out"/>
    </method>
    <signal name="NotificationClosed">
      <arg name="id" type="u"/>
      <arg name="reason" type="u"/>
    </signal>
    <signal name="ActionInvoked">
      <arg name="id" type="u"/>
      <arg name="action_key" type="s"/>
    </signal>
    <signal name="ActivationToken">
      <arg name="id" type="u"/>
      <arg name="activation_token" type="s"/>
    </signal>
    <signal name="NotificationReplied">
      <arg name="id" type="u"/>
      <arg name="text" type="s"/>
    </signal>
  </interface>
</node>)";
}

// What the bus thread, the worker and the main thread share: the open
// notifications, the numbering, and what waits to be handed over. Every
// member below the mutex is guarded by it.
struct DesktopNotificationServer::Ledger {
    struct Open {
        // The bus name that sent the notification. It alone may replace or close it by call, and
        // signals about it go there.
        std::string sender;
        bool resident = false;
        std::vector<std::string> actions;
        // Changes with every replacement under the same id, so that queued arrivals, timers and
        // pending replies can tell whether they still mean the current content.
        uint64_t generation = 0;
    };
    // One step for the main loop: an arrival, or a closing made on the bus
    // thread.
    struct Event {
        // Set for an arrival. When empty, the event is a closing, and closing and sender hold its
        // data.
        std::optional<DesktopNotification> arrival;
        uint64_t generation = 0;
        Closing closing;
        std::string sender;
    };

    // Fixed at construction.
    Options options;
    std::vector<std::string> capabilities;
    std::shared_ptr<DesktopEntryIdentities> applications;
    std::shared_ptr<rt::LoopPoster> poster;
    // Guarded by the owner's lifetime: runs on the main loop.
    std::function<void()> handOver;

    mutable std::mutex mutex;
    std::map<uint32_t, Open> open;
    // Open ids, oldest first (for making room).
    std::deque<uint32_t> order;
    uint32_t lastID = 0;
    uint64_t generations = 0;
    // Arrivals queued but not yet taken by the main loop, watched ones included. queueArrival()
    // raises it and the server's deliver() lowers it.
    size_t pending = 0;
    bool backlogLogged = false;
    std::vector<Event> ready;
    // True from the posting of a hand-over until the main loop takes the events, so one posted
    // call serves all that become ready meanwhile.
    bool handOverPosted = false;
    // None once the owner is going.
    std::unique_ptr<rt::SerialQueue> worker;

    // Skips 0 when the counter wraps, since 0 in a request means "replaces nothing", and skips ids
    // that are still open.
    uint32_t nextID() {
        do {
            ++lastID;
        } while (lastID == 0 || open.count(lastID));
        return lastID;
    }

    void eraseOpen(std::map<uint32_t, Open>::iterator it) {
        const uint32_t id = it->first;
        open.erase(it);
        // Making room removes the oldest, so the front is checked first; other removals search the
        // whole order.
        if (!order.empty() && order.front() == id)
            order.pop_front();
        else
            order.erase(std::remove(order.begin(), order.end(), id), order.end());
    }

    // Any thread, with the mutex held: the event after all queued before it.
    void queue(Event event) {
        // A closing needs no preparation, yet it goes through the worker: posted directly, it
        // could overtake the arrival it refers to. The worker must exist, which callers check
        // under the same lock.
        worker->async([this, event = std::move(event)]() mutable { deliver(std::move(event)); });
    }
    void queueArrival(Request request, std::string sender, uint32_t id, bool replaces, bool watched,
                      uint64_t generation) {
        // Bounds the memory that a flood of calls can take. The message is printed once per
        // backlog; the flag is cleared when the main loop has brought pending back to 0.
        if (pending >= options.maxBacklog) {
            if (!backlogLogged) {
                backlogLogged = true;
                std::fprintf(stderr, "notifications: too many at once; some are not shown\n");
            }
            return;
        }
        // The island shows only the newest of a backlog: the ones behind
        // keep their texts for the list, not a picture nobody sees.
        if (pending >= options.maxPending) request.imageData = {};
        ++pending;
        // Icon look-ups read files and pictures are scaled, so this work is kept off the bus
        // thread, which has to go on answering calls, and off the main loop.
        worker->async([this, request = std::move(request), sender = std::move(sender), id, replaces, watched,
                       generation]() mutable {
            DesktopNotification n = prepare(request, *applications);
            n.id = id;
            n.sender = std::move(sender);
            n.replaces = replaces;
            n.watched = watched;
            deliver(Event{std::move(n), generation, {}, {}});
        });
    }
    // The worker's thread.
    void deliver(Event event) {
        std::lock_guard lock(mutex);
        ready.push_back(std::move(event));
        if (handOverPosted) return;
        handOverPosted = true;
        // handOver is guarded by the server's lifetime, so a call that reaches the loop after the
        // server has gone does nothing.
        poster->post(handOver);
    }

    // The bus thread: answers at once.
    void serve(const std::shared_ptr<dbus::Invocation>& call) {
        const std::string& method = call->method();
        if (call->interface() != kInterface) {
            call->fail(dbus::Error::unknownMethod, "no such interface");
        } else if (method == "Notify") {
            notify(call);
        } else if (method == "CloseNotification") {
            const Value id = call->args()[0];
            if (!call->args().is("(u)") || !id.integer()) {
                call->fail("org.freedesktop.DBus.Error.InvalidArgs", "expected (u)");
                return;
            }
            const uint32_t n = static_cast<uint32_t>(*id.integer());
            {
                std::lock_guard lock(mutex);
                auto it = open.find(n);
                // The sender must match, so one application cannot close another's notification. A
                // foreign or unknown id still gets the ordinary empty reply.
                if (worker && it != open.end() && it->second.sender == call->sender()) {
                    eraseOpen(it);
                    queue({std::nullopt, 0, {n, NotificationCloseReason::closedByCall}, call->sender()});
                }
            }
            call->reply();
        } else if (method == "GetCapabilities") {
            call->reply(Value::tuple({Value::strings(capabilities)}));
        } else if (method == "GetServerInformation") {
            call->reply(Value::tuple({Value::of(options.serverName), Value::of(options.vendor),
                                      Value::of(options.version), Value::of("1.2")}));
        } else {
            call->fail(dbus::Error::unknownMethod, "no such method");
        }
    }

    void notify(const std::shared_ptr<dbus::Invocation>& call) {
        auto request = read(call->args());
        if (!request) {
            call->fail("org.freedesktop.DBus.Error.InvalidArgs", "expected (susssasa{sv}i)");
            return;
        }
        const std::string& sender = call->sender();
        uint32_t id = 0;
        {
            std::lock_guard lock(mutex);
            // The destructor has taken the worker away, so nothing could prepare this notification
            // any more.
            if (!worker) {
                call->fail(dbus::Error::failed, "The notification service is closing");
                return;
            }
            bool replaces = false;
            // Replacing needs an open notification from the same sender. Otherwise the call counts
            // as new and gets a fresh id, which the reply tells the caller.
            if (request->replacesID != 0) {
                auto it = open.find(request->replacesID);
                if (it != open.end() && it->second.sender == sender) {
                    id = request->replacesID;
                    replaces = true;
                }
            }
            if (!id) {
                id = nextID();
                // Makes room before the new entry is added. With a limit of 3 and ids 4, 5 and 6
                // open, 4 is closed as expired and its sender hears of it through the queued
                // event.
                while (open.size() >= options.maxOpen && !order.empty()) {
                    auto oldest = open.find(order.front());
                    if (oldest == open.end()) {
                        order.pop_front();
                        continue;
                    }
                    const uint32_t gone = oldest->first;
                    std::string goneSender = oldest->second.sender;
                    eraseOpen(oldest);
                    queue({std::nullopt, 0, {gone, NotificationCloseReason::expired}, std::move(goneSender)});
                }
                // A replacement does not come through here, so it keeps the place in the order
                // that its id had before.
                order.push_back(id);
            }
            // Creates the entry or overwrites the replaced one. Sender, resident, actions and
            // generation are all set anew, so nothing of the older content remains.
            Open& entry = open[id];
            entry.sender = sender;
            entry.resident = request->resident;
            entry.actions.clear();
            for (const auto& a : request->actions) entry.actions.push_back(a.key);
            entry.generation = ++generations;
            // Queued under the same lock that gave out the generation, so the order in the
            // worker's queue matches the order of the numbers.
            queueArrival(std::move(*request), sender, id, replaces, false, entry.generation);
        }
        // Answered before the notification is prepared or shown, so the caller does not wait for
        // the worker or the main loop.
        call->reply(Value::tuple({Value::of(id)}));
    }
};

DesktopNotificationServer::DesktopNotificationServer(rt::MainLoop& loop, dbus::Bus& session)
    : DesktopNotificationServer(loop, session, Options{}) {}

DesktopNotificationServer::DesktopNotificationServer(rt::MainLoop& loop, dbus::Bus& session, Options options)
    : loop_(loop), bus_(session), options_(std::move(options)), ledger_(std::make_shared<Ledger>()) {
    ledger_->options = options_;
    // Worked out once from options_, which is set before the body runs; the bus thread then reads
    // the stored list without a lock.
    ledger_->capabilities = capabilities();
    ledger_->applications = std::make_shared<DesktopEntryIdentities>(options_.dataFolders);
    ledger_->poster = loop_.poster();
    ledger_->handOver = lifetime_.guard([this] { handOver(); });
    ledger_->worker = std::make_unique<rt::SerialQueue>("notification arrivals");
}

DesktopNotificationServer::~DesktopNotificationServer() {
    stop();
    // Calls the bus thread takes from now on are refused; the work under way
    // ends before the worker goes, and its hand-over then finds this gone.
    std::unique_ptr<rt::SerialQueue> worker;
    {
        std::lock_guard lock(ledger_->mutex);
        // Taken out under the lock, so serve() and watched() find no worker from here on. It is
        // destroyed outside the lock because a running job needs the same mutex in deliver(), and
        // waiting for it while holding the mutex would never end.
        worker = std::move(ledger_->worker);
    }
    worker.reset();
}

size_t DesktopNotificationServer::openCount() const {
    std::lock_guard lock(ledger_->mutex);
    return ledger_->open.size();
}

size_t DesktopNotificationServer::pendingCount() const {
    std::lock_guard lock(ledger_->mutex);
    return ledger_->pending;
}

bool DesktopNotificationServer::isOpen(uint32_t id) const {
    std::lock_guard lock(ledger_->mutex);
    return ledger_->open.count(id) != 0;
}

std::vector<std::string> DesktopNotificationServer::capabilities() const {
    // Senders read this list to decide what they may use; "sound" is offered when there is a
    // player for it.
    std::vector<std::string> caps{"actions", "body", "body-markup", "icon-static", "inline-reply"};
    if (options_.sounds) caps.push_back("sound");
    return caps;
}

void DesktopNotificationServer::start() {
    if (started_) return;
    started_ = true;
    // The handler holds the ledger and not this server: a call may still be running on the bus
    // thread while the server is being destroyed.
    object_ = bus_.exportObjectOnBusThread(kPath, introspection(), [ledger = ledger_](
                                                                         std::shared_ptr<dbus::Invocation> call) {
        ledger->serve(call);
    });
    connection_ = bus_.connected().publisher().sink(lifetime_.guard([this](const bool& up) {
        // A new connection asks for the name again; until it answers, the
        // name is not ours.
        if (!up) owns_ = false;
        // Posted rather than called, so that the role is worked out after the connection's change
        // has been passed on.
        loop_.post(lifetime_.guard([this] { updateRole(); }));
    }));
    // The request waits in the bus's queue behind a program that serves:
    // when that program goes, the name comes here by itself.
    own();
}

// Gives up the name, the monitor and the exported object. Notifications that are open stay in the
// ledger, and their timers go on.
void DesktopNotificationServer::stop() {
    if (!started_) return;
    started_ = false;
    name_.cancel();
    monitor_.cancel();
    object_.cancel();
    connection_.cancel();
    owns_ = false;
    role_ = Role::none;
}

void DesktopNotificationServer::own() {
    // The earlier request is dropped first, so that the new one, with the present takeOver_,
    // stands alone.
    name_.cancel();
    owns_ = false;
    name_ = bus_.ownName(kName, {.allowReplacement = true, .replace = takeOver_},
                         lifetime_.guard([this](bool isOwned) { owned(isOwned); }));
}

void DesktopNotificationServer::owned(bool isOwned) {
    owns_ = isOwned;
    updateRole();
}

// Derives the role from two facts: without a connection none, connected with the name server,
// connected without it watcher. It may be called at any time, as an unchanged role is not
// published again.
void DesktopNotificationServer::updateRole() {
    if (!started_) return;
    Role next = Role::none;
    if (bus_.connected().value()) next = owns_ ? Role::server : Role::watcher;
    if (next == Role::watcher) {
        // A monitor that is already active is kept, so repeated updates do not open a second one.
        if (!monitor_.isActive()) watch();
    } else {
        monitor_.cancel();
    }
    if (next != role_.value()) role_ = next;
}

void DesktopNotificationServer::watch() {
    monitor_ = bus_.monitor({kNotifyRule}, lifetime_.guard([this](const dbus::Signal& message) {
        // Checked again for each message, since one may still arrive after the role has changed;
        // showing it then could double a notification served here.
        if (role_.value() != Role::watcher || message.member != "Notify") return;
        watched(message);
    }));
}

void DesktopNotificationServer::setTakesOver(bool takeOver) {
    // Without a change there is nothing to ask. A change made before start() is stored and used by
    // the first own().
    if (takeOver == takeOver_) return;
    takeOver_ = takeOver;
    if (!started_) return;
    // Taking over asks again with replacement; giving back lets the name go,
    // so that a program waiting for it has it, and asks again without.
    if (takeOver ? !owns_ : owns_) own();
}

std::optional<DesktopNotificationServer::Request> DesktopNotificationServer::read(const Value& args) {
    // The full signature is checked first, so the indexes 0 to 7 below exist and have the expected
    // types.
    if (!args.is("(susssasa{sv}i)")) return std::nullopt;
    Request r;
    r.appName = textOf(args[0]);
    r.replacesID = static_cast<uint32_t>(args[1].integer().value_or(0));
    r.appIcon = textOf(args[2]);
    r.summary = textOf(args[3]);
    r.body = textOf(args[4]);
    const std::vector<std::string> actions = args[5].texts();
    // Actions come as a flat list of key and label. With "default", "Open", "x" the pair at 0 is
    // taken, and at 2 the test 3 < 3 fails, so the lone key is dropped.
    for (size_t i = 0; i + 1 < actions.size() && r.actions.size() < DesktopNotification::maxActions; i += 2) {
        Action action{cleanedNotificationText(actions[i], DesktopNotification::maxNameBytes, false),
                      cleanedNotificationText(actions[i + 1], DesktopNotification::maxNameBytes, false)};
        // An action without a key could not be reported back to its sender. It does not count
        // towards maxActions.
        if (action.key.empty()) continue;
        r.actions.push_back(std::move(action));
    }
    const Value hints = args[6];
    // Values outside the three levels are pulled to the nearest one: 7 becomes 2 and -1 becomes 0.
    if (auto urgency = hints.member("urgency").integer()) r.urgency = static_cast<int>(std::clamp<int64_t>(*urgency, 0, 2));
    r.category = optionalText(hints, "category").value_or("");
    r.desktopEntry = optionalText(hints, "desktop-entry").value_or("");
    // Both spellings are accepted, the one with a hyphen first.
    r.imagePath = optionalText(hints, "image-path").value_or(optionalText(hints, "image_path").value_or(""));
    // The first key holding the expected structure wins, so a malformed "image-data" does not hide
    // a good "icon_data".
    for (const char* key : {"image-data", "image_data", "icon_data"}) {
        if (auto v = hints.member(key); v && v.is("(iiibiiay)")) {
            // The picture is kept as the message's value here; its pixels are taken out later in
            // prepare().
            r.imageData = v;
            break;
        }
    }
    r.soundName = optionalText(hints, "sound-name").value_or("");
    r.suppressSound = hints.member("suppress-sound").boolean().value_or(false);
    r.resident = hints.member("resident").boolean().value_or(false);
    r.transient = hints.member("transient").boolean().value_or(false);
    r.replyPlaceholder = optionalText(hints, "x-kde-reply-placeholder-text");
    r.replySubmitText = optionalText(hints, "x-kde-reply-submit-button-text");
    // By the notification specification -1 leaves the time to the server and 0 means no expiry.
    // deliver() sets a timer for positive values alone.
    r.expireTimeout = static_cast<int32_t>(args[7].integer().value_or(-1));
    return r;
}

// Works on its arguments alone and touches no server state, which lets it run on the worker
// without the lock.
DesktopNotification DesktopNotificationServer::prepare(const Request& request,
                                                       const DesktopEntryIdentities& applications) {
    using N = DesktopNotification;
    N n;
    n.appName = cleanedNotificationText(request.appName, N::maxNameBytes, false);
    // An identifier of the wrong form is emptied, so identify() goes on with the application's
    // name instead.
    n.desktopEntry = DesktopEntryIdentities::isEntryIdentifier(request.desktopEntry) ? request.desktopEntry : "";
    n.summary = cleanedNotificationText(request.summary, N::maxSummaryBytes, false);
    n.body = NotificationMarkup::parse(request.body, N::maxBodyBytes).text;
    // Keys and labels were already cleaned in read(), which also makes the stored keys equal to
    // those shown.
    n.actions = request.actions;
    n.urgency = request.urgency;
    n.category = cleanedNotificationText(request.category, N::maxNameBytes, false);
    n.soundName = cleanedNotificationText(request.soundName, N::maxNameBytes, false);
    n.suppressSound = request.suppressSound;
    n.resident = request.resident;
    n.transient = request.transient;
    n.expireTimeout = request.expireTimeout;
    if (request.replyPlaceholder)
        n.replyPlaceholder = cleanedNotificationText(*request.replyPlaceholder, N::maxNameBytes, false);
    if (request.replySubmitText)
        n.replySubmitText = cleanedNotificationText(*request.replySubmitText, N::maxNameBytes, false);

    const auto identity = applications.identify(n.desktopEntry, n.appName);
    n.applicationName = cleanedNotificationText(identity.name, N::maxNameBytes, false);
    // The name found may be empty after cleaning; the sender's own name then stands in.
    if (n.applicationName.empty()) n.applicationName = n.appName;
    n.applicationIcon = identity.icon;
    // The icon the sender names: a theme name finds the theme's picture; a
    // file of its own is taken as the notification's picture, which is read
    // as untrusted data (off the main thread, capped), never as an icon.
    std::string senderPicture;
    if (!request.appIcon.empty()) {
        if (const auto path = filePath(request.appIcon); !path.empty())
            senderPicture = path;
        else if (auto themed = applications.iconFile(request.appIcon); !themed.empty())
            n.applicationIcon = themed;
    }
    if (request.imageData) {
        NotificationPixels pixels;
        const Value& d = request.imageData;
        pixels.width = static_cast<int32_t>(d[0].integer().value_or(0));
        pixels.height = static_cast<int32_t>(d[1].integer().value_or(0));
        pixels.rowStride = static_cast<int32_t>(d[2].integer().value_or(0));
        pixels.hasAlpha = d[3].boolean().value_or(false);
        pixels.bitsPerSample = static_cast<int32_t>(d[4].integer().value_or(0));
        pixels.channels = static_cast<int32_t>(d[5].integer().value_or(0));
        // Taken out of the message here, on the worker (the bus layer caps
        // them), and checked against the header before any pixel is read.
        if (pixels.headerValid())
            if (auto bytes = d[6].bytes())
                if (auto image = pixels.scaled(*bytes))
                    n.image = std::make_shared<const NotificationImage>(std::move(*image));
    }
    // The order of preference for the picture: pixels in the message, then the image path, then a
    // file named as the application's icon. A path is passed on unread.
    if (!n.image) {
        std::string path = filePath(request.imagePath);
        if (path.empty()) path = senderPicture;
        if (!path.empty()) n.imagePath = path;
    }
    return n;
}

void DesktopNotificationServer::watched(const dbus::Signal& message) {
    auto request = read(message.args);
    if (!request) return;
    // The serving program numbers them; these ids only tell them apart here.
    ++lastWatchedID_;
    if (lastWatchedID_ == 0) ++lastWatchedID_;
    std::lock_guard lock(ledger_->mutex);
    // Watched arrivals get generation 0 and no entry among the open ones, because another program
    // answers for them: here they cannot be closed, replied to or timed out.
    if (ledger_->worker) ledger_->queueArrival(std::move(*request), message.sender, lastWatchedID_, false, true, 0);
}

void DesktopNotificationServer::handOver() {
    // One hand-over a frame at most: what comes sooner waits for the next,
    // and goes with everything that came meanwhile.
    const auto now = loop_.now();
    if (lastHandOver_ && now - *lastHandOver_ < handOverGap) {
        // Starts a timer for the rest of the gap unless one is waiting: a quarter of the gap after
        // the last hand-over, it waits the other three quarters. Until deliver() runs,
        // handOverPosted stays true, so the worker posts nothing more.
        if (!handOverWork_ || handOverWork_.hasRun() || handOverWork_.isCancelled())
            handOverWork_ = loop_.after(handOverGap - (now - *lastHandOver_), lifetime_.guard([this] { deliver(); }));
        return;
    }
    deliver();
}

void DesktopNotificationServer::deliver() {
    lastHandOver_ = loop_.now();
    std::vector<Ledger::Event> events;
    std::vector<DesktopNotification> batch;
    // (index in the batch, generation) of those with a time-out of their own.
    std::vector<std::pair<size_t, uint64_t>> expiring;
    {
        std::lock_guard lock(ledger_->mutex);
        // Swapping takes the events in one step and keeps the lock short; the worker goes on
        // filling an empty list.
        events.swap(ledger_->ready);
        ledger_->handOverPosted = false;
        // What its sender closed before it could be shown is not shown.
        std::map<uint32_t, size_t> withdrawn;
        // Notes the position of the last closing by call for each id. With the arrival of 7 at
        // position 0 and its closing at 1, the arrival is left out below; its closing is still
        // reported.
        for (size_t i = 0; i < events.size(); ++i)
            if (!events[i].arrival && events[i].closing.reason == NotificationCloseReason::closedByCall)
                withdrawn[events[i].closing.id] = i;
        for (size_t i = 0; i < events.size(); ++i) {
            auto& event = events[i];
            if (!event.arrival) continue;
            // Lowered before the checks that may skip the arrival, since a skipped one has left
            // the queue as well.
            --ledger_->pending;
            DesktopNotification& n = *event.arrival;
            if (!n.watched) {
                auto it = ledger_->open.find(n.id);
                // Replaced meanwhile: the newer arrival stands for it.
                if (it != ledger_->open.end() && it->second.generation != event.generation) continue;
                if (auto w = withdrawn.find(n.id); w != withdrawn.end() && w->second > i) continue;
                // Pushed out to make room, it still arrived: the list keeps it.
                if (it != ledger_->open.end() && n.expireTimeout > 0) expiring.emplace_back(batch.size(), event.generation);
            }
            batch.push_back(std::move(n));
        }
        if (ledger_->pending == 0) ledger_->backlogLogged = false;
    }
    const rt::WallTime date = loop_.wallNow();
    // Subscribers run arbitrary code in the sends below, so the loop needs a way to notice that
    // this object is gone before touching a member.
    auto alive = lifetime_.token();
    for (auto& n : batch) n.date = date;
    // Timers are set before the subscribers hear of the batch, so a subscriber that closes a
    // notification at once also removes its timer.
    for (const auto& [index, generation] : expiring)
        expire(batch[index].id, generation, batch[index].expireTimeout);
    for (const auto& n : batch) playSound(n);
    if (!batch.empty()) arrived_.send(batch);
    for (const auto& event : events) {
        if (alive.expired()) return;  // a subscriber destroyed the server
        if (event.arrival) continue;
        // The sender's closing already took the entry out of the ledger on the bus thread; the
        // timer, the signal and the subscribers are dealt with here.
        expiries_.erase(event.closing.id);
        emitTo(event.sender, "NotificationClosed",
               Value::tuple({Value::of(event.closing.id), Value::of(static_cast<uint32_t>(event.closing.reason))}));
        closed_.send(event.closing);
    }
}

void DesktopNotificationServer::expire(uint32_t id, uint64_t generation, int32_t timeout) {
    expiries_[id] = loop_.after(std::chrono::milliseconds(timeout), lifetime_.guard([this, id, generation] {
        bool current = false;
        {
            std::lock_guard lock(ledger_->mutex);
            auto it = ledger_->open.find(id);
            // The id alone would not do: a timer set for older content must not close the
            // notification that has replaced it.
            current = it != ledger_->open.end() && it->second.generation == generation;
        }
        if (current) remove(id, NotificationCloseReason::expired, true);
    }));
}

void DesktopNotificationServer::playSound(const DesktopNotification& n) {
    // Sounds of watched notifications are left to the program that serves them.
    if (!options_.sounds || n.watched || quiet_ || n.suppressSound || n.soundName.empty()) return;
    const auto now = loop_.now();
    // Sounds that come too soon after the last one played are skipped, not delayed, so a batch
    // plays one sound and not a series. A skipped sound does not extend the gap.
    if (lastSound_ && now - *lastSound_ < options_.soundGap) return;
    lastSound_ = now;
    options_.sounds->play(n.soundName, false);
}

void DesktopNotificationServer::emitTo(const std::string& destination, const char* member, Value args) {
    // Signals go to the notification's sender alone: what another
    // application chose or typed is none of the others' business.
    if (destination.empty()) return;
    bus_.emit(destination, kPath, kInterface, member, std::move(args));
}

void DesktopNotificationServer::remove(uint32_t id, NotificationCloseReason reason, bool tellSender) {
    std::string sender;
    {
        std::lock_guard lock(ledger_->mutex);
        auto it = ledger_->open.find(id);
        // An id that is no longer open ends here, so closing twice reports one closing.
        if (it == ledger_->open.end()) return;
        sender = it->second.sender;
        // Erased before anyone is told and with the lock given back before the sends: a subscriber
        // that asks openCount() or isOpen() would otherwise lock the same mutex again.
        ledger_->eraseOpen(it);
    }
    expiries_.erase(id);
    if (tellSender)
        emitTo(sender, "NotificationClosed", Value::tuple({Value::of(id), Value::of(static_cast<uint32_t>(reason))}));
    closed_.send({id, reason});
}

void DesktopNotificationServer::invokeAction(uint32_t id, const std::string& key) {
    std::string sender;
    bool resident = false;
    {
        std::lock_guard lock(ledger_->mutex);
        auto it = ledger_->open.find(id);
        if (it == ledger_->open.end()) return;
        const auto& actions = it->second.actions;
        // Only keys that the sender offered are reported; an outdated or invented key does
        // nothing.
        if (std::find(actions.begin(), actions.end(), key) == actions.end()) return;
        sender = it->second.sender;
        resident = it->second.resident;
    }
    // Large enough for the longest token: 11 characters of prefix, up to 11, 10 and 20 for the
    // numbers and two hyphens make 54.
    char token[96];
    std::snprintf(token, sizeof token, "velkanotch-%d-%u-%llu", static_cast<int>(::getpid()), id,
                  static_cast<unsigned long long>(++tokens_));
    // Sent before ActionInvoked, so the application has the token at hand when it handles the
    // action and wants to raise its window.
    emitTo(sender, "ActivationToken", Value::tuple({Value::of(id), Value::of(token)}));
    emitTo(sender, "ActionInvoked", Value::tuple({Value::of(id), Value::of(key)}));
    // By default an action ends the notification; a resident one stays open for further actions.
    if (!resident) remove(id, NotificationCloseReason::dismissed, true);
}

void DesktopNotificationServer::reply(uint32_t id, const std::string& text, std::function<void(bool sent)> done) {
    std::optional<Ledger::Open> entry;
    {
        std::lock_guard lock(ledger_->mutex);
        auto it = ledger_->open.find(id);
        if (it != ledger_->open.end()) entry = it->second;
    }
    // Replying needs the sender to have offered an action with the key "inline-reply"; an unknown
    // id fails here too.
    const bool canReply = entry && std::find(entry->actions.begin(), entry->actions.end(), "inline-reply") !=
                                       entry->actions.end();
    if (!canReply) {
        // Posted so that the caller does not get its answer inside the call, the same as on the
        // path that asks the bus.
        loop_.post([done] {
            if (done) done(false);
        });
        return;
    }
    const std::string sender = entry->sender;
    // Remembered because the notification may be replaced or closed while the bus is asked.
    const uint64_t generation = entry->generation;
    const std::string cut = cleanedNotificationText(text, kMaxReplyBytes, true);
    // A sender that has left would never hear it: ask the bus first.
    bus_.call({kBusName, kBusPath, kBusName, "NameHasOwner", Value::tuple({Value::of(sender)}),
               std::chrono::milliseconds(2000)},
              [this, weak = lifetime_.token(), id, sender, generation, cut, done](dbus::Reply answer) {
                  bool sent = false;
                  // The callback is not wrapped by the lifetime guard but checks the token itself,
                  // so done is still called, with false, when the server has gone.
                  if (!weak.expired()) {
                      std::optional<bool> resident;
                      {
                          std::lock_guard lock(ledger_->mutex);
                          auto it = ledger_->open.find(id);
                          // Looked up afresh. A reply typed for older content is not sent to its
                          // replacement; done gets false and the newer notification stays open.
                          if (it != ledger_->open.end() && it->second.generation == generation)
                              resident = it->second.resident;
                      }
                      // A failed or timed-out question counts as absent, like a plain "no".
                      const bool present = answer.ok() && answer.args[0].boolean().value_or(false);
                      if (present && resident) {
                          emitTo(sender, "NotificationReplied", Value::tuple({Value::of(id), Value::of(cut)}));
                          sent = true;
                          if (!*resident) remove(id, NotificationCloseReason::dismissed, true);
                      } else if (!present) {
                          // With nobody left to hear it, the closing goes to the subscribers alone
                          // and no signal is sent.
                          remove(id, NotificationCloseReason::undefined, false);
                      }
                  }
                  if (done) done(sent);
              });
}

void DesktopNotificationServer::close(uint32_t id, NotificationCloseReason reason) {
    remove(id, reason, true);
}

}  // namespace platform
