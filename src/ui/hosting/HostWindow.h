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
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "rt/MainLoop.h"
#include "ui/core/Layout.h"
#include "ui/hosting/PointerDispatcher.h"
#include "ui/hosting/QtPresenter.h"
#include "ui/hosting/Scene.h"
#include "ui/motion/AnimatedValue.h"

class QMimeData;

namespace ui {

class HostSurface;
class LayerSurface;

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
    // XWayland, see X11HostSurface): whether it goes below a fullscreen
    // window (the default) or stays above it. Elsewhere nothing changes.
    void setYieldsToFullscreen(bool yields);
    // Shows the window above the others without taking the keyboard.
    void orderFront();
    // The window is a layer surface (HostOptions::layerShell took).
    bool onLayerSurface() const { return layerSurface() != nullptr; }
    // A stable number for the window server's lists: the native window's,
    // or on a layer surface, which has none, one of the window's own (the
    // toolkit's would make an X window that nothing shows).
    int64_t windowNumber() const {
        if (onLayerSurface())
            return static_cast<int64_t>(reinterpret_cast<uintptr_t>(this) & 0x7fffffff);
        return static_cast<int64_t>(winId());
    }
    const LayerSurface* layerSurface() const;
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
    bool shaped() const;
    int shapeUpdates() const;
    // Frames sent to the display server (X presents, Wayland commits of new
    // pixels), for the measurements of what a playing glow costs.
    uint64_t presents() const;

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
    // The surfaces are the window's parts (HostSurface.h).
    friend class QtHostSurface;
    friend class X11HostSurface;
    friend class LayerHostSurface;

    // The one surface the window shows through: a layer surface where asked
    // for and possible, the toolkit's X window on an X display, the
    // toolkit's own painting otherwise.
    std::unique_ptr<HostSurface> makeSurface();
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
    // The surface presents what changed on the loop's next pass, once for
    // however many frames asked.
    void presentSoon();
    bool backdropShown() const;
    void alphaFrame();
    void applyOpacity(double opacity);
    // Moves the toolkit's tips, just shown, off what the surface covers.
    void keepTooltipsUncovered();

    rt::MainLoop& loop_;
    std::function<View()> body_;
    HostOptions options_;
    QtPresenter presenter_;
    Scene scene_;
    std::unique_ptr<Scene> backdrop_;
    bool presentPosted_ = false;
    AnimatedValue alpha_{1};
    double opacity_ = 1;
    std::unique_ptr<HostSurface> surface_;
    // The last expose was shown by the surface itself.
    bool surfaceShowedExpose_ = false;
    rt::WorkItem alphaTimer_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace ui
