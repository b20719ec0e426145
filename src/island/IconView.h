#pragma once
// An icon as the workspace hands it out (an application's, a file type's):
// its image when there is one on disk, else a neutral stand-in tile. Images
// are decoded once and kept (icons are few and small), so views that redraw
// every frame do not read files. Main thread only.
#include "platform/Workspace.h"
#include "ui/core/View.h"

namespace island {

ui::View IconView(const platform::Icon& icon);

}  // namespace island
