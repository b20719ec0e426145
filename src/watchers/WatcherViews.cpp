/*
 * Gives the watcher islands a file's icon as a view and its extension in a form fit for
 * comparison.
 */
#include "watchers/WatcherViews.h"

#include "island/IconView.h"
#include "rt/Text.h"
#include "ui/drawing/Image.h"
#include "ui/drawing/Shape.h"
#include "ui/stacks/Stack.h"

namespace watchers {

ui::View FileIcon(platform::Workspace& workspace, const std::filesystem::path& file) {
    return island::IconView(workspace.iconForFile(file));
}

std::string lowerExtension(const std::filesystem::path& file) {
    std::string ext = file.extension().string();
    // "Photo.JPG" gives "jpg"; a name without an extension stays empty.
    if (!ext.empty() && ext.front() == '.') ext.erase(0, 1);
    return rt::lowercased(ext);
}

}  // namespace watchers
