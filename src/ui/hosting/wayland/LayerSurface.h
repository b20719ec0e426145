#pragma once
// A panel as a layer surface of a Wayland connection of our own: on the
// "top" layer, anchored to the top edge of the output the panel's frame lies
// on, taking no room from other windows (exclusive zone -1).
//
// - `create` speaks to the compositor named by WAYLAND_DISPLAY and is none
//   where there is none, it offers no zwlr_layer_shell_v1 or no shared
//   memory, or it does not answer within a second.
// - The connection's descriptor is watched on the main loop; every callback
//   runs on the main thread from there. Nothing else waits on the
//   compositor after `create`.
// - Outputs are followed as they come, change and go (wl_output with
//   xdg_output's logical rectangles); the surface moves to another output
//   (a new surface there) when the frame does or its output goes.
// - `pixels` hands out a buffer in shared memory holding what was last
//   presented (like a backing store), or fresh transparent pixels when the
//   size or scale changed (`fresh`). `present` commits it; the next may
//   follow once the compositor asks for a frame (`canPresent`, then
//   `onFrameWanted`). Nothing is committed unless presented.
// - The input region is set only when it changes; an empty region lets
//   every press through.
// - Pointer and keyboard events of the seat arrive in surface points; keys
//   with the text they type through the compositor's keymap, repeated at
//   its rate while held.
#include <QImage>
#include <QPointF>
#include <QRect>
#include <QRegion>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "rt/MainLoop.h"
#include "ui/hosting/KeyboardDispatcher.h"
#include "ui/hosting/wayland/LayerPlacement.h"

namespace ui {

class LayerSurface {
public:
    enum class Button { left, right, middle };
    struct Scroll {
        double dx = 0, dy = 0;   // points (precise) or wheel notches, positive down and right
        bool precise = false;    // a touchpad's or a continuous source's
        bool ended = false;      // the fingers left the touchpad
    };
    struct Events {
        std::function<void(QPointF)> pointerMoved;  // also on entering
        std::function<void()> pointerLeft;
        std::function<void(Button, bool pressed, QPointF)> button;
        std::function<void(const Scroll&, QPointF)> scrolled;
        std::function<void(const KeyEvent&)> keyPressed;
        std::function<void()> keyboardLeft;
        // The surface wants pixels: it was (re)configured, its scale
        // changed or the compositor asks for the next frame.
        std::function<void()> frameWanted;
    };

    static std::unique_ptr<LayerSurface> create(rt::MainLoop& loop, std::string nameSpace,
                                                Events events);
    ~LayerSurface();
    LayerSurface(const LayerSurface&) = delete;
    LayerSurface& operator=(const LayerSurface&) = delete;

    // The panel's place in the toolkit's global points.
    void setFrame(const QRect& frame);
    // Maps or unmaps the surface.
    void setVisible(bool visible);
    bool isVisible() const { return visible_; }
    // Mapped and configured: what is presented shows.
    bool ready() const;
    // Device pixels per point on the surface's output.
    int scale() const { return scale_; }
    const std::vector<WaylandOutput>& outputs() const { return outputs_; }

    // Ready and not waiting for the compositor to show the last frame.
    bool canPresent() const;
    QImage* pixels(QSize deviceSize);
    bool fresh() const { return fresh_; }
    // Pixels were presented on this surface at the current size.
    bool holdsPixels() const;
    // Commits the pixels, `damage` in device pixels.
    void present(const QRegion& damage);
    uint64_t commits() const { return commits_; }

    // Surface points.
    void setInputRegion(const std::vector<QRect>& rects);
    // Keys reach the surface (exclusively) while wanted.
    void setWantsKeyboard(bool wants);

    struct Wayland;  // the connection's objects and listeners

private:
    LayerSurface(rt::MainLoop& loop, std::string nameSpace, Events events);
    bool connect();
    void read();
    void flush();
    void outputsChanged();
    void makeSurface();
    void dropSurface();
    void applyPlacement();
    void commitPlacement();
    // The registry name of the output the frame lies on (0: none).
    uint32_t wantedOutput() const;
    void configured(uint32_t serial, uint32_t width, uint32_t height);
    void frameDone();
    void sendKey(uint32_t code);
    void keyRepeat();
    void stopRepeat();

    rt::MainLoop& loop_;
    std::string nameSpace_;
    Events events_;
    std::unique_ptr<Wayland> w_;
    rt::FdWatch watch_;
    std::vector<WaylandOutput> outputs_;
    QRect frame_;
    uint32_t surfaceOutput_ = 0;  // the registry name of the output it was made for
    bool visible_ = false;
    bool configured_ = false;
    bool waitingFrame_ = false;
    bool fresh_ = false;
    bool wantsKeyboard_ = false;
    int scale_ = 1;
    std::vector<QRect> inputRegion_;
    bool inputRegionSet_ = false;
    uint64_t commits_ = 0;
    rt::WorkItem repeat_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

    friend struct LayerSurfaceListeners;
};

}  // namespace ui
