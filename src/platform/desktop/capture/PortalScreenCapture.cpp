/*
 * Captures the screen through the desktop portal's ScreenCast interface and hands the frames to a
 * sink. `PortalScreenStream::start` blocks its caller while a `PortalSession` talks to the portal
 * on the main loop; the PipeWire descriptor and node come back through a `Handoff`, and `start`
 * then opens the stream and waits for the first frame. After that the session keeps the excluded
 * windows' rectangles current in a `Covering`, which the stream's thread paints over in each
 * frame, and watches for a stalled producer. Session state belongs to the main loop; what crosses
 * threads is in `Handoff` and `Covering`, each under its own mutex.
 */
#include "platform/desktop/capture/PortalScreenCapture.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <random>

#include "platform/Defaults.h"
#include "platform/desktop/bus/Bus.h"
#include "platform/desktop/capture/PipeWireFrames.h"

namespace platform {

// A named namespace: files of a folder are compiled in batches.
namespace screencastportal {

constexpr const char* kPortal = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kScreenCast = "org.freedesktop.portal.ScreenCast";
constexpr const char* kRequest = "org.freedesktop.portal.Request";
constexpr const char* kSession = "org.freedesktop.portal.Session";
constexpr uint32_t kMonitor = 1;
// Serves both as a bit of the AvailableCursorModes mask and as the value sent back: a mask of 7
// has the bit (7 & 2 is 2), a mask of 1 does not.
constexpr uint32_t kCursorEmbedded = 2;
// Kept until the person revokes it on the desktop.
constexpr uint32_t kPersistUntilRevoked = 2;
// The longest restore token kept (the portals' are UUIDs).
constexpr size_t kMaxToken = 512;

using Clock = std::chrono::steady_clock;

// Rounds to the nearest second for messages: 1499 ms reads "1 s", 1500 ms reads "2 s".
std::string secondsText(std::chrono::milliseconds d) {
    return std::to_string((d.count() + 500) / 1000) + " s";
}

// A handle token: letters, digits and underscores, unique to this process.
std::string newToken() {
    // The counter is atomic, so tokens may be made on several threads, and it is raised before
    // use: with a salt of 1234567 the first token is "velka234567_1".
    static std::atomic<uint64_t> counter{0};
    static const uint64_t salt = std::random_device{}();
    return "velka" + std::to_string(salt % 1000000) + "_" + std::to_string(++counter);
}

// What the portal gave a stream, handed from the main loop to the thread
// that waits in `start`.
struct Handoff {
    // Guards the plain fields below once threads share the handoff. `frames` is atomic instead, so
    // that the main loop can read the count while the stream's thread raises it.
    std::mutex mutex;
    std::condition_variable changed;
    // The portal's part is settled, with either a descriptor or a failure; `start` looks at
    // `failure` before it uses `fd`.
    bool answered = false;
    bool aborted = false;
    std::optional<ScreenCaptureFailure> failure;
    // Owned here until `start` takes it and leaves -1, so the destructor closes only a descriptor
    // that was not picked up.
    int fd = -1;
    uint32_t node = 0;
    bool framed = false;  // the first frame came
    std::atomic<uint64_t> frames{0};  // handed on so far
    // Decides who reports an end: before it is set `start` returns the reason as its failure,
    // afterwards `onInterrupted` gets it.
    bool started = false;
    std::optional<std::string> ended;
    std::function<void(const std::string&)> onInterrupted;
    // The running stream's frames, for a round trip to the server; none
    // once it stops. Under `mutex`.
    PipeWireFrames* stream = nullptr;
    ~Handoff() {
        if (fd >= 0) ::close(fd);
    }

    // The capture stopped by itself; a started one says so once.
    void end(const std::string& reason) {
        // Moved out under the lock but called after it, because `stop` and `abort` take the same
        // mutex and a callback that reached either would deadlock.
        std::function<void(const std::string&)> tell;
        {
            std::lock_guard lock(mutex);
            // The first reason wins: a stall already reported is not overwritten when the stream
            // then goes.
            if (ended) return;
            ended = reason;
            // `start` may still be waiting for its first frame, and must give up at once instead
            // of sitting out the limit.
            changed.notify_all();
            if (started) tell = std::move(onInterrupted);
        }
        if (tell) tell(reason);
    }
    void markStarted() {
        std::function<void(const std::string&)> tell;
        std::string reason;
        {
            std::lock_guard lock(mutex);
            // Set in the same locked step that reads `ended`, as `end` does the other way round,
            // so whichever comes second does the telling and the reason is told once.
            started = true;
            // An end between the first frame and now is told now.
            if (ended) {
                tell = std::move(onInterrupted);
                reason = *ended;
            }
        }
        if (tell) tell(reason);
    }
};

// Object paths as the bus defines them: "/" or "/"-separated elements of
// [A-Za-z0-9_], none empty.
bool isObjectPath(std::string_view p) {
    // Paths that come from the portal are checked with this before they are put into a message or
    // a match. "/a/b" passes; "a/b", "/a/" and "/a//b" do not.
    if (p.empty() || p.front() != '/') return false;
    // The root has to pass here, since the rule against a trailing slash would refuse it.
    if (p.size() == 1) return true;
    if (p.back() == '/') return false;
    char last = 0;
    for (char c : p) {
        const bool ok = c == '/' || c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                        (c >= '0' && c <= '9');
        if (!ok || (c == '/' && last == '/')) return false;
        last = c;
    }
    return true;
}

}  // namespace screencastportal

// Held by shared pointer in every stream and session, so it can outlive the `PortalScreenCapture`.
// The loop, bus and settings are only references, which is why work posted to the main loop looks
// at `alive` first.
struct PortalScreenCapture::Shared {
    rt::MainLoop& loop;
    dbus::Bus& bus;
    DefaultsStore& settings;
    WindowFrames windowFrames;
    Limits limits;
    // Asks the desktop for a sign of life and calls back when it has one. May be empty, in which
    // case a stall ends the capture without a question.
    Liveness liveness;
    bool alive = true;  // main thread
};

namespace screencastportal {

using Shared = PortalScreenCapture::Shared;

// The rectangles to cover, in pixels of a `display`-sized picture scaled to
// the frame: written on the main loop, read by the stream's thread.
struct Covering {
    // Taken by the main loop, the stream's thread and whoever calls `setExcludedWindows`;
    // `display` is set before any of them can see this object and does not change.
    std::mutex mutex;
    std::vector<int64_t> windows;
    rt::Rect display;  // screen points
    // Per window, where it stood lately (points from the display's top
    // left, y down) and when.
    struct Seen {
        int64_t window;
        rt::Rect rect;
        Clock::time_point at;
    };
    // In order of time, oldest in front, so that ageing out needs to look only at the front.
    std::deque<Seen> seen;
    std::vector<rt::Rect> now;  // display-relative points, y down

    void update(const std::vector<std::pair<int64_t, rt::Rect>>& frames, Clock::time_point at) {
        std::lock_guard lock(mutex);
        for (const auto& [window, frame] : frames) {
            // Turns y-up screen points into y-down ones from the display's top left. On a 1920 by
            // 1080 display at the origin, a window at y 1040 and 40 high has maxY 1080, so its
            // local y is 0: the top edge.
            const rt::Rect local{frame.x - display.x, display.maxY() - frame.maxY(), frame.width,
                                 frame.height};
            // A window that is gone or empty adds nothing, but its earlier places stay covered
            // until they are older than the trail. Frames can show the screen as it was a moment
            // ago.
            if (!local.isEmpty()) seen.push_back({window, local, at});
        }
        while (!seen.empty() && at - seen.front().at > PortalScreenCapture::kTrail) seen.pop_front();
        now.clear();
        // One rectangle per window: all it covered within the trail.
        for (const Seen& s : seen) {
            // Finds the window's first entry; only that entry goes on to make a rectangle. With A
            // at x 0 to 100, then B, then A at x 50 to 150, the first A yields 0 to 150 and the
            // second A is skipped.
            auto same = std::find_if(seen.begin(), seen.end(),
                                     [&](const Seen& o) { return o.window == s.window; });
            if (&*same != &s) continue;
            rt::Rect all = s.rect;
            for (const Seen& o : seen)
                if (o.window == s.window) all = all.united(o.rect);
            now.push_back(all);
        }
    }
    // Returns a copy, so that the window lookup runs without the lock and cannot hold up the
    // stream's thread.
    std::vector<int64_t> windowsNow() {
        std::lock_guard lock(mutex);
        return windows;
    }
    void cover(uint8_t* pixels, int width, int height, int stride) {
        // The scaled rectangles are gathered under the lock and painted after it, so the main loop
        // does not wait for the pixel copying.
        std::vector<rt::Rect> rects;
        {
            std::lock_guard lock(mutex);
            // An empty display would also make the scale below a division by zero.
            if (now.empty() || display.isEmpty()) return;
            const double sx = width / display.width, sy = height / display.height;
            for (const rt::Rect& r : now) {
                // Whole pixels, outwards: a fraction of the edge is covered too.
                const double x0 = std::floor(r.x * sx), y0 = std::floor(r.y * sy);
                // At a scale of 1.5, points 10.3 to 20.3 are pixels 15.45 to 30.45 and become 15
                // to 31.
                const double x1 = std::ceil(r.maxX() * sx), y1 = std::ceil(r.maxY() * sy);
                rects.push_back({x0, y0, x1 - x0, y1 - y0});
            }
        }
        PortalScreenCapture::cover(pixels, width, height, stride, rects);
    }
};

// One portal session, on the main loop: each request a round trip whose
// Response arrives as a signal on the request's own object.
class PortalSession : public std::enable_shared_from_this<PortalSession> {
public:
    // Built on the thread that calls `start` and used on the main loop from then on, so its own
    // fields need no lock. It must be owned by a shared pointer before `begin`, which calls
    // `shared_from_this`.
    PortalSession(std::shared_ptr<Shared> shared, std::shared_ptr<Handoff> handoff,
                  std::shared_ptr<Covering> covering, bool cursor)
        : s_(std::move(shared)), handoff_(std::move(handoff)), covering_(std::move(covering)),
          cursor_(cursor) {}

    // Starts a chain in which each step runs from the reply to the one before: version, cursor
    // modes, CreateSession, SelectSources, Start, OpenPipeWireRemote. Any failure leaves the chain
    // through `fail`, which wakes `start`.
    void begin() {
        if (!s_->alive) return fail("the screen capture is gone", false);
        if (!s_->bus.connected().value())
            return fail("no session bus: " + s_->bus.lastError(), true);
        // The pending replies hold the session strongly, so it lives until they come; `over_`
        // tells them if it was closed in the meantime.
        auto self = shared_from_this();
        s_->bus.get(kPortal, kPortalPath, kScreenCast, "version", [self](dbus::Reply r) {
            if (self->over_) return;
            if (!r.ok()) return self->portalMissing(*r.error);
            const auto version = r.args[0].integer();
            if (!version || *version < 1) return self->fail("the portal has no screen casts", true);
            self->version_ = *version;
            self->s_->bus.get(kPortal, kPortalPath, kScreenCast, "AvailableCursorModes",
                              [self](dbus::Reply modes) {
                                  if (self->over_) return;
                                  // A portal that does not tell its cursor modes is no reason to
                                  // fail: 0 matches no mode, and none is asked for.
                                  if (modes.ok()) self->cursorModes_ = modes.args[0].integer().value_or(0);
                                  self->createSession();
                              });
        });
    }

    // A producer can hang and stay connected (the stream stays, no frame
    // comes), and a still screen sends nothing either: after `stall` without
    // a frame the desktop is asked, and one that does not answer ends the
    // capture, as when the stream goes; the recording keeps what it has.
    // Loop time, so that a paused main loop never counts as a stalled
    // producer.
    void watchFrames() {
        if (over_ || !s_->alive) return;
        // Counting starts from what has already come, so the first stall is measured from now and
        // not from the stream's opening.
        seenFrames_ = handoff_->frames.load();
        lastFrameAt_ = s_->loop.now();
        // A stall is noticed at most about one tick late while the loop runs freely. The timer
        // belongs to this session, so a strong reference in it would keep the session alive for
        // good.
        watch_ = s_->loop.every(std::chrono::milliseconds(250), [weak = weak_from_this()] {
            auto self = weak.lock();
            if (!self || self->over_) return;
            self->lookAtFrames();
        });
    }

    // The stream's end: the session goes, and nothing more is handed over.
    void close() {
        // Set before anything is torn down, so that replies still on their way find it and do
        // nothing.
        over_ = true;
        deadline_.cancel();
        response_ = {};
        closed_ = {};
        follow_.invalidate();
        watch_.invalidate();
        // An empty path means that no session was opened, that the desktop closed it, or that this
        // ran before. So a second `close`, as after `fail`, sends nothing.
        if (!s_->alive || session_.empty()) return;
        dbus::Call call{kPortal, session_, kSession, "Close", {}};
        s_->bus.call(std::move(call), [](dbus::Reply) {});
        session_.clear();
    }

private:
    // A turn of the watch: a frame since the last one, a question under
    // way, or a stall to ask about.
    void lookAtFrames() {
        const uint64_t frames = handoff_->frames.load();
        const auto now = s_->loop.now();
        // A new frame also drops a question under way; its late answers then no longer match
        // `asking_`.
        if (frames != seenFrames_) {
            seenFrames_ = frames;
            lastFrameAt_ = now;
            asking_ = 0;
            return;
        }
        const std::string still = "no frame came for " + secondsText(s_->limits.stall);
        if (asking_) {
            if (now - askedAt_ < s_->limits.alive) return;
            // Stopped before the end is reported, or every later tick would report it again.
            watch_.invalidate();
            // With both silent (mask 3) the desktop is named; PipeWire is named only when it alone
            // is missing (mask 2).
            const std::string silent = (unanswered_ & kDesktop) ? "the desktop" : "PipeWire";
            handoff_->end(still + " and " + silent + " did not answer within " + secondsText(s_->limits.alive) +
                          ": the screen's stream stalled");
            return;
        }
        // With a stall limit of 5 s and an answer limit of 2 s, a dead producer would be asked
        // about 5 s after its last frame and given up about 2 s later.
        if (now - lastFrameAt_ < s_->limits.stall) return;
        if (!s_->liveness) {
            watch_.invalidate();
            handoff_->end(still + ": the screen's stream stalled");
            return;
        }
        // Both the desktop, which draws the screen, and the PipeWire server,
        // which carries its frames, must answer. Each question has its
        // number: a late answer to an earlier one proves nothing of now.
        const uint64_t question = ++questions_;
        asking_ = question;
        askedAt_ = now;
        // Both bits are set before either question goes out, because an answer may come from
        // within the call itself.
        unanswered_ = kDesktop | kServer;
        auto answer = [weak = weak_from_this(), question](unsigned who) {
            auto self = weak.lock();
            // If question 3 is dropped by a new frame, `asking_` is 0, and once the next stall
            // comes it is 4: an answer to 3 is ignored in both cases.
            if (!self || self->over_ || self->asking_ != question) return;
            self->unanswered_ &= ~who;
            if (self->unanswered_) return;
            // A still screen: asked again after another `stall`.
            self->asking_ = 0;
            // The next question is a full `stall` away, counted from the answer and not from the
            // last frame.
            self->lastFrameAt_ = self->s_->loop.now();
        };
        {
            // Held across the ping, so that `stop` cannot clear the pointer and destroy the frames
            // in the middle of it.
            std::lock_guard lock(handoff_->mutex);
            if (handoff_->stream)
                // The server answers on the stream's thread.
                handoff_->stream->ping([loop = &s_->loop, shared = std::weak_ptr<Shared>(s_), answer] {
                    if (shared.expired()) return;
                    // `alive` and the question's state belong to the main thread, so the answer
                    // moves there before it touches them.
                    loop->post([shared, answer] {
                        if (auto s = shared.lock(); s && s->alive) answer(kServer);
                    });
                });
        }
        s_->liveness([answer] { answer(kDesktop); });
    }

    // Sorts the first call's errors. A missing bus, service or interface counts as unavailable; a
    // timeout does not, since a portal that is slow to answer may still be there.
    void portalMissing(const dbus::Error& e) {
        if (e.missingService()) return fail("no screen-cast portal on the session bus", true);
        if (e.name == dbus::Error::timeout || e.name == dbus::Error::noReply)
            return fail("the portal did not answer", false);
        if (e.name == dbus::Error::notConnected) return fail("no session bus", true);
        // An unknown interface or property: a portal without screen casts.
        fail("the portal has no screen casts (" + e.name + ")", true);
    }

    void createSession() {
        // The session's path follows from its token: one the portal opened
        // without ever answering is closed all the same.
        const std::string token = newToken();
        if (senderPart().empty()) return fail("no session bus", true);
        // The expected path, used by `close` until the reply confirms or replaces it.
        session_ = std::string(kPortalPath) + "/session/" + senderPart() + "/" + token;
        request("CreateSession",
                [](const dbus::Value& options) { return dbus::Value::tuple({options}); },
                {{"session_handle_token", dbus::Value::of(token)}}, s_->limits.answer,
                [](PortalSession& self, const dbus::Value& results) {
                    const auto handle = results.member("session_handle").text();
                    // The handle goes into later messages as an object path, so one that is
                    // malformed or outside the portal's session tree ends the attempt.
                    if (!handle || !handle->starts_with("/org/freedesktop/portal/desktop/session/") ||
                        !isObjectPath(*handle))
                        return self.fail("the portal gave no session", false);
                    self.session_ = *handle;
                    // Before the sources are chosen, so that the desktop closing the session
                    // during the person's choice is noticed too.
                    self.watchClosed();
                    self.selectSources();
                });
    }

    void selectSources() {
        std::vector<std::pair<std::string, dbus::Value>> options{
            {"types", dbus::Value::of(kMonitor)}, {"multiple", dbus::Value::of(false)}};
        // Asked for only if the portal offers it; otherwise the option is left out and the
        // portal's default holds.
        if (cursor_ && (cursorModes_ & kCursorEmbedded))
            options.emplace_back("cursor_mode", dbus::Value::of(kCursorEmbedded));
        // Restore tokens came with version 4 of the interface.
        if (version_ >= 4) {
            options.emplace_back("persist_mode", dbus::Value::of(kPersistUntilRevoked));
            const auto token = s_->settings.string(PortalScreenCapture::restoreTokenKey);
            if (token && !token->empty() && token->size() <= kMaxToken)
                options.emplace_back("restore_token", dbus::Value::of(*token));
        }
        const std::string session = session_;
        request("SelectSources",
                [session](const dbus::Value& o) {
                    return dbus::Value::tuple({dbus::Value::objectPath(session), o});
                },
                std::move(options), s_->limits.answer,
                [](PortalSession& self, const dbus::Value&) { self.startCast(); });
    }

    void startCast() {
        const std::string session = session_;
        // Runs under `choice` and not `answer`, because the portal may put a dialog up and wait
        // for a person.
        request("Start",
                [session](const dbus::Value& o) {
                    return dbus::Value::tuple(
                        {dbus::Value::objectPath(session), dbus::Value::of(""), o});
                },
                {}, s_->limits.choice, [](PortalSession& self, const dbus::Value& results) {
                    self.started(results);
                });
    }

    void started(const dbus::Value& results) {
        const dbus::Value streams = results.member("streams");
        // The type is checked before `streams[0][0]` is read. Only the first stream is used, as
        // "multiple" was sent as false.
        if (!streams.is("a(ua{sv})") || streams.size() == 0)
            return fail("the portal gave no stream", false);
        const auto node = streams[0][0].integer();
        // Checked before the cast, which would wrap: 4294967297 would turn into node 1.
        if (!node || *node <= 0 || *node > int64_t(UINT32_MAX))
            return fail("the portal gave no stream", false);
        node_ = uint32_t(*node);
        // The stored token is replaced by the returned one, or removed if none came, so that the
        // next start does not offer a token already used.
        if (version_ >= 4) {
            const auto token = results.member("restore_token").text();
            if (token && !token->empty() && token->size() <= kMaxToken)
                s_->settings.set(PortalScreenCapture::restoreTokenKey, *token);
            else
                s_->settings.remove(PortalScreenCapture::restoreTokenKey);
        }
        auto self = shared_from_this();
        // Not a `request`: this method answers in its own reply, which carries the descriptor, and
        // sends no Response signal.
        dbus::Call call{kPortal, kPortalPath, kScreenCast, "OpenPipeWireRemote",
                        dbus::Value::tuple({dbus::Value::objectPath(session_),
                                            dbus::Value::properties({})})};
        call.timeout = s_->limits.answer;
        s_->bus.call(std::move(call), [self](dbus::Reply r) {
            if (self->over_) return;
            if (!r.ok()) return self->fail("OpenPipeWireRemote: " + r.error->message, false);
            // An "h" value is an index into the descriptors sent with the message, not a
            // descriptor: index 0 may stand for descriptor 17 in this process.
            const auto index = r.args[0].integer();
            const int fd = index && r.args[0].is("h") ? r.fds.take(size_t(*index)) : -1;
            if (fd < 0) return self->fail("the portal gave no PipeWire remote", false);
            // Before the handover: `start` opens the stream only once `answered` is set, so the
            // first frame already finds its rectangles.
            self->follow();
            std::lock_guard lock(self->handoff_->mutex);
            self->handoff_->fd = fd;
            self->handoff_->node = self->node_;
            self->handoff_->answered = true;
            self->handoff_->changed.notify_all();
        });
    }

    // The island's rectangle, from now until the stream ends.
    void follow() {
        auto look = [weak = weak_from_this()] {
            auto self = weak.lock();
            if (!self || self->over_ || !self->s_->alive) return;
            self->covering_->update(self->s_->windowFrames(self->covering_->windowsNow()), Clock::now());
        };
        // Once right away, since the timer's first turn comes only after an interval.
        look();
        // Integer division gives 16 ms, about 62 looks a second. The window list is read anew each
        // time, so a change of the excluded windows needs no other signal.
        follow_ = s_->loop.every(std::chrono::milliseconds(1000 / 60), look);
    }

    void watchClosed() {
        dbus::SignalMatch match;
        match.sender = kPortal;
        match.path = session_;
        match.interface = kSession;
        match.member = "Closed";
        closed_ = s_->bus.subscribe(match, [weak = weak_from_this()](const dbus::Signal&) {
            auto self = weak.lock();
            if (!self || self->over_) return;
            // The portal has already dropped the session, so `close` must not ask for it again.
            self->session_.clear();
            {
                // Before the handover the reason becomes `start`'s failure; after it, it goes
                // through `end`. The lock's scope closes first because `end` takes the same mutex.
                std::lock_guard lock(self->handoff_->mutex);
                if (!self->handoff_->answered) {
                    self->handoff_->failure = ScreenCaptureFailure{"the desktop closed the screen cast"};
                    self->handoff_->answered = true;
                    self->handoff_->changed.notify_all();
                    return;
                }
            }
            self->handoff_->end("the desktop ended the screen cast");
        });
    }

    using Results = void (*)(PortalSession&, const dbus::Value& results);

    // This connection's unique name as the portal writes it in its paths.
    std::string senderPart() const {
        // ":1.42" becomes "1_42". Empty when the bus has given no name, which callers treat as no
        // bus.
        std::string sender = s_->bus.uniqueName();
        if (sender.empty()) return sender;
        sender.erase(0, 1);
        std::replace(sender.begin(), sender.end(), '.', '_');
        return sender;
    }

    // One request: the call, then its Response within `limit`.
    void request(std::string method, std::function<dbus::Value(const dbus::Value&)> args,
                 std::vector<std::pair<std::string, dbus::Value>> options,
                 std::chrono::milliseconds limit, Results onResults) {
        // The token fixes the path of the request's object in advance, which is what makes it
        // possible to listen before calling.
        const std::string token = newToken();
        options.emplace_back("handle_token", dbus::Value::of(token));
        const std::string sender = senderPart();
        if (sender.empty()) return fail("no session bus", true);
        const std::string path = std::string(kPortalPath) + "/request/" + sender + "/" + token;
        // Subscribed before the call: the Response may come before the
        // call's own reply.
        listen(path, method, onResults);
        auto self = shared_from_this();
        // There is one deadline for the whole session, that of the request under way.
        deadline_.cancel();
        // Held weakly: the session keeps the work item, which keeps this.
        deadline_ = s_->loop.after(limit, [weak = weak_from_this(), method, limit] {
            auto self = weak.lock();
            if (!self || self->over_) return;
            self->fail("the portal did not answer " + method + " within " + secondsText(limit), false);
        });
        dbus::Call call{kPortal, kPortalPath, kScreenCast, method,
                        args(dbus::Value::properties(options))};
        call.timeout = limit;
        s_->bus.call(std::move(call), [self, path, method, onResults](dbus::Reply r) {
            if (self->over_) return;
            if (!r.ok()) return self->fail(method + ": " + r.error->name + " " + r.error->message, false);
            // Portals before version 0.9 chose the path themselves.
            const auto handle = r.args[0].text();
            // Moves the subscription to the path the portal really used; `response_` holds one, so
            // the expected path is no longer listened to.
            if (handle && *handle != path && isObjectPath(*handle))
                self->listen(*handle, method, onResults);
        });
    }

    void listen(const std::string& path, const std::string& method, Results onResults) {
        dbus::SignalMatch match;
        match.sender = kPortal;
        match.path = path;
        match.interface = kRequest;
        match.member = "Response";
        response_ = s_->bus.subscribe(
            match, [weak = weak_from_this(), method, onResults](const dbus::Signal& signal) {
                auto self = weak.lock();
                if (!self || self->over_) return;
                // A signal of another shape is ignored and the deadline keeps running.
                if (!signal.args.is("(ua{sv})")) return;
                // Both are cleared before `onResults`, because the next request puts its own
                // deadline and subscription into the same fields, and clearing later would throw
                // those away.
                self->deadline_.cancel();
                self->response_ = {};
                // A code that is not an integer counts as 2, an ended request. Only 0 leads on to
                // the results.
                const auto code = signal.args[0].integer().value_or(2);
                if (code == 1) return self->fail("the screen share was cancelled", false);
                if (code != 0) return self->fail("the portal ended " + method, false);
                onResults(*self, signal.args[1]);
            });
    }

    // Closes the session, then wakes `start` with the reason unless it already has its answer.
    // Further failures are dropped by `over_`.
    void fail(const std::string& why, bool unavailable) {
        if (over_) return;
        close();
        std::lock_guard lock(handoff_->mutex);
        if (handoff_->answered) return;
        handoff_->failure = ScreenCaptureFailure{why, unavailable};
        handoff_->answered = true;
        handoff_->changed.notify_all();
    }

    std::shared_ptr<Shared> s_;
    std::shared_ptr<Handoff> handoff_;
    std::shared_ptr<Covering> covering_;
    bool cursor_;
    int64_t version_ = 0;
    int64_t cursorModes_ = 0;
    // Empty when there is nothing to close.
    std::string session_;
    uint32_t node_ = 0;
    // Set by `close` and not cleared again; a new attempt needs a new session.
    bool over_ = false;
    rt::Subscription response_;
    rt::Subscription closed_;
    rt::WorkItem deadline_;
    rt::Timer follow_;
    rt::Timer watch_;
    uint64_t seenFrames_ = 0;
    // Loop time, as is `askedAt_`; the trail in `Covering` uses the steady clock instead.
    rt::MonoTime lastFrameAt_{};
    uint64_t questions_ = 0;
    // 0 means none, which works because the numbers start at 1.
    uint64_t asking_ = 0;  // the question under way
    static constexpr unsigned kDesktop = 1, kServer = 2;
    unsigned unanswered_ = 0;  // who has yet to answer it
    rt::MonoTime askedAt_{};
};

// `start` must not be called on the main loop's thread: it waits for work it posts there, and that
// work could then not run. The stream's callbacks use this object directly, so the frames have to
// be destroyed before it goes.
class PortalScreenStream : public ScreenCaptureStream {
public:
    // The frame rate is held to 1 to 60: a request for 0 asks for 1, one for 120 asks for 60.
    PortalScreenStream(std::shared_ptr<Shared> shared, const ScreenCapture::Request& request,
                       Capture::FrameSink sink)
        : s_(std::move(shared)), sink_(std::move(sink)),
          fps_(std::clamp(request.maxFrameRate, 1, 60)), cursor_(request.showsCursor) {
        covering_->display = request.frame;
        covering_->windows = request.excludedWindows;
        handoff_->onInterrupted = request.onInterrupted;
    }
    ~PortalScreenStream() override {
        // Sets the flag and wakes a waiting `start` first; then `stop` destroys the frames while
        // the sink and the mutexes their callbacks use still exist.
        abort();
        stop();
    }

    bool start() override {
        std::unique_lock lock(handoff_->mutex);
        // A second call on a running stream returns true and opens nothing. After `abort` the
        // stream cannot be started any more.
        if (started_ || handoff_->aborted) return started_;
        lock.unlock();
        if (!PipeWireFrames::serverRuns()) return failed({"no PipeWire server in this session", true});
        session_ = std::make_shared<PortalSession>(s_, handoff_, covering_, cursor_);
        s_->loop.post([session = session_] { session->begin(); });
        lock.lock();
        // No limit of its own: each portal step has a deadline in the session, and `abort` ends
        // the wait as well.
        handoff_->changed.wait(lock, [this] { return handoff_->answered || handoff_->aborted; });
        if (handoff_->aborted || handoff_->failure) {
            auto failure = handoff_->failure;
            lock.unlock();
            closeSession();
            return failed(failure.value_or(ScreenCaptureFailure{"the start was called off"}));
        }
        // Takes the descriptor out, so that the handoff's destructor will not close it a second
        // time.
        const int fd = std::exchange(handoff_->fd, -1);
        const uint32_t node = handoff_->node;
        lock.unlock();

        PipeWireFrames::Events events;
        std::weak_ptr<Covering> covering = covering_;
        events.retouch = [covering](uint8_t* pixels, int width, int height, int stride) {
            if (auto c = covering.lock()) c->cover(pixels, width, height, stride);
        };
        events.frames = [this](const VideoFrame& frame) {
            {
                std::lock_guard l(handoff_->mutex);
                // Nothing reaches the sink after an end, even if the stream still delivers.
                if (handoff_->ended) return;
                // The first frame wakes `start`, and goes to the sink as well, so the sink must be
                // ready before `start` returns.
                if (!handoff_->framed) {
                    handoff_->framed = true;
                    handoff_->changed.notify_all();
                }
            }
            // Counted and passed on outside the lock, so a slow sink does not block `abort` or the
            // watch.
            handoff_->frames.fetch_add(1);
            sink_(frame);
        };
        events.ended = [handoff = handoff_](const std::string& reason) { handoff->end(reason); };
        // Not counted as the producer's: a still screen is seen as one.
        events.held = [this](const VideoFrame& frame) {
            {
                std::lock_guard l(handoff_->mutex);
                // A held frame does not stand in for the first real one, which alone makes the
                // start a success.
                if (handoff_->ended || !handoff_->framed) return;
            }
            sink_(frame);
        };
        events.holdEvery = PortalScreenCapture::kHold;
        std::string error;
        auto frames = PipeWireFrames::open(fd, node, fps_, std::move(events), &error);
        if (!frames) {
            closeSession();
            return failed({"PipeWire: " + error});
        }
        lock.lock();
        const bool framed = handoff_->changed.wait_for(lock, s_->limits.firstFrame, [this] {
            return handoff_->framed || handoff_->aborted || handoff_->ended.has_value();
        });
        // The wait also succeeds on an abort or an end, so `framed` is asked again. If a frame and
        // an end both came, the start goes on and `markStarted` tells the end.
        if (!framed || !handoff_->framed) {
            const std::string why = handoff_->ended   ? *handoff_->ended
                                    : handoff_->aborted ? std::string("the start was called off")
                                                        : "no frame came within " +
                                                              secondsText(s_->limits.firstFrame);
            // Released before the frames are destroyed: their callbacks take this mutex, and the
            // stream's thread could be waiting for it.
            lock.unlock();
            frames.reset();
            closeSession();
            return failed({why});
        }
        started_ = true;
        handoff_->stream = frames.get();
        lock.unlock();
        {
            std::lock_guard own(framesMutex_);
            frames_ = std::move(frames);
        }
        // After the frames are stored, so that an interruption told from here finds a stream that
        // `stop` can take down.
        handoff_->markStarted();
        s_->loop.post([session = session_] { session->watchFrames(); });
        return true;
    }

    void stop() override {
        std::unique_ptr<PipeWireFrames> frames;
        {
            std::lock_guard own(framesMutex_);
            // Moved out, so that the destruction below runs without the lock and a second `stop`
            // finds nothing to do.
            frames = std::move(frames_);
        }
        {
            std::lock_guard lock(handoff_->mutex);
            // Cleared before the frames go, so that the watch can no longer ping them.
            handoff_->stream = nullptr;
        }
        frames.reset();
        closeSession();
    }

    void setExcludedWindows(std::vector<int64_t> windows) override {
        // Takes effect at the next look; windows taken off the list stay covered until their last
        // places age out.
        std::lock_guard lock(covering_->mutex);
        covering_->windows = std::move(windows);
    }

    // Only calls off a `start` that is under way; a running stream goes on until `stop`.
    void abort() override {
        std::lock_guard lock(handoff_->mutex);
        handoff_->aborted = true;
        handoff_->changed.notify_all();
    }

    std::optional<ScreenCaptureFailure> failure() const override {
        std::lock_guard lock(failureMutex_);
        return failure_;
    }

private:
    bool failed(ScreenCaptureFailure f) {
        std::lock_guard lock(failureMutex_);
        failure_ = std::move(f);
        return false;
    }

    // The session may be closed only on the main loop, so this posts the work, which keeps the
    // session alive until then. The exchange makes repeated calls harmless.
    void closeSession() {
        if (auto session = std::exchange(session_, nullptr))
            s_->loop.post([session, shared = s_] {
                if (shared->alive) session->close();
            });
    }

    std::shared_ptr<Shared> s_;
    Capture::FrameSink sink_;
    int fps_;
    bool cursor_;
    // Shared with the session, whose pending callbacks may outlive this stream.
    std::shared_ptr<Handoff> handoff_ = std::make_shared<Handoff>();
    std::shared_ptr<Covering> covering_ = std::make_shared<Covering>();
    std::shared_ptr<PortalSession> session_;
    std::atomic<bool> started_{false};
    std::mutex framesMutex_;
    std::unique_ptr<PipeWireFrames> frames_;
    mutable std::mutex failureMutex_;
    std::optional<ScreenCaptureFailure> failure_;
};

}  // namespace screencastportal

using screencastportal::PortalScreenStream;

PortalScreenCapture::PortalScreenCapture(rt::MainLoop& loop, dbus::Bus& session,
                                         DefaultsStore& settings, WindowFrames windowFrames,
                                         Limits limits, Liveness liveness)
    : shared_(std::make_shared<Shared>(
          Shared{loop, session, settings, std::move(windowFrames), limits, std::move(liveness), true})) {
    // Replaced by one that finds no windows, so that `follow` can call it without a test.
    if (!shared_->windowFrames)
        shared_->windowFrames = [](const std::vector<int64_t>&) { return std::vector<std::pair<int64_t, rt::Rect>>(); };
}

// Streams may live on; their posted work sees the flag and leaves the loop, bus and settings
// alone. As a plain bool it must be cleared on the main thread.
PortalScreenCapture::~PortalScreenCapture() { shared_->alive = false; }

// Only checks the request: the portal is first asked in `start`, which also reports its failures.
std::unique_ptr<ScreenCaptureStream> PortalScreenCapture::open(const Request& request,
                                                               Capture::FrameSink sink,
                                                               std::string* error) {
    if (request.frame.isEmpty()) {
        if (error) *error = "the display has no size";
        return nullptr;
    }
    return std::make_unique<PortalScreenStream>(shared_, request, std::move(sink));
}

// Hides each rectangle by repeating one row from just outside it. Pixels are 4 bytes and `stride`
// is in bytes. For rows 0 to 4 of a 100-row frame, row 5 is copied into each.
void PortalScreenCapture::cover(uint8_t* pixels, int width, int height, int stride,
                                const std::vector<rt::Rect>& rects) {
    for (const rt::Rect& r : rects) {
        // Clamped to the frame, so parts beyond its edges are cut off and a rectangle wholly
        // outside is skipped.
        const int x0 = std::clamp(int(r.x), 0, width), x1 = std::clamp(int(r.maxX()), 0, width);
        const int y0 = std::clamp(int(r.y), 0, height), y1 = std::clamp(int(r.maxY()), 0, height);
        if (x0 >= x1 || y0 >= y1) continue;
        // The row just outside the rectangle, below it where there is one.
        int source;
        // `y1` is the first row past the rectangle. At the frame's bottom the row above is taken;
        // a rectangle of full height has neither and is left as it is.
        if (y1 < height) source = y1;
        else if (y0 > 0) source = y0 - 1;
        else continue;
        // Widened before multiplying, so that the offset is not computed in int. The source row
        // lies outside `y0` to `y1`, so the copies do not overlap it.
        const uint8_t* from = pixels + size_t(source) * size_t(stride) + size_t(x0) * 4;
        for (int y = y0; y < y1; ++y)
            std::memcpy(pixels + size_t(y) * size_t(stride) + size_t(x0) * 4, from,
                        size_t(x1 - x0) * 4);
    }
}

}  // namespace platform
