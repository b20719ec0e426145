#pragma once
// A window that shows a root view: borderless, transparent, above other
// windows, not taking the keyboard unless asked, optionally letting the
// pointer through. The view is rebuilt from `body` and redrawn whenever
// `setNeedsRender` is called (at most once per main-loop pass): hosts call
// it from their subscriptions to the state the view reads.
//
// Frames are given in screen points with the origin at the bottom-left of
// the primary screen and y growing upwards; `toQtGlobal` converts them to
// Qt's top-left, y-down global coordinates.
#include <QRasterWindow>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "rt/MainLoop.h"
#include "ui/Layout.h"
#include "ui/PointerDispatcher.h"

namespace ui {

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
    Environment environment;  // e.g. a dark colour scheme
};

class HostWindow : public QRasterWindow {
public:
    HostWindow(rt::MainLoop& loop, std::function<View()> body, HostOptions options = {});
    ~HostWindow() override;

    // Places the window in screen points (bottom-left origin, y up).
    void setFrame(const Rect& screenRect);
    Rect frame() const;
    void setIgnoresMouse(bool ignores);
    // Takes the keyboard (for the few windows that need typing).
    void makeKey();

    // Schedules a rebuild and redraw on the main loop; repeated calls before
    // it runs collapse into one.
    void setNeedsRender();
    // Rebuilds, lays out and draws now.
    void renderNow();
    // Keeps a subscription (or anything) alive as long as the window.
    template <class T>
    void retain(T&& handle) {
        retained_.push_back(std::make_shared<std::decay_t<T>>(std::forward<T>(handle)));
    }
    // Re-renders whenever `publisher` (anything with `sink(fn)` returning a
    // subscription, such as a published value's publisher) delivers.
    template <class Publisher>
    void observe(const Publisher& publisher) {
        retain(publisher.sink([this](const auto&) { setNeedsRender(); }));
    }

    // The root view's size when offered nothing in particular.
    Size fittingSize() const;
    double deviceScale() const;
    const std::shared_ptr<const LayoutResult>& layout() const { return layout_; }
    const QImage& lastImage() const { return image_; }
    PointerDispatcher& pointer() { return pointer_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    void deliverPreferences();

    rt::MainLoop& loop_;
    std::function<View()> body_;
    HostOptions options_;
    std::shared_ptr<const LayoutResult> layout_;
    PointerDispatcher pointer_;
    QImage image_;
    bool scheduled_ = false;
    std::map<std::pair<uint64_t, std::type_index>, std::any> preferences_;
    std::vector<std::shared_ptr<void>> retained_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace ui
