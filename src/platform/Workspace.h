#pragma once
// The desktop the application lives in: opening addresses, files and other
// applications, the file viewer, the trash, the running applications and
// their icons.
//
// Guarantees:
// - Opening calls return at once; `true` means the request was handed on,
//   not that anything has appeared yet.
// - `runningApplications()` lists applications in the workspace's own order,
//   which callers may rely on ("the first with that identifier").
// - The notifications are delivered on the main thread; an activation is
//   announced after `frontmostApplication()` already names the new
//   application.
// - Main thread only.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "rt/Published.h"

namespace platform {

enum class ActivationPolicy {
    regular,     // appears in the Dock
    accessory,   // no Dock icon, may show windows
    prohibited,  // background only
};

// An icon as the workspace hands it out. `key` names what the icon stands
// for (a file's path, an application's bundle path); `imageFile` is an image
// on disk when the platform has one, else views draw a stand-in for `key`.
struct Icon {
    std::string key;
    std::filesystem::path imageFile;
    bool operator==(const Icon&) const = default;
};

struct RunningApplication {
    int pid = 0;
    std::optional<std::string> bundleIdentifier;
    std::optional<std::string> localizedName;
    std::optional<std::filesystem::path> bundlePath;
    ActivationPolicy activationPolicy = ActivationPolicy::regular;
    bool operator==(const RunningApplication&) const = default;
};

class Workspace {
public:
    virtual ~Workspace() = default;

    // An address of any scheme (web pages, settings panes, calendar links).
    virtual bool openURL(std::string_view url) = 0;
    // Opens the file with its default application.
    virtual bool openFile(const std::filesystem::path& file) = 0;
    // Where the application with that identifier is installed.
    virtual std::optional<std::filesystem::path> urlForApplication(
        std::string_view bundleIdentifier) const = 0;
    virtual bool openApplication(const std::filesystem::path& application) = 0;
    // Shows a file-viewer window with these files selected.
    virtual void activateFileViewerSelecting(const std::vector<std::filesystem::path>& files) = 0;
    // Moves the file or folder to the trash; its new place, or none when it
    // could not be moved.
    virtual std::optional<std::filesystem::path> recycle(const std::filesystem::path& item) = 0;

    virtual std::vector<RunningApplication> runningApplications() const = 0;
    virtual std::optional<RunningApplication> frontmostApplication() const = 0;
    // Brings the application to the front; false when it does not run.
    virtual bool activate(int pid) = 0;

    // The icon the file viewer shows for this file, folder or application.
    virtual Icon iconForFile(const std::filesystem::path& file) const = 0;

    virtual rt::Publisher<RunningApplication> didActivateApplication() const = 0;
    virtual rt::Publisher<rt::Unit> activeSpaceDidChange() const = 0;
    virtual rt::Publisher<rt::Unit> didWake() const = 0;

    std::vector<RunningApplication> runningApplications(std::string_view bundleIdentifier) const;
    std::optional<RunningApplication> runningApplication(int pid) const;
    // The application's icon: that of its bundle, else a generic one.
    Icon icon(const RunningApplication& application) const;
};

}  // namespace platform
