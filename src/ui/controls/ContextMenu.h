#pragma once
// Context menus: a view's `.contextMenu(items)` is shown by the host's
// presenter on a secondary click over it (the deepest such view wins).
#include "ui/hosting/Presenter.h"
#include "ui/hosting/Scene.h"

namespace ui {

// The menu of the view under `p` (root points), if any.
const std::vector<MenuItem>* contextMenuAt(const LayoutResult& layout, Point p);
// Shows it with the scene's presenter; false when there is none.
bool showContextMenu(Scene& scene, Point p);

}  // namespace ui
