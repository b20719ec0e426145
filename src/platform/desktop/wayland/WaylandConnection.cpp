#include "platform/desktop/wayland/WaylandConnection.h"

#include <wayland-client.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

namespace platform {

namespace {

// More globals than any compositor announces; the rest are not listed.
constexpr size_t kMaxGlobals = 512;
constexpr size_t kMaxInterfaceName = 128;

}  // namespace

std::unique_ptr<WaylandConnection> WaylandConnection::open(rt::MainLoop& loop, const char* name) {
    if (!name || !*name) {
        const char* environment = std::getenv("WAYLAND_DISPLAY");
        if (!environment || !*environment) return nullptr;
    }
    wl_display* display = wl_display_connect(name && *name ? name : nullptr);
    if (!display) return nullptr;
    return std::unique_ptr<WaylandConnection>(new WaylandConnection(loop, display));
}

WaylandConnection::WaylandConnection(rt::MainLoop& loop, wl_display* display)
    : loop_(loop), display_(display) {
    static const wl_registry_listener listener = {&WaylandConnection::onGlobal,
                                                  &WaylandConnection::onGlobalRemove};
    registry_ = wl_display_get_registry(display_);
    wl_registry_add_listener(registry_, &listener, this);
    // The answer to a sync comes after every global the compositor had.
    static const wl_callback_listener synced = {[](void* data, wl_callback* callback, uint32_t) {
        wl_callback_destroy(callback);
        auto* self = static_cast<WaylandConnection*>(data);
        self->ready_ = true;
        self->loop_.post(self->lifetime_.guard([self] {
            if (!self->lost_) self->readySubject_.send(rt::Unit{});
        }));
    }};
    wl_callback_add_listener(wl_display_sync(display_), &synced, this);
    readable_ = loop_.watch(wl_display_get_fd(display_), lifetime_.guard([this] { read(); }));
    flushSoon();
}

WaylandConnection::~WaylandConnection() {
    readable_.cancel();
    writable_.cancel();
    for (auto& [callback, answered] : roundTrips_) wl_callback_destroy(callback);
    if (seat_) wl_proxy_destroy(reinterpret_cast<wl_proxy*>(seat_));
    if (registry_) wl_registry_destroy(registry_);
    wl_display_disconnect(display_);
}

void WaylandConnection::roundTrip(std::function<void()> answered) {
    if (lost_) return;
    static const wl_callback_listener done = {[](void* data, wl_callback* callback, uint32_t) {
        auto* self = static_cast<WaylandConnection*>(data);
        auto it = std::find_if(self->roundTrips_.begin(), self->roundTrips_.end(),
                               [callback](const auto& r) { return r.first == callback; });
        wl_callback_destroy(callback);
        if (it == self->roundTrips_.end()) return;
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
    return wl_registry_bind(registry_, global.name, interface, std::min(global.version, maxVersion));
}

uint32_t WaylandConnection::version(void* proxy) {
    return proxy ? wl_proxy_get_version(static_cast<wl_proxy*>(proxy)) : 0;
}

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
    if (wl_display_read_events(display_) < 0 && errno != EAGAIN) return lose();
    if (wl_display_dispatch_pending(display_) < 0) return lose();
    flushSoon();
}

void WaylandConnection::flushSoon() {
    if (flushPosted_ || lost_) return;
    flushPosted_ = true;
    loop_.post(lifetime_.guard([this] {
        flushPosted_ = false;
        flush();
    }));
}

void WaylandConnection::flush() {
    if (lost_) return;
    if (wl_display_flush(display_) >= 0) {
        writable_.cancel();
        return;
    }
    if (errno != EAGAIN) return lose();
    // The socket is full: go on once the compositor has read some of it.
    if (!writable_.isActive())
        writable_ = loop_.watchWritable(wl_display_get_fd(display_), lifetime_.guard([this] { flush(); }));
}

void WaylandConnection::lose() {
    if (lost_) return;
    lost_ = true;
    readable_.cancel();
    writable_.cancel();
    loop_.post(lifetime_.guard([this] { lostSubject_.send(rt::Unit{}); }));
}

}  // namespace platform
