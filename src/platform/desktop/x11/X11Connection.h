#pragma once
// A connection of the application's own to the X server, read without ever
// waiting on it: requests go out with their cookies, and replies and events
// are taken from the connection when its descriptor is readable on the main
// loop.
//
// Guarantees:
// - `expect` hands a request's reply to its handler on the main thread, in the
//   order the requests were sent, never inside the call that sends it; the
//   handler receives null when the request failed (its error is dropped) or
//   the connection was lost. A handler may send further requests.
// - Requests are flushed once per pass of the loop, after the code that made
//   them has run.
// - Event handlers see every event in the server's order. Errors of requests
//   without a reply arrive as events of response type 0: a window that went
//   away while it was being asked about is ordinary, not a fault.
// - `afterBatch` fires once after each pass that delivered replies or events,
//   so that a burst of changes is announced once.
// - When the server goes away the descriptor is no longer watched, every
//   pending handler receives null, and `lost` fires once.
// - Main thread only; the connection must outlive the handlers it is running
//   (a handler of `lost` must not destroy it).
#include <xcb/xcb.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "rt/MainLoop.h"
#include "rt/Published.h"

namespace platform {

class X11Connection {
public:
    // None without a display (or when it refuses the connection). `display`
    // empty: the DISPLAY of the environment.
    static std::unique_ptr<X11Connection> open(rt::MainLoop& loop, const char* display = nullptr);
    ~X11Connection();
    X11Connection(const X11Connection&) = delete;
    X11Connection& operator=(const X11Connection&) = delete;

    xcb_connection_t* get() const { return connection_; }
    xcb_window_t root() const { return screen_->root; }
    const xcb_screen_t& screen() const { return *screen_; }
    rt::MainLoop& loop() const { return loop_; }
    bool isLost() const { return lost_; }

    // Hands the reply of the request with this sequence number to `handler`.
    template <class Reply>
    void expect(unsigned int sequence, std::function<void(const Reply*)> handler) {
        expectRaw(sequence, [h = std::move(handler)](const void* reply) {
            h(static_cast<const Reply*>(reply));
        });
    }
    void expectRaw(unsigned int sequence, std::function<void(const void*)> handler);

    // Interns the names and hands their atoms over in the same order once
    // every answer is in (XCB_ATOM_NONE for a name the server refused).
    void atoms(std::vector<std::string> names,
               std::function<void(const std::vector<xcb_atom_t>&)> done);

    // Adds to the events this connection takes from the root window. The
    // connection keeps one mask for all its users, since each new selection
    // replaces the connection's previous one.
    void selectRootEvents(uint32_t mask);

    // Sends what was asked for at the end of this pass.
    void flushSoon();

    rt::Publisher<const xcb_generic_event_t*> events() const { return events_.publisher(); }
    rt::Publisher<rt::Unit> afterBatch() const { return batches_.publisher(); }
    rt::Publisher<rt::Unit> lost() const { return lostSubject_.publisher(); }

    // Reads whatever the connection holds now, as a readable descriptor
    // would; for tests that must not wait for the next pass.
    void readNow() { read(); }

private:
    X11Connection(rt::MainLoop& loop, xcb_connection_t* connection, xcb_screen_t* screen);
    void read();
    void lose();

    struct Pending {
        unsigned int sequence;
        std::function<void(const void*)> handler;
    };

    rt::MainLoop& loop_;
    xcb_connection_t* connection_;
    xcb_screen_t* screen_;
    rt::FdWatch watch_;
    std::deque<Pending> pending_;
    uint32_t rootMask_ = 0;
    bool flushPosted_ = false;
    bool lost_ = false;
    bool reading_ = false;
    rt::Subject<const xcb_generic_event_t*> events_;
    rt::Subject<rt::Unit> batches_;
    rt::Subject<rt::Unit> lostSubject_;
    rt::Lifetime lifetime_;
};

// The value of a property reply as a list of 32-bit items (windows, atoms,
// cardinals); empty unless the property has that format.
std::vector<uint32_t> propertyItems(const xcb_get_property_reply_t* reply);
// The value of a property reply as bytes (strings); empty unless the
// property has format 8.
std::string propertyText(const xcb_get_property_reply_t* reply);

}  // namespace platform
