/*
 * Lets a view be computed from the environment, identity and runtime of the spot where it is
 * built, and supplies colours that controls share. WithContext wraps the function in a node whose
 * build step runs it and builds at most one child from the result. Measuring, placing, priority
 * and guide queries are then passed on to that child, so the wrapper adds no layout of its own.
 */
#include "ui/ControlSupport.h"

#include "ui/Node.h"

namespace ui {

namespace {

class ContextNode final : public Node {
public:
    explicit ContextNode(std::function<View(const BuildContext&)> fn) : fn_(std::move(fn)) {}

    void build(Element& e, LayoutContext& ctx) const override {
        auto state = std::make_unique<Built>();
        state->content = fn_(BuildContext{*e.env, e.identity, ctx.runtime()});
        // An empty view adds no child, which is why the methods below check for one first. The
        // environment and stack axis are passed on, so the content is built as if it stood here
        // itself.
        if (!state->content.isEmpty())
            e.children.push_back(ctx.build(state->content, &e, 0, e.env, e.stackAxis));
        // Keeps the produced view, and with it the node it shares, for as long as the element
        // holds this state.
        e.state = std::move(state);
    }
    Size sizeThatFits(Element& e, ProposedSize p, LayoutContext& ctx) const override {
        return e.children.empty() ? Size{} : ctx.sizeThatFits(*e.children.front(), p);
    }
    void place(Element& e, Rect frame, LayoutContext& ctx) const override {
        e.frame = frame;
        if (!e.children.empty()) ctx.place(*e.children.front(), frame);
    }
    double layoutPriority(const Element& e) const override {
        const Element* c = e.children.empty() ? nullptr : e.children.front();
        return c && c->node ? c->node->layoutPriority(*c) : 0;
    }
    std::optional<double> explicitGuide(const Element& e, HorizontalAlignment g,
                                        Size s) const override {
        const Element* c = e.children.empty() ? nullptr : e.children.front();
        return c && c->node ? c->node->explicitGuide(*c, g, s) : std::nullopt;
    }
    std::optional<double> explicitGuide(const Element& e, VerticalAlignment g,
                                        Size s) const override {
        const Element* c = e.children.empty() ? nullptr : e.children.front();
        return c && c->node ? c->node->explicitGuide(*c, g, s) : std::nullopt;
    }

private:
    struct Built final : ElementState {
        View content;
    };
    std::function<View(const BuildContext&)> fn_;
};

}  // namespace

View WithContext(std::function<View(const BuildContext&)> content) {
    return View(std::make_shared<ContextNode>(std::move(content)));
}

namespace controls {

Color accent() {
    return Color::accentColor;
}
Color separator(ColorScheme scheme) {
    return scheme == ColorScheme::dark ? Color::ofWhite(1, 0.12) : Color::ofWhite(0, 0.1);
}
Color bezel(ColorScheme scheme) {
    // White in both schemes; only the second value differs, 0.16 for dark and 1 for light.
    return scheme == ColorScheme::dark ? Color::ofWhite(1, 0.16) : Color::ofWhite(1, 1);
}
Color bezelStroke(ColorScheme scheme) {
    return scheme == ColorScheme::dark ? Color::ofWhite(1, 0.08) : Color::ofWhite(0, 0.18);
}
Color track(ColorScheme scheme) {
    return scheme == ColorScheme::dark ? Color::ofWhite(1, 0.18) : Color::ofWhite(0, 0.12);
}

}  // namespace controls

}  // namespace ui
