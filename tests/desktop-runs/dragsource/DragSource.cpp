// Another application's window for the drag-and-drop tests: a plain window at
// the place its arguments give that, when pressed, drags the files they name
// (as text/uri-list, the way file managers offer files) with the desktop's
// drag-and-drop. It prints "ready" once it shows and then how the drag ended
// ("copied" or "ignored"), and keeps running.
//
//   velka_drag_source [--stall] X Y FILE...
//
// With --stall it behaves as a hung file manager does: while the button is
// down it tells the target where it is once a second whether answered or
// not, and it never hands over the files it offers.
//
// It speaks the drag protocol itself rather than through a toolkit, so that
// it behaves as a careful source does whatever the target's speed: one
// position at a time, each answered before the next, and the drop sent only
// once the target has answered where the button was let go, and accepted it.
// A toolkit's source drops on whatever answer came last, which on a busy
// machine is an answer to an older place.
#include <xcb/xcb.h>

#include <array>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include <poll.h>

namespace {

using Clock = std::chrono::steady_clock;

// How long a let-go button waits for the target's answer before giving up.
constexpr auto kAnswerLimit = std::chrono::seconds(10);
constexpr uint32_t kVersion = 5;
// How often a stalled source repeats where it is.
constexpr auto kStalledRepeat = std::chrono::seconds(1);

std::string percentEncoded(const std::string& path) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : path) {
        if (std::isalnum(c) || std::strchr("/-._~", c)) {
            out += char(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

class Source {
public:
    Source(xcb_connection_t* c, std::string uris, bool stalls)
        : c_(c), uris_(std::move(uris)), stalls_(stalls) {
        screen_ = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
        const std::pair<const char*, xcb_atom_t*> atoms[] = {
            {"XdndAware", &aware_},       {"XdndSelection", &selection_}, {"XdndEnter", &enter_},
            {"XdndPosition", &position_}, {"XdndStatus", &status_},       {"XdndLeave", &leave_},
            {"XdndDrop", &drop_},         {"XdndFinished", &finished_},   {"XdndActionCopy", &copy_},
            {"text/uri-list", &uriList_}, {"TARGETS", &targets_}};
        for (auto [name, slot] : atoms) {
            auto* reply = xcb_intern_atom_reply(
                c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr);
            *slot = reply ? reply->atom : XCB_NONE;
            free(reply);
        }
    }

    void show(int x, int y) {
        window_ = xcb_generate_id(c_);
        const uint32_t values[] = {0x28783c, 1,
                                   XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_BUTTON_PRESS |
                                       XCB_EVENT_MASK_BUTTON_RELEASE | XCB_EVENT_MASK_POINTER_MOTION};
        xcb_create_window(c_, XCB_COPY_FROM_PARENT, window_, screen_->root, int16_t(x), int16_t(y), 200,
                          150, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen_->root_visual,
                          XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values);
        xcb_map_window(c_, window_);
        xcb_flush(c_);
    }

    void handle(const xcb_generic_event_t* e) {
        switch (e->response_type & 0x7f) {
            case XCB_EXPOSE:
                if (!announced_) {
                    announced_ = true;
                    say("ready");
                }
                break;
            case XCB_BUTTON_PRESS: {
                const auto* p = reinterpret_cast<const xcb_button_press_event_t*>(e);
                if (dragging_ || p->detail != 1) break;
                // Pressed, the window keeps the pointer (the press's own
                // grab) until the button is let go.
                dragging_ = true;
                time_ = p->time;
                repeatAt_ = Clock::now() + kStalledRepeat;
                xcb_set_selection_owner(c_, window_, selection_, time_);
                moved(p->root_x, p->root_y, p->time);
                break;
            }
            case XCB_MOTION_NOTIFY: {
                const auto* m = reinterpret_cast<const xcb_motion_notify_event_t*>(e);
                if (dragging_ && !letGo_) moved(m->root_x, m->root_y, m->time);
                break;
            }
            case XCB_BUTTON_RELEASE: {
                const auto* r = reinterpret_cast<const xcb_button_release_event_t*>(e);
                if (!dragging_ || r->detail != 1) break;
                moved(r->root_x, r->root_y, r->time);
                letGo_ = true;
                answerBy_ = Clock::now() + kAnswerLimit;
                settle();
                break;
            }
            case XCB_CLIENT_MESSAGE:
                message(reinterpret_cast<const xcb_client_message_event_t*>(e));
                break;
            case XCB_SELECTION_REQUEST:
                give(reinterpret_cast<const xcb_selection_request_event_t*>(e));
                break;
            default:
                break;
        }
        xcb_flush(c_);
    }

    // The time a let-go drag still waits for (the answer, or the end of the
    // drop), if any.
    std::optional<Clock::time_point> deadline() const {
        if (letGo_) return answerBy_;
        if (stalls_ && dragging_) return repeatAt_;
        return std::nullopt;
    }
    void timedOut() {
        if (!letGo_) {
            // Stalled, held down: the place again, answered or not.
            repeatAt_ = Clock::now() + kStalledRepeat;
            if (target_) {
                awaited_ = false;
                sendPosition();
            }
            xcb_flush(c_);
            return;
        }
        if (target_ && !dropped_) send(leave_, {window_, 0, 0, 0, 0});
        end("ignored");
        xcb_flush(c_);
    }

private:
    void say(const char* line) {
        std::printf("%s\n", line);
        std::fflush(stdout);
    }

    std::optional<uint32_t> property(xcb_window_t w, xcb_atom_t name) {
        auto* reply = xcb_get_property_reply(
            c_, xcb_get_property(c_, 0, w, name, XCB_ATOM_ATOM, 0, 1), nullptr);
        std::optional<uint32_t> value;
        if (reply && reply->type == XCB_ATOM_ATOM && xcb_get_property_value_length(reply) >= 4)
            value = *static_cast<const uint32_t*>(xcb_get_property_value(reply));
        free(reply);
        return value;
    }

    // The window under the point that takes drops, walking down from the
    // top-level one; none over the root or this window.
    std::pair<xcb_window_t, uint32_t> targetAt(int16_t x, int16_t y) {
        xcb_window_t parent = screen_->root;
        for (int depth = 0; depth < 16; ++depth) {
            auto* reply = xcb_translate_coordinates_reply(
                c_, xcb_translate_coordinates(c_, screen_->root, parent, x, y), nullptr);
            const xcb_window_t child = reply ? reply->child : XCB_NONE;
            free(reply);
            if (child == XCB_NONE || child == window_) return {XCB_NONE, 0};
            if (auto version = property(child, aware_)) return {child, *version};
            parent = child;
        }
        return {XCB_NONE, 0};
    }

    void send(xcb_atom_t type, std::array<uint32_t, 5> data) {
        xcb_client_message_event_t m{};
        m.response_type = XCB_CLIENT_MESSAGE;
        m.format = 32;
        m.window = target_;
        m.type = type;
        std::memcpy(m.data.data32, data.data(), sizeof m.data.data32);
        xcb_send_event(c_, 0, target_, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&m));
    }

    void moved(int16_t x, int16_t y, xcb_timestamp_t time) {
        time_ = time;
        // Let go where it last moved: the answer to that place stands.
        if (target_ && !unsent_ && at_ == std::pair{x, y}) return;
        at_ = {x, y};
        unsent_ = true;
        if (!awaited_) sendPosition();
    }

    // The latest place goes out once the target has answered the last one.
    void sendPosition() {
        unsent_ = false;
        const auto [target, version] = targetAt(at_.first, at_.second);
        if (target != target_) {
            if (target_) send(leave_, {window_, 0, 0, 0, 0});
            target_ = target;
            accepted_ = false;
            if (target_)
                send(enter_, {window_, std::min(version, kVersion) << 24, uriList_, 0, 0});
        }
        if (!target_) return;
        awaited_ = true;
        send(position_, {window_, 0, uint32_t(uint16_t(at_.first)) << 16 | uint16_t(at_.second), time_,
                         copy_});
    }

    void message(const xcb_client_message_event_t* m) {
        if (m->type == status_ && target_ && m->data.data32[0] == target_) {
            awaited_ = false;
            accepted_ = (m->data.data32[1] & 1) != 0;
            if (unsent_) sendPosition();
            if (letGo_) settle();
        } else if (m->type == finished_ && dropped_ && m->data.data32[0] == target_) {
            const bool copied = (m->data.data32[1] & 1) != 0 && m->data.data32[2] == copy_;
            end(copied ? "copied" : "ignored");
        }
    }

    // Let go: drops once the answer to the last place has come, if it accepts.
    void settle() {
        if (dropped_ || awaited_ || unsent_) return;
        if (target_ && accepted_) {
            send(drop_, {window_, 0, time_, 0, 0});
            dropped_ = true;
            return;
        }
        if (target_) send(leave_, {window_, 0, 0, 0, 0});
        end("ignored");
    }

    void end(const char* how) {
        say(how);
        dragging_ = letGo_ = dropped_ = awaited_ = unsent_ = accepted_ = false;
        target_ = XCB_NONE;
    }

    // The target reads the files from this process after the drop, as from a
    // file manager: the list of their addresses, or nothing for any other kind.
    void give(const xcb_selection_request_event_t* r) {
        // Hung: the request is never answered.
        if (stalls_ && r->selection == selection_) return;
        xcb_atom_t property = r->property ? r->property : r->target;
        if (r->selection != selection_) {
            property = XCB_NONE;
        } else if (r->target == uriList_) {
            xcb_change_property(c_, XCB_PROP_MODE_REPLACE, r->requestor, property, uriList_, 8,
                                uint32_t(uris_.size()), uris_.data());
        } else if (r->target == targets_) {
            xcb_change_property(c_, XCB_PROP_MODE_REPLACE, r->requestor, property, XCB_ATOM_ATOM, 32,
                                1, &uriList_);
        } else {
            property = XCB_NONE;
        }
        xcb_selection_notify_event_t n{};
        n.response_type = XCB_SELECTION_NOTIFY;
        n.time = r->time;
        n.requestor = r->requestor;
        n.selection = r->selection;
        n.target = r->target;
        n.property = property;
        xcb_send_event(c_, 0, r->requestor, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&n));
    }

    xcb_connection_t* c_;
    std::string uris_;
    bool stalls_ = false;
    Clock::time_point repeatAt_{};
    xcb_screen_t* screen_ = nullptr;
    xcb_window_t window_ = XCB_NONE, target_ = XCB_NONE;
    xcb_atom_t aware_ = 0, selection_ = 0, enter_ = 0, position_ = 0, status_ = 0, leave_ = 0,
               drop_ = 0, finished_ = 0, copy_ = 0, uriList_ = 0, targets_ = 0;
    std::pair<int16_t, int16_t> at_{0, 0};
    xcb_timestamp_t time_ = XCB_CURRENT_TIME;
    Clock::time_point answerBy_{};
    bool announced_ = false, dragging_ = false, letGo_ = false, dropped_ = false, awaited_ = false,
         unsent_ = false, accepted_ = false;
};

}  // namespace

int main(int argc, char** argv) {
    const bool stalls = argc > 1 && std::strcmp(argv[1], "--stall") == 0;
    if (stalls) {
        --argc;
        ++argv;
    }
    if (argc < 4) {
        std::fprintf(stderr, "usage: velka_drag_source [--stall] X Y FILE...\n");
        return 2;
    }
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        std::fprintf(stderr, "velka_drag_source: no display\n");
        return 1;
    }
    std::string uris;
    for (int i = 3; i < argc; ++i) uris += "file://" + percentEncoded(argv[i]) + "\r\n";
    Source source(c, uris, stalls);
    source.show(std::atoi(argv[1]), std::atoi(argv[2]));
    for (;;) {
        while (xcb_generic_event_t* e = xcb_poll_for_event(c)) {
            source.handle(e);
            free(e);
        }
        if (xcb_connection_has_error(c)) return 1;
        int wait = -1;
        if (const auto by = source.deadline()) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*by - Clock::now());
            if (left.count() <= 0) {
                source.timedOut();
                continue;
            }
            wait = int(left.count()) + 1;
        }
        pollfd p{xcb_get_file_descriptor(c), POLLIN, 0};
        ::poll(&p, 1, wait);
    }
}
