#pragma once
// The Linux desktop as a workspace, kept small:
// - addresses and files open through `xdg-open`, started detached;
// - the file viewer opens on the folder of the first file (the opener cannot
//   select files);
// - the trash is the desktop's home trash (the freedesktop layout: "files"
//   and "info" with one ".trashinfo" record per item), so the desktop's own
//   trash lists and restores what the application moved there. An item on
//   another file system than the trash is not moved;
// - applications have no bundle identifiers here: none is installed, none
//   runs and none is frontmost, and no notification is ever sent;
//   `openApplication` starts the executable at that path;
// - icons carry only their key.
#include <filesystem>
#include <map>
#include <string>

#include "platform/FileTypeIcons.h"
#include "platform/Workspace.h"
#include "rt/MainLoop.h"

namespace platform {

class DesktopWorkspace : public Workspace {
public:
    // `trashFolder` is the home trash ($XDG_DATA_HOME/Trash); `loop` gives
    // the deletion time written into each trash record.
    DesktopWorkspace(rt::MainLoop& loop, std::filesystem::path trashFolder,
                     std::filesystem::path opener = "/usr/bin/xdg-open");

    bool openURL(std::string_view url) override;
    bool openFile(const std::filesystem::path& file) override;
    std::optional<std::filesystem::path> urlForApplication(
        std::string_view bundleIdentifier) const override;
    bool openApplication(const std::filesystem::path& application) override;
    void activateFileViewerSelecting(const std::vector<std::filesystem::path>& files) override;
    std::optional<std::filesystem::path> recycle(const std::filesystem::path& item) override;

    using Workspace::runningApplications;
    std::vector<RunningApplication> runningApplications() const override;
    std::optional<RunningApplication> frontmostApplication() const override;
    bool activate(int pid) override;

    // A file's icon is its type's picture in the installed icon themes; an
    // application folder named with `setApplicationIcon` shows its own.
    Icon iconForFile(const std::filesystem::path& file) const override;
    void setApplicationIcon(std::filesystem::path folder, std::filesystem::path imageFile);

    rt::Publisher<RunningApplication> didActivateApplication() const override;
    rt::Publisher<rt::Unit> activeSpaceDidChange() const override;
    rt::Publisher<rt::Unit> didWake() const override;

private:
    bool open(const std::string& target);

    rt::MainLoop& loop_;
    std::filesystem::path trash_;
    std::filesystem::path opener_;
    FileTypeIcons typeIcons_;
    std::map<std::filesystem::path, std::filesystem::path> applicationIcons_;
};

}  // namespace platform
