#pragma once
// The Linux desktop as a workspace:
// - addresses and files open through `xdg-open`, started detached: an
//   address only with a scheme ("https:", "mailto:", ...), a file by its
//   absolute path, so the opener never takes either for one of its
//   options; settings panes open the desktop's own settings
//   (DesktopSettingsPanes), or nothing where it has none;
// - the file viewer is the desktop's file manager, asked over the session
//   bus to show the files selected (org.freedesktop.FileManager1); where
//   none answers (no bus, no file manager, an error or no answer in time),
//   the opener opens the folder of the first file;
// - the trash is the desktop's (the freedesktop layout: "files" and "info"
//   with one ".trashinfo" record per item), so the desktop's own trash lists
//   and restores what the application moved there: the home trash for an
//   item on its file system; for one on another, that file system's
//   ".Trash/UID" where ".Trash" is a sticky folder, else its ".Trash-UID"
//   (made where missing), its record's path relative to the file system's
//   top. Where no trash can be used (none can be made, one is not the
//   user's own folder, it cannot be written), nothing is moved or deleted;
// - applications are the desktop entries (`setDesktop`): an application's
//   identifier is its entry's id, its location the entry's file, its icon
//   the entry's. `openApplication` starts an entry's command, or the
//   executable at that path. Without entries no application is installed;
// - the running applications are the processes owning the window manager's
//   windows (panels and desktop windows aside), one per process in the
//   order the window manager lists their first windows, each matched to its
//   entry (one without an entry is named after its window's class); the
//   frontmost owns the active window. `didActivateApplication` follows the
//   active window's owner, `activeSpaceDidChange` the window manager's
//   desktop and each screen's fullscreen window. Without a window manager
//   none runs and nothing is announced;
// - a file's icon is its type's picture in the icon themes.
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "platform/FileTypeIcons.h"
#include "platform/Workspace.h"
#include "rt/MainLoop.h"
#include "rt/Published.h"

namespace platform {

namespace dbus {
class Bus;
}
class DesktopApplications;
class X11WindowServer;

class DesktopWorkspace : public Workspace {
public:
    // `trashFolder` is the home trash ($XDG_DATA_HOME/Trash); `loop` gives
    // the deletion time written into each trash record.
    DesktopWorkspace(rt::MainLoop& loop, std::filesystem::path trashFolder,
                     std::filesystem::path opener = "/usr/bin/xdg-open");
    ~DesktopWorkspace() override;

    // The window manager's windows and the installed applications; either
    // may be null. Both must outlive the workspace.
    void setDesktop(X11WindowServer* windows, DesktopApplications* applications);
    // The session bus, for the file manager; null: the opener only. It must
    // outlive the workspace.
    void setSessionBus(dbus::Bus* session) { session_ = session; }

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
    // application's entry shows the entry's, and a folder named with
    // `setApplicationIcon` its own.
    Icon iconForFile(const std::filesystem::path& file) const override;
    void setApplicationIcon(std::filesystem::path folder, std::filesystem::path imageFile);

    rt::Publisher<RunningApplication> didActivateApplication() const override;
    rt::Publisher<rt::Unit> activeSpaceDidChange() const override;
    rt::Publisher<rt::Unit> didWake() const override;

private:
    struct TrashPlace {
        std::filesystem::path folder;
        std::filesystem::path recordedPath;
    };
    std::optional<TrashPlace> trashFor(const std::filesystem::path& item) const;
    bool open(const std::string& target);
    void windowsChanged(bool clientsChanged, bool activeChanged, bool spacesChanged);
    std::optional<RunningApplication> applicationOf(int pid, const std::string& instance,
                                                    const std::string& className) const;

    rt::MainLoop& loop_;
    std::filesystem::path trash_;
    std::filesystem::path opener_;
    FileTypeIcons typeIcons_;
    std::map<std::filesystem::path, std::filesystem::path> applicationIcons_;
    X11WindowServer* windows_ = nullptr;
    DesktopApplications* applications_ = nullptr;
    // Each process's application, looked up once while it owns windows of
    // the class it was looked up for.
    struct Known {
        std::string windowClass;
        RunningApplication application;
    };
    mutable std::map<int, Known> known_;
    std::optional<int> frontPID_;
    rt::Subject<RunningApplication> activations_;
    rt::Subject<rt::Unit> spaces_;
    dbus::Bus* session_ = nullptr;
    rt::Subscriptions subscriptions_;
    rt::Lifetime lifetime_;
};

}  // namespace platform
