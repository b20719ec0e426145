/*
 * Builds a single-line text input from a node that measures and draws, and from key, input-method
 * and drag handlers that edit the same state. That state is looked up by the view's identity, so
 * caret, selection and scroll persist between builds. Text edits go to the binding and invalidate
 * the runtime; a build reads the binding back and replaces the state's text when the two differ.
 * Layout settles the scroll offset that drawing, pointer positions and the caret rectangle use. A
 * secure field is measured and drawn as bullets, so text offsets are converted to bullet counts.
 */
#include "ui/controls/TextField.h"

#include <QPainter>
#include <cmath>

#include "ui/motion/ColorAnimation.h"
#include "ui/controls/ControlSupport.h"
#include "ui/hosting/KeyboardDispatcher.h"
#include "ui/core/Node.h"
#include "ui/drawing/Shape.h"
#include "ui/controls/TextEditing.h"
#include "ui/drawing/TextLayout.h"
#include "ui/hosting/ViewRuntime.h"

namespace ui {

namespace {

constexpr double kFieldInset = 1;  // room for the caret at either end
const QChar kBullet(0x2022);

// Held by shared pointer so the node and the handlers work on one copy. scroll is how many points
// of text are hidden at the left, and dragStart is set while a drag runs.
struct FieldState {
    TextEditing edit;
    double scroll = 0;
    std::optional<Point> dragStart;
};

// True for the second half of a surrogate pair. Skipping these makes a character outside the
// 16-bit range count once.
bool isTrail(QChar c) {
    return c.isLowSurrogate();
}

// What a secure field shows: a bullet per character.
QString shownText(const QString& text, bool secure) {
    if (!secure) return text;
    int n = 0;
    for (QChar c : text) n += !isTrail(c);
    return QString(n, kBullet);
}

// Converts a text offset to an index into shownText. In a secure field holding "a", an emoji
// stored as a surrogate pair and "b", offset 3 becomes 2, one bullet for each character before it.
int shownIndex(const QString& text, int i, bool secure) {
    if (!secure) return i;
    int n = 0;
    for (int k = 0; k < i && k < text.size(); ++k) n += !isTrail(text.at(k));
    return n;
}

// The text offset nearest to `x` points from the text's start.
int fieldOffsetAt(const TextEditing& edit, bool secure, const TextMeasurer& m, double x) {
    const QString& text = edit.text();
    int best = 0;
    double bestDistance = std::abs(x);
    for (int i = 1; i <= text.size(); ++i) {
        // Offsets between the halves of a surrogate pair are passed over, so a click cannot put
        // the caret inside one.
        if (i < text.size() && isTrail(text.at(i))) continue;
        const double w = m.width(shownText(text.left(i), secure));
        // The strict comparison keeps the earlier offset when two are equally near.
        if (std::abs(x - w) < bestDistance) {
            bestDistance = std::abs(x - w);
            best = i;
        }
    }
    return best;
}

// Without a runtime there is nowhere to keep the state, so it lasts as long as the view built with
// it.
std::shared_ptr<FieldState> stateFor(const BuildContext& c) {
    if (!c.runtime) return std::make_shared<FieldState>();
    auto cell =
        c.runtime->stateCell(c.identity, [] { return std::any(std::make_shared<FieldState>()); });
    return *std::any_cast<std::shared_ptr<FieldState>>(&cell->value);
}

class FieldNode final : public Node {
public:
    FieldNode(std::shared_ptr<FieldState> state, QString placeholder, ShapeStyle placeholderStyle,
              bool secure, bool focused)
        : state_(std::move(state)),
          placeholder_(std::move(placeholder)),
          placeholderStyle_(std::move(placeholderStyle)),
          secure_(secure),
          focused_(focused) {}

    Size sizeThatFits(Element& e, ProposedSize p, LayoutContext&) const override {
        const TextMeasurer& m = measurer(e);
        // Room for the wider of text and placeholder, so the ideal width does not fall below the
        // placeholder's once typing starts.
        const double ideal = std::max(m.width(shown()), m.width(placeholder_)) + 2 * kFieldInset;
        return {p.width.value_or(ideal), std::ceil(m.lineHeight())};
    }

    void place(Element& e, Rect frame, LayoutContext&) const override {
        e.frame = frame;
        // Keep the caret in view; show as much text as fits.
        const TextMeasurer& m = measurer(e);
        const double visible = std::max(0.0, frame.width - 2 * kFieldInset);
        const double caret = m.width(beforeCaret());
        const double total = m.width(shown());
        double& scroll = state_->scroll;
        // With 100 points visible and the caret at 130, scroll becomes 30 and the caret sits at
        // the right edge.
        if (caret - scroll > visible) scroll = caret - visible;
        if (caret < scroll) scroll = caret;
        // Closes the gap a deletion leaves at the right: if the text shrinks to 90 with scroll at
        // 30, only 60 would show, so scroll returns to 0. It runs last because it depends on the
        // scroll set above.
        if (total - scroll < visible) scroll = std::max(0.0, total - visible);
    }

    void draw(const Element& e, DrawContext& dc) const override {
        const TextMeasurer& m = measurer(e);
        const Environment& env = *e.env;
        const TextEditing& edit = state_->edit;
        const Rect& f = e.frame;
        QPainter& p = dc.painter;
        p.save();
        p.setClipRect(QRectF(f.x, f.y - 1, f.width, f.height + 2), Qt::IntersectClip);
        // The text's left edge after scrolling, which can lie left of the frame; the clip hides
        // that part.
        const double x0 = f.x + kFieldInset - state_->scroll;
        const double top = f.y + (f.height - m.lineHeight()) / 2;
        const double baseline = top + m.ascent();
        const QString all = shown();
        // The placeholder gives way as soon as a composition starts, before anything is committed.
        // It is drawn at the inset, without the scroll.
        if (all.isEmpty() && edit.preedit().isEmpty()) {
            p.setPen(QPen(makeBrush(placeholderStyle_, env.foregroundBase, env.colorScheme, f), 1));
            m.draw(p, f.x + kFieldInset, baseline, placeholder_);
        }
        const QBrush ink = foregroundBrush(e, dc);
        if (focused_ && edit.hasSelection()) {
            // Selection ends are text offsets, so they are converted to shown positions before
            // measuring; otherwise a secure field would be measured by its hidden text.
            const QString text = shownText(edit.text(), secure_);
            const double a =
                m.width(text.left(shownIndex(edit.text(), edit.selectionStart(), secure_)));
            const double b =
                m.width(text.left(shownIndex(edit.text(), edit.selectionEnd(), secure_)));
            p.fillRect(QRectF(x0 + a, top, b - a, m.lineHeight()),
                       controls::accent().opacity(0.35).toQColor(env.colorScheme));
        }
        p.setPen(QPen(ink, 1));
        m.draw(p, x0, baseline, all);
        // This prefix includes the composition, so the underline starts one composition width
        // before its end and the caret is drawn after it.
        const QString before = beforeCaret();
        if (!edit.preedit().isEmpty()) {
            // The composition is underlined where it will go.
            const double a = m.width(before) - m.width(edit.preedit());
            p.fillRect(QRectF(x0 + a, baseline + 1.5, m.width(edit.preedit()), 1), ink);
        }
        if (focused_ && !edit.hasSelection()) {
            p.fillRect(QRectF(x0 + m.width(before) - 0.5, top, 1.2, m.lineHeight()), ink);
        }
        p.restore();
    }

    bool hitsSelf(const Element& e, Point pt) const override { return e.frame.contains(pt); }

private:
    static const TextMeasurer& measurer(const Element& e) {
        return TextMeasurer::of(e.env->font, e.env->tracking);
    }
    // The text as drawn: the composition sits at the caret.
    QString shown() const {
        const TextEditing& edit = state_->edit;
        const QString text = shownText(edit.text(), secure_);
        // The caret is converted first because the split below is made in the shown text, where a
        // character may be one bullet instead of two units.
        const int c = shownIndex(edit.text(), edit.cursor(), secure_);
        return text.left(c) + edit.preedit() + text.mid(c);
    }
    QString beforeCaret() const {
        const TextEditing& edit = state_->edit;
        const QString text = shownText(edit.text(), secure_);
        return text.left(shownIndex(edit.text(), edit.cursor(), secure_)) + edit.preedit();
    }

    std::shared_ptr<FieldState> state_;
    QString placeholder_;
    ShapeStyle placeholderStyle_;
    bool secure_;
    bool focused_;
};

}  // namespace

View TextField(std::string placeholder, Binding<std::string> text, TextFieldOptions options) {
    return WithContext([placeholder = QString::fromStdString(placeholder), text,
                        options](const BuildContext& c) {
        const Environment& env = c.env;
        // The handlers below copy this pointer, so the state they edit stays alive as long as they
        // do.
        auto state = std::make_shared<std::shared_ptr<FieldState>>(stateFor(c));
        FieldState& s = **state;
        // An outside change replaces the text; the caret goes to its end.
        const QString bound = QString::fromStdString(text.get());
        // After the field's own commit the two are equal and this is skipped; otherwise each typed
        // character would throw the caret to the end.
        if (bound != s.edit.text()) s.edit.setText(bound);

        ViewRuntime* rt = c.runtime;
        const uint64_t id = c.identity;
        // A disabled field is not drawn as focused even if the runtime still has its identity as
        // the focus.
        const bool focused = rt && rt->focus() == id && env.isEnabled;
        const Font font = env.font;
        const double tracking = env.tracking;
        const bool secure = options.secure;
        // The binding is set before the runtime is invalidated, so the build that follows reads
        // the new text.
        auto commit = [text, rt, state] {
            text.set((*state)->edit.text().toStdString());
            if (rt) rt->invalidate();
        };

        KeyHandlers keys;
        keys.focusIdentity = id;
        keys.secure = secure;
        keys.onKey = [state, options, commit, rt](const KeyEvent& key) {
            TextEditing& edit = (*state)->edit;
            const TextEditing::Outcome out = edit.handleKey(key, options.secure, textClipboard(rt));
            switch (out.command) {
                case TextEditing::Command::submit:
                    // Without a callback the key is reported as not handled, so Return is not
                    // consumed; Escape works the same way below.
                    if (!options.onSubmit) return false;
                    options.onSubmit();
                    return true;
                case TextEditing::Command::cancel:
                    if (!options.onCancel) return false;
                    options.onCancel();
                    return true;
                case TextEditing::Command::moveUp:
                case TextEditing::Command::moveDown: {
                    const int step = out.command == TextEditing::Command::moveUp ? -1 : 1;
                    // A callback takes over Up and Down completely, with -1 for up and 1 for down,
                    // and the caret stays put.
                    if (options.onMove) {
                        options.onMove(step);
                        return true;
                    }
                    // One line has nothing above or below it, so Up goes to the start and Down to
                    // the end, with Shift extending the selection.
                    if (step < 0) {
                        edit.moveToStart(key.shift);
                    } else {
                        edit.moveToEnd(key.shift);
                    }
                    break;
                }
                case TextEditing::Command::none:
                    break;
            }
            // Reached by edits, caret moves and unhandled keys; the commands answered above have
            // already returned.
            if (out.textChanged) {
                commit();
            } else if (rt) {
                rt->invalidate();
            }
            return out.handled;
        };
        keys.onInputMethod = [state, commit](const std::string& done, const std::string& preedit) {
            (*state)->edit.inputMethod(QString::fromStdString(done),
                                       QString::fromStdString(preedit));
            // A change to the composition alone also comes through here: the binding gets the same
            // text, and the runtime is told to redraw.
            commit();
        };
        keys.caretRect = [state, rt, id, font, tracking, secure]() -> Rect {
            const Rect f = rt ? rt->frameOf(id).value_or(Rect{}) : Rect{};
            const TextEditing& edit = (*state)->edit;
            const TextMeasurer& m = TextMeasurer::of(font, tracking);
            // Measures the text before the caret without the composition, then takes off the
            // scroll to get a position in the frame.
            const double x =
                m.width(shownText(edit.text().left(edit.cursor()), secure)) - (*state)->scroll;
            return {f.x + kFieldInset + x, f.y, 1, f.height};
        };

        DragGesture drag;
        drag.minimumDistance = 0;
        drag.onChanged = [state, rt, id, font, tracking, secure](const DragValue& v) {
            FieldState& fs = **state;
            const TextMeasurer& m = TextMeasurer::of(font, tracking);
            // A press is new when no drag is recorded or its start differs, which also covers a
            // drag whose end was never reported.
            const bool fresh = !fs.dragStart || *fs.dragStart != v.startLocation;
            if (fresh) {
                fs.dragStart = v.startLocation;
                if (rt) rt->setFocus(id);
                // Converts from the view to the text: with an inset of 1 and a scroll of 30, a
                // press at x = 21 is 50 points into the text. This call sets the anchor, and the
                // one below extends from it.
                fs.edit.setCursor(
                    fieldOffsetAt(fs.edit, secure, m, v.startLocation.x - kFieldInset + fs.scroll));
            }
            fs.edit.setCursor(fieldOffsetAt(fs.edit, secure, m, v.location.x - kFieldInset + fs.scroll),
                              true);
            if (rt) rt->invalidate();
        };
        drag.onEnded = [state](const DragValue&) { (*state)->dragStart.reset(); };

        // The gesture is attached before the padding, because its handler allows for kFieldInset
        // and not for the bezel's 5 points.
        View field = KeyInput(
            View(std::make_shared<FieldNode>(
                     *state, placeholder, options.placeholderStyle.value_or(ShapeStyle::tertiary()),
                     secure, focused))
                .gesture(std::move(drag)),
            std::move(keys));
        // A plain field gets neither padding nor bezel, so it shows no focus ring and marks focus
        // by its caret or selection alone.
        if (!options.plain) {
            const Shape bezel = RoundedRectangle(5);
            field = field.padding(EdgeInsets{3, 5, 3, 5})
                        .background(bezel.fill(controls::bezel(env.colorScheme)))
                        .overlay(bezel.strokeBorder(
                            focused ? controls::accent() : controls::bezelStroke(env.colorScheme),
                            focused ? 1.5 : 0.5));
        }
        if (options.focusOnAppear) {
            // After the frame that shows it, if it is still there.
            field = field.onAppear([rt, id] {
                // If the runtime has no frame for this identity, the field does not take the
                // focus.
                if (rt && rt->frameOf(id)) rt->setFocus(id);
            });
        }
        return field.opacity(env.isEnabled ? 1 : controls::kDisabledOpacity);
    });
}

}  // namespace ui
