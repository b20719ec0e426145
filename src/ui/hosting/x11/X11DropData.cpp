/*
 * Notes X drop messages as they pass through the toolkit's connection, and fetches the dropped
 * file list over a second, short-lived connection. An event filter installed on the application
 * remembers the last drop's window and time stamp; the caller takes that time once and passes it
 * to the read. The read has the drag's selection converted to text/uri-list into a property of a
 * tiny unmapped window, whole or in pieces, while a nested event loop feeds it the server's events
 * until it ends or the limit fires. The filter has to be installed before a drop arrives, or there
 * is no time stamp to take.
 */
#include "ui/hosting/x11/X11DropData.h"

#include <xcb/xcb.h>

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QEventLoop>
#include <QGuiApplication>
#include <QObject>
#include <QSocketNotifier>
#include <QTimer>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "ui/hosting/UriList.h"
#include "ui/hosting/x11/X11Desktop.h"

namespace ui {

namespace {

constexpr const char* kDropWatchName = "velka-x11-drop-watch";

// Waits one round trip for the server; the atom is created if it does not exist yet, and XCB_NONE
// comes back only when the request fails.
xcb_atom_t internedAtom(xcb_connection_t* c, const char* name) {
    auto* reply =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : XCB_NONE;
    std::free(reply);
    return atom;
}

// Sees each event of the toolkit's connection before the toolkit handles
// it: the drop message is noted, and the toolkit then delivers the drop.
class X11DropWatch final : public QObject, public QAbstractNativeEventFilter {
public:
    X11DropWatch(xcb_atom_t enter, xcb_atom_t drop) : enter_(enter), drop_(drop) {
        setObjectName(QString::fromLatin1(kDropWatchName));
    }
    ~X11DropWatch() override {
        if (QCoreApplication* app = QCoreApplication::instance()) app->removeNativeEventFilter(this);
    }

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        if (type != "xcb_generic_event_t") return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        // The top bit marks events sent by another client, as drag messages are: 0xA1 & 0x7f gives
        // 0x21, which is XCB_CLIENT_MESSAGE.
        if ((event->response_type & 0x7f) != XCB_CLIENT_MESSAGE) return false;
        const auto* m = reinterpret_cast<const xcb_client_message_event_t*>(event);
        if (m->format != 32) return false;
        if (m->type == drop_) {
            // In XdndDrop the third data word is the time stamp, readable as such only because the
            // format was checked to be 32 bits.
            last_ = Drop{m->window, m->data.data32[2]};
        } else if (m->type == enter_) {
            // A new drag makes an untaken drop stale; its time must not be used for the next one.
            last_.reset();
        }
        return false;  // the toolkit handles it as ever
    }

    std::optional<uint32_t> take(uint32_t window) {
        // A drop noted for another window stays noted, so asking for the wrong window loses
        // nothing.
        if (!last_ || last_->window != window) return std::nullopt;
        const uint32_t time = last_->time;
        last_.reset();
        return time;
    }

private:
    struct Drop {
        uint32_t window;
        uint32_t time;
    };
    xcb_atom_t enter_, drop_;
    std::optional<Drop> last_;
};

X11DropWatch* dropWatch() {
    if (!qGuiApp) return nullptr;
    return static_cast<X11DropWatch*>(qGuiApp->findChild<QObject*>(
        QString::fromLatin1(kDropWatchName), Qt::FindDirectChildrenOnly));
}

// One read of the drag's selection on a connection of its own, driven by
// the events it receives.
class X11SelectionRead {
public:
    explicit X11SelectionRead(xcb_connection_t* c) : c_(c) {
        selection_ = internedAtom(c_, "XdndSelection");
        uriList_ = internedAtom(c_, "text/uri-list");
        incr_ = internedAtom(c_, "INCR");
        property_ = internedAtom(c_, "_VELKA_DROP");
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
        window_ = xcb_generate_id(c_);
        // Without this mask the server would not report property changes, and an incremental
        // transfer would stall after its first answer.
        const uint32_t mask[] = {XCB_EVENT_MASK_PROPERTY_CHANGE};
        xcb_create_window(c_, XCB_COPY_FROM_PARENT, window_, screen->root, -1, -1, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, mask);
    }
    ~X11SelectionRead() {
        xcb_destroy_window(c_, window_);
        xcb_flush(c_);
    }

    void ask(uint32_t time) {
        if (!selection_ || !uriList_ || !property_) {
            finish(false);
            return;
        }
        xcb_convert_selection(c_, window_, selection_, uriList_, property_, time);
        xcb_flush(c_);
    }

    // Handles what has arrived; true once the read has ended.
    bool readEvents() {
        // Polls until the queue is empty: waiting for a reply in `takeProperty` can pull further
        // events off the socket into xcb's queue, and the descriptor would not signal those again.
        while (!done_) {
            xcb_generic_event_t* event = xcb_poll_for_event(c_);
            if (!event) break;
            handle(event);
            std::free(event);
        }
        if (!done_ && xcb_connection_has_error(c_)) finish(false);
        return done_;
    }

    std::optional<std::string> result() const {
        // A read cut off by the limit is not done, so pieces gathered so far are dropped rather
        // than returned as a short list.
        if (!done_ || !ok_) return std::nullopt;
        return data_;
    }

private:
    void handle(const xcb_generic_event_t* event) {
        switch (event->response_type & 0x7f) {
            case XCB_SELECTION_NOTIFY: {
                const auto* n = reinterpret_cast<const xcb_selection_notify_event_t*>(event);
                if (n->requestor != window_ || incremental_) return;
                if (n->property == XCB_NONE) {
                    finish(false);  // refused
                    return;
                }
                takeProperty(true);
                return;
            }
            case XCB_PROPERTY_NOTIFY: {
                const auto* p = reinterpret_cast<const xcb_property_notify_event_t*>(event);
                // The source's first write also raises this event, before its selection notify;
                // `incremental_` is still false then, so that write is left to the notify. Our own
                // deletions arrive with another state and are skipped.
                if (incremental_ && p->window == window_ && p->atom == property_ &&
                    p->state == XCB_PROPERTY_NEW_VALUE)
                    takeProperty(false);
                return;
            }
            default:
                return;
        }
    }

    // Reads and deletes the property (deleting it asks an incremental
    // source for the next piece); the first answer may open an incremental
    // transfer, whose empty piece ends it.
    void takeProperty(bool first) {
        // Counted in 4-byte units, one more than fits: with nothing read yet, 4194304 / 4 + 1 =
        // 1048577 words, so an oversized list shows up as too long. `data_` never exceeds the
        // limit, which keeps the unsigned subtraction from wrapping.
        const uint32_t words = uint32_t((kMaxDropListBytes - data_.size()) / 4 + 1);
        xcb_get_property_reply_t* reply = xcb_get_property_reply(
            c_, xcb_get_property(c_, 1, window_, property_, XCB_GET_PROPERTY_TYPE_ANY, 0, words),
            nullptr);
        if (!reply) {
            finish(false);
            return;
        }
        const auto length = size_t(xcb_get_property_value_length(reply));
        const bool tooLong = reply->bytes_after > 0 || data_.size() + length > kMaxDropListBytes;
        // Tested before size and format, since the INCR marker is not list data and its content is
        // not kept.
        if (first && reply->type == incr_) {
            incremental_ = true;
        } else if (tooLong || (length > 0 && reply->format != 8)) {
            finish(false);
        } else if (length == 0 && (!first || incremental_)) {
            finish(true);
        } else {
            data_.append(static_cast<const char*>(xcb_get_property_value(reply)), length);
            if (!incremental_) finish(true);
        }
        std::free(reply);
        xcb_flush(c_);
    }

    void finish(bool ok) {
        done_ = true;
        ok_ = ok;
    }

    xcb_connection_t* c_;
    xcb_window_t window_ = XCB_NONE;
    xcb_atom_t selection_ = XCB_NONE, uriList_ = XCB_NONE, incr_ = XCB_NONE, property_ = XCB_NONE;
    std::string data_;
    bool incremental_ = false, done_ = false, ok_ = false;
};

}  // namespace

void watchX11Drops() {
    if (!qGuiApp || QGuiApplication::platformName() != QLatin1String("xcb") || dropWatch()) return;
    auto* native = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* c = native ? native->connection() : nullptr;
    if (!c) return;
    auto* watch = new X11DropWatch(internedAtom(c, "XdndEnter"), internedAtom(c, "XdndDrop"));
    // Gives the application ownership and lets `dropWatch` find the filter among its direct
    // children, which is also what makes a second call do nothing.
    watch->setParent(qGuiApp);
    qGuiApp->installNativeEventFilter(watch);
}

std::optional<uint32_t> takeX11Drop(uint32_t window) {
    X11DropWatch* watch = dropWatch();
    return watch ? watch->take(window) : std::nullopt;
}

std::optional<std::vector<std::string>> readX11DropFiles(uint32_t time,
                                                         std::chrono::milliseconds limit) {
    // xcb returns a connection object even when connecting fails, so it is tested for an error and
    // disconnected on both paths.
    xcb_connection_t* c = xcb_connect(qtDisplayName(), nullptr);
    std::optional<std::string> list;
    if (!xcb_connection_has_error(c)) {
        auto read = std::make_unique<X11SelectionRead>(c);
        read->ask(time);
        // Events may already be queued, or the request may have failed at once; entering the loop
        // then could mean waiting out the whole limit.
        if (!read->readEvents()) {
            // The source answers when it will: the loop runs on meanwhile,
            // and the read ends with its answer or the limit.
            QEventLoop wait;
            QSocketNotifier readable(xcb_get_file_descriptor(c), QSocketNotifier::Read);
            QObject::connect(&readable, &QSocketNotifier::activated, &wait, [&] {
                if (read->readEvents()) wait.quit();
            });
            QTimer::singleShot(limit, &wait, [&wait] { wait.quit(); });
            wait.exec();
        }
        list = read->result();
        // Its destructor still sends requests on `c`, so it has to go before the disconnect.
        read.reset();
    }
    xcb_disconnect(c);
    if (!list) return std::nullopt;
    return localFileUrls(*list);
}

}  // namespace ui
