// The multi-line text editor (declared in ui/controls/TextField.h).
#include <QPainter>
#include <QTextBoundaryFinder>
#include <cmath>

#include "ui/motion/ColorAnimation.h"
#include "ui/controls/ControlSupport.h"
#include "ui/hosting/KeyboardDispatcher.h"
#include "ui/core/Node.h"
#include "ui/controls/TextEditing.h"
#include "ui/controls/TextField.h"
#include "ui/drawing/TextLayout.h"
#include "ui/hosting/ViewRuntime.h"

namespace ui {

namespace {

constexpr double kEditorInset = 1;

// A half-open range of offsets into the whole text, not into its paragraph. Where a paragraph
// wraps, one line's end equals the next line's start.
struct Line {
    int start = 0;
    int end = 0;  // the line break, if any, is not part of the line
};

// Greedy wrapping at line-break opportunities; a word wider than the line
// breaks between characters. Every paragraph gives at least one line.
std::vector<Line> wrapLines(const QString& text, const TextMeasurer& m, double width) {
    // White space at the end of a candidate line is not measured, so a space that would hang over
    // the edge does not push the word before it to the next line.
    auto rightTrimmed = [](QString s) {
        while (!s.isEmpty() && s.back().isSpace()) s.chop(1);
        return s;
    };
    std::vector<Line> lines;
    const int n = static_cast<int>(text.size());
    int para = 0;
    while (true) {
        int end = static_cast<int>(text.indexOf(QChar('\n'), para));
        if (end < 0) end = n;
        // The finder sees one paragraph by itself, so para is added to turn its positions into
        // offsets in the whole text.
        std::vector<int> breaks;
        QTextBoundaryFinder f(QTextBoundaryFinder::Line, text.mid(para, end - para));
        for (qsizetype b = f.toNextBoundary(); b != -1; b = f.toNextBoundary())
            breaks.push_back(para + static_cast<int>(b));
        int start = para;
        while (start < end) {
            // Becomes the last break whose text still fits; it stays -1 when even the first one is
            // too wide.
            int fit = -1;
            for (int b : breaks) {
                if (b <= start) continue;
                if (m.width(rightTrimmed(text.mid(start, b - start))) > width) break;
                fit = b;
            }
            if (fit < 0) {
                // Takes at least one character even if that is wider than the line, so start moves
                // forward and the loop ends.
                int k = start + 1;
                while (k < end && m.width(text.mid(start, k + 1 - start)) <= width) ++k;
                fit = k;
            }
            // The rest of the paragraph fits, and the push after the loop adds it.
            if (fit >= end) break;
            lines.push_back({start, fit});
            start = fit;
        }
        // Also covers an empty paragraph: "a\n" gives {0, 1} and then {2, 2}, which leaves the
        // caret a line to stand on after the break.
        lines.push_back({start, end});
        if (end >= n) break;
        para = end + 1;
    }
    return lines;
}

// Shared by the node and the input handlers. Layout writes width and adjusts scroll; drawing,
// vertical moves and hit positions read them, so they wrap at the width last laid out.
struct EditorState {
    TextEditing edit{true};
    double scroll = 0;
    double width = 0;
    std::optional<Point> dragStart;
};

size_t lineOf(const std::vector<Line>& lines, int offset) {
    for (size_t i = lines.size(); i-- > 0;) {
        if (lines[i].start <= offset) return i;
    }
    return 0;
}

// Finds the caret position nearest to x, measured from the line's left edge, by measuring each
// prefix of the line. On a tie the earlier offset stays: with positions at 0 and 10, x = 5 gives
// the start.
int offsetIn(const QString& text, const Line& line, const TextMeasurer& m, double x) {
    int best = line.start;
    double bestDistance = std::abs(x);
    for (int i = line.start + 1; i <= line.end; ++i) {
        const double w = m.width(text.mid(line.start, i - line.start));
        if (std::abs(x - w) < bestDistance) {
            bestDistance = std::abs(x - w);
            best = i;
        }
    }
    return best;
}

int editorOffsetAt(const EditorState& s, const TextMeasurer& m, Point p) {
    const std::vector<Line> lines = wrapLines(s.edit.text(), m, s.width);
    const double advance = m.lineHeight();
    const double y = p.y + s.scroll;
    const size_t i = std::min(lines.size() - 1, static_cast<size_t>(std::max(0.0, y / advance)));
    return offsetIn(s.edit.text(), lines[i], m, p.x - kEditorInset);
}

// Measures, scrolls and draws the state's text with the composition included. Its methods are
// const, but place still writes to the shared state.
class EditorNode final : public Node {
public:
    EditorNode(std::shared_ptr<EditorState> state, bool focused)
        : state_(std::move(state)), focused_(focused) {}

    Size sizeThatFits(Element& e, ProposedSize p, LayoutContext&) const override {
        const TextMeasurer& m = measurer(e);
        const double width = p.width.value_or(200);
        // Wraps at the same inset width as place, so the height asked for matches the lines drawn
        // when the frame has the proposed width.
        const auto lines = wrapLines(composed(), m, std::max(1.0, width - 2 * kEditorInset));
        return {width, p.height.value_or(static_cast<double>(lines.size()) * m.lineHeight())};
    }
    void place(Element& e, Rect frame, LayoutContext&) const override {
        e.frame = frame;
        const TextMeasurer& m = measurer(e);
        state_->width = std::max(1.0, frame.width - 2 * kEditorInset);
        const auto lines = wrapLines(composed(), m, state_->width);
        const double caretTop = static_cast<double>(lineOf(lines, caret())) * m.lineHeight();
        double& scroll = state_->scroll;
        if (caretTop + m.lineHeight() - scroll > frame.height)
            scroll = caretTop + m.lineHeight() - frame.height;
        if (caretTop < scroll) scroll = caretTop;
        const double total = static_cast<double>(lines.size()) * m.lineHeight();
        // After text is deleted or the frame grows, this pulls the content back so no needless gap
        // stays below it.
        scroll = std::clamp(scroll, 0.0, std::max(0.0, total - frame.height));
    }
    void draw(const Element& e, DrawContext& dc) const override {
        const TextMeasurer& m = measurer(e);
        const TextEditing& edit = state_->edit;
        const QString text = composed();
        const auto lines = wrapLines(text, m, state_->width);
        const Rect& f = e.frame;
        QPainter& p = dc.painter;
        p.save();
        p.setClipRect(QRectF(f.x, f.y, f.width, f.height), Qt::IntersectClip);
        const QBrush ink = foregroundBrush(e, dc);
        // The selection is stored in offsets of the plain text, while the lines come from the text
        // with the composition, so both ends are converted.
        const int selA = map(edit.selectionStart()), selB = map(edit.selectionEnd());
        for (size_t i = 0; i < lines.size(); ++i) {
            const Line& l = lines[i];
            const double top = f.y + static_cast<double>(i) * m.lineHeight() - state_->scroll;
            // Lines wholly outside the frame are skipped.
            if (top > f.maxY() || top + m.lineHeight() < f.y) continue;
            const double x0 = f.x + kEditorInset;
            if (focused_ && selA < selB && selA <= l.end && selB >= l.start) {
                const int a = std::max(selA, l.start), b = std::min(selB, l.end);
                const double xa = m.width(text.mid(l.start, a - l.start));
                // The extra 4 points show that the selection runs on past this line, and they make
                // an empty selected line visible.
                const double xb = m.width(text.mid(l.start, b - l.start)) + (selB > l.end ? 4 : 0);
                p.fillRect(QRectF(x0 + xa, top, xb - xa, m.lineHeight()),
                           controls::accent().opacity(0.35).toQColor(e.env->colorScheme));
            }
            p.setPen(QPen(ink, 1));
            m.draw(p, x0, top + m.ascent(), text.mid(l.start, l.end - l.start));
        }
        // The caret bar and the selection fill exclude each other, and neither is drawn without
        // focus.
        if (focused_ && !edit.hasSelection()) {
            const int c = caret();
            const size_t i = lineOf(lines, c);
            const double top = f.y + static_cast<double>(i) * m.lineHeight() - state_->scroll;
            const double x = m.width(text.mid(lines[i].start, c - lines[i].start));
            p.fillRect(QRectF(f.x + kEditorInset + x - 0.5, top, 1.2, m.lineHeight()), ink);
        }
        p.restore();
    }
    bool hitsSelf(const Element& e, Point pt) const override { return e.frame.contains(pt); }

private:
    static const TextMeasurer& measurer(const Element& e) {
        return TextMeasurer::of(e.env->font, e.env->tracking);
    }
    // The text with the input method's composition at the caret.
    QString composed() const {
        const TextEditing& edit = state_->edit;
        return edit.text().left(edit.cursor()) + edit.preedit() + edit.text().mid(edit.cursor());
    }
    // Converts a plain-text offset to one in composed(). With the caret at 3 and a composition of
    // 2 units, 3 stays 3 and 4 becomes 6.
    int map(int offset) const {
        const TextEditing& edit = state_->edit;
        return offset <= edit.cursor() ? offset : offset + static_cast<int>(edit.preedit().size());
    }
    int caret() const {
        return state_->edit.cursor() + static_cast<int>(state_->edit.preedit().size());
    }

    std::shared_ptr<EditorState> state_;
    bool focused_;
};

}  // namespace

View TextEditor(Binding<std::string> text) {
    return WithContext([text](const BuildContext& c) {
        std::shared_ptr<EditorState> state;
        if (c.runtime) {
            // The cell is looked up by the view's identity, so caret and scroll persist between
            // builds. Without a runtime the state is new at each build.
            auto cell = c.runtime->stateCell(
                c.identity, [] { return std::any(std::make_shared<EditorState>()); });
            state = *std::any_cast<std::shared_ptr<EditorState>>(&cell->value);
        } else {
            state = std::make_shared<EditorState>();
        }
        const QString bound = QString::fromStdString(text.get());
        // The comparison matters because setText moves the caret to the end. After the editor's
        // own commit both texts are equal and the caret stays.
        if (bound != state->edit.text()) state->edit.setText(bound);
        ViewRuntime* rt = c.runtime;
        const uint64_t id = c.identity;
        const bool focused = rt && rt->focus() == id && c.env.isEnabled;
        const Font font = c.env.font;
        const double tracking = c.env.tracking;
        auto commit = [text, state, rt] {
            text.set(state->edit.text().toStdString());
            if (rt) rt->invalidate();
        };

        KeyHandlers keys;
        keys.focusIdentity = id;
        keys.onKey = [state, commit, rt, font, tracking](const KeyEvent& key) {
            TextEditing& edit = state->edit;
            const TextEditing::Outcome out = edit.handleKey(key, false, textClipboard(rt));
            // Escape is returned as not handled, so the editor does not consume it.
            if (out.command == TextEditing::Command::cancel) return false;
            if (out.command == TextEditing::Command::moveUp ||
                out.command == TextEditing::Command::moveDown) {
                const TextMeasurer& m = TextMeasurer::of(font, tracking);
                const auto lines = wrapLines(edit.text(), m, state->width);
                const size_t i = lineOf(lines, edit.cursor());
                // The caret's x is taken afresh for each move and not remembered, so after passing
                // a short line the caret goes on from that line's x.
                const double x =
                    m.width(edit.text().mid(lines[i].start, edit.cursor() - lines[i].start));
                if (out.command == TextEditing::Command::moveUp) {
                    // Up on the first line goes to the start of the text, and Down on the last
                    // line to its end.
                    if (i == 0) {
                        edit.moveToStart(key.shift);
                    } else {
                        edit.setCursor(offsetIn(edit.text(), lines[i - 1], m, x), key.shift);
                    }
                } else if (i + 1 >= lines.size()) {
                    edit.moveToEnd(key.shift);
                } else {
                    edit.setCursor(offsetIn(edit.text(), lines[i + 1], m, x), key.shift);
                }
            }
            if (out.textChanged) {
                // commit invalidates the runtime itself; the other branch does so for caret and
                // selection changes that leave the text alone.
                commit();
            } else if (rt) {
                rt->invalidate();
            }
            return out.handled;
        };
        keys.onInputMethod = [state, commit](const std::string& done, const std::string& preedit) {
            state->edit.inputMethod(QString::fromStdString(done), QString::fromStdString(preedit));
            // Runs even if just the composition changed, since that needs a redraw too.
            commit();
        };
        keys.caretRect = [state, rt, id, font, tracking]() -> Rect {
            const Rect f = rt ? rt->frameOf(id).value_or(Rect{}) : Rect{};
            const TextMeasurer& m = TextMeasurer::of(font, tracking);
            // Wraps the text without the composition, so the rectangle marks where the composition
            // begins, not the caret drawn after it.
            const auto lines = wrapLines(state->edit.text(), m, state->width);
            const size_t i = lineOf(lines, state->edit.cursor());
            const double x = m.width(
                state->edit.text().mid(lines[i].start, state->edit.cursor() - lines[i].start));
            return {f.x + kEditorInset + x, f.y + static_cast<double>(i) * m.lineHeight() - state->scroll,
                    1, m.lineHeight()};
        };

        DragGesture drag;
        drag.minimumDistance = 0;
        drag.onChanged = [state, rt, id, font, tracking](const DragValue& v) {
            const TextMeasurer& m = TextMeasurer::of(font, tracking);
            // A different start means a new press, even if the previous drag never reported its
            // end.
            const bool fresh = !state->dragStart || *state->dragStart != v.startLocation;
            if (fresh) {
                state->dragStart = v.startLocation;
                if (rt) rt->setFocus(id);
                // Sets caret and anchor at the press; the extending call below then moves just the
                // caret, which selects what lies between.
                state->edit.setCursor(editorOffsetAt(*state, m, v.startLocation));
            }
            state->edit.setCursor(editorOffsetAt(*state, m, v.location), true);
            if (rt) rt->invalidate();
        };
        drag.onEnded = [state](const DragValue&) { state->dragStart.reset(); };

        return KeyInput(View(std::make_shared<EditorNode>(state, focused)).gesture(std::move(drag)),
                        std::move(keys))
            .opacity(c.env.isEnabled ? 1 : controls::kDisabledOpacity);
    });
}

}  // namespace ui
