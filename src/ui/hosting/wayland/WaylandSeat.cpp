/*
 * Turns the compositor's seat events into the plain callbacks of `SeatEvents` for one surface,
 * plus a second one that takes only keys. The constructor binds a seat, and `capabilities` then
 * makes or releases its pointer and keyboard as the devices come and go. The static listeners
 * receive the raw events and keep their state in `WaylandSeat::Wayland`; its `pointerOn` and
 * `keyboardOn` flags decide whether an event is passed on. Scroll pieces gather until a frame
 * event closes them. Keys need a keymap first, then go through `sendKey`, while a timer on the
 * loop calls `keyRepeat` until `stopRepeat`.
 */
#include "ui/hosting/wayland/WaylandSeat.h"

#include <linux/input-event-codes.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>
#include <wayland-cursor.h>
#include <xkbcommon/xkbcommon.h>

#include <QChar>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>

namespace ui {

namespace {

// The compositor's keymap is text of a few tens of kilobytes; more than this
// is not a keymap.
constexpr uint32_t kKeymapBytes = 4u << 20;
// Pointer places beyond any output.
constexpr int kMostPoints = 16384;

// Maps a keysym to a Qt key code, or 0 when it has none. Named keys come before the character
// fallback because some also have a character value: Delete is 0x7f and would pass the range test
// below.
int toQtKey(xkb_keysym_t sym) {
    switch (sym) {
        case XKB_KEY_Escape: return Qt::Key_Escape;
        case XKB_KEY_Return: return Qt::Key_Return;
        case XKB_KEY_KP_Enter: return Qt::Key_Enter;
        case XKB_KEY_Tab: return Qt::Key_Tab;
        case XKB_KEY_ISO_Left_Tab: return Qt::Key_Backtab;
        case XKB_KEY_BackSpace: return Qt::Key_Backspace;
        case XKB_KEY_Delete: case XKB_KEY_KP_Delete: return Qt::Key_Delete;
        case XKB_KEY_Insert: return Qt::Key_Insert;
        case XKB_KEY_Home: case XKB_KEY_KP_Home: return Qt::Key_Home;
        case XKB_KEY_End: case XKB_KEY_KP_End: return Qt::Key_End;
        case XKB_KEY_Left: case XKB_KEY_KP_Left: return Qt::Key_Left;
        case XKB_KEY_Right: case XKB_KEY_KP_Right: return Qt::Key_Right;
        case XKB_KEY_Up: case XKB_KEY_KP_Up: return Qt::Key_Up;
        case XKB_KEY_Down: case XKB_KEY_KP_Down: return Qt::Key_Down;
        case XKB_KEY_Page_Up: case XKB_KEY_KP_Page_Up: return Qt::Key_PageUp;
        case XKB_KEY_Page_Down: case XKB_KEY_KP_Page_Down: return Qt::Key_PageDown;
        case XKB_KEY_Shift_L: case XKB_KEY_Shift_R: return Qt::Key_Shift;
        case XKB_KEY_Control_L: case XKB_KEY_Control_R: return Qt::Key_Control;
        case XKB_KEY_Alt_L: case XKB_KEY_Alt_R: return Qt::Key_Alt;
        case XKB_KEY_Super_L: case XKB_KEY_Super_R: return Qt::Key_Meta;
        default: break;
    }
    // Both ranges run without gaps, so the offset carries over: F5 is four past F1 on either side.
    if (sym >= XKB_KEY_F1 && sym <= XKB_KEY_F35) return Qt::Key_F1 + int(sym - XKB_KEY_F1);
    // Characters are named by their upper case, as the toolkit names them.
    const uint32_t c = xkb_keysym_to_utf32(sym);
    // For example `a` is 0x61, its upper case 0x41, which is Qt::Key_A. The upper bound keeps the
    // value within the single 16-bit unit a QChar holds.
    if (c >= 0x20 && c < 0x10000) return QChar(char16_t(c)).toUpper().unicode();
    return 0;
}

// Scrolling arrives in pieces (source, discrete steps, values, stop)
// that one frame event closes.
struct PendingScroll {
    double dx = 0, dy = 0;
    // Index 0 is the vertical axis, 1 the horizontal.
    int steps[2] = {0, 0};
    // `any` marks that the frame carried scrolling at all; a frame also closes motion and button
    // events, which must not report a scroll.
    bool precise = false, stopped = false, any = false;
};

}  // namespace

// The protocol and xkb objects of one seat with the state the listeners share. It owns what its
// destructor frees; the two surfaces belong to the caller and are only compared with those in
// events.
struct WaylandSeat::Wayland {
    wl_seat* seat = nullptr;
    wl_pointer* pointer = nullptr;
    wl_keyboard* keyboard = nullptr;
    wl_surface* surface = nullptr;  // ours, which events are for
    wl_surface* keySurface = nullptr;  // ours, which holds only the keys

    wl_cursor_theme* cursorTheme = nullptr;
    wl_surface* cursorSurface = nullptr;
    // Belongs to the theme, so it is valid only as long as `cursorTheme`.
    wl_cursor_image* cursorImage = nullptr;
    // True between an enter on `surface` and the leave, or until `setSurface` changes the surface.
    // Motion, buttons and scrolling are dropped while it is false.
    bool pointerOn = false;
    QPointF pointerAt;
    PendingScroll scroll;

    xkb_context* xkb = nullptr;
    xkb_keymap* keymap = nullptr;
    xkb_state* state = nullptr;
    // These defaults hold until the compositor sends its own through `repeatInfo`.
    int32_t repeatRate = 25;  // keys a second; 0: none
    int32_t repeatDelay = 600;
    // The XKB code of the key being repeated; 0 when none is.
    uint32_t repeatKey = 0;
    bool keyboardOn = false;

    // The cursor surface goes before the theme, whose buffer is attached to it.
    ~Wayland() {
        if (cursorSurface) wl_surface_destroy(cursorSurface);
        if (cursorTheme) wl_cursor_theme_destroy(cursorTheme);
        if (state) xkb_state_unref(state);
        if (keymap) xkb_keymap_unref(keymap);
        if (xkb) xkb_context_unref(xkb);
        if (pointer) wl_pointer_destroy(pointer);
        if (keyboard) wl_keyboard_destroy(keyboard);
        if (seat) wl_seat_destroy(seat);
    }
};

// The listeners: plain functions the connection calls while it is read.
struct WaylandSeatListeners {
    using W = WaylandSeat::Wayland;

    // Runs with the full set of capabilities each time, not with a difference, so each is compared
    // with the proxy already held: a repeated event makes no second pointer or keyboard.
    static void capabilities(void* data, wl_seat* seat, uint32_t caps) {
        auto* s = static_cast<WaylandSeat*>(data);
        W& w = *s->w_;
        if ((caps & WL_SEAT_CAPABILITY_POINTER) && !w.pointer) {
            w.pointer = wl_seat_get_pointer(seat);
            wl_pointer_add_listener(w.pointer, &pointer, s);
        } else if (!(caps & WL_SEAT_CAPABILITY_POINTER) && w.pointer) {
            wl_pointer_release(w.pointer);
            w.pointer = nullptr;
            w.pointerOn = false;
        }
        if ((caps & WL_SEAT_CAPABILITY_KEYBOARD) && !w.keyboard) {
            w.keyboard = wl_seat_get_keyboard(seat);
            wl_keyboard_add_listener(w.keyboard, &keyboard, s);
        } else if (!(caps & WL_SEAT_CAPABILITY_KEYBOARD) && w.keyboard) {
            wl_keyboard_release(w.keyboard);
            w.keyboard = nullptr;
            // The held key's release can no longer arrive, so the repeat has to end here.
            s->stopRepeat();
        }
    }
    static void seatName(void*, wl_seat*, const char*) {}
    static constexpr wl_seat_listener seat{capabilities, seatName};

    // Converts 24.8 fixed point to surface points, so 25600 becomes 100.0, and bounds the result.
    static QPointF at(wl_fixed_t x, wl_fixed_t y) {
        return {std::clamp(wl_fixed_to_double(x), -1.0 * kMostPoints, 1.0 * kMostPoints),
                std::clamp(wl_fixed_to_double(y), -1.0 * kMostPoints, 1.0 * kMostPoints)};
    }
    static void enter(void* data, wl_pointer* pointer, uint32_t serial, wl_surface* surface,
                      wl_fixed_t x, wl_fixed_t y) {
        auto* s = static_cast<WaylandSeat*>(data);
        W& w = *s->w_;
        // The null test matters when no surface is set: an event for a surface already destroyed
        // arrives with null, which would equal the null `w.surface`.
        if (surface != w.surface || !surface) return;
        w.pointerOn = true;
        w.pointerAt = at(x, y);
        // Without a cursor of its own the surface would show none, or
        // whatever the window left last had.
        if (w.cursorImage && w.cursorSurface)
            wl_pointer_set_cursor(pointer, serial, w.cursorSurface,
                                  int32_t(w.cursorImage->hotspot_x), int32_t(w.cursorImage->hotspot_y));
        if (s->events_.pointerMoved) s->events_.pointerMoved(w.pointerAt);
    }
    static void leave(void* data, wl_pointer*, uint32_t, wl_surface*) {
        auto* s = static_cast<WaylandSeat*>(data);
        // After `setSurface` has already reported the pointer gone, the compositor's own leave
        // must not report it twice.
        if (!s->w_->pointerOn) return;
        s->w_->pointerOn = false;
        if (s->events_.pointerLeft) s->events_.pointerLeft();
    }
    static void motion(void* data, wl_pointer*, uint32_t, wl_fixed_t x, wl_fixed_t y) {
        auto* s = static_cast<WaylandSeat*>(data);
        if (!s->w_->pointerOn) return;
        s->w_->pointerAt = at(x, y);
        if (s->events_.pointerMoved) s->events_.pointerMoved(s->w_->pointerAt);
    }
    static void button(void* data, wl_pointer*, uint32_t, uint32_t, uint32_t code, uint32_t state) {
        auto* s = static_cast<WaylandSeat*>(data);
        if (!s->w_->pointerOn || !s->events_.button) return;
        // The event has no position of its own, so the one from the last enter or motion is passed
        // along. Buttons other than these three are dropped.
        SeatEvents::Button b;
        if (code == BTN_LEFT) b = SeatEvents::Button::left;
        else if (code == BTN_RIGHT) b = SeatEvents::Button::right;
        else if (code == BTN_MIDDLE) b = SeatEvents::Button::middle;
        else return;
        s->events_.button(b, state == WL_POINTER_BUTTON_STATE_PRESSED, s->w_->pointerAt);
    }
    static PendingScroll& pending(void* data) { return static_cast<WaylandSeat*>(data)->w_->scroll; }
    static void axis(void* data, wl_pointer*, uint32_t, uint32_t which, wl_fixed_t value) {
        // Values add up, since a frame may hold several events for one axis.
        const double v = std::clamp(wl_fixed_to_double(value), -1e4, 1e4);
        (which == WL_POINTER_AXIS_VERTICAL_SCROLL ? pending(data).dy : pending(data).dx) += v;
        pending(data).any = true;
    }
    static void pointerFrame(void* data, wl_pointer*) {
        auto* s = static_cast<WaylandSeat*>(data);
        PendingScroll p = pending(data);
        // Cleared before the early return below, so pieces that came while the pointer was
        // elsewhere do not leak into a later scroll.
        pending(data) = {};
        if (!p.any || !s->w_->pointerOn || !s->events_.scrolled) return;
        SeatEvents::Scroll scroll;
        scroll.precise = p.precise;
        scroll.ended = p.stopped;
        if (p.precise) {
            scroll.dx = p.dx;
            scroll.dy = p.dy;
        } else {
            // A wheel's notch moves ten units on every compositor here; its
            // discrete steps, where sent, say it exactly.
            scroll.dx = p.steps[1] ? p.steps[1] : p.dx / 10;
            // Two notches sent with discrete steps give 2; a value of 15 without steps gives 1.5.
            scroll.dy = p.steps[0] ? p.steps[0] : p.dy / 10;
        }
        s->events_.scrolled(scroll, s->w_->pointerAt);
    }
    static void axisSource(void* data, wl_pointer*, uint32_t source) {
        // A wheel, a tilted wheel or a frame that names no source leaves this false, and the
        // values are then counted in notches.
        pending(data).precise = source == WL_POINTER_AXIS_SOURCE_FINGER ||
                            source == WL_POINTER_AXIS_SOURCE_CONTINUOUS;
    }
    static void axisStop(void* data, wl_pointer*, uint32_t, uint32_t) {
        // A stop may come without any value; the frame then reports a scroll of zero with `ended`
        // set, which tells the receiver that the fingers left.
        pending(data).stopped = true;
        pending(data).any = true;
    }
    static void axisDiscrete(void* data, wl_pointer*, uint32_t which, int32_t steps) {
        // `any` is left to `axis`, as the protocol sends a value for the same axis within the same
        // frame.
        pending(data).steps[which == WL_POINTER_AXIS_VERTICAL_SCROLL ? 0 : 1] += std::clamp(steps, -100, 100);
    }
    // The last entry belongs to an event newer than version 5, the version the seat is asked for.
    static constexpr wl_pointer_listener pointer{enter,      leave,    motion,      button, axis,
                                                 pointerFrame, axisSource, axisStop, axisDiscrete,
                                                 nullptr};

    // The descriptor is ours once it arrives, so each path closes it. The mapping stays valid
    // after the close.
    static void keymap(void* data, wl_keyboard*, uint32_t format, int32_t fd, uint32_t size) {
        auto* s = static_cast<WaylandSeat*>(data);
        W& w = *s->w_;
        if (format != WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1 || size == 0 || size > kKeymapBytes) {
            close(fd);
            return;
        }
        void* text = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
        close(fd);
        if (text == MAP_FAILED) return;
        // The length stops at the terminating zero, which `size` includes, and never runs past the
        // mapping if that zero is absent.
        xkb_keymap* map = xkb_keymap_new_from_buffer(
            w.xkb, static_cast<const char*>(text),
            strnlen(static_cast<const char*>(text), size), XKB_KEYMAP_FORMAT_TEXT_V1,
            XKB_KEYMAP_COMPILE_NO_FLAGS);
        munmap(text, size);
        // A keymap that does not compile leaves the former one, and its state, in use.
        if (!map) return;
        // `repeatKey` is a code of the old keymap and may mean another key in the new one.
        s->stopRepeat();
        if (w.state) xkb_state_unref(w.state);
        if (w.keymap) xkb_keymap_unref(w.keymap);
        w.keymap = map;
        w.state = xkb_state_new(map);
    }
    static void keyboardEnter(void* data, wl_keyboard*, uint32_t, wl_surface* surface, wl_array*) {
        auto* s = static_cast<WaylandSeat*>(data);
        // One flag serves both surfaces; it does not tell which of them has the keys.
        s->w_->keyboardOn = surface && (surface == s->w_->surface || surface == s->w_->keySurface);
    }
    static void keyboardLeave(void* data, wl_keyboard*, uint32_t, wl_surface*) {
        auto* s = static_cast<WaylandSeat*>(data);
        s->w_->keyboardOn = false;
        s->stopRepeat();
        if (s->events_.keyboardLeft) s->events_.keyboardLeft();
    }
    static void key(void* data, wl_keyboard*, uint32_t, uint32_t, uint32_t key, uint32_t state) {
        auto* s = static_cast<WaylandSeat*>(data);
        W& w = *s->w_;
        if (!w.state || !w.keyboardOn) return;
        const uint32_t code = key + 8;  // evdev to XKB
        if (state != WL_KEYBOARD_KEY_STATE_PRESSED) {
            // Only the repeating key's own release ends the repeat: with A held and then B
            // pressed, B repeats on when A is let go.
            if (code == w.repeatKey) s->stopRepeat();
            return;
        }
        // Any new press ends the former repeat, even that of a key which does not repeat itself,
        // such as Shift.
        s->stopRepeat();
        if (w.repeatRate > 0 && xkb_keymap_key_repeats(w.keymap, code)) {
            w.repeatKey = code;
            std::weak_ptr<bool> alive = s->alive_;
            // Armed before `sendKey`, so that a handler which changes the surface cancels this
            // timer too instead of having it start afterwards.
            s->repeat_ = s->loop_.after(std::chrono::milliseconds(w.repeatDelay), [s, alive] {
                if (!alive.expired()) s->keyRepeat();
            });
        }
        s->sendKey(code);
    }
    static void modifiers(void* data, wl_keyboard*, uint32_t, uint32_t depressed, uint32_t latched,
                          uint32_t locked, uint32_t group) {
        auto* s = static_cast<WaylandSeat*>(data);
        // Modifier state comes only from here; `key` never feeds presses into the xkb state. The
        // compositor's group is passed as the locked layout.
        if (s->w_->state) xkb_state_update_mask(s->w_->state, depressed, latched, locked, 0, 0, group);
    }
    static void repeatInfo(void* data, wl_keyboard*, int32_t rate, int32_t delay) {
        auto* s = static_cast<WaylandSeat*>(data);
        // A rate of 0 turns repeating off, and a negative one is taken as 0. The upper bound of
        // 100 keeps repeats at least 10 ms apart.
        s->w_->repeatRate = std::clamp(rate, 0, 100);
        s->w_->repeatDelay = std::clamp(delay, 50, 5000);
    }
    static constexpr wl_keyboard_listener keyboard{keymap,    keyboardEnter, keyboardLeave,
                                                   key,       modifiers,     repeatInfo};
};

WaylandSeat::WaylandSeat(platform::WaylandConnection& connection, wl_compositor* compositor, wl_shm* shm,
                         SeatEvents events)
    : loop_(connection.loop()), events_(std::move(events)), w_(std::make_unique<Wayland>()) {
    // Made before the seat, because the `keymap` listener compiles with it.
    w_->xkb = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    // A seat of its own: a proxy takes one listener, and the connection's
    // seat is the services'.
    if (const auto* g = connection.find(wl_seat_interface.name)) {
        w_->seat = static_cast<wl_seat*>(connection.bind(*g, &wl_seat_interface, 5));
        if (w_->seat) wl_seat_add_listener(w_->seat, &WaylandSeatListeners::seat, this);
    }
    const char* size = std::getenv("XCURSOR_SIZE");
    const int n = size ? std::atoi(size) : 24;
    // A size that is not a number reads as 0 and falls back to 24, as does one of 256 or more. A
    // null theme name loads the default theme.
    w_->cursorTheme = wl_cursor_theme_load(std::getenv("XCURSOR_THEME"), n > 0 && n < 256 ? n : 24, shm);
    if (w_->cursorTheme) {
        wl_cursor* cursor = wl_cursor_theme_get_cursor(w_->cursorTheme, "left_ptr");
        if (!cursor) cursor = wl_cursor_theme_get_cursor(w_->cursorTheme, "default");
        if (cursor && cursor->image_count > 0) {
            // Only the first image is used, so an animated cursor stands still.
            w_->cursorImage = cursor->images[0];
            w_->cursorSurface = wl_compositor_create_surface(compositor);
            wl_surface_attach(w_->cursorSurface, wl_cursor_image_get_buffer(w_->cursorImage), 0, 0);
            wl_surface_damage(w_->cursorSurface, 0, 0, int32_t(w_->cursorImage->width),
                              int32_t(w_->cursorImage->height));
            wl_surface_commit(w_->cursorSurface);
        }
    }
    connection.flushSoon();
}

WaylandSeat::~WaylandSeat() {
    *alive_ = false;
    repeat_.cancel();
}

// Nothing is passed on for the new surface until the compositor sends an enter for it. Setting the
// same surface again returns early, since no new enter would come to turn the flags back on.
void WaylandSeat::setSurface(wl_surface* surface) {
    Wayland& w = *w_;
    if (surface == w.surface) return;
    w.surface = surface;
    if (w.pointerOn) {
        w.pointerOn = false;
        if (events_.pointerLeft) events_.pointerLeft();
    }
    // Ends the keys even if they were on the key surface, as the flag covers both.
    if (w.keyboardOn) {
        w.keyboardOn = false;
        stopRepeat();
    }
}

void WaylandSeat::setKeySurface(wl_surface* surface) {
    Wayland& w = *w_;
    if (surface == w.keySurface) return;
    w.keySurface = surface;
    if (w.keyboardOn) {
        w.keyboardOn = false;
        stopRepeat();
    }
}

void WaylandSeat::sendKey(uint32_t code) {
    Wayland& w = *w_;
    if (!w.state || !events_.keyPressed) return;
    KeyEvent k;
    // The symbol follows the active layout and modifiers, so Shift with a digit gives the sign
    // printed above it.
    k.key = toQtKey(xkb_state_key_get_one_sym(w.state, code));
    // The call returns -1 for a modifier the keymap lacks, hence the comparison with 0.
    k.shift = xkb_state_mod_name_is_active(w.state, XKB_MOD_NAME_SHIFT, XKB_STATE_MODS_EFFECTIVE) > 0;
    k.control = xkb_state_mod_name_is_active(w.state, XKB_MOD_NAME_CTRL, XKB_STATE_MODS_EFFECTIVE) > 0;
    k.alt = xkb_state_mod_name_is_active(w.state, XKB_MOD_NAME_ALT, XKB_STATE_MODS_EFFECTIVE) > 0;
    char text[64] = {};
    // The text obeys Control: with it held, A types the character 0x01 while `key` remains
    // Qt::Key_A.
    if (xkb_state_key_get_utf8(w.state, code, text, sizeof text) > 0) k.text = text;
    // Keys such as ISO_Level3_Shift have neither a code here nor text.
    if (!k.key && k.text.empty()) return;
    events_.keyPressed(k);
}

// Sends the held key once more and arms the next turn: a rate of 25 gives 40000 microseconds. The
// rate is read each time, so a change applies from the next turn and 0 ends the repeat.
void WaylandSeat::keyRepeat() {
    Wayland& w = *w_;
    if (!w.repeatKey || w.repeatRate <= 0) return;
    std::weak_ptr<bool> alive = alive_;
    repeat_ = loop_.after(std::chrono::microseconds(1000000 / w.repeatRate), [this, alive] {
        if (!alive.expired()) keyRepeat();
    });
    // Last, because the handler may stop the repeat; the timer armed above is then there to be
    // cancelled.
    sendKey(w.repeatKey);
}

void WaylandSeat::stopRepeat() {
    repeat_.cancel();
    w_->repeatKey = 0;
}

}  // namespace ui
