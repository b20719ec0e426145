#pragma once
// Routes pointer input (in root points) to the handlers of the current
// layout.
//
// - Tap: fires on release inside the view, for the deepest view whose tap
//   handler's count equals the click count (presses within 0.5 s and 5 points
//   of the previous one count up). Not after a drag or a long press.
// - Drag: starts once the pointer moved the gesture's minimum distance (at
//   once for 0) and then owns the press: changed on every move, ended on
//   release, with locations, translation and velocity in the dragged view's
//   coordinates. A drag with minimum distance 0 on the tapped view or deeper
//   takes the press from a tap.
// - Long press: fires after its minimum duration if the pointer stayed within
//   its maximum distance.
// - Hover: enter and exit for every view with a hover handler under the
//   pointer (exits innermost first, then enters outermost first),
//   re-evaluated when the layout changes under a still pointer.
// - Scroll: delivered raw to the deepest view with a scroll handler.
// - Tooltip: the deepest view with help text under the pointer shows it after
//   the pointer rests for a second; leaving that view, pressing, or five
//   seconds of showing hide it. Once pressed (the page it opens may lie
//   under the tip), a view shows its help again only after the pointer has
//   left it. It carries the view's frame, so that the
//   host shows it beside the control it explains, not over it.
// Handlers are looked up by identity in the latest layout, so a press that
// outlives a re-render reaches the re-rendered view. Time comes from the
// main loop.
#include <memory>
#include <optional>
#include <string>

#include "rt/MainLoop.h"
#include "ui/hosting/HitTest.h"
#include "ui/core/Layout.h"

namespace ui {

class PointerDispatcher {
public:
    struct Tooltip {
        std::string text;
        Point location;  // root points
        Rect control;    // the view with the help text, root points
    };

    static constexpr double kDoubleClickInterval = 0.5;
    static constexpr double kDoubleClickDistance = 5;
    static constexpr double kTooltipDelay = 1.0;
    static constexpr double kTooltipDuration = 5.0;

    explicit PointerDispatcher(rt::MainLoop& loop);
    ~PointerDispatcher();
    PointerDispatcher(const PointerDispatcher&) = delete;
    PointerDispatcher& operator=(const PointerDispatcher&) = delete;

    void setLayout(std::shared_ptr<const LayoutResult> layout);
    const std::shared_ptr<const LayoutResult>& layout() const { return layout_; }

    void moved(Point p);
    void pressed(Point p);
    void released(Point p);
    void exited();
    // True when a view took the event.
    bool scrolled(Point p, ScrollEvent event);

    // Called with the tooltip to show, or nothing to hide it.
    std::function<void(const std::optional<Tooltip>&)> onTooltip;
    const std::optional<Tooltip>& tooltip() const { return tooltip_; }

private:
    struct Press {
        Point start;
        Point last;
        rt::MonoTime lastTime;
        Size velocity;
        std::optional<uint64_t> drag;
        bool dragging = false;
        bool longPressed = false;
        bool cancelledTap = false;
        std::optional<uint64_t> longPress;
        rt::WorkItem longPressTimer;
    };

    const Element* element(uint64_t identity) const;
    DragValue dragValue(const Element& e, const Press& press, Point p) const;
    void updateHover(Point p);
    void updateTooltip(const std::vector<const Element*>& path, Point p);
    void hideTooltip();

    rt::MainLoop& loop_;
    std::shared_ptr<const LayoutResult> layout_;
    std::optional<Point> pointer_;
    std::optional<Press> press_;
    // Hovered views from the outermost in, with the handler to tell them
    // when the pointer leaves (even if they are gone by then).
    std::vector<std::pair<uint64_t, std::function<void(bool)>>> hovered_;
    int clickCount_ = 0;
    std::optional<rt::MonoTime> lastClickTime_;
    Point lastClickPoint_;
    std::optional<uint64_t> helpElement_;
    rt::WorkItem tooltipTimer_;
    std::optional<Tooltip> tooltip_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace ui
