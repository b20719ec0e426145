#include "ui/hosting/KeyboardDispatcher.h"

#include <Qt>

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
    std::optional<KeyboardShortcut> shortcut;
    if (event.key == Qt::Key_Return || event.key == Qt::Key_Enter)
        shortcut = KeyboardShortcut::defaultAction;
    if (event.key == Qt::Key_Escape) shortcut = KeyboardShortcut::cancelAction;
    if (!shortcut) return false;
    const Element* target = findShortcut(layout_->root(), *shortcut);
    return target && press(*target);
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
