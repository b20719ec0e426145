#pragma once
// A panel as a layer surface on the application's shared Wayland
// connection: on the "top" layer, anchored to the top edge of the output the
// panel's frame lies on, taking no room from other windows (exclusive zone
// -1).
//
// - `create` is none without a connection, when the compositor does not
//   answer within a second, or offers no wl_compositor 4, no shared memory
//   or no zwlr_layer_shell_v1; `log` hears which.
// - Every callback runs on the main thread from the loop. Nothing waits on
//   the compositor after `create`.
// - Outputs are followed as they come, change and go (WaylandOutputs.h);
//   the surface moves to another output (a new surface there) when the
//   frame does or its output goes, and is placed again when its output's
//   place or scale changes; other outputs' changes cost nothing.
// - A lost connection takes the surface with it; once the connection is
//   made again the surface is made again as it was (shown, placed, its
//   input region and keyboard wish) and asks for all of its pixels.
// - The keyboard is held by a one-pixel surface of its own that takes no
//   presses, made while keys are wanted and the panel shows, destroyed
//   when they are not: the compositor then gives the keys back to the
//   window that had them.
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

#include "platform/desktop/wayland/WaylandConnection.h"
#include "rt/MainLoop.h"
#include "ui/hosting/wayland/LayerPlacement.h"
#include "ui/hosting/wayland/WaylandSeat.h"

namespace ui {

class LayerSurface {
public:
    using Button = SeatEvents::Button;
    using Scroll = SeatEvents::Scroll;
    struct Events : SeatEvents {
        // The surface wants pixels: it was (re)configured, its scale
        // changed or the compositor asks for the next frame.
        std::function<void()> frameWanted;
    };
    using Log = std::function<void(const std::string&)>;

    static std::unique_ptr<LayerSurface> create(std::shared_ptr<platform::WaylandConnection> connection,
                                                std::string nameSpace, Events events, const Log& log);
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
    const std::vector<WaylandOutput>& outputs() const;

    // Ready and not waiting for the compositor to show the last frame.
    bool canPresent() const;
    QImage* pixels(QSize deviceSize);
    bool fresh() const;
    // Pixels were presented on this surface at the current size.
    bool holdsPixels() const;
    // Commits the pixels, `damage` in device pixels.
    void present(const QRegion& damage);
    uint64_t commits() const { return commits_; }

    // Surface points.
    void setInputRegion(const std::vector<QRect>& rects);
    // Keys reach the surface (exclusively) while wanted; given up, they go
    // back to the window that had them.
    void setWantsKeyboard(bool wants);

    struct Wayland;  // what is bound on the connection

private:
    LayerSurface(std::shared_ptr<platform::WaylandConnection> connection, std::string nameSpace, Events events,
                 Log log);
    // What is bound on the connection; false (and why) when it cannot host.
    bool bind(const Log& log);
    void flush();
    void outputsChanged();
    void lostConnection();
    void makeSurface();
    void dropSurface();
    void makeKeySurface();
    void dropKeySurface();
    void applyPlacement();
    void commitPlacement();
    // The registry name of the output the frame lies on (0: none).
    uint32_t wantedOutput() const;
    void configured(uint32_t serial, uint32_t width, uint32_t height);
    void frameDone();

    std::shared_ptr<platform::WaylandConnection> connection_;
    std::string nameSpace_;
    Events events_;
    Log log_;
    // None while the connection is lost.
    std::unique_ptr<Wayland> w_;
    QRect frame_;
    QRect placedOn_;  // the logical place of the output it was placed on
    uint32_t surfaceOutput_ = 0;  // the registry name of the output it was made for
    bool visible_ = false;
    bool configured_ = false;
    bool waitingFrame_ = false;
    bool wantsKeyboard_ = false;
    int scale_ = 1;
    std::vector<QRect> inputRegion_;
    bool inputRegionSet_ = false;
    uint64_t commits_ = 0;
    rt::Subscriptions subscriptions_;
    rt::Lifetime lifetime_;

    friend struct LayerSurfaceListeners;
};

}  // namespace ui
