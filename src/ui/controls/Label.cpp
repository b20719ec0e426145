/*
 * Provides the symbol-and-title row and the separator line. `Label` makes both parts and lets the
 * environment's style arrange them, while `Divider` is a node of its own that measures and paints
 * itself.
 */
#include "ui/controls/Label.h"

#include <QPainter>

#include "ui/controls/ControlSupport.h"
#include "ui/drawing/Image.h"
#include "ui/core/Node.h"
#include "ui/stacks/Stack.h"
#include "ui/drawing/Text.h"

namespace ui {

namespace {

class DividerNode final : public Node {
public:
    Size sizeThatFits(Element& e, ProposedSize p, LayoutContext&) const override {
        // The thickness is 1 and the length is whatever is proposed: 300 points offered in a
        // vertical stack give 300 by 1. With nothing proposed the length falls back to 1.
        if (e.stackAxis == Axis::horizontal) return {1, p.height.value_or(1)};
        return {p.width.value_or(1), 1};
    }
    void draw(const Element& e, DrawContext& dc) const override {
        const Color c = controls::separator(e.env->colorScheme);
        dc.painter.fillRect(QRectF(e.frame.x, e.frame.y, e.frame.width, e.frame.height),
                            c.toQColor(e.env->colorScheme));
    }
};

}  // namespace

View Label(std::string title, std::string systemImage) {
    return WithContext([title, systemImage](const BuildContext& c) {
        const View icon = Image(systemImage);
        const View text = Text(title);
        // The style receives finished views and replaces the default row entirely, spacing
        // included.
        if (c.env.labelStyle) return (*c.env.labelStyle)(icon, text);
        return HStack({.spacing = 5}, {icon, text});
    });
}

View Divider() {
    return View(std::make_shared<DividerNode>());
}

}  // namespace ui
