/*
 * Measures, places and draws a string in the style that its element's environment gives. Placing
 * stores a copy of the laid out text in the element, and drawing uses only that copy, so place has
 * to come before draw. Empty text takes no space, stores no layout and draws nothing.
 */
#include "ui/Text.h"

#include <QPainter>
#include <QPen>

#include "ui/Node.h"
#include "ui/TextLayout.h"

namespace ui {

namespace {

struct TextState final : ElementState {
    std::optional<LaidOutText> laid;  // a copy: the layout cache may drop its entry
};

class TextNode final : public Node {
public:
    explicit TextNode(std::string text) : text_(QString::fromStdString(text)) {}

    Size sizeThatFits(Element& e, ProposedSize p, LayoutContext&) const override {
        if (text_.isEmpty()) return {};
        return layoutText(display(e), TextStyle::from(*e.env), p).size;
    }
    void place(Element& e, Rect frame, LayoutContext& ctx) const override {
        e.frame = frame;
        auto state = std::make_unique<TextState>();
        if (!text_.isEmpty()) {
            state->laid =
                layoutText(display(e), TextStyle::from(*e.env), ctx.proposalFor(e, frame.size()));
        }
        e.state = std::move(state);
    }
    void draw(const Element& e, DrawContext& dc) const override {
        const auto* state = e.stateAs<TextState>();
        if (!state || !state->laid) return;
        const Environment& env = *e.env;
        const QBrush brush =
            makeBrush(env.foregroundStyle, env.foregroundBase, env.colorScheme, e.frame);
        drawText(dc.painter, *state->laid, TextStyle::from(env), e.frame, QPen(brush, 1));
    }
    // The whole frame takes the pointer, including the gaps between and around the letters.
    bool hitsSelf(const Element& e, Point p) const override { return e.frame.contains(p); }

    std::optional<double> explicitGuide(const Element& e, VerticalAlignment g,
                                        Size s) const override {
        // Only the two baselines are answered here; an empty result means this node sets no guide
        // of its own for the others.
        if (g != VerticalAlignment::firstTextBaseline && g != VerticalAlignment::lastTextBaseline)
            return {};
        if (text_.isEmpty()) return 0.0;
        const LaidOutText& laid =
            layoutText(display(e), TextStyle::from(*e.env), {s.width, s.height});
        if (laid.lines.empty()) return 0.0;
        return g == VerticalAlignment::firstTextBaseline ? laid.baseline(0)
                                                         : laid.baseline(laid.lines.size() - 1);
    }

private:
    // Measuring, placing and guides must all go through this, since a change of case can change
    // the width. Qt's conversion ignores the locale: "i" becomes "I" in Turkish too.
    QString display(const Element& e) const {
        switch (e.env->textCase) {
            case TextCase::uppercase:
                return text_.toUpper();
            case TextCase::lowercase:
                return text_.toLower();
            case TextCase::none:
                break;
        }
        return text_;
    }
    QString text_;
};

}  // namespace

View Text(std::string text) {
    return View(std::make_shared<TextNode>(std::move(text)));
}

}  // namespace ui
