/*
 * Defers making a view until its element is built, and supplies the colours the controls share.
 * `WithContext` stores a closure in a node, and `makeChild` calls it with the element's
 * environment and identity and the host's runtime.
 */
#include "ui/controls/ControlSupport.h"

#include "ui/core/Node.h"

namespace ui {

namespace {

class ContextNode final : public BuiltChildNode {
public:
    explicit ContextNode(std::function<View(const BuildContext&)> fn) : fn_(std::move(fn)) {}

protected:
    // The context refers to the element's environment without copying it, so a closure that runs
    // later, such as a tap handler, must capture the values it needs.
    View makeChild(Element& e, LayoutContext& ctx) const override {
        return fn_(BuildContext{*e.env, e.identity, ctx.runtime()});
    }

private:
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
