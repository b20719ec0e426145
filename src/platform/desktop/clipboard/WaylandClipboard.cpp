/*
 * Follows and sets the seat's clipboard through the compositor's data-control device. An offer is
 * introduced, gathers its types and is then selected; `select` reads its text through a pipe and
 * `finishReading` sends the copy to subscribers. In the other direction `setText` registers a
 * source, and each paste request on it becomes a `Writing` that feeds one pipe from the main loop.
 * `start` and `stop` follow the connection's ready and lost signals, and `current_` keeps the
 * application's own copy from being read back.
 */
#include "platform/desktop/clipboard/WaylandClipboard.h"

#include <wayland-client.h>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include "rt/Process.h"
#include "wlr-data-control-unstable-v1-client-protocol.h"

namespace platform {

namespace {

constexpr rt::Duration kTransferLimit = std::chrono::seconds(5);
// A slice per pass keeps the loop turning while a large copy comes in.
constexpr size_t kSlice = 64 * 1024;
// More programs pasting at once than a person starts.
constexpr size_t kMaxWritings = 8;
// Offers are introduced before they are selected; more than a burst of copies
// waiting is a compositor misbehaving.
constexpr size_t kMaxOffers = 16;

}  // namespace

// Owns the protocol object, so erasing an entry of `offers_` also destroys the offer's proxy.
struct WaylandClipboard::Offer {
    zwlr_data_control_offer_v1* proxy = nullptr;
    ClipboardOffer offer;
    ~Offer() {
        if (proxy) zwlr_data_control_offer_v1_destroy(proxy);
    }
};

struct WaylandClipboard::Reading {
    int fd = -1;
    OfferText text;
    std::vector<std::string> types;
    rt::FdWatch watch;
    rt::WorkItem deadline;
    ~Reading() {
        // The watch ends before the descriptor is closed, since the system may hand the same
        // number to another file at once.
        watch.cancel();
        deadline.cancel();
        if (fd >= 0) ::close(fd);
    }
};

struct WaylandClipboard::Source {
    zwlr_data_control_source_v1* proxy = nullptr;
    // Shared with the writings made from this source, so a paste under way still finishes after
    // the source is cancelled and erased.
    std::shared_ptr<const std::string> text;
    WaylandClipboard* owner = nullptr;
    ~Source() {
        if (proxy) zwlr_data_control_source_v1_destroy(proxy);
    }
};

struct WaylandClipboard::Writing {
    int fd = -1;
    std::shared_ptr<const std::string> text;
    size_t offset = 0;
    rt::FdWatch watch;
    rt::WorkItem deadline;
    ~Writing() {
        watch.cancel();
        deadline.cancel();
        if (fd >= 0) ::close(fd);
    }
};

// The callbacks libwayland runs for offers, the device and sources. The entries of each table
// stand in the order of the protocol's events, so their order must not change.
struct WaylandClipboardListeners {
    using Offer = WaylandClipboard::Offer;
    using Source = WaylandClipboard::Source;
    using Writing = WaylandClipboard::Writing;

    static constexpr zwlr_data_control_offer_v1_listener offer = {
        [](void* data, zwlr_data_control_offer_v1*, const char* type) {
            if (type) static_cast<Offer*>(data)->offer.addType(type);
        },
    };

    static WaylandClipboard::Offer* find(WaylandClipboard* self, zwlr_data_control_offer_v1* proxy) {
        for (const auto& o : self->offers_)
            if (o->proxy == proxy) return o.get();
        return nullptr;
    }

    static constexpr zwlr_data_control_device_v1_listener device = {
        [](void* data, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1* proxy) {
            auto* self = static_cast<WaylandClipboard*>(data);
            if (!proxy) return;
            // At the limit the oldest offer goes. Should it be selected after all, `find` gives
            // null and `select` treats that as no selection.
            if (self->offers_.size() >= kMaxOffers) self->offers_.erase(self->offers_.begin());
            auto o = std::make_unique<Offer>();
            o->proxy = proxy;
            // The listener keeps the address of the heap object, which stays the same when the
            // vector moves its pointers.
            zwlr_data_control_offer_v1_add_listener(proxy, &WaylandClipboardListeners::offer, o.get());
            self->offers_.push_back(std::move(o));
        },
        [](void* data, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1* proxy) {
            auto* self = static_cast<WaylandClipboard*>(data);
            // A null proxy means the clipboard is now empty; the old offers and a running read are
            // dropped then too.
            self->select(proxy ? find(self, proxy) : nullptr);
        },
        [](void* data, zwlr_data_control_device_v1* device) {
            auto* self = static_cast<WaylandClipboard*>(data);
            zwlr_data_control_device_v1_destroy(device);
            // From here `available` is false and `setText` refuses.
            self->device_ = nullptr;
            self->reading_.reset();
        },
        // The primary selection is not the clipboard.
        [](void* data, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1* proxy) {
            auto* self = static_cast<WaylandClipboard*>(data);
            // Its offer was introduced like the others, so it is taken out again here and does not
            // count against the limit.
            if (proxy) std::erase_if(self->offers_, [proxy](const auto& o) { return o->proxy == proxy; });
        },
    };

    // Writes until the pipe is full, then returns and goes on at the next writable event. With a
    // pipe of 65,536 bytes, a text of 100,000 stops at offset 65,536, and the remaining 34,464
    // follow once the reader has made room. A finished text, an empty one and a failed write all
    // end at the erase, which closes the pipe and so shows the reader the end; `w` is gone after
    // it.
    static void write(WaylandClipboard* self, Writing* w) {
        while (w->offset < w->text->size()) {
            const ssize_t n = ::write(w->fd, w->text->data() + w->offset, w->text->size() - w->offset);
            if (n > 0) {
                w->offset += size_t(n);
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && errno == EAGAIN) return;
            break;
        }
        std::erase_if(self->writings_, [w](const auto& p) { return p.get() == w; });
    }

    static constexpr zwlr_data_control_source_v1_listener source = {
        [](void* data, zwlr_data_control_source_v1*, const char*, int32_t fd) {
            auto* s = static_cast<Source*>(data);
            WaylandClipboard* self = s->owner;
            // The descriptor belongs to this callback from the start, so a refused request must
            // close it, or the pasting program would wait for an end that never comes.
            if (self->writings_.size() >= kMaxWritings || ::fcntl(fd, F_SETFL, O_NONBLOCK) < 0) {
                ::close(fd);
                return;
            }
            // A program that closes its end early then makes `write` fail with EPIPE, which ends
            // this writing instead of the process.
            rt::ignoreSigpipe();
            auto w = std::make_unique<Writing>();
            w->fd = fd;
            w->text = s->text;
            Writing* raw = w.get();
            rt::MainLoop& loop = self->connection_.loop();
            w->watch = loop.watchWritable(fd, self->lifetime_.guard([self, raw] { write(self, raw); }));
            // Drops a writing whose reader has stopped taking data, which frees its place among
            // the `kMaxWritings`.
            w->deadline = loop.after(kTransferLimit, self->lifetime_.guard([self, raw] {
                std::erase_if(self->writings_, [raw](const auto& p) { return p.get() == raw; });
            }));
            self->writings_.push_back(std::move(w));
        },
        [](void* data, zwlr_data_control_source_v1*) {
            auto* s = static_cast<Source*>(data);
            WaylandClipboard* self = s->owner;
            // After a second `setText` the cancel of the first source arrives when `current_` is
            // already the newer one, which must stay.
            if (self->current_ == s) self->current_ = nullptr;
            std::erase_if(self->sources_, [s](const auto& p) { return p.get() == s; });
        },
    };
};

WaylandClipboard::WaylandClipboard(WaylandConnection& connection) : connection_(connection) {
    // Made again on each connection: a compositor that dropped us or
    // restarted has forgotten the device.
    subscriptions_ += connection_.ready().sink(lifetime_.guard([this](const rt::Unit&) { start(); }));
    subscriptions_ += connection_.lost().sink(lifetime_.guard([this](const rt::Unit&) { stop(); }));
    // Covers a connection that was up before this object was made; a further ready signal is
    // harmless, as `start` returns once the manager is bound.
    if (connection_.isReady()) start();
}

WaylandClipboard::~WaylandClipboard() {
    stop();
    if (!connection_.isLost()) connection_.flushSoon();
}

// Drops transfers, sources and offers before the device and manager they came from. The pointers
// are nulled, so a second call, as from the destructor after a lost connection, does nothing more.
void WaylandClipboard::stop() {
    writings_.clear();
    reading_.reset();
    current_ = nullptr;
    sources_.clear();
    offers_.clear();
    if (device_) zwlr_data_control_device_v1_destroy(device_);
    if (manager_) zwlr_data_control_manager_v1_destroy(manager_);
    device_ = nullptr;
    manager_ = nullptr;
}

void WaylandClipboard::start() {
    if (manager_) return;
    wl_seat* seat = connection_.seat();
    if (!seat) return;
    manager_ = connection_.bind<zwlr_data_control_manager_v1>(&zwlr_data_control_manager_v1_interface, 1, 2);
    if (!manager_) return;
    device_ = zwlr_data_control_manager_v1_get_data_device(manager_, seat);
    zwlr_data_control_device_v1_add_listener(device_, &WaylandClipboardListeners::device, this);
    connection_.flushSoon();
}

void WaylandClipboard::select(Offer* selected) {
    // Only the selection's offer stays valid; a newer copy drops the read of
    // the one before.
    std::erase_if(offers_, [selected](const auto& o) { return o.get() != selected; });
    reading_.reset();
    // The compositor cancels our source before it announces a selection
    // that replaces it, so a live source means this offer is our own copy.
    // A type in the offer cannot tell: any program may offer ours.
    if (!selected || current_) return;
    const auto type = selected->offer.textType();
    if (!type) return;
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) < 0) return;
    // Only our end waits for nothing: a program that writes its text with
    // one write() into a non-blocking end would have it cut at the pipe's
    // size.
    if (::fcntl(fds[0], F_SETFL, O_NONBLOCK) < 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        return;
    }
    // The compositor hands the write end to the program that made the copy. Our own duplicate must
    // be closed after the request, because `read` reports the end only when no write end is open;
    // libwayland has duplicated the descriptor for sending by then.
    zwlr_data_control_offer_v1_receive(selected->proxy, type->c_str(), fds[1]);
    ::close(fds[1]);
    connection_.flushSoon();
    reading_ = std::make_unique<Reading>();
    reading_->fd = fds[0];
    reading_->types = selected->offer.types();
    Reading* reading = reading_.get();
    reading_->watch = connection_.loop().watch(fds[0], lifetime_.guard([this, reading] {
        // Acts only for the read it was made for, not for one that has replaced it.
        if (reading_.get() != reading) return;
        char buffer[kSlice];
        const ssize_t n = ::read(reading->fd, buffer, sizeof buffer);
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
        if (n < 0) {
            reading_.reset();
            return;
        }
        // Zero bytes mean the writer closed its end. A full text ends the read as well, and the
        // part kept is sent as a complete copy.
        if (n == 0 || !reading->text.append(std::string_view(buffer, size_t(n)))) finishReading();
    }));
    reading_->deadline =
        connection_.loop().after(kTransferLimit, lifetime_.guard([this, reading] {
            // A read past the limit is discarded with what it had gathered; no copy is sent.
            if (reading_.get() == reading) reading_.reset();
        }));
}

void WaylandClipboard::finishReading() {
    // Taken out of the member first, so `reading_` is already empty while subscribers run; the
    // pipe closes when this local goes.
    auto reading = std::move(reading_);
    copied_.send(Copy{reading->text.text(), std::move(reading->types)});
}

bool WaylandClipboard::setText(std::string text) {
    if (!device_ || !manager_) return false;
    auto s = std::make_unique<Source>();
    s->owner = this;
    s->text = std::make_shared<const std::string>(std::move(text));
    s->proxy = zwlr_data_control_manager_v1_create_data_source(manager_);
    zwlr_data_control_source_v1_add_listener(s->proxy, &WaylandClipboardListeners::source, s.get());
    // The types must be offered before the source is set as the selection; the protocol forbids
    // adding any later.
    for (const auto& type : ClipboardOffer::offeredTypes())
        zwlr_data_control_source_v1_offer(s->proxy, type.c_str());
    zwlr_data_control_device_v1_set_selection(device_, s->proxy);
    // Set at once, without waiting for the compositor, so that when it announces this selection
    // `select` sees a live source and does not read the text back.
    current_ = s.get();
    // The sources before it are cancelled by the compositor, which is when
    // they go.
    sources_.push_back(std::move(s));
    connection_.flushSoon();
    return true;
}

}  // namespace platform
