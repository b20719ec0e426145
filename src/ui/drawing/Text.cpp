/*
 * Lays out, measures and paints plain text, and draws the animated change from one text to
 * another. Measuring goes through layoutText with the style taken from the element's environment;
 * place then stores its own copy of the result in the element, and draw, placed and
 * drawTextTransition read that copy. Drawing before place therefore shows nothing. The letter case
 * is applied on each use, so measuring, painting and comparing see the same string.
 */
#include "ui/drawing/Text.h"
#include "ui/drawing/PlacedText.h"

#include <QPainter>
#include <QPen>

#include "ui/motion/ColorAnimation.h"
#include "ui/core/Node.h"
#include "ui/drawing/TextLayout.h"
#include "ui/motion/TextTransition.h"

namespace ui {

namespace {

struct TextState final : ElementState {
    std::optional<LaidOutText> laid;  // a copy: the layout cache may drop its entry
};

class TextNode final : public Node {
public:
    explicit TextNode(std::string text) : text_(QString::fromStdString(text)) {}

    Size sizeThatFits(Element& e, ProposedSize p, LayoutContext&) const override {
        // Empty text takes no room at all, not even the height of a line.
        if (text_.isEmpty()) return {};
        return layoutText(display(e), TextStyle::from(*e.env), p).size;
    }
    void place(Element& e, Rect frame, LayoutContext& ctx) const override {
        e.frame = frame;
        auto state = std::make_unique<TextState>();
        // State is stored even for empty text, with laid left unset; draw and the transition test
        // for that.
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
        drawText(dc.painter, *state->laid, TextStyle::from(env), e.frame,
                 QPen(foregroundBrush(e, dc), 1));
    }
    bool hitsSelf(const Element& e, Point p) const override { return e.frame.contains(p); }
    std::optional<uint64_t> contentKey(const Element& e) const override {
        // Hashes the text after case conversion, so a changed textCase that alters the letters
        // counts as changed content.
        return qHash(display(e));
    }

    std::optional<double> explicitGuide(const Element& e, VerticalAlignment g,
                                        Size s) const override {
        if (g != VerticalAlignment::firstTextBaseline && g != VerticalAlignment::lastTextBaseline)
            return {};
        if (text_.isEmpty()) return 0.0;
        // Lays out for the size passed in instead of reading the stored state, so the answer does
        // not depend on place having run.
        const LaidOutText& laid =
            layoutText(display(e), TextStyle::from(*e.env), {s.width, s.height});
        if (laid.lines.empty()) return 0.0;
        return g == VerticalAlignment::firstTextBaseline ? laid.baseline(0)
                                                         : laid.baseline(laid.lines.size() - 1);
    }

    // Reports whether the placed text was cut, and how wide it would be uncut: the second layout
    // allows one line, forbids shrinking and proposes no size.
    PlacedText placed(const Element& e) const {
        PlacedText out{display(e).toStdString()};
        if (const auto* state = e.stateAs<TextState>(); state && state->laid)
            out.truncated = state->laid->truncated;
        TextStyle whole = TextStyle::from(*e.env);
        whole.lineLimit = 1;
        whole.minimumScaleFactor = 1;
        if (!text_.isEmpty()) out.wholeWidth = layoutText(display(e), whole, ProposedSize{}).size.width;
        return out;
    }

private:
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

std::optional<PlacedText> placedText(const Element& e) {
    const auto* node = dynamic_cast<const TextNode*>(e.node);
    if (!node) return std::nullopt;
    return node->placed(e);
}

// Draws the step at progress p, from old at 0 to now at 1. Positions are paired from the right
// end, so going from 99 to 100 pairs each 9 with a 0 and lets the 1 appear alone. It returns false
// before drawing anything unless both elements are texts laid out on exactly one line, which
// leaves the caller free to show the change another way.
bool drawTextTransition(DrawContext& dc, const Element& old, const Element& now, double p,
                        bool countsDown) {
    if (!dynamic_cast<const TextNode*>(old.node) || !dynamic_cast<const TextNode*>(now.node))
        return false;
    const auto* a = old.stateAs<TextState>();
    const auto* b = now.stateAs<TextState>();
    if (!a || !b || !a->laid || !b->laid || a->laid->lines.size() != 1 ||
        b->laid->lines.size() != 1)
        return false;
    const TextStyle styleA = TextStyle::from(*old.env), styleB = TextStyle::from(*now.env);
    // Layout may have shrunk the text to fit, so font and tracking are scaled alike to measure the
    // glyphs at the size they were placed.
    const TextMeasurer& ma =
        TextMeasurer::of(styleA.font.scaled(a->laid->scale), styleA.tracking * a->laid->scale);
    const TextMeasurer& mb =
        TextMeasurer::of(styleB.font.scaled(b->laid->scale), styleB.tracking * b->laid->scale);
    // For a 60-point line in a 100-point frame this adds 20 when centred, 40 when trailing and
    // nothing otherwise.
    auto lineStart = [](const TextStyle& st, const TextLine& line, const Rect& frame) {
        double x = frame.x;
        if (st.alignment == TextAlignment::center) x += (frame.width - line.width) / 2;
        if (st.alignment == TextAlignment::trailing) x += frame.width - line.width;
        return x;
    };
    const QString& sa = a->laid->lines[0].text;
    const QString& sb = b->laid->lines[0].text;
    // The old text is drawn where the new frame is now.
    const Rect oldFrame = old.frame.offsetBy(now.frame.x - old.frame.x, now.frame.y - old.frame.y);
    const double xa = lineStart(styleA, a->laid->lines[0], oldFrame);
    const double xb = lineStart(styleB, b->laid->lines[0], now.frame);
    const double ya = oldFrame.y + a->laid->baseline(0), yb = now.frame.y + b->laid->baseline(0);
    // With a 20-point line height, characters travel 12 points: upwards normally, downwards when
    // counting down, since y grows towards the bottom.
    const double roll = 0.6 * b->laid->lineHeight * (countsDown ? -1 : 1);
    QPainter& painter = dc.painter;
    // setOpacity replaces the current value, so the caller's opacity is kept here and multiplied
    // into each fade.
    const double opacity = painter.opacity();
    painter.save();
    painter.setPen(QPen(foregroundBrush(now, dc), 1));
    const int na = static_cast<int>(sa.size()), nb = static_cast<int>(sb.size());
    for (int i = 0; i < std::max(na, nb); ++i) {
        // A negative index means that text has run out on the left; its character stays empty and
        // is not drawn.
        const int ia = na - 1 - i, ib = nb - 1 - i;
        const QString ca = ia >= 0 ? sa.mid(ia, 1) : QString();
        const QString cb = ib >= 0 ? sb.mid(ib, 1) : QString();
        // The width of everything before the character gives its place in the line.
        const double pa = ia >= 0 ? xa + ma.width(sa.left(ia)) : 0;
        const double pb = ib >= 0 ? xb + mb.width(sb.left(ib)) : 0;
        if (!ca.isEmpty() && ca == cb) {
            painter.setOpacity(opacity);
            // An unchanged character glides without fading: from 10 to 18 at p = 0.25 it is drawn
            // at 12.
            mb.draw(painter, pa + (pb - pa) * p, yb, cb);
            continue;
        }
        if (!ca.isEmpty()) {
            // Clamping keeps the opacity valid if p leaves 0 to 1, while the position still
            // follows p.
            painter.setOpacity(opacity * std::clamp(1 - p, 0.0, 1.0));
            ma.draw(painter, pa, ya - roll * p, ca);
        }
        if (!cb.isEmpty()) {
            painter.setOpacity(opacity * std::clamp(p, 0.0, 1.0));
            // Starts one roll away from its baseline and reaches it at p = 1, moving the same way
            // as the old character.
            mb.draw(painter, pb, yb + roll * (1 - p), cb);
        }
    }
    painter.restore();
    return true;
}

View Text(std::string text) {
    return View(std::make_shared<TextNode>(std::move(text)));
}

}  // namespace ui
