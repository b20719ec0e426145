#pragma once
// An icon as the workspace hands it out (an application's, a file type's):
// its image when there is one on disk, else a neutral stand-in tile. Images
// are decoded once and kept (icons are few and small), so views that redraw
// every frame do not read files. Main thread only.
#include <filesystem>
#include <optional>

#include "platform/Workspace.h"
#include "ui/core/View.h"
#include "ui/drawing/Image.h"

namespace island {

ui::View IconView(const platform::Icon& icon);
// The image of an icon file, decoded once and kept; none when the file is
// missing, too large or unreadable. For views with a stand-in of their own.
std::optional<ui::Image> iconImage(const std::filesystem::path& file);

}  // namespace island
