/*
 * Maps each folder kind to a path under one home and creates the folder when it is asked for. The
 * constructor only fills the map.
 */
#include "platform/sim/SimFolders.h"

#include "rt/Files.h"

namespace platform {

SimFolders::SimFolders(std::filesystem::path home) {
    paths_[Folder::home] = home;
    paths_[Folder::temporary] = home / ".tmp";
    paths_[Folder::applicationSupport] = home / "Library" / "Application Support";
    paths_[Folder::logs] = home / "Library" / "Logs";
    paths_[Folder::desktop] = home / "Desktop";
    paths_[Folder::documents] = home / "Documents";
    paths_[Folder::downloads] = home / "Downloads";
    paths_[Folder::movies] = home / "Movies";
}

std::filesystem::path SimFolders::path(Folder folder) const {
    std::filesystem::path chosen;
    {
        // The lock covers only the map; the path is copied out so that the disk work below runs
        // without holding up other threads.
        std::lock_guard lock(mutex_);
        chosen = paths_.at(folder);
    }
    if (folder != Folder::home) rt::createDirectories(chosen, 0700);
    return chosen;
}

void SimFolders::set(Folder folder, std::filesystem::path path) {
    std::lock_guard lock(mutex_);
    paths_[folder] = std::move(path);
}

}  // namespace platform
