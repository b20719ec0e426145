#pragma once
// How a HostWindow reaches the screen: where its pixels go, how it shows,
// where it takes the pointer and the keyboard. The window picks one surface
// when it is made and keeps it (HostWindow::makeSurface):
//
// - QtHostSurface (below): the toolkit's own window, painted through its
//   paint events. The default: an offscreen or virtual toolkit, a Wayland
//   desktop's toplevel, anything the others do not take.
// - X11HostSurface (x11/X11HostSurface.h): the toolkit's window on an X
//   display, its pixels in shared memory with the server while the server
//   gives them (painted by the toolkit otherwise), and for a borderless
//   panel the hints, shape, pointer area and focus the toolkit does not do.
// - LayerHostSurface (wayland/LayerHostSurface.h): a layer surface on the
//   application's Wayland connection; the toolkit's window is never shown,
//   its geometry kept as the frame (menus and tips are placed from it).
//
// A surface is a part of its window and lives exactly as long: it reads the
// window's scenes, opacity and options, and hands the window's own event
// handlers what its seat delivers. Main thread only, like the window.
#include <QRect>
#include <QRegion>
#include <QSize>
#include <cstdint>

namespace ui {

class HostWindow;
class LayerSurface;

class HostSurface {
public:
    explicit HostSurface(HostWindow& window) : window_(window) {}
    virtual ~HostSurface() = default;
    HostSurface(const HostSurface&) = delete;
    HostSurface& operator=(const HostSurface&) = delete;

    // Device pixels per window point: the scale the scenes draw at.
    virtual double scale() const = 0;
    // Shows the window above the others without taking the keyboard.
    virtual void show() = 0;
    // Asked to show, and not hidden since.
    virtual bool shown() const = 0;
    // What HostWindow::onScreen tells.
    virtual bool onScreen() const = 0;
    // The window was given a new size in points: by its frame (`placed`,
    // its geometry already holding it) or by the toolkit (`resized`, a
    // screen that changed).
    virtual void placed(QSize points) = 0;
    virtual void resized(QSize points) = 0;

    // `region` (window points) of a scene's picture changed, of the root
    // view's when `root` (the backdrop's otherwise).
    virtual void damaged(const QRegion& region, bool root) = 0;
    // Puts on screen what changed since the last present (asked for once
    // per turn of the loop through HostWindow::presentSoon).
    virtual void present() = 0;
    // The toolkit exposed the window: true when the surface shows it again
    // itself, instead of through a paint event.
    virtual bool exposed() { return false; }
    // The root view's pixels changed in `deviceDamage` (anywhere when null):
    // where the window takes the pointer, and where it shows on a display
    // that cannot blend it, follows them.
    virtual void updateShape(const QRect& deviceDamage) = 0;
    // The window's opacity changed (HostWindow's `opacity_` holds it).
    virtual void opacityChanged() = 0;
    // HostWindow::setYieldsToFullscreen: only a window the window manager
    // stacks as a dock has anything to change.
    virtual void setYieldsToFullscreen(bool) {}
    // Whether a backdrop drawn would reach the screen at all.
    virtual bool showsBackdrop() const { return true; }

    // The keyboard (HostWindow::makeKey, resignKey).
    virtual void takeKeyboard(uint32_t time) = 0;
    virtual void giveBackKeyboard() = 0;
    // A press on the window: one that may take the keyboard asks for it.
    virtual void pressed() = 0;

    // The toolkit made its native window, or is about to destroy it.
    virtual void nativeCreated() {}
    virtual void nativeDestroying() {}

    // Where the toolkit's pop-ups would lie beneath this surface (global
    // points; empty: nowhere).
    virtual QRect covered() const { return {}; }
    // The layer surface, on one.
    virtual const LayerSurface* layer() const { return nullptr; }
    // HostWindow's figures for tests and benchmarks.
    virtual bool shaped() const { return false; }
    virtual int shapeUpdates() const { return 0; }
    uint64_t presents() const { return presents_; }

protected:
    HostWindow& window_;
    // Frames sent to the display server.
    uint64_t presents_ = 0;
};

// The toolkit's own window, painted by the toolkit.
class QtHostSurface : public HostSurface {
public:
    using HostSurface::HostSurface;

    double scale() const override;
    void show() override;
    bool shown() const override;
    bool onScreen() const override;
    void placed(QSize) override {}
    void resized(QSize) override {}
    void damaged(const QRegion& region, bool root) override;
    void present() override {}
    void updateShape(const QRect&) override {}
    void opacityChanged() override {}
    void takeKeyboard(uint32_t time) override;
    void giveBackKeyboard() override {}
    void pressed() override;
};

}  // namespace ui
