#pragma once
// A connection of the application's own to the Wayland compositor, read
// without ever waiting on it: its descriptor is watched on the main loop,
// events are dispatched when it is readable, and requests go out once per
// pass of the loop (a full socket is written on when it takes more).
//
// Guarantees:
// - `ready` fires once, on a later pass than `open`, when the compositor's
//   first list of globals is in; `globals` then names them. Globals that come
//   later are added to the list (`globalAdded` fires for each).
// - Every listener of a proxy made on this connection runs on the main
//   thread, from the loop, never inside the call that made the request.
// - When the compositor goes away or ends the connection for a protocol
//   error the descriptor is no longer watched, `lost` fires once, and no
//   listener runs again; proxies must then only be destroyed.
// - Main thread only; the connection outlives the proxies made on it.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "rt/MainLoop.h"
#include "rt/Published.h"

struct wl_display;
struct wl_registry;
struct wl_interface;
struct wl_seat;
struct wl_callback;

namespace platform {

class WaylandConnection {
public:
    struct Global {
        uint32_t name = 0;
        std::string interface;
        uint32_t version = 0;
    };

    // None without WAYLAND_DISPLAY (or when the compositor refuses).
    // `display` empty: the environment's.
    static std::unique_ptr<WaylandConnection> open(rt::MainLoop& loop, const char* display = nullptr);
    ~WaylandConnection();
    WaylandConnection(const WaylandConnection&) = delete;
    WaylandConnection& operator=(const WaylandConnection&) = delete;

    wl_display* display() const { return display_; }
    rt::MainLoop& loop() const { return loop_; }
    bool isReady() const { return ready_; }
    bool isLost() const { return lost_; }
    const std::vector<Global>& globals() const { return globals_; }
    const Global* find(const std::string& interface) const;

    // Binds the first global of `interface`'s name at the lower of its
    // version and `maxVersion`; null when the compositor offers none (or
    // less than `minVersion`).
    void* bind(const wl_interface* interface, uint32_t minVersion, uint32_t maxVersion) const;
    template <class Proxy>
    Proxy* bind(const wl_interface* interface, uint32_t minVersion, uint32_t maxVersion) const {
        return static_cast<Proxy*>(bind(interface, minVersion, maxVersion));
    }
    // Binds this global at the lower of its version and `maxVersion`.
    void* bind(const Global& global, const wl_interface* interface, uint32_t maxVersion) const;
    // The version a proxy of this connection was bound or made at.
    static uint32_t version(void* proxy);

    // The first seat, bound once; null when there is none.
    wl_seat* seat();

    // Sends what was asked for at the end of this pass.
    void flushSoon();
    // A round trip: `answered` runs once the compositor has handled every
    // request sent before it, which a hung compositor never does (nor one
    // that is gone). The compositor answers from the loop that draws the
    // screen, so an answer says that loop runs.
    void roundTrip(std::function<void()> answered);

    rt::Publisher<rt::Unit> ready() const { return readySubject_.publisher(); }
    rt::Publisher<Global> globalAdded() const { return added_.publisher(); }
    // The global's name, once the compositor withdrew it.
    rt::Publisher<uint32_t> globalRemoved() const { return removed_.publisher(); }
    rt::Publisher<rt::Unit> lost() const { return lostSubject_.publisher(); }

private:
    WaylandConnection(rt::MainLoop& loop, wl_display* display);
    void read();
    void flush();
    void lose();
    static void onGlobal(void* data, wl_registry*, uint32_t name, const char* interface, uint32_t version);
    static void onGlobalRemove(void* data, wl_registry*, uint32_t name);

    rt::MainLoop& loop_;
    wl_display* display_;
    wl_registry* registry_ = nullptr;
    wl_seat* seat_ = nullptr;
    std::vector<Global> globals_;
    // Round trips under way, destroyed with the connection.
    std::vector<std::pair<wl_callback*, std::function<void()>>> roundTrips_;
    bool ready_ = false;
    bool lost_ = false;
    bool flushPosted_ = false;
    rt::FdWatch readable_;
    rt::FdWatch writable_;
    rt::Subject<rt::Unit> readySubject_;
    rt::Subject<Global> added_;
    rt::Subject<uint32_t> removed_;
    rt::Subject<rt::Unit> lostSubject_;
    rt::Lifetime lifetime_;
};

}  // namespace platform
