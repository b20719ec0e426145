#pragma once
// The folders of a simulated Mac, laid out as the Mac lays them out under one
// home folder:
//
//   home                <home>
//   applicationSupport  <home>/Library/Application Support
//   logs                <home>/Library/Logs
//   desktop, documents, downloads, movies
//                       <home>/Desktop, Documents, Downloads, Movies
//   temporary           <home>/.tmp
//
// Tests may point any folder elsewhere. Folders other than home are made when
// asked for, as on the real system.
#include <filesystem>
#include <map>
#include <mutex>

#include "platform/Folders.h"

namespace platform {

class SimFolders : public Folders {
public:
    explicit SimFolders(std::filesystem::path home);

    std::filesystem::path path(Folder folder) const override;

    void set(Folder folder, std::filesystem::path path);

private:
    mutable std::mutex mutex_;
    std::map<Folder, std::filesystem::path> paths_;
};

}  // namespace platform
