#include "ui/hosting/KeyboardDispatcher.h"

#include <Qt>
#include <algorithm>
#include <vector>

#include "ui/hosting/HitTest.h"
#include "ui/hosting/ViewRuntime.h"

namespace ui {

namespace {

class KeyInputNode final : public UnaryNode {
public:
    KeyInputNode(View child, KeyHandlers h)
        : UnaryNode(std::move(child)), handlers_(std::move(h)) {}
    const KeyHandlers& handlers() const { return handlers_; }

private:
    KeyHandlers handlers_;
};

class ShortcutNode final : public UnaryNode {
public:
    ShortcutNode(View child, KeyboardShortcut s) : UnaryNode(std::move(child)), shortcut_(s) {}
    KeyboardShortcut shortcut() const { return shortcut_; }

private:
    KeyboardShortcut shortcut_;
};

// The first enabled view under `e` marked with shortcut `s`.
const Element* findShortcut(const Element& e, KeyboardShortcut s) {
    if (const auto* n = dynamic_cast<const ShortcutNode*>(e.node)) {
        if (n->shortcut() == s && e.env->isEnabled && e.placed) return &e;
    }
    for (const Element* c : e.children) {
        if (const Element* f = findShortcut(*c, s)) return f;
    }
    return nullptr;
}

// Presses the view: the first tap handler in its subtree.
bool press(const Element& e) {
    if (const PointerHandlers* h = pointerHandlers(e); h && h->tap && h->tap->action) {
        const auto action = h->tap->action;
        action();
        return true;
    }
    for (const Element* c : e.children) {
        if (press(*c)) return true;
    }
    return false;
}

// The key handlers of the focused view: the first in its subtree.
const KeyHandlers* findHandlers(const Element& e) {
    if (const auto* n = dynamic_cast<const KeyInputNode*>(e.node)) return &n->handlers();
    for (const Element* c : e.children) {
        if (const KeyHandlers* h = findHandlers(*c)) return h;
    }
    return nullptr;
}

// A place the keyboard focus stops: a view of a grouped form (a settings
// window's controls; the island's panels keep their keys) that takes keys, a
// click or a drag.
bool isFocusStop(const Element& e) {
    if (!e.env->inGroupedForm) return false;
    if (dynamic_cast<const KeyInputNode*>(e.node)) return true;
    const PointerHandlers* h = pointerHandlers(e);
    return h && ((h->tap && h->tap->action) || h->drag);
}

// The stops under `e` in layout order; a stop's own subtree adds none.
void collectFocusStops(const Element& e, std::vector<const Element*>& out) {
    if (!e.node || !e.placed || !e.env->isEnabled) return;
    if (isFocusStop(e)) {
        if (e.frame.width > 0 && e.frame.height > 0) out.push_back(&e);
        return;
    }
    for (const Element* c : e.children) collectFocusStops(*c, out);
}

bool isWithin(const Element* e, const Element* ancestor) {
    for (; e; e = e->parent)
        if (e == ancestor) return true;
    return false;
}

// Scrolls the nearest scrolling ancestor so that `e` shows whole (or its
// top, when it is taller than the view).
void reveal(const Element& e) {
    constexpr double kRevealMargin = 8;
    for (const Element* a = e.parent; a; a = a->parent) {
        const PointerHandlers* h = pointerHandlers(*a);
        if (!h || !h->scroll) continue;
        double delta = 0;
        if (e.frame.maxY() + kRevealMargin > a->frame.maxY())
            delta = a->frame.maxY() - e.frame.maxY() - kRevealMargin;
        if (e.frame.y + delta - kRevealMargin < a->frame.y) delta = a->frame.y - e.frame.y + kRevealMargin;
        if (delta != 0) {
            ScrollEvent event;
            event.deltaY = delta;
            event.hasPreciseDeltas = true;
            const auto scroll = h->scroll;
            scroll(event);
        }
        return;
    }
}

// The scrolling view the paging keys move: the nearest round the focused
// view, else the outermost of the window.
const Element* scrollTarget(const Element& root, const Element* focused) {
    for (const Element* a = focused; a; a = a->parent)
        if (const PointerHandlers* h = pointerHandlers(*a); h && h->scroll) return a;
    std::vector<const Element*> pending{&root};
    for (size_t i = 0; i < pending.size(); ++i) {
        const Element& e = *pending[i];
        if (!e.placed) continue;
        if (const PointerHandlers* h = pointerHandlers(e); h && h->scroll) return &e;
        pending.insert(pending.end(), e.children.begin(), e.children.end());
    }
    return nullptr;
}

// Page Up and Page Down move a page less a line, so the line at the edge
// stays in sight; Home and End go to the top and the bottom.
bool scrollByKey(const Element& root, const Element* focused, int key) {
    constexpr double kLine = 15;
    constexpr double kFar = 1e9;
    const Element* target = nullptr;
    ScrollEvent event;
    event.hasPreciseDeltas = true;
    switch (key) {
        case Qt::Key_PageUp:
        case Qt::Key_PageDown:
            target = scrollTarget(root, focused);
            if (!target) return false;
            event.deltaY = std::max(kLine, target->frame.height - kLine) * (key == Qt::Key_PageUp ? 1 : -1);
            break;
        case Qt::Key_Home:
        case Qt::Key_End:
            target = scrollTarget(root, focused);
            if (!target) return false;
            event.deltaY = key == Qt::Key_Home ? kFar : -kFar;
            break;
        default:
            return false;
    }
    const auto scroll = pointerHandlers(*target)->scroll;
    scroll(event);
    return true;
}

}  // namespace

View KeyInput(View content, KeyHandlers handlers) {
    return View(std::make_shared<KeyInputNode>(std::move(content), std::move(handlers)));
}

View View::keyboardShortcut(KeyboardShortcut shortcut) const {
    // The default button looks the part.
    const bool isDefault = shortcut == KeyboardShortcut::defaultAction;
    return View(std::make_shared<ShortcutNode>(
        environment([isDefault](Environment& e) { e.isDefaultButton = isDefault; }), shortcut));
}

const KeyHandlers* KeyboardDispatcher::handlers() const {
    const auto focus = runtime_.focus();
    if (!focus || !layout_) return nullptr;
    const Element* e = layout_->findIdentity(*focus);
    if (!e || !e->env->isEnabled) return nullptr;
    return findHandlers(*e);
}

bool KeyboardDispatcher::keyPressed(const KeyEvent& event) {
    const auto keep = layout_;  // a handler may re-render
    if (const KeyHandlers* h = handlers(); h && h->onKey) {
        const auto onKey = h->onKey;
        if (onKey(event)) return true;
    }
    if (!layout_) return false;
    if (event.key == Qt::Key_Tab || event.key == Qt::Key_Backtab)
        return moveFocus(event.key == Qt::Key_Backtab || event.shift);
    if (!event.control && !event.alt) {
        const Element* focused = runtime_.focus() ? layout_->findIdentity(*runtime_.focus()) : nullptr;
        if (scrollByKey(layout_->root(), focused, event.key)) return true;
    }
    if (event.key == Qt::Key_Space && !event.control && !event.alt && runtime_.focus() &&
        runtime_.focusRing() == runtime_.focus()) {
        const Element* focused = layout_->findIdentity(*runtime_.focus());
        if (focused && focused->env->isEnabled && !findHandlers(*focused)) return press(*focused);
    }
    std::optional<KeyboardShortcut> shortcut;
    if (event.key == Qt::Key_Return || event.key == Qt::Key_Enter)
        shortcut = KeyboardShortcut::defaultAction;
    if (event.key == Qt::Key_Escape) shortcut = KeyboardShortcut::cancelAction;
    if (!shortcut) return false;
    const Element* target = findShortcut(layout_->root(), *shortcut);
    return target && press(*target);
}

bool KeyboardDispatcher::moveFocus(bool backward) {
    std::vector<const Element*> stops;
    collectFocusStops(layout_->root(), stops);
    if (stops.empty()) return false;
    const Element* focused = runtime_.focus() ? layout_->findIdentity(*runtime_.focus()) : nullptr;
    std::optional<size_t> at;
    for (size_t i = 0; focused && i < stops.size() && !at; ++i)
        if (isWithin(stops[i], focused) || isWithin(focused, stops[i])) at = i;
    const size_t n = stops.size();
    const size_t next = !at ? (backward ? n - 1 : 0) : backward ? (*at + n - 1) % n : (*at + 1) % n;
    const Element& stop = *stops[next];
    const KeyHandlers* keys = findHandlers(stop);
    runtime_.setKeyboardFocus(keys && keys->focusIdentity ? *keys->focusIdentity : stop.identity, !keys);
    reveal(stop);
    return true;
}

void KeyboardDispatcher::inputMethod(const std::string& commit, const std::string& preedit) {
    const auto keep = layout_;
    if (const KeyHandlers* h = handlers(); h && h->onInputMethod) {
        const auto fn = h->onInputMethod;
        fn(commit, preedit);
    }
}

bool KeyboardDispatcher::isSecure() const {
    const KeyHandlers* h = handlers();
    return h && h->secure;
}

std::optional<Rect> KeyboardDispatcher::caretRect() const {
    const KeyHandlers* h = handlers();
    if (!h || !h->caretRect) return std::nullopt;
    return h->caretRect();
}

}  // namespace ui
