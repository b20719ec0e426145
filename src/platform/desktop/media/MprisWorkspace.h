#pragma once
// The desktop's workspace with the session's MPRIS players among its running
// applications, each under the identifier it stands for (MprisPlayers): the
// features find, script and open a Linux player as they would the Mac
// application it stands for. Everything else is the workspace behind.
//
// - A player's process is a running application (added when the workspace
//   behind does not list it, its identifier set when it does), named after
//   the player's Identity, with its desktop entry file as its bundle.
// - The music player's application is the running music player's desktop
//   entry; with none running, the desktop's default application for audio
//   files (MimeApps, read on a worker at the start and again after each
//   use; no program is run for it).
// - Opening a running player's application raises it (Raise, where CanRaise
//   says it can; else its window is activated). Any other application opens
//   as the workspace behind opens it (a desktop entry only as its catalogue
//   holds it).
//
// Guarantees: as Workspace's. Nothing here waits on a child process or the
// bus; looking a desktop entry up stats a few files.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/Workspace.h"
#include "platform/desktop/apps/MimeApps.h"
#include "platform/desktop/media/MprisPlayers.h"
#include "rt/MainLoop.h"
#include "rt/SerialQueue.h"

namespace platform {

class MprisWorkspace : public Workspace {
public:
    MprisWorkspace(rt::MainLoop& loop, Workspace& base, MprisPlayers& players,
                   MimeApps::Places mimePlaces);
    MprisWorkspace(rt::MainLoop& loop, Workspace& base, MprisPlayers& players)
        : MprisWorkspace(loop, base, players, MimeApps::fromEnvironment()) {}
    ~MprisWorkspace() override;

    bool openURL(std::string_view url) override { return base_.openURL(url); }
    bool openFile(const std::filesystem::path& file) override { return base_.openFile(file); }
    std::optional<std::filesystem::path> urlForApplication(std::string_view bundleIdentifier) const override;
    bool openApplication(const std::filesystem::path& application) override;
    void activateFileViewerSelecting(const std::vector<std::filesystem::path>& files) override {
        base_.activateFileViewerSelecting(files);
    }
    std::optional<std::filesystem::path> recycle(const std::filesystem::path& item) override {
        return base_.recycle(item);
    }
    using Workspace::runningApplications;
    std::vector<RunningApplication> runningApplications() const override;
    std::optional<RunningApplication> frontmostApplication() const override { return base_.frontmostApplication(); }
    bool activate(int pid) override;
    Icon iconForFile(const std::filesystem::path& file) const override { return base_.iconForFile(file); }
    rt::Publisher<RunningApplication> didActivateApplication() const override { return base_.didActivateApplication(); }
    rt::Publisher<rt::Unit> activeSpaceDidChange() const override { return base_.activeSpaceDidChange(); }
    rt::Publisher<rt::Unit> didWake() const override { return base_.didWake(); }

    // The desktop entry file of an id ("mpv", "org.gnome.Rhythmbox3"), in
    // the XDG data folders' "applications", the user's first.
    static std::optional<std::filesystem::path> desktopEntryFile(std::string_view id);
    // The default audio application's entry, as last asked.
    const std::optional<std::filesystem::path>& defaultAudioApplication() const { return defaultAudio_; }

private:
    void askDefaultAudioApplication();
    const MprisPlayers::Player* playerFor(const std::filesystem::path& application) const;
    std::filesystem::path applicationOf(const MprisPlayers::Player& player) const;

    rt::MainLoop& loop_;
    Workspace& base_;
    MprisPlayers& players_;
    MimeApps::Places mimePlaces_;
    bool asking_ = false;
    std::optional<std::filesystem::path> defaultAudio_;
    rt::SerialQueue queue_{"app.velkanotch.default-audio"};
    rt::Lifetime lifetime_;
};

}  // namespace platform
