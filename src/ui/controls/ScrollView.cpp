#include "ui/controls/ScrollView.h"

#include <QPainter>
#include <algorithm>

#include "ui/controls/ControlSupport.h"
#include "ui/core/Node.h"
#include "ui/hosting/ViewRuntime.h"

namespace ui {

namespace {

struct ScrollState {
    double offset = 0;
    double overflow = 0;  // content height beyond the viewport, from the last layout
};

class ScrollNode final : public UnaryNode {
public:
    ScrollNode(View content, std::shared_ptr<ScrollState> state, double offset)
        : UnaryNode(std::move(content)), state_(std::move(state)), offset_(offset) {}

    Size sizeThatFits(Element& e, ProposedSize p, LayoutContext& ctx) const override {
        Element* c = only(e);
        const Size ideal = c ? ctx.sizeThatFits(*c, {p.width, std::nullopt}) : Size{};
        return {p.width.value_or(ideal.width), p.height.value_or(ideal.height)};
    }
    void place(Element& e, Rect frame, LayoutContext& ctx) const override {
        e.frame = frame;
        Element* c = only(e);
        if (!c) return;
        const Size s = ctx.sizeThatFits(*c, {frame.width, std::nullopt});
        state_->overflow = std::max(0.0, s.height - frame.height);
        const double offset = std::clamp(offset_, 0.0, state_->overflow);
        ctx.place(*c, {frame.x, frame.y - offset, std::max(s.width, frame.width), s.height});
    }
    void draw(const Element& e, DrawContext& dc) const override {
        QPainter& p = dc.painter;
        p.save();
        p.setClipRect(QRectF(e.frame.x, e.frame.y, e.frame.width, e.frame.height),
                      Qt::IntersectClip);
        dc.drawChildren(e);
        p.restore();
    }
    bool hitsSelf(const Element& e, Point p) const override { return e.frame.contains(p); }

private:
    std::shared_ptr<ScrollState> state_;
    double offset_;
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
            state = std::make_shared<ScrollState>();
        }
        const double offset = options.position ? options.position->get() : state->offset;
        ViewRuntime* rt = c.runtime;
        return View(std::make_shared<ScrollNode>(content, state, offset))
            .onScroll([state, options, rt](const ScrollEvent& ev) {
                const double from = options.position ? options.position->get() : state->offset;
                const double to = std::clamp(from - ev.deltaY, 0.0, state->overflow);
                if (to == from) return;
                if (options.position) {
                    options.position->set(to);
                } else {
                    state->offset = to;
                    if (rt) rt->invalidate();
                }
            });
    });
}

}  // namespace ui
