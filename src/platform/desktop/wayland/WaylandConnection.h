#pragma once
// A connection of the application's own to the Wayland compositor, read
// without ever waiting on it: its descriptor is watched on the main loop,
// events are dispatched when it is readable, and requests go out once per
// pass of the loop (a full socket is written on when it takes more).
//
// Guarantees:
// - `ready` fires on a later pass than `open`, when the compositor's first
//   list of globals is in; `globals` then names them. Globals that come
//   later are added to the list (`globalAdded` fires for each).
// - Every listener of a proxy made on this connection runs on the main
//   thread, from the loop, never inside the call that made the request.
// - When the compositor goes away or ends the connection (a protocol error,
//   a client it dropped for not reading) the descriptor is no longer
//   watched, `lost` fires once, and no listener of that connection runs
//   again: its proxies must be destroyed in `lost`'s handlers, and nothing
//   bound then. The connection then connects again to the same display,
//   after 0.25 s, doubling to at most 10 s while no compositor answers; once
//   its globals are in, `ready` fires again and everything is made anew on
//   it. `log` hears each loss and each return.
// - `settle` is the one exception to never waiting: a surface that must
//   know before it shows whether the compositor can host it waits there,
//   once, with a limit, and listeners run inside that call.
// - `shared` is the application's one connection to its compositor, which
//   the desktop's Wayland services and the island's layer surface share.
// - Main thread only; the connection outlives the proxies made on it.
#include <chrono>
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
    // The environment's compositor, one connection per loop while anyone
    // holds it; none as for `open`.
    static std::shared_ptr<WaylandConnection> shared(rt::MainLoop& loop);
    ~WaylandConnection();
    WaylandConnection(const WaylandConnection&) = delete;
    WaylandConnection& operator=(const WaylandConnection&) = delete;

    wl_display* display() const { return display_; }
    rt::MainLoop& loop() const { return loop_; }
    bool isReady() const { return ready_; }
    bool isLost() const { return lost_; }
    // How often the connection was made again after a loss.
    int reconnects() const { return reconnects_; }
    void setLog(std::function<void(const std::string&)> log) { log_ = std::move(log); }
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
    // Waits until the compositor has handled every request sent so far,
    // dispatching what arrives meanwhile; false when it does not answer
    // within `limit` or the connection is lost.
    bool settle(std::chrono::milliseconds limit);

    rt::Publisher<rt::Unit> ready() const { return readySubject_.publisher(); }
    rt::Publisher<Global> globalAdded() const { return added_.publisher(); }
    // The global's name, once the compositor withdrew it.
    rt::Publisher<uint32_t> globalRemoved() const { return removed_.publisher(); }
    rt::Publisher<rt::Unit> lost() const { return lostSubject_.publisher(); }

private:
    WaylandConnection(rt::MainLoop& loop, wl_display* display, std::string name);
    void attach(wl_display* display);
    void read();
    void flush();
    void lose();
    // What belongs to the lost display goes; the display itself is kept
    // (disconnected later) so that a proxy destroyed late never touches
    // freed memory.
    void retire();
    void retry();
    static void onGlobal(void* data, wl_registry*, uint32_t name, const char* interface, uint32_t version);
    static void onGlobalRemove(void* data, wl_registry*, uint32_t name);

    rt::MainLoop& loop_;
    wl_display* display_ = nullptr;
    std::string name_;  // empty: the environment's
    std::vector<wl_display*> retired_;
    rt::WorkItem retry_;
    rt::Duration backoff_{};
    int reconnects_ = 0;
    std::function<void(const std::string&)> log_;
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
