#pragma once
// Where view tests put PNG images of their states for people to look at:
// $VELKA_SNAPSHOT_DIR/<folder>, else snapshots/<folder> in the build folder.
// The folder is created.
#include <filesystem>
#include <string_view>

namespace testsupport {

std::filesystem::path snapshotDir(std::string_view folder);

}  // namespace testsupport
