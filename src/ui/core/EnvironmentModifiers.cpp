// Modifiers that change what the subtree sees (fonts, styles, text options,
// colour scheme, enabled state) and the identity modifiers.
#include "ui/core/Node.h"

namespace ui {

namespace {

// Copies the parent's environment, changes the copy and gives it to the child, so siblings sharing
// the parent's one are unaffected. With nested modifiers the outer change runs first and the one
// nearest the content runs last, so the inner one wins when both set the same field.
class EnvironmentNode final : public UnaryNode {
public:
    EnvironmentNode(View child, std::function<void(Environment&)> change)
        : UnaryNode(std::move(child)), change_(std::move(change)) {}

protected:
    std::shared_ptr<const Environment> childEnvironment(const Element& e) const override {
        auto env = std::make_shared<Environment>(*e.env);
        change_(*env);
        return env;
    }

private:
    std::function<void(Environment&)> change_;
};

class IdNode final : public UnaryNode {
public:
    IdNode(View child, std::string tag, uint64_t key)
        : UnaryNode(std::move(child)), tag_(std::move(tag)), key_(key) {}
    // Numeric ids are stored with an empty tag, so they report none; an empty string id does the
    // same.
    const std::string* tag() const override { return tag_.empty() ? nullptr : &tag_; }
    // An identified spacer still takes only what its stack's other children leave.
    bool isSpacer() const override { return child().node() && child().node()->isSpacer(); }
    void build(Element& e, LayoutContext& ctx) const override {
        // The child's identity comes from the id, not from its place.
        if (child().isEmpty()) return;
        // The environment and the stack axis are passed on unchanged, so the child sees its
        // surroundings as if the id were not there.
        e.children.push_back(ctx.build(child(), &e, key_, e.env, e.stackAxis));
    }

private:
    std::string tag_;
    uint64_t key_;
};

// Laid out as usual, never drawn and never hit.
class HiddenNode final : public UnaryNode {
public:
    using UnaryNode::UnaryNode;
    void draw(const Element&, DrawContext&) const override {}
    bool allowsHitTesting(const Element&) const override { return false; }
};

}  // namespace

// Wraps this view in a new node and leaves the view itself as it was. The change is kept and runs
// when the child's environment is made, so it must own what it captures.
View View::environment(std::function<void(Environment&)> change) const {
    return View(std::make_shared<EnvironmentNode>(*this, std::move(change)));
}

View View::font(const Font& f) const {
    return environment([f](Environment& e) { e.font = f; });
}
View View::font(double size, FontWeight weight, FontDesign design) const {
    return font(Font::system(size, weight, design));
}
// Edits one field of the inherited font, so order matters: in `x.fontWeight(w).font(f)` the font
// is set first and then its weight, while in `x.font(f).fontWeight(w)` the inner font replaces the
// whole value and `w` is lost.
View View::fontWeight(FontWeight w) const {
    return environment([w](Environment& e) { e.font.weight = w; });
}
View View::fontDesign(FontDesign d) const {
    return environment([d](Environment& e) { e.font.design = d; });
}
View View::monospacedDigit() const {
    return environment([](Environment& e) { e.font.monospacedDigits = true; });
}
View View::tracking(double t) const {
    return environment([t](Environment& e) { e.tracking = t; });
}
View View::foregroundStyle(const ShapeStyle& s) const {
    return environment([s](Environment& e) {
        // A level (secondary, ...) is relative to the last concrete style.
        if (const auto* level = std::get_if<HierarchicalLevel>(&s.kind())) {
            if (*level != HierarchicalLevel::foreground &&
                !std::holds_alternative<HierarchicalLevel>(e.foregroundBase.kind())) {
                // The result goes to `foregroundStyle` only and the base stays as it was, so
                // nested levels do not compound: red outside with secondary inside secondary gives
                // red at the secondary alpha once, not squared.
                e.foregroundStyle = e.foregroundBase.opacity(
                    hierarchicalAlpha(*level, e.colorScheme) * s.opacityFactor());
                return;
            }
            // Reached for the plain foreground level, or when no concrete style has been set
            // above. The level is stored as it is, and a base that was set remains for levels
            // further in.
            e.foregroundStyle = s;
            return;
        }
        // A concrete style becomes both what is drawn and what later levels are measured from.
        e.foregroundBase = s;
        e.foregroundStyle = s;
    });
}
View View::lineLimit(std::optional<int> n) const {
    return environment([n](Environment& e) { e.lineLimit = n; });
}
View View::truncationMode(TruncationMode m) const {
    return environment([m](Environment& e) { e.truncationMode = m; });
}
// Clamped so the scale stays above zero and never enlarges: 0 becomes 0.01 and 1.5 becomes 1.
View View::minimumScaleFactor(double f) const {
    return environment([f](Environment& e) { e.minimumScaleFactor = std::clamp(f, 0.01, 1.0); });
}
View View::lineSpacing(double s) const {
    return environment([s](Environment& e) { e.lineSpacing = s; });
}
View View::multilineTextAlignment(TextAlignment a) const {
    return environment([a](Environment& e) { e.multilineTextAlignment = a; });
}
View View::textCase(TextCase c) const {
    return environment([c](Environment& e) { e.textCase = c; });
}
View View::colorScheme(ColorScheme s) const {
    return environment([s](Environment& e) { e.colorScheme = s; });
}
// Can only switch off: `disabled(false)` inside a disabled subtree leaves it disabled, because the
// inherited flag is combined with `&&`.
View View::disabled(bool d) const {
    return environment([d](Environment& e) { e.isEnabled = e.isEnabled && !d; });
}
View View::symbolRenderingMode(SymbolRenderingMode m) const {
    return environment([m](Environment& e) { e.symbolRenderingMode = m; });
}

View View::id(std::string id) const {
    // The key must be computed before the next statement moves the string away.
    const uint64_t key = hashString(id);
    return View(std::make_shared<IdNode>(*this, std::move(id), key));
}
View View::id(long long id) const {
    return View(std::make_shared<IdNode>(*this, std::string(),
                                         hashCombine(0x1D, static_cast<uint64_t>(id))));
}
View View::hidden() const {
    return View(std::make_shared<HiddenNode>(*this));
}

}  // namespace ui
