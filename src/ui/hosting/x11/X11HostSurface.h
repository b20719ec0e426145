#pragma once
// A HostWindow on an X display (XWayland included): the toolkit's window,
// whose pixels the window puts on screen itself through shared memory with
// the server (X11Surface.h), and, for a borderless panel, what the toolkit
// does not do (X11Desktop.h): the window manager's hints, the shape that
// stands in for transparency where no compositing manager runs, the
// pointer across the whole window, the input focus, and the key window
// through a Wayland compositor's X server (KeyWindow.h).
//
// - The shared memory is tried once per native window; without it (a
//   remote display, an unusual visual) or once it runs out, the toolkit
//   paints the window from then on. Each of these, and a display
//   connection of our own that cannot be opened, is logged with why.
// - A native window destroyed by another client is made again as it was.
// - Through GNOME's X server a borderless panel asking for a layer is a
//   dock the window manager stacks, not a window that bypasses it (see the
//   constructor).
#include <QRegion>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "ui/hosting/HostSurface.h"
#include "ui/hosting/x11/WindowShape.h"

namespace ui {

class X11Surface;
class X11Desktop;
class KeyWindow;

class X11HostSurface final : public QtHostSurface {
public:
    explicit X11HostSurface(HostWindow& window);
    ~X11HostSurface() override;

    bool onScreen() const override;
    void placed(QSize points) override;
    void resized(QSize points) override;
    void damaged(const QRegion& region, bool root) override;
    void present() override;
    bool exposed() override;
    void updateShape(const QRect& deviceDamage) override;
    void opacityChanged() override;
    void setYieldsToFullscreen(bool yields) override;
    void show() override;
    bool showsBackdrop() const override;
    void takeKeyboard(uint32_t time) override;
    void giveBackKeyboard() override;
    void pressed() override;
    void nativeCreated() override;
    void nativeDestroying() override;
    bool shaped() const override { return shaped_; }
    int shapeUpdates() const override { return shapeUpdates_; }

private:
    // The window's pixels in shared memory; none while the toolkit paints.
    X11Surface* pixels();
    void log(const std::string& line) const;
    // While the window takes the pointer, it takes it across its whole
    // `points` (its new size).
    void takePointerAcross(QSize points);
    // The window's input and visible shapes, sent again: a window manager
    // taking the window over may not have heard of those sent meanwhile,
    // and presses then went through the island.
    void sendShapesAgain();
    void destroyedElsewhere();
    void syncBackdrop();
    bool keyWindowTaken() const;

    std::unique_ptr<X11Surface> surface_;
    bool surfaceTried_ = false;
    QRegion unpresented_;  // window points
    // Of those, where the root view drew: what the pixels must take again
    // while the server blends the backdrop under them.
    QRegion aboveUnpresented_;
    bool presentedLayers_ = false;
    std::shared_ptr<X11Desktop> desktop_;
    bool desktopLogged_ = false;
    // Where the X input focus was when the panel took it.
    std::optional<uint32_t> focusBefore_;
    uint32_t panelWindow_ = 0;  // the native window given to `desktop_`
    // A borderless window the X window manager stacks as a dock (see the
    // constructor) instead of one that bypasses it.
    bool managedDock_ = false;
    bool yieldsToFullscreen_ = true;
    bool managedExposed_ = false;
    bool nativeGone_ = false;
    std::unique_ptr<KeyWindow> keyWindow_;
    WindowShape shape_;
    bool shaped_ = false;
    bool shapeHidden_ = false;
    int shapeUpdates_ = 0;
};

}  // namespace ui
