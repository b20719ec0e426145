/*
 * Turns raw pointer events into taps, drags, long presses, hover changes, scrolling and help tips
 * for the views of the latest layout. Each press, release, scroll or hover update hit-tests that
 * layout and walks the resulting path for handlers. Between events a view is remembered by its
 * identity and looked up again, because a handler may re-render and replace the layout. A press
 * opens the shared press state, moves and a loop timer advance it, and the release takes it away
 * and decides between ending a drag and running a tap. Hover and tips follow the last known
 * pointer position, so a new layout refreshes them too.
 */
#include "ui/hosting/PointerDispatcher.h"

#include <algorithm>
#include <cmath>

namespace ui {

namespace {

double distance(Point a, Point b) {
    return std::hypot(a.x - b.x, a.y - b.y);
}

// An element without an environment counts as disabled.
bool enabled(const Element& e) {
    return e.env && e.env->isEnabled;
}

}  // namespace

PointerDispatcher::PointerDispatcher(rt::MainLoop& loop) : loop_(loop) {}

// Clearing the flag and cancelling both timers keeps a pending callback from reaching a destroyed
// dispatcher; the callbacks test the flag before they touch any member.
PointerDispatcher::~PointerDispatcher() {
    *alive_ = false;
    tooltipTimer_.cancel();
    if (press_) press_->longPressTimer.cancel();
}

// Null without a layout or when the view is no longer in it, so callers check the result each
// time.
const Element* PointerDispatcher::element(uint64_t identity) const {
    return layout_ ? layout_->findIdentity(identity) : nullptr;
}

void PointerDispatcher::setLayout(std::shared_ptr<const LayoutResult> layout) {
    layout_ = std::move(layout);
    // Views may have moved under a resting pointer, so hover is worked out again at its last
    // position. During a press this waits for the next move.
    if (pointer_ && !press_) updateHover(*pointer_);
}

// Both points are converted through the current layout, so the translation is measured in the
// view's own coordinates. The velocity is passed on as measured in root points.
DragValue PointerDispatcher::dragValue(const Element& e, const Press& press, Point p) const {
    const ValueResolver* values = layout_ ? layout_->values() : nullptr;
    DragValue v;
    v.startLocation = toLocal(e, press.start, values);
    v.location = toLocal(e, p, values);
    v.translation = {v.location.x - v.startLocation.x, v.location.y - v.startLocation.y};
    v.velocity = press.velocity;
    return v;
}

void PointerDispatcher::pressed(Point p) {
    // A handler may replace the layout that owns it; keep it alive meanwhile.
    const auto keep = layout_;
    pointer_ = p;
    hideTooltip();
    if (!layout_) return;
    const auto path = hitTest(layout_->root(), p, layout_->values());
    // The control pressed has been found: its help does not come back over
    // what the click shows until the pointer has left it.
    for (size_t i = path.size(); i-- > 0;) {
        const PointerHandlers* h = pointerHandlers(*path[i]);
        if (h && h->help) {
            // Recording the view without starting a timer is enough: updateTooltip returns early
            // while the target stays the same.
            helpElement_ = path[i]->identity;
            break;
        }
    }
    const rt::MonoTime now = loop_.now();
    // The comparison is with the previous press, not the first of the series, so three quick
    // presses on one spot count 1, 2, 3.
    if (lastClickTime_ && rt::toSeconds(now - *lastClickTime_) <= kDoubleClickInterval &&
        distance(p, lastClickPoint_) <= kDoubleClickDistance) {
        ++clickCount_;
    } else {
        clickCount_ = 1;
    }
    lastClickTime_ = now;
    lastClickPoint_ = p;

    Press press;
    press.start = press.last = p;
    press.lastTime = now;
    std::optional<size_t> dragDepth, tapDepth;
    // Walks the path from its end, so the last enabled view with a given handler wins. Drag, tap
    // and long press are chosen separately and may belong to three different views.
    for (size_t i = path.size(); i-- > 0;) {
        const Element& e = *path[i];
        const PointerHandlers* h = pointerHandlers(e);
        if (!h || !enabled(e)) continue;
        if (h->drag && !dragDepth) {
            dragDepth = i;
            press.drag = e.identity;
        }
        if (h->tap && !tapDepth) tapDepth = i;
        if (h->longPress && !press.longPress) press.longPress = e.identity;
    }
    press_ = std::move(press);

    const Element* dragElement = press_->drag ? element(*press_->drag) : nullptr;
    const PointerHandlers* dragHandlers = dragElement ? pointerHandlers(*dragElement) : nullptr;
    if (dragHandlers && dragHandlers->drag) {
        const Element* e = dragElement;
        const DragGesture& g = *dragHandlers->drag;
        // A drag without a threshold starts at the press itself, unless a tap handler lies further
        // along the path. With the drag at index 2 and a tap at index 4 the press stays a possible
        // tap, and the drag waits for a move.
        if (g.minimumDistance <= 0 && (!tapDepth || *dragDepth >= *tapDepth)) {
            press_->dragging = true;
            press_->cancelledTap = true;
            if (g.onChanged) g.onChanged(dragValue(*e, *press_, p));
        }
    }
    const Element* longElement = press_->longPress ? element(*press_->longPress) : nullptr;
    const PointerHandlers* longHandlers = longElement ? pointerHandlers(*longElement) : nullptr;
    if (longHandlers && longHandlers->longPress && !press_->dragging) {
        const double duration = longHandlers->longPress->minimumDuration;
        const uint64_t id = *press_->longPress;
        std::weak_ptr<bool> alive = alive_;
        press_->longPressTimer = loop_.after(rt::seconds(duration), [this, alive, id] {
            if (alive.expired() || !*alive.lock() || !press_ || press_->dragging ||
                press_->longPress != id)
                return;
            // Looked up when the timer fires, as the layout may have been replaced during the
            // wait.
            const Element* target = element(id);
            const PointerHandlers* h = target ? pointerHandlers(*target) : nullptr;
            if (!h || !h->longPress) return;
            // Set before the action runs, so that the release that follows does not also count as
            // a tap.
            press_->longPressed = true;
            if (h->longPress->action) h->longPress->action();
        });
    }
}

void PointerDispatcher::moved(Point p) {
    // A handler may replace the layout that owns it; keep it alive meanwhile.
    const auto keep = layout_;
    pointer_ = p;
    if (press_) {
        const rt::MonoTime now = loop_.now();
        const double dt = rt::toSeconds(now - press_->lastTime);
        // Two moves at the same loop time would divide by zero; the earlier velocity stays
        // instead. A move of 12 points in 0.01 s gives 1200 points per second.
        if (dt > 0) {
            press_->velocity = {(p.x - press_->last.x) / dt, (p.y - press_->last.y) / dt};
            press_->lastTime = now;
        }
        press_->last = p;
        const double moved = distance(p, press_->start);
        if (press_->longPress) {
            const Element* e = element(*press_->longPress);
            const PointerHandlers* h = e ? pointerHandlers(*e) : nullptr;
            // Straying too far, or losing the view, ends the long press for good: coming back to
            // the start does not revive it.
            if (!h || !h->longPress || moved > h->longPress->maximumDistance) {
                press_->longPressTimer.cancel();
                press_->longPress.reset();
            }
        }
        if (press_->drag) {
            const Element* e = element(*press_->drag);
            const PointerHandlers* h = e ? pointerHandlers(*e) : nullptr;
            if (h && h->drag) {
                // The distance is a straight line from the start: with a minimum of 4, an offset
                // of (3, 0) is not yet a drag, while (3, 4) is 5 away and starts one. Once
                // started, it goes on even if the pointer returns to the start.
                if (!press_->dragging && moved >= h->drag->minimumDistance) {
                    press_->dragging = true;
                    press_->cancelledTap = true;
                    press_->longPressTimer.cancel();
                }
                if (press_->dragging && h->drag->onChanged)
                    h->drag->onChanged(dragValue(*e, *press_, p));
            }
        }
    }
    updateHover(p);
}

void PointerDispatcher::released(Point p) {
    // A handler may replace the layout that owns it; keep it alive meanwhile.
    const auto keep = layout_;
    pointer_ = p;
    if (!press_) return;
    // The press is taken out of the member first, so a handler that re-renders finds no press in
    // progress.
    Press press = std::move(*press_);
    press_.reset();
    press.longPressTimer.cancel();
    // A drag never becomes a tap, even when its view has gone and nobody hears the end.
    if (press.dragging && press.drag) {
        if (const Element* e = element(*press.drag)) {
            const PointerHandlers* h = pointerHandlers(*e);
            if (h && h->drag && h->drag->onEnded) h->drag->onEnded(dragValue(*e, press, p));
        }
        return;
    }
    if (press.longPressed || press.cancelledTap || !layout_) return;
    const auto path = hitTest(layout_->root(), p, layout_->values());
    // A tap of the click's count wins; without one, the click is a single
    // tap again, so a button or switch clicked twice quickly acts twice.
    for (const int count : {clickCount_, 1}) {
        for (size_t i = path.size(); i-- > 0;) {
            const PointerHandlers* h = pointerHandlers(*path[i]);
            if (h && h->tap && h->tap->count == count && enabled(*path[i])) {
                const auto action = h->tap->action;  // the handler may re-render
                if (action) action();
                return;
            }
        }
        if (clickCount_ == 1) return;
    }
}

void PointerDispatcher::exited() {
    // A handler may replace the layout that owns it; keep it alive meanwhile.
    const auto keep = layout_;
    pointer_.reset();
    hideTooltip();
    // The list is emptied before the handlers run, so a nested call does not report the same exits
    // again. Views hear it in reverse path order.
    auto left = std::move(hovered_);
    hovered_.clear();
    for (auto it = left.rbegin(); it != left.rend(); ++it) {
        if (it->second) it->second(false);
    }
}

// The last view on the path with a scroll handler takes the event, with the location in its own
// coordinates. False means that none did.
bool PointerDispatcher::scrolled(Point p, ScrollEvent event) {
    // A handler may replace the layout that owns it; keep it alive meanwhile.
    const auto keep = layout_;
    if (!layout_) return false;
    const auto path = hitTest(layout_->root(), p, layout_->values());
    for (size_t i = path.size(); i-- > 0;) {
        const PointerHandlers* h = pointerHandlers(*path[i]);
        if (h && h->scroll) {
            event.location = toLocal(*path[i], p, layout_->values());
            const auto action = h->scroll;
            action(event);
            return true;
        }
    }
    return false;
}

void PointerDispatcher::updateHover(Point p) {
    if (!layout_) return;
    const auto path = hitTest(layout_->root(), p, layout_->values());
    std::vector<std::pair<uint64_t, std::function<void(bool)>>> now;
    for (const Element* e : path) {
        const PointerHandlers* h = pointerHandlers(*e);
        // The handler is copied along with the identity, so a view that has left the layout can
        // still be told that the pointer is gone.
        if (h && h->hover) now.emplace_back(e->identity, h->hover);
    }
    auto contains = [](const auto& list, uint64_t id) {
        return std::any_of(list.begin(), list.end(),
                           [id](const auto& entry) { return entry.first == id; });
    };
    std::vector<std::function<void(bool)>> exits, enters;
    for (auto it = hovered_.rbegin(); it != hovered_.rend(); ++it) {
        if (!contains(now, it->first)) exits.push_back(it->second);
    }
    for (const auto& entry : now) {
        if (!contains(hovered_, entry.first)) enters.push_back(entry.second);
    }
    // Stored before the handlers run, so an update they cause compares with the new state. Going
    // from {A, B} to {A, C}, B hears false, then C hears true, and A hears nothing.
    hovered_ = std::move(now);
    for (auto& fn : exits) fn(false);
    for (auto& fn : enters) fn(true);
    updateTooltip(path, p);
}

void PointerDispatcher::updateTooltip(const std::vector<const Element*>& path, Point p) {
    std::optional<uint64_t> target;
    std::string text;
    Rect control;
    for (size_t i = path.size(); i-- > 0;) {
        const PointerHandlers* h = pointerHandlers(*path[i]);
        if (h && h->help) {
            target = path[i]->identity;
            text = *h->help;
            control = drawnFrame(*path[i], layout_ ? layout_->values() : nullptr);
            break;
        }
    }
    // Moving within the same control neither restarts the delay nor hides its tip.
    if (target == helpElement_) return;
    hideTooltip();
    helpElement_ = target;
    // The target is recorded even during a press, so its help does not start once the button is
    // released over it.
    if (!target || press_) return;
    std::weak_ptr<bool> alive = alive_;
    // Text, point and frame are captured by value, since the layout they came from may be gone
    // when the timer fires.
    tooltipTimer_ = loop_.after(rt::seconds(kTooltipDelay), [this, alive, text, p, control] {
        if (alive.expired() || !*alive.lock()) return;
        tooltip_ = Tooltip{text, p, control};
        if (onTooltip) onTooltip(tooltip_);
        // Help read once does not stay over what the pointer moves on to
        // (a window that stopped taking the pointer hears no leaving).
        tooltipTimer_ = loop_.after(rt::seconds(kTooltipDuration), [this, alive] {
            // The recorded target stays, so an expired tip does not come back while the pointer
            // rests on the same control.
            if (alive.expired() || !*alive.lock() || !tooltip_) return;
            tooltip_.reset();
            if (onTooltip) onTooltip(std::nullopt);
        });
    });
}

// Also forgets the target, so the same control can start a new delay later. The callback is told
// only if a tip was showing.
void PointerDispatcher::hideTooltip() {
    tooltipTimer_.cancel();
    helpElement_.reset();
    if (tooltip_) {
        tooltip_.reset();
        if (onTooltip) onTooltip(std::nullopt);
    }
}

}  // namespace ui
