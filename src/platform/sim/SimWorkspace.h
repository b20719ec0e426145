#pragma once
// The workspace of a simulated Mac. Every request is recorded, in order, so
// tests can assert what the application asked for. Tests install
// applications, start and quit them, bring them to the front and give files
// icons; the workspace answers and announces as the system would:
// - `openURL` hands on any address that has a scheme ("https:",
//   "x-apple.systempreferences:"); `openFile` any file that exists.
// - `openApplication` of an installed application starts it when it does not
//   run (a new process id, listed last) and brings it to the front.
// - `activate` and `setFrontmost` announce the new frontmost application
//   through `didActivateApplication`, after `frontmostApplication()` names it.
// - `recycle` moves the item into the trash folder given at construction,
//   under a free name; without a trash folder nothing moves and it answers
//   none.
// - `iconForFile` gives the icon set for that path, else one with only its key.
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "platform/FileTypeIcons.h"
#include "platform/Workspace.h"

namespace platform {

class SimWorkspace : public Workspace {
public:
    enum class Action { openURL, openFile, openApplication, activateFileViewer, recycle, activate };
    struct Call {
        Action action;
        std::vector<std::string> arguments;
        bool operator==(const Call&) const = default;
        friend std::ostream& operator<<(std::ostream& out, const Call& call);
    };

    explicit SimWorkspace(std::filesystem::path trashFolder = {});

    const std::vector<Call>& calls() const { return calls_; }
    void clearCalls() { calls_.clear(); }

    // Makes an application known to `urlForApplication` and `openApplication`.
    void install(std::string bundleIdentifier, std::filesystem::path location, std::string name);
    // Adds a running application (a fresh process id when its `pid` is 0) at
    // the end of the list; returns its process id. Does not activate it.
    int launch(RunningApplication application);
    void quit(int pid);
    // Makes a running application frontmost and announces it; none clears
    // the front (nothing is announced then). False when `pid` does not run.
    bool setFrontmost(std::optional<int> pid);
    void setIcon(const std::filesystem::path& file, std::filesystem::path imageFile);
    // Files without an icon of their own show their type's picture from
    // these themes (none: only the key).
    void setFileTypeIcons(const FileTypeIcons* icons) { typeIcons_ = icons; }
    // The application that opens files of this extension (".shortcut").
    void setFileHandler(std::string extension, std::function<void(const std::filesystem::path&)> handler) {
        fileHandlers_[std::move(extension)] = std::move(handler);
    }
    void postActiveSpaceChange() { spaceChanges_.send(); }
    void postWake() { wakes_.send(); }

    bool openURL(std::string_view url) override;
    bool openFile(const std::filesystem::path& file) override;
    std::optional<std::filesystem::path> urlForApplication(
        std::string_view bundleIdentifier) const override;
    bool openApplication(const std::filesystem::path& application) override;
    void activateFileViewerSelecting(const std::vector<std::filesystem::path>& files) override;
    std::optional<std::filesystem::path> recycle(const std::filesystem::path& item) override;

    using Workspace::runningApplications;
    std::vector<RunningApplication> runningApplications() const override { return running_; }
    std::optional<RunningApplication> frontmostApplication() const override;
    bool activate(int pid) override;

    Icon iconForFile(const std::filesystem::path& file) const override;

    rt::Publisher<RunningApplication> didActivateApplication() const override {
        return activations_.publisher();
    }
    rt::Publisher<rt::Unit> activeSpaceDidChange() const override {
        return spaceChanges_.publisher();
    }
    rt::Publisher<rt::Unit> didWake() const override { return wakes_.publisher(); }

private:
    std::map<std::string, std::function<void(const std::filesystem::path&)>> fileHandlers_;
    struct Installed {
        std::string bundleIdentifier;
        std::filesystem::path location;
        std::string name;
    };

    std::filesystem::path trash_;
    std::vector<Call> calls_;
    std::vector<Installed> installed_;
    std::vector<RunningApplication> running_;
    std::optional<int> frontmost_;
    std::map<std::string, std::filesystem::path> icons_;
    const FileTypeIcons* typeIcons_ = nullptr;
    int nextPid_ = 501;
    rt::Subject<RunningApplication> activations_;
    rt::Subject<rt::Unit> spaceChanges_;
    rt::Subject<rt::Unit> wakes_;
};

}  // namespace platform
