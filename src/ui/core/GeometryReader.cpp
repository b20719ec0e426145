/*
 * Takes the size it is offered, then calls a function with that size and shows the view it
 * returns. Measuring never runs the function; placing does, and builds, measures and places the
 * result in one go.
 */
#include "ui/core/GeometryReader.h"

#include "ui/core/Node.h"

namespace ui {

namespace {

class GeometryReaderNode final : public Node {
public:
    explicit GeometryReaderNode(std::function<View(const GeometryProxy&)> fn)
        : fn_(std::move(fn)) {}

    Size sizeThatFits(Element&, ProposedSize p, LayoutContext&) const override {
        // An absent dimension becomes 10: no width and a height of 40 give 10 by 40.
        return p.replacingUnspecified({10, 10});
    }
    void place(Element& e, Rect frame, LayoutContext& ctx) const override {
        e.frame = frame;
        // The content exists only once the size is known.
        auto state = std::make_unique<ContentState>();
        state->content = fn_(GeometryProxy{frame.size(), frame});
        e.children.clear();
        if (!state->content.isEmpty()) {
            Element* c = ctx.build(state->content, &e, 0, e.env);
            e.children.push_back(c);
            const Size s = ctx.sizeThatFits(*c, ProposedSize::of(frame.size()));
            // The content keeps its own size at the top-left corner; it is neither centred nor
            // stretched.
            ctx.place(*c, {frame.x, frame.y, s.width, s.height});
        }
        // Assigned last, so the previous content is held until the new children are in place.
        e.state = std::move(state);
    }

private:
    struct ContentState final : ElementState {
        View content;  // keeps the built nodes alive
    };
    std::function<View(const GeometryProxy&)> fn_;
};

}  // namespace

View GeometryReader(std::function<View(const GeometryProxy&)> content) {
    return View(std::make_shared<GeometryReaderNode>(std::move(content)));
}

}  // namespace ui
