/*
 * Runs a non-blocking conversation with the X server on the main loop. Requests are queued with
 * their handlers, a posted flush writes them out, and `read` then drains events and replies until
 * neither is left. `read` is entered both from the descriptor's watch and after each flush, and
 * one flag keeps it from nesting. A connection error ends in `lose`, after which new requests are
 * answered with null and nothing more is read or flushed.
 */
#include "platform/desktop/x11/X11Connection.h"

#include <cstdlib>
#include <cstring>

#include <xcb/xcbext.h>

namespace platform {

namespace {

struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};

}  // namespace

std::unique_ptr<X11Connection> X11Connection::open(rt::MainLoop& loop, const char* display) {
    if (display && !*display) display = nullptr;
    int screenNumber = 0;
    xcb_connection_t* connection = xcb_connect(display, &screenNumber);
    if (!connection) return nullptr;
    // xcb_connect reports failure through an object in an error state rather than null, and that
    // object must still be released with xcb_disconnect.
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return nullptr;
    }
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(connection));
    // The display's text picks the screen: ":0.1" gives number 1, so the iterator moves one step.
    // Running out of screens counts as a failure to open.
    for (int i = 0; it.rem && i < screenNumber; ++i) xcb_screen_next(&it);
    if (!it.rem) {
        xcb_disconnect(connection);
        return nullptr;
    }
    return std::unique_ptr<X11Connection>(new X11Connection(loop, connection, it.data));
}

X11Connection::X11Connection(rt::MainLoop& loop, xcb_connection_t* connection,
                             xcb_screen_t* screen)
    : loop_(loop), connection_(connection), screen_(screen) {
    watch_ = loop_.watch(xcb_get_file_descriptor(connection_), lifetime_.guard([this] { read(); }));
}

X11Connection::~X11Connection() {
    // The watch goes first, because disconnecting closes the descriptor it watches. Handlers still
    // pending are dropped without being called.
    watch_.cancel();
    xcb_disconnect(connection_);
}

void X11Connection::expectRaw(unsigned int sequence, std::function<void(const void*)> handler) {
    if (lost_) {
        // Answered on a later pass, as a reply would be.
        loop_.post(lifetime_.guard([h = std::move(handler)] { h(nullptr); }));
        return;
    }
    // Must be called in the order the requests were sent, since `read` polls only the front of
    // this queue.
    pending_.push_back({sequence, std::move(handler)});
    flushSoon();
}

void X11Connection::atoms(std::vector<std::string> names,
                          std::function<void(const std::vector<xcb_atom_t>&)> done) {
    struct Gathering {
        std::vector<xcb_atom_t> atoms;
        size_t missing = 0;
        std::function<void(const std::vector<xcb_atom_t>&)> done;
    };
    // Shared by the handlers of all the names; the one that brings `missing` to 0 calls `done`. A
    // refused name counts down too, so it leaves its slot at XCB_ATOM_NONE and does not hold up
    // the rest.
    auto gathering = std::make_shared<Gathering>();
    gathering->atoms.assign(names.size(), XCB_ATOM_NONE);
    gathering->missing = names.size();
    gathering->done = std::move(done);
    // With no names no reply would ever count down to 0, so `done` is posted directly, which also
    // keeps it out of the caller's own call.
    if (names.empty()) {
        loop_.post([gathering] { gathering->done(gathering->atoms); });
        return;
    }
    for (size_t i = 0; i < names.size(); ++i) {
        const auto cookie = xcb_intern_atom(connection_, 0, static_cast<uint16_t>(names[i].size()),
                                            names[i].data());
        expect<xcb_intern_atom_reply_t>(cookie.sequence,
                                        [gathering, i](const xcb_intern_atom_reply_t* reply) {
                                            if (reply) gathering->atoms[i] = reply->atom;
                                            if (--gathering->missing == 0)
                                                gathering->done(gathering->atoms);
                                        });
    }
}

void X11Connection::selectRootEvents(uint32_t mask) {
    // Nothing is sent when the mask adds no new bit: with 0x3 already selected, asking for 0x1
    // returns here.
    if ((rootMask_ | mask) == rootMask_) return;
    rootMask_ |= mask;
    xcb_change_window_attributes(connection_, root(), XCB_CW_EVENT_MASK, &rootMask_);
    flushSoon();
}

void X11Connection::flushSoon() {
    if (flushPosted_ || lost_) return;
    flushPosted_ = true;
    loop_.post(lifetime_.guard([this] {
        // Cleared before reading, so that requests made by handlers in `read` can post the next
        // flush.
        flushPosted_ = false;
        if (lost_) return;
        xcb_flush(connection_);
        // Writing may have read what the server had sent meanwhile, which
        // the descriptor no longer announces.
        read();
    }));
}

void X11Connection::read() {
    // A handler that reads (through a test's `readNow`) must not nest.
    if (reading_ || lost_) return;
    reading_ = true;
    bool delivered = false;
    // Handlers run in between, and more may have arrived by the time they return, so rounds repeat
    // until one finds neither an event nor a reply.
    for (bool progress = true; progress && !lost_;) {
        progress = false;
        while (xcb_generic_event_t* raw = xcb_poll_for_event(connection_)) {
            std::unique_ptr<xcb_generic_event_t, FreeDeleter> event(raw);
            progress = delivered = true;
            const xcb_generic_event_t* sent = event.get();
            events_.send(sent);
        }
        // Replies come in the order of their requests: the first that has
        // not come means none of the later ones has either.
        while (!pending_.empty() && !lost_) {
            void* reply = nullptr;
            xcb_generic_error_t* error = nullptr;
            // Returns 0 while the answer is still outstanding. A failed request returns 1 with a
            // null reply, which the handler receives as such.
            if (!xcb_poll_for_reply(connection_, pending_.front().sequence, &reply, &error)) break;
            std::unique_ptr<void, FreeDeleter> kept(reply);
            std::unique_ptr<xcb_generic_error_t, FreeDeleter> keptError(error);
            // Taken off the queue before it runs, so a handler that sends further requests finds
            // the queue without its own entry.
            auto handler = std::move(pending_.front().handler);
            pending_.pop_front();
            progress = delivered = true;
            handler(reply);
        }
        if (xcb_connection_has_error(connection_)) lose();
    }
    reading_ = false;
    if (lost_) return;
    // What the handlers asked for goes out with this pass: each request
    // they made asked for a flush.
    if (delivered) batches_.send();
}

void X11Connection::lose() {
    if (lost_) return;
    lost_ = true;
    watch_.cancel();
    // Moved out first because a handler may call `expectRaw` again. As `lost_` is already set,
    // that request gets its null on a later pass instead of joining the list being walked.
    auto pending = std::move(pending_);
    pending_.clear();
    for (auto& p : pending) p.handler(nullptr);
    lostSubject_.send();
}

std::vector<uint32_t> propertyItems(const xcb_get_property_reply_t* reply) {
    if (!reply || reply->format != 32) return {};
    const int length = xcb_get_property_value_length(reply);
    if (length <= 0) return {};
    const auto* data = static_cast<const uint32_t*>(
        xcb_get_property_value(const_cast<xcb_get_property_reply_t*>(reply)));
    // The length is in bytes: 12 bytes make 3 items.
    return std::vector<uint32_t>(data, data + length / 4);
}

std::string propertyText(const xcb_get_property_reply_t* reply) {
    if (!reply || reply->format != 8) return {};
    const int length = xcb_get_property_value_length(reply);
    if (length <= 0) return {};
    const auto* data = static_cast<const char*>(
        xcb_get_property_value(const_cast<xcb_get_property_reply_t*>(reply)));
    return std::string(data, static_cast<size_t>(length));
}

}  // namespace platform
