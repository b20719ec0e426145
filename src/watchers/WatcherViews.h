#pragma once
// Small pieces the watcher islands share.
#include <filesystem>
#include <string>

#include "platform/Workspace.h"
#include "ui/core/View.h"

namespace watchers {

// The icon of a file's type, by its extension.
ui::View FileIcon(platform::Workspace& workspace, const std::filesystem::path& file);
// The lower-cased extension without its dot.
std::string lowerExtension(const std::filesystem::path& file);

}  // namespace watchers
