/*
 * Keeps one client connection to a Wayland compositor running on the main loop and makes a new one
 * after a loss. `attach` sets up registry, first sync and socket watch; `read` and `flush` then
 * move events and requests. Listeners run inside libwayland's dispatch, so news for the rest of
 * the program is posted to the loop. A failure goes through `lose`, which marks the loss at once
 * and posts the teardown and the first `retry`; a successful retry ends in `attach` again.
 */
#include "platform/desktop/wayland/WaylandConnection.h"

#include <wayland-client.h>

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace platform {

namespace {

// More globals than any compositor announces; the rest are not listed.
constexpr size_t kMaxGlobals = 512;
constexpr size_t kMaxInterfaceName = 128;
// Connecting again after a loss: soon for a dropped client, then more and
// more rarely while no compositor answers.
constexpr rt::Duration kFirstRetry = std::chrono::milliseconds(250);
// The waits run 250 ms, 500 ms, 1 s, 2 s, 4 s, 8 s, then 10 s from there on.
constexpr rt::Duration kLastRetry = std::chrono::seconds(10);
// Lost displays kept for proxies destroyed late; the services destroy theirs
// as the loss is told, long before this many more losses.
constexpr size_t kMaxRetired = 4;

}  // namespace

// With neither a name nor WAYLAND_DISPLAY this gives null: libwayland would otherwise try its
// default socket. An empty name is kept as such, so a reconnect reads the environment again.
std::unique_ptr<WaylandConnection> WaylandConnection::open(rt::MainLoop& loop, const char* name) {
    if (!name || !*name) {
        const char* environment = std::getenv("WAYLAND_DISPLAY");
        if (!environment || !*environment) return nullptr;
    }
    wl_display* display = wl_display_connect(name && *name ? name : nullptr);
    if (!display) return nullptr;
    return std::unique_ptr<WaylandConnection>(new WaylandConnection(loop, display, name ? name : ""));
}

// The weak pointer leaves the lifetime to the callers. A failed attempt is not remembered, and a
// call with another loop makes a connection that replaces the remembered one.
std::shared_ptr<WaylandConnection> WaylandConnection::shared(rt::MainLoop& loop) {
    static std::weak_ptr<WaylandConnection> one;
    if (auto existing = one.lock(); existing && &existing->loop() == &loop) return existing;
    std::shared_ptr<WaylandConnection> made = open(loop);
    if (made) one = made;
    return made;
}

WaylandConnection::WaylandConnection(rt::MainLoop& loop, wl_display* display, std::string name)
    : loop_(loop), name_(std::move(name)) {
    attach(display);
}

// Expects the previous display to be retired already, since the display and registry pointers are
// overwritten. The listeners are static because libwayland keeps their address.
void WaylandConnection::attach(wl_display* display) {
    display_ = display;
    lost_ = false;
    ready_ = false;
    static const wl_registry_listener listener = {&WaylandConnection::onGlobal,
                                                  &WaylandConnection::onGlobalRemove};
    registry_ = wl_display_get_registry(display_);
    wl_registry_add_listener(registry_, &listener, this);
    // The answer to a sync comes after every global the compositor had.
    static const wl_callback_listener synced = {[](void* data, wl_callback* callback, uint32_t) {
        wl_callback_destroy(callback);
        auto* self = static_cast<WaylandConnection*>(data);
        // Set within the dispatch, so that a global handled right after this counts as a late one
        // and is announced.
        self->ready_ = true;
        self->loop_.post(self->lifetime_.guard([self] {
            if (!self->lost_) self->readySubject_.send(rt::Unit{});
        }));
    }};
    wl_callback_add_listener(wl_display_sync(display_), &synced, this);
    readable_ = loop_.watch(wl_display_get_fd(display_), lifetime_.guard([this] { read(); }));
    flushSoon();
}

// The watches go before the displays, as disconnecting closes the sockets they watch.
WaylandConnection::~WaylandConnection() {
    retry_.cancel();
    readable_.cancel();
    writable_.cancel();
    retire();
    for (wl_display* d : retired_) wl_display_disconnect(d);
}

// Frees the proxies made here and sets the display aside. Disconnecting it at once would leave
// proxies that others still hold pointing at freed memory. Answers still awaited are dropped
// without being called. Without a display, as after a loss, the proxies are null and nothing is
// set aside.
void WaylandConnection::retire() {
    for (auto& [callback, answered] : roundTrips_) wl_callback_destroy(callback);
    roundTrips_.clear();
    if (seat_) wl_proxy_destroy(reinterpret_cast<wl_proxy*>(seat_));
    if (registry_) wl_registry_destroy(registry_);
    seat_ = nullptr;
    registry_ = nullptr;
    globals_.clear();
    ready_ = false;
    if (!display_) return;
    retired_.push_back(display_);
    display_ = nullptr;
    if (retired_.size() > kMaxRetired) {
        wl_display_disconnect(retired_.front());
        retired_.erase(retired_.begin());
    }
}

void WaylandConnection::retry() {
    wl_display* display = wl_display_connect(name_.empty() ? nullptr : name_.c_str());
    if (!display) {
        backoff_ = std::min(backoff_ * 2, kLastRetry);
        retry_ = loop_.after(backoff_, lifetime_.guard([this] { retry(); }));
        return;
    }
    ++reconnects_;
    if (log_) log_("Wayland: dizgiciye yeniden bağlanıldı");
    attach(display);
}

// Calls `answered` once the compositor has handled the requests made before it. After a loss it is
// never called, so a caller must not depend on it for cleanup.
void WaylandConnection::roundTrip(std::function<void()> answered) {
    if (lost_) return;
    static const wl_callback_listener done = {[](void* data, wl_callback* callback, uint32_t) {
        auto* self = static_cast<WaylandConnection*>(data);
        auto it = std::find_if(self->roundTrips_.begin(), self->roundTrips_.end(),
                               [callback](const auto& r) { return r.first == callback; });
        wl_callback_destroy(callback);
        if (it == self->roundTrips_.end()) return;
        // Moved out first, because erasing the entry destroys the function.
        auto answer = std::move(it->second);
        self->roundTrips_.erase(it);
        // Never inside the dispatch, as every listener here.
        self->loop_.post(self->lifetime_.guard([self, answer = std::move(answer)] {
            if (!self->lost_) answer();
        }));
    }};
    wl_callback* callback = wl_display_sync(display_);
    if (!callback) return;
    roundTrips_.emplace_back(callback, std::move(answered));
    wl_callback_add_listener(callback, &done, this);
    flushSoon();
}

// Blocks the caller for up to `limit` until the compositor answers a sync, and tells whether it
// did. Other listeners of this display can run during the wait.
bool WaylandConnection::settle(std::chrono::milliseconds limit) {
    if (lost_) return false;
    bool answered = false;
    static const wl_callback_listener done = {
        [](void* data, wl_callback*, uint32_t) { *static_cast<bool*>(data) = true; }};
    wl_callback* sync = wl_display_sync(display_);
    if (!sync) return false;
    wl_callback_add_listener(sync, &done, &answered);
    const int fd = wl_display_get_fd(display_);
    const auto deadline = std::chrono::steady_clock::now() + limit;
    auto step = [&] {
        // A read can be prepared only when the queue is empty. Each prepared read must end in a
        // read or a cancel, which is why the early exits below cancel.
        while (wl_display_prepare_read(display_) != 0)
            if (wl_display_dispatch_pending(display_) < 0) return false;
        if (answered) {
            wl_display_cancel_read(display_);
            return true;
        }
        // The sync may still sit in the client's buffer, and polling before it is sent would wait
        // for an answer nobody owes.
        wl_display_flush(display_);
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd p{fd, POLLIN, 0};
        // A timeout or an interrupted poll is no loss: the step succeeds and the outer loop checks
        // the deadline.
        if (left.count() <= 0 || ::poll(&p, 1, int(left.count())) <= 0) {
            wl_display_cancel_read(display_);
            return true;
        }
        return wl_display_read_events(display_) >= 0 && wl_display_dispatch_pending(display_) >= 0;
    };
    while (!answered && std::chrono::steady_clock::now() < deadline) {
        if (!step()) {
            lose();
            break;
        }
    }
    // The listener writes to a local variable, so the callback must be gone before this returns.
    // The display is still there even after `lose`, which posts its teardown.
    wl_callback_destroy(sync);
    flushSoon();
    return answered;
}

// The pointer leads into the list and holds until a global is added or removed.
const WaylandConnection::Global* WaylandConnection::find(const std::string& interface) const {
    for (const auto& g : globals_)
        if (g.interface == interface) return &g;
    return nullptr;
}

void* WaylandConnection::bind(const wl_interface* interface, uint32_t minVersion, uint32_t maxVersion) const {
    if (lost_) return nullptr;
    const Global* g = find(interface->name);
    if (!g || g->version < minVersion) return nullptr;
    return bind(*g, interface, maxVersion);
}

void* WaylandConnection::bind(const Global& global, const wl_interface* interface, uint32_t maxVersion) const {
    if (lost_) return nullptr;
    // A compositor at version 9 with a maximum of 5 is bound at 5, one at 3 is bound at 3.
    return wl_registry_bind(registry_, global.name, interface, std::min(global.version, maxVersion));
}

uint32_t WaylandConnection::version(void* proxy) {
    return proxy ? wl_proxy_get_version(static_cast<wl_proxy*>(proxy)) : 0;
}

// Bound at first use and owned here until `retire`. A failed bind leaves null, so the next call
// tries again.
wl_seat* WaylandConnection::seat() {
    if (!seat_) seat_ = bind<wl_seat>(&wl_seat_interface, 1, 5);
    return seat_;
}

void WaylandConnection::onGlobal(void* data, wl_registry*, uint32_t name, const char* interface,
                                 uint32_t version) {
    auto* self = static_cast<WaylandConnection*>(data);
    if (!interface || self->globals_.size() >= kMaxGlobals) return;
    Global g{name, std::string(interface).substr(0, kMaxInterfaceName), version};
    self->globals_.push_back(g);
    // Globals of the first batch are listed silently, as the ready signal covers them. Later ones
    // are also announced, with a copy, since the list may change before the post runs.
    if (self->ready_)
        self->loop_.post(self->lifetime_.guard([self, g] {
            if (!self->lost_) self->added_.send(g);
        }));
}

void WaylandConnection::onGlobalRemove(void* data, wl_registry*, uint32_t name) {
    auto* self = static_cast<WaylandConnection*>(data);
    std::erase_if(self->globals_, [name](const Global& g) { return g.name == name; });
    self->loop_.post(self->lifetime_.guard([self, name] {
        if (!self->lost_) self->removed_.send(name);
    }));
}

void WaylandConnection::read() {
    if (lost_) return;
    // Events already queued (by a flush that read) go out before the read.
    while (wl_display_prepare_read(display_) != 0) {
        if (wl_display_dispatch_pending(display_) < 0) return lose();
    }
    // EAGAIN means there was nothing to read, not that the connection broke.
    if (wl_display_read_events(display_) < 0 && errno != EAGAIN) return lose();
    if (wl_display_dispatch_pending(display_) < 0) return lose();
    // What the handlers asked for (an acknowledged configure) goes now: a
    // flush posted for later would cost each frame's callback a turn of the
    // loop of its own.
    flush();
}

void WaylandConnection::flushSoon() {
    if (flushPosted_ || lost_) return;
    // Requests made in one turn share a single posted flush. The mark is cleared before flushing,
    // so later requests can post again.
    flushPosted_ = true;
    loop_.post(lifetime_.guard([this] {
        flushPosted_ = false;
        flush();
    }));
}

void WaylandConnection::flush() {
    if (lost_) return;
    if (wl_display_flush(display_) >= 0) {
        // A socket with room is always writable, so a watch left on would keep waking the loop.
        writable_.cancel();
        return;
    }
    if (errno != EAGAIN) return lose();
    // The socket is full: go on once the compositor has read some of it.
    if (!writable_.isActive())
        writable_ = loop_.watchWritable(wl_display_get_fd(display_), lifetime_.guard([this] { flush(); }));
}

// Can be reached from within `settle` or `read`, so the display is not touched beyond reading its
// error. The flag makes the other methods back out at once and a second call do nothing.
void WaylandConnection::lose() {
    if (lost_) return;
    lost_ = true;
    readable_.cancel();
    writable_.cancel();
    const int error = display_ ? wl_display_get_error(display_) : 0;
    // The order matters: subscribers destroy their proxies while the display still exists, then it
    // is retired, then the first retry is timed.
    loop_.post(lifetime_.guard([this, error] {
        // Everything made on the lost display goes in these handlers.
        lostSubject_.send(rt::Unit{});
        retire();
        backoff_ = kFirstRetry;
        if (log_)
            log_("Wayland: dizgici bağlantısı koptu (" + std::string(error ? std::strerror(error) : "kapandı") +
                 "); yeniden bağlanılıyor");
        retry_ = loop_.after(backoff_, lifetime_.guard([this] { retry(); }));
    }));
}

}  // namespace platform
