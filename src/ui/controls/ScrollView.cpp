/*
 * Shows content through a viewport that moves vertically. Each build takes the offset from the
 * bound position or the kept state and gives it to a new `ScrollNode`. Placing that node records
 * in the shared `ScrollState` how far the content overflows, and the scroll handler uses this
 * figure to limit the next offset. The handler only stores values and asks the runtime for an
 * update, so the content moves on the next build and layout.
 */
#include "ui/controls/ScrollView.h"

#include <QPainter>
#include <algorithm>
#include <chrono>

#include "ui/controls/ControlSupport.h"
#include "ui/core/Node.h"
#include "ui/hosting/ViewRuntime.h"

namespace ui {

namespace {

// How long the scroll indicator stays after the last scroll.
constexpr auto kIndicatorShown = std::chrono::milliseconds(1000);

// With a runtime this outlives the nodes, which are replaced on each build; it carries the offset,
// the last overflow and the pending hide from one to the next.
struct ScrollState {
    double offset = 0;
    double overflow = 0;  // content height beyond the viewport, from the last layout
    bool indicator = false;
    rt::WorkItem hideIndicator;
    ~ScrollState() { hideIndicator.cancel(); }
};

class ScrollNode final : public UnaryNode {
public:
    ScrollNode(View content, std::shared_ptr<ScrollState> state, double offset, bool indicator)
        : UnaryNode(std::move(content)), state_(std::move(state)), offset_(offset), indicator_(indicator) {}

    Size sizeThatFits(Element& e, ProposedSize p, LayoutContext& ctx) const override {
        Element* c = only(e);
        // The height is left open so that the content reports its full height, not one squeezed
        // into the viewport.
        const Size ideal = c ? ctx.sizeThatFits(*c, {p.width, std::nullopt}) : Size{};
        return {p.width.value_or(ideal.width), p.height.value_or(ideal.height)};
    }
    void place(Element& e, Rect frame, LayoutContext& ctx) const override {
        e.frame = frame;
        Element* c = only(e);
        if (!c) return;
        const Size s = ctx.sizeThatFits(*c, {frame.width, std::nullopt});
        // Content 500 high in a viewport of 200 overflows by 300; content that fits gives 0 and
        // cannot scroll.
        state_->overflow = std::max(0.0, s.height - frame.height);
        // The offset may come from a binding or date from longer content, so it is limited here
        // for placing; the stored value is left as it is.
        const double offset = std::clamp(offset_, 0.0, state_->overflow);
        ctx.place(*c, {frame.x, frame.y - offset, std::max(s.width, frame.width), s.height});
    }
    void draw(const Element& e, DrawContext& dc) const override {
        QPainter& p = dc.painter;
        p.save();
        p.setClipRect(QRectF(e.frame.x, e.frame.y, e.frame.width, e.frame.height),
                      Qt::IntersectClip);
        dc.drawChildren(e);
        // Drawn after the children to lie on top of them. The overflow test also keeps
        // `drawIndicator` from dividing by zero.
        if (indicator_ && state_->overflow > 0) drawIndicator(e, p);
        p.restore();
    }
    bool hitsSelf(const Element& e, Point p) const override { return e.frame.contains(p); }

private:
    // An overlay scroller: a thin capsule over the content's right edge, as
    // long as the viewport is of the content and where it is.
    void drawIndicator(const Element& e, QPainter& p) const {
        constexpr double width = 6, inset = 3, shortest = 24;
        const Rect f = e.frame;
        const double track = f.height - 2 * inset;
        const double content = f.height + state_->overflow;
        // A viewport of 200 with an overflow of 300 has a track of 194 and a bar of 194 * 200 /
        // 500 = 77.6; at offset 150 the bar starts 3 + 116.4 * 0.5 = 61.2 below the top. The inner
        // `min` keeps the lower bound from passing the upper one when the track is shorter than
        // 24.
        const double length = std::clamp(track * f.height / content, std::min(shortest, track), track);
        const double at = std::clamp(offset_, 0.0, state_->overflow) / state_->overflow;
        const QRectF bar(f.maxX() - inset - width, f.y + inset + (track - length) * at, width, length);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, 115));
        p.drawRoundedRect(bar, width / 2, width / 2);
    }

    std::shared_ptr<ScrollState> state_;
    double offset_;
    bool indicator_;
};

}  // namespace

View ScrollView(View content, ScrollViewOptions options) {
    return WithContext([content = std::move(content), options](const BuildContext& c) {
        std::shared_ptr<ScrollState> state;
        if (c.runtime) {
            auto cell = c.runtime->stateCell(
                c.identity, [] { return std::any(std::make_shared<ScrollState>()); });
            state = *std::any_cast<std::shared_ptr<ScrollState>>(&cell->value);
        } else {
            // Without a runtime the state is new on each build, so an unbound view starts at the
            // top again.
            state = std::make_shared<ScrollState>();
        }
        const double offset = options.position ? options.position->get() : state->offset;
        ViewRuntime* rt = c.runtime;
        return View(std::make_shared<ScrollNode>(content, state, offset, state->indicator))
            .onScroll([state, options, rt](const ScrollEvent& ev) {
                // Read anew for each event, so several scrolls between two builds add up.
                const double from = options.position ? options.position->get() : state->offset;
                // A positive delta moves towards the top. With an overflow of 300, offset 280 and
                // delta -50 give 330, limited to 300.
                const double to = std::clamp(from - ev.deltaY, 0.0, state->overflow);
                // At either end nothing changes, so the indicator is not shown and no update is
                // requested.
                if (to == from) return;
                if (options.position) {
                    options.position->set(to);
                } else {
                    state->offset = to;
                }
                if (!rt) return;
                // The indicator shows while the view scrolls and fades out
                // of the way once it stopped.
                state->indicator = true;
                // The earlier timer is dropped, so the full delay counts from the latest scroll.
                state->hideIndicator.cancel();
                // The callback holds the state weakly, so a pending hide does not keep a removed
                // view's state alive.
                std::weak_ptr<ScrollState> weak = state;
                state->hideIndicator = rt->loop().after(kIndicatorShown, [weak, rt] {
                    const auto s = weak.lock();
                    if (!s) return;
                    s->indicator = false;
                    rt->invalidate();
                });
                rt->invalidate();
            });
    });
}

}  // namespace ui
