#pragma once
// The island's window: one transparent, borderless panel that never takes
// the keyboard unless a field on the island asks for it, floats above the
// menu bar on every space, and lets the pointer through except where the
// island is (the controller switches that on every pointer move).
//
// Mouse events that reach the panel first run through the application's
// local event monitors (`localFilter`), which may drop them or replace a
// release with one far outside every view, so a drag that dismissed the
// island does not end as a tap.
#include <QPointF>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/EventMonitors.h"
#include "ui/hosting/HostWindow.h"

namespace island {

class IslandPanel : public ui::HostWindow {
public:
    enum class SharingType { none, readOnly };

    // The window level above the status bar's (25), as the panel asks.
    static constexpr int kLevel = 27;
    // Joins all spaces, stationary, out of the window cycle, beside
    // fullscreen windows.
    static constexpr unsigned kCollectionBehavior = 337;

    // `events`: the monitors the panel's pointer events go through.
    IslandPanel(rt::MainLoop& loop, platform::EventMonitors& events, std::function<ui::View()> body);

    // A text field on the island needs the keyboard.
    bool acceptsKey = false;
    bool canBecomeKey() const { return acceptsKey; }
    // Makes the panel the key window (only while `acceptsKey`), as of the
    // window server's `time` of the press that asked (0: now), or gives the
    // keyboard back to where it was.
    void makeKeyWindow(uint32_t time = 0);
    void resignKeyWindow();
    bool isKeyWindow() const { return key_; }

    // Whether the panel's window is kept to the island's bounds instead of
    // the room of the largest island: where the desktop would give every
    // press inside the window to the panel, input shape or not (XWayland).
    bool hugsIsland();

    bool ignoresMouseEvents() const { return ignoresMouse_; }
    void setIgnoresMouseEvents(bool ignores);

    // Whether screen capture may see the panel. Linux has no per-window
    // capture exclusion, so this is kept for the window server (and the
    // recorder) to honour.
    SharingType sharingType() const { return sharing_; }
    void setSharingType(SharingType type) { sharing_ = type; }

    bool canBecomeVisibleWithoutLogin = false;

    // Shows the panel above other windows without activating the
    // application.
    void orderFrontRegardless();

    // The local monitors; absent passes every event.
    std::function<std::optional<platform::Event>(const platform::Event&)> localFilter;

    // Drags of the desktop's drag-and-drop (another application's files)
    // over the panel: whether the drag offers files (by the types it
    // offers; its data is read only at the drop) and where the pointer is
    // (global points), before the panel's drop targets see the move or the
    // drop; then, once it left or dropped, `fileDragEnded`.
    std::function<void(bool offersFiles, rt::Point at)> fileDragMoved;
    std::function<void()> fileDragEnded;

protected:
    bool event(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    // Runs the filter; false when the event was dropped or replaced (and the
    // replacement already delivered).
    bool passes(QMouseEvent* event);
    // On a layer surface the toolkit's cursor position does not follow the
    // pointer: the panel tells where it is.
    void notePointer(const QPointF& global);
    void pointerLeftLayer();

    rt::MainLoop& loop_;
    platform::EventMonitors& events_;
    std::optional<bool> hugs_;
    bool ignoresMouse_ = true;
    bool key_ = false;
    SharingType sharing_ = SharingType::readOnly;
    std::optional<QPointF> lastPointer_;
};

}  // namespace island
