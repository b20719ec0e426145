#pragma once
// The seat as one surface of ours meets it on a shared connection: the
// pointer with its cursor, and the keyboard with the compositor's keymap and
// key repeat.
//
// - Pointer events arrive in surface points while the pointer is over the
//   surface given to `setSurface`; scrolling as the compositor's frame
//   closes it (a wheel's notches, or a touchpad's points).
// - Keys arrive with the text they type through the compositor's keymap
//   (of at most 4 MB), repeated at its rate while held, only while the
//   keyboard is on that surface or on the one given to `setKeySurface`.
// - `setSurface(nullptr)` (the surface went) ends what was under way: the
//   pointer leaves, a held key stops repeating; so does `setKeySurface`
//   for the keys.
// - Main thread only; every callback runs from the loop.
#include <QPointF>
#include <cstdint>
#include <functional>
#include <memory>

#include "platform/desktop/wayland/WaylandConnection.h"
#include "rt/MainLoop.h"
#include "ui/hosting/KeyboardDispatcher.h"

struct wl_compositor;
struct wl_shm;
struct wl_surface;

namespace ui {

struct SeatEvents {
    enum class Button { left, right, middle };
    struct Scroll {
        double dx = 0, dy = 0;   // points (precise) or wheel notches, positive down and right
        bool precise = false;    // a touchpad's or a continuous source's
        bool ended = false;      // the fingers left the touchpad
    };
    std::function<void(QPointF)> pointerMoved;  // also on entering
    std::function<void()> pointerLeft;
    std::function<void(Button, bool pressed, QPointF)> button;
    std::function<void(const Scroll&, QPointF)> scrolled;
    std::function<void(const KeyEvent&)> keyPressed;
    std::function<void()> keyboardLeft;
};

class WaylandSeat {
public:
    // The cursor's surface is made on `compositor` from `shm`'s theme.
    WaylandSeat(platform::WaylandConnection& connection, wl_compositor* compositor, wl_shm* shm,
                SeatEvents events);
    ~WaylandSeat();
    WaylandSeat(const WaylandSeat&) = delete;
    WaylandSeat& operator=(const WaylandSeat&) = delete;

    void setSurface(wl_surface* surface);
    // A surface that holds only the keyboard.
    void setKeySurface(wl_surface* surface);

    struct Wayland;

private:
    void sendKey(uint32_t code);
    void keyRepeat();
    void stopRepeat();
    friend struct WaylandSeatListeners;

    rt::MainLoop& loop_;
    SeatEvents events_;
    std::unique_ptr<Wayland> w_;
    rt::WorkItem repeat_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace ui
