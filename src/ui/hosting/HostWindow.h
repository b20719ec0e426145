#pragma once
// A window that shows a root view: borderless, transparent, above other
// windows, not taking the keyboard unless asked, optionally letting the
// pointer through. The view is rebuilt from `body` and redrawn whenever
// `setNeedsRender` is called (at most once per main-loop pass): hosts call
// it from their subscriptions to the state the view reads. The window runs a
// Scene (ui/hosting/Scene.h): animations, timelines and state; it draws frames only
// while it is visible.
//
// Frames are given in screen points with the origin at the bottom-left of
// the primary screen and y growing upwards; `toQtGlobal` converts them to
// Qt's top-left, y-down global coordinates.
#include <QRasterWindow>
#include <cstdint>
#include <string>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "rt/MainLoop.h"
#include "ui/core/Layout.h"
#include "ui/hosting/PointerDispatcher.h"
#include "ui/hosting/QtPresenter.h"
#include "ui/hosting/Scene.h"
#include "ui/hosting/x11/WindowShape.h"
#include "ui/motion/AnimatedValue.h"

class QMimeData;

namespace ui {

class X11Surface;
class X11Desktop;
class LayerSurface;
class KeyWindow;

// Between the bottom-left, y-up screen space and Qt's top-left, y-down one
// (the conversion is its own inverse).
Rect toQtGlobal(const Rect& screenRect, double primaryScreenHeight);
inline Rect fromQtGlobal(const Rect& qtRect, double primaryScreenHeight) {
    return toQtGlobal(qtRect, primaryScreenHeight);
}
// The primary screen's height in points (0 without a screen).
double primaryScreenHeight();

struct HostOptions {
    bool acceptsKeyboard = false;  // may become the key window
    bool ignoresMouse = false;     // the pointer passes through
    bool alwaysOnTop = true;
    Environment environment;                     // e.g. a dark colour scheme
    bool acceptsDrops = false;                   // file drags over the window reach drop targets
    platform::Pasteboard* pasteboard = nullptr;  // for text fields (Qt's clipboard when absent)
    // An ordinary window of the desktop (title bar, close, minimise and
    // resize, in the task list) instead of a borderless overlay; it takes
    // the keyboard and its background is opaque.
    bool titled = false;
    // On a Wayland desktop whose compositor offers layer-shell, a borderless
    // window is a layer surface on the application's Wayland connection
    // instead (ui/hosting/wayland/LayerSurface.h): the toolkit's window is
    // never shown, and the pointer reaches it only where its root view draws.
    bool layerShell = false;
    // Hears why a surface asked for could not be made.
    std::function<void(const std::string&)> log;
};

class HostWindow : public QRasterWindow {
public:
    HostWindow(rt::MainLoop& loop, std::function<View()> body, HostOptions options = {});
    ~HostWindow() override;

    // Places the window in screen points (bottom-left origin, y up).
    void setFrame(const Rect& screenRect);
    Rect frame() const;
    void setIgnoresMouse(bool ignores);
    // Where the window manager stacks the window as a dock (GNOME through
    // XWayland, see the constructor): whether it goes below a fullscreen
    // window (the default) or stays above it. Elsewhere nothing changes.
    void setYieldsToFullscreen(bool yields);
    // Shows the window above the others without taking the keyboard.
    void orderFront();
    // The window is a layer surface (HostOptions::layerShell took).
    bool onLayerSurface() const { return layer_ != nullptr; }
    // A stable number for the window server's lists: the native window's,
    // or on a layer surface, which has none, one of the window's own (the
    // toolkit's would make an X window that nothing shows).
    int64_t windowNumber() const {
        if (onLayerSurface()) return static_cast<int64_t>(reinterpret_cast<uintptr_t>(this) & 0x7fffffff);
        return static_cast<int64_t>(winId());
    }
    const LayerSurface* layerSurface() const { return layer_.get(); }
    // Takes the keyboard (for the few windows that need typing), as of the
    // window server's `time` of the press that asked for it (0: now).
    // A borderless panel, which no window manager gives the focus, takes the
    // X input focus itself and gives it back with `resignKey` to where it
    // was, if it still holds it then. Through a Wayland compositor's X
    // server, whose compositor hands that server the keys only for a window
    // it activated, a window of its own takes them for the panel
    // (ui/hosting/x11/KeyWindow.h).
    void makeKey(uint32_t time = 0);
    void resignKey();

    // Schedules a rebuild and redraw on the main loop; repeated calls before
    // it runs collapse into one.
    void setNeedsRender();
    // Rebuilds, lays out and draws now.
    void renderNow();
    // Keeps a subscription (or anything) alive as long as the window.
    template <class T>
    void retain(T&& handle) {
        scene_.retain(std::forward<T>(handle));
    }
    // Re-renders whenever `publisher` (anything with `sink(fn)` returning a
    // subscription, such as a published value's publisher) delivers.
    template <class Publisher>
    void observe(const Publisher& publisher) {
        retain(publisher.sink([this](const auto&) { setNeedsRender(); }));
    }
    // A view drawn behind the root view, in a scene of its own: what moves
    // there frame by frame (a glow breathing at display rate) is drawn again
    // without the root view being built and drawn again, and the other way
    // round. It takes no input; it re-renders with the root view.
    void setBackdrop(std::function<View()> body);
    Scene* backdrop() { return backdrop_.get(); }

    // The root view's size when offered nothing in particular.
    Size fittingSize() const;
    double deviceScale() const;
    const std::shared_ptr<const LayoutResult>& layout() const { return scene_.layout(); }
    const QImage& lastImage() const { return scene_.image(); }
    PointerDispatcher& pointer() { return scene_.pointer(); }
    KeyboardDispatcher& keyboard() { return scene_.keyboard(); }
    Scene& scene() { return scene_; }

    // Fades the window's alpha to `alpha` (0 ... 1) on the main loop's clock;
    // `completion` runs once it gets there (or is replaced by a later fade).
    void animateAlpha(double alpha, const Animation& animation,
                      std::function<void()> completion = {});
    void setAlpha(double alpha);
    double alpha() const { return alpha_.target(); }

    // Whether the window is on screen now: shown, exposed, not faded out
    // and (on an X display) its native window still there.
    bool onScreen() const;
    // Without a compositing manager on an X display a borderless window is
    // shaped to the pixels its root view draws (the backdrop left out), so
    // the desktop shows round it; counts the shapes sent, for tests and
    // benchmarks.
    // The backdrop is left out there too: it is not drawn at all.
    bool shaped() const { return shaped_; }
    int shapeUpdates() const { return shapeUpdates_; }
    // Frames sent to the display server (X presents, Wayland commits of new
    // pixels), for the measurements of what a playing glow costs.
    uint64_t presents() const { return presents_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void exposeEvent(QExposeEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool event(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    // The files of a drop: at hand within the application, read from the
    // dragging application otherwise (none when it did not hand them over).
    std::optional<std::vector<std::string>> droppedFiles(const QMimeData* mime);
    void syncScene();
    void showDamage(const Scene& scene);
    // Draws the scenes' pictures over `rect` (window points) of a device the
    // painter has just begun.
    void compose(QPainter& painter, const QRect& rect, bool withBackdrop = true) const;
    // Writes `region` (window points) of what the window shows into its
    // pixels (the root view, over the backdrop when `withBackdrop`);
    // returns the device pixels written.
    QRegion writePixels(QImage& pixels, const QRegion& region, bool withBackdrop) const;
    static QRegion toDevice(const QRegion& region, double scale);
    // On an X display the window's pixels are put on screen by the window
    // itself (ui/hosting/x11/X11Surface.h); elsewhere through Qt's paint events.
    X11Surface* surface();
    void presentSoon(const QRegion& region);
    bool backdropShown() const;
    void syncBackdrop();
    void present();
    void alphaFrame();
    void applyOpacity(double opacity);
    // Follows the root view's pixels in `deviceDamage` (all of them when
    // null) into the window's shape; sends a shape only when it changed.
    void updateShape(const QRect& deviceDamage);
    void panelCreated();
    // While the window takes the pointer, it takes it across its whole
    // `points` (its new size) on an X display.
    void takePointerAcross(QSize points);
    void panelDestroyedElsewhere();
    // The window on a layer surface: the toolkit's window stays unshown,
    // its geometry kept as the frame (menus and tips are placed from it).
    bool shown() const { return layer_ ? layerShown_ : isVisible(); }
    void makeLayer();
    void presentOnLayer();
    void layerFrameWanted();
    void updateLayerInput(const QRect& deviceDamage);
    void layerPointer(QEvent::Type type, Qt::MouseButton button, QPointF at);
    // Toolkit points per logical point of the compositor (the toolkit's own
    // scale on XWayland).
    double toolkitScale() const;
    // Where the island draws on the layer (global points), and the tip
    // moved off it.
    QRect layerCover() const;
    void keepTooltipOffLayer();

    rt::MainLoop& loop_;
    std::function<View()> body_;
    HostOptions options_;
    QtPresenter presenter_;
    Scene scene_;
    std::unique_ptr<Scene> backdrop_;
    std::unique_ptr<X11Surface> surface_;
    bool surfaceTried_ = false;
    QRegion unpresented_;  // window points
    // Of those, where the root view drew: what the pixels must take again
    // while the server blends the backdrop under them.
    QRegion aboveUnpresented_;
    bool presentedLayers_ = false;
    bool presentPosted_ = false;
    AnimatedValue alpha_{1};
    double opacity_ = 1;
    std::shared_ptr<X11Desktop> desktop_;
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
    bool keyWindowTaken() const;
    std::unique_ptr<LayerSurface> layer_;
    bool layerShown_ = false;
    bool layerInputKnown_ = false;
    double layerOpacity_ = 1;  // what the layer's pixels were faded to
    Qt::MouseButtons layerButtons_;
    WindowShape shape_;
    bool shaped_ = false;
    bool shapeHidden_ = false;
    int shapeUpdates_ = 0;
    uint64_t presents_ = 0;
    rt::WorkItem alphaTimer_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace ui
