#pragma once
// A borderless HostWindow as a layer surface on the application's Wayland
// connection (LayerSurface.h). The toolkit's window is never shown: its
// geometry is kept as the frame, from which menus and tips are placed.
//
// - `make` is none where the toolkit runs on no desktop (offscreen, a
//   virtual platform) or no layer surface can be made; `HostOptions::log`
//   hears why.
// - The window's pixels are written into the surface's shared memory and
//   committed when the compositor asks for a frame; a fade is written into
//   the pixels, which no compositor here does for its clients.
// - The pointer is taken only where the root view draws; nothing at all
//   once the window faded out.
// - The seat's pointer and keys reach the window's own handlers, in the
//   toolkit's points (on XWayland the toolkit's scale makes those larger
//   than the compositor's).
#include <QEvent>
#include <QPointF>
#include <QRegion>
#include <memory>

#include "ui/hosting/HostSurface.h"
#include "ui/hosting/x11/WindowShape.h"

namespace ui {

class LayerHostSurface final : public HostSurface {
public:
    static std::unique_ptr<LayerHostSurface> make(HostWindow& window);
    ~LayerHostSurface() override;

    double scale() const override;
    void show() override;
    bool shown() const override { return shown_; }
    bool onScreen() const override;
    void placed(QSize points) override;
    void resized(QSize) override {}
    void damaged(const QRegion& region, bool root) override;
    void present() override;
    void updateShape(const QRect& deviceDamage) override;
    void opacityChanged() override;
    void takeKeyboard(uint32_t time) override;
    void giveBackKeyboard() override;
    void pressed() override {}
    // Some compositors (sway) stack the toolkit's pop-ups, X windows of
    // XWayland, below the layer: over the island they would not show.
    QRect covered() const override;
    const LayerSurface* layer() const override { return layer_.get(); }

private:
    explicit LayerHostSurface(HostWindow& window);
    void frameWanted();
    void pointer(QEvent::Type type, Qt::MouseButton button, QPointF at);
    // Toolkit points per logical point of the compositor (the toolkit's own
    // scale on XWayland).
    double toolkitScale() const;

    std::unique_ptr<LayerSurface> layer_;
    bool shown_ = false;
    QRegion unpresented_;  // window points
    bool presentedLayers_ = false;
    bool inputKnown_ = false;
    double opacity_ = 1;  // what the pixels were faded to
    Qt::MouseButtons buttons_;
    // Where the root view draws, which takes the pointer.
    WindowShape shape_;
};

}  // namespace ui
