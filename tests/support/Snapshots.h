#pragma once
// Where view tests put the PNG images of the states they draw, for people to
// look at: $VELKA_SNAPSHOT_DIR/<folder>/, else snapshots/<folder>/ in the
// build folder (the parent of the folder holding the test executable).
#include <QImage>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace testsupport {

inline std::filesystem::path snapshotFolder(const std::string& folder) {
    namespace fs = std::filesystem;
    fs::path base;
    if (const char* env = std::getenv("VELKA_SNAPSHOT_DIR"); env && *env) {
        base = env;
    } else {
        std::error_code ec;
        fs::path exe = fs::read_symlink("/proc/self/exe", ec);
        base = (ec ? fs::current_path() : exe.parent_path().parent_path()) / "snapshots";
    }
    fs::path dir = base / folder;
    std::error_code ec;
    fs::create_directories(dir, ec);
    return dir;
}

// Writes `image` as <folder>/<name>; false when it could not.
inline bool saveSnapshot(const QImage& image, const std::string& folder, const std::string& name) {
    return image.save(QString::fromStdString((snapshotFolder(folder) / name).string()), "PNG");
}

}  // namespace testsupport
