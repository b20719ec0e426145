/*
 * Attaches menus to views and finds the one for a point. `contextMenu` wraps the view in a node
 * holding the items; `showContextMenu` hit-tests the scene's layout for such a node and passes its
 * items to the presenter.
 */
#include "ui/controls/ContextMenu.h"

#include "ui/hosting/HitTest.h"

namespace ui {

namespace {

class ContextMenuNode final : public UnaryNode {
public:
    ContextMenuNode(View child, std::vector<MenuItem> items)
        : UnaryNode(std::move(child)), items_(std::move(items)) {}
    const std::vector<MenuItem>& items() const { return items_; }

private:
    std::vector<MenuItem> items_;
};

}  // namespace

View View::contextMenu(std::vector<MenuItem> items) const {
    return View(std::make_shared<ContextMenuNode>(*this, std::move(items)));
}

// Walks the hit path from its end; a disabled node is passed over, so an enabled one further out
// may still answer. The result points into the node and is good only while that node lives.
const std::vector<MenuItem>* contextMenuAt(const LayoutResult& layout, Point p) {
    const auto path = hitTest(layout.root(), p, layout.values());
    for (size_t i = path.size(); i-- > 0;) {
        if (const auto* n = dynamic_cast<const ContextMenuNode*>(path[i]->node)) {
            if (path[i]->env->isEnabled) return &n->items();
        }
    }
    return nullptr;
}

bool showContextMenu(Scene& scene, Point p) {
    const auto layout = scene.layout();
    if (!layout) return false;
    const std::vector<MenuItem>* items = contextMenuAt(*layout, p);
    if (!items) return false;
    scene.presenter().showMenu(*items, p);
    return true;
}

}  // namespace ui
