#include "watchers/WatcherViews.h"

#include "rt/Text.h"
#include "ui/drawing/Image.h"
#include "ui/drawing/Shape.h"
#include "ui/stacks/Stack.h"

namespace watchers {

ui::View IconView(const platform::Icon& icon) {
    using namespace ui;
    std::error_code ec;
    if (!icon.imageFile.empty() && std::filesystem::is_regular_file(icon.imageFile, ec))
        return Image::fromFile(icon.imageFile.string()).resizable().scaledToFit();
    return ZStack({RoundedRectangle(5).fill(Color::white.opacity(0.18)),
                   Image("doc.fill").font(11).foregroundColor(Color::white.opacity(0.8))});
}

ui::View FileIcon(platform::Workspace& workspace, const std::filesystem::path& file) {
    return IconView(workspace.iconForFile(file));
}

std::string lowerExtension(const std::filesystem::path& file) {
    std::string ext = file.extension().string();
    if (!ext.empty() && ext.front() == '.') ext.erase(0, 1);
    return rt::lowercased(ext);
}

}  // namespace watchers
