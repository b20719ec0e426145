#pragma once
// The model behind the now-playing island's audio and queue panels: the
// volume of the application that plays (players through their own "sound
// volume", browsers through JavaScript in every tab), whether a browser
// refuses JavaScript from scripts, Music's current playlist around the
// playing track with its shuffle state, and starting a track of it.
//
// Guarantees:
// - Main thread only; scripts run through the script runner, away from the
//   main thread, and their results come back on the main loop.
// - An application that is not running is never scripted.
// - A volume read's result applies only while `bundleID` still names the
//   application it asked; volume writes go out at most once every 0.12 s,
//   with the newest value.
// - A queue read applies only when no later read was started: a slow read of
//   an earlier track never overwrites the queue of the current one.
// - Track names and artists may hold tabs, line feeds and backslashes: the
//   queue script escapes them and `parseQueue` undoes the escapes.
#include <optional>
#include <string>
#include <vector>

#include "platform/ScriptRunner.h"
#include "platform/Workspace.h"
#include "rt/MainLoop.h"
#include "rt/Published.h"

namespace media {

class MediaAppControl {
public:
    // One track of Music's current playlist; identified by `index`.
    struct QueueItem {
        int index = 0;  // 1-based, in the playlist
        std::string title;
        std::string artist;
        // index minus the playing track's index: 0 for the playing track,
        // negative before it (the index itself when the playing one is unknown).
        int position = 0;
        bool operator==(const QueueItem&) const = default;
    };
    enum class QueueState { idle, loading, loaded };

    MediaAppControl(rt::MainLoop& loop, platform::Workspace& workspace,
                    platform::ScriptRunner& scripts);
    MediaAppControl(const MediaAppControl&) = delete;
    MediaAppControl& operator=(const MediaAppControl&) = delete;

    rt::Published<std::optional<double>> volume;
    rt::Published<std::vector<QueueItem>> queue;
    rt::Published<QueueState> queueState{QueueState::idle};
    rt::Published<bool> shuffled{false};
    rt::Published<bool> queueUnavailable{false};
    rt::Published<std::optional<std::string>> browserNeedsJavaScript;
    const std::optional<std::string>& bundleID() const { return bundleID_; }

    void refresh(const std::optional<std::string>& bundleID);
    void setVolume(double value);
    void loadQueue();
    void play(const QueueItem& item);

    // The queue script's output lines, "at" line included, to items.
    static std::vector<QueueItem> parseQueue(const std::vector<std::string>& lines);
    static std::optional<std::string> volumeScript(const std::string& bundleID,
                                                   std::optional<double> set);
    static const std::string& queueScript();

private:
    void run(const std::string& script, std::function<void(std::optional<std::string>)> completion);
    bool isRunning(const std::string& bundleID) const;

    rt::MainLoop& loop_;
    platform::Workspace& workspace_;
    platform::ScriptRunner& scripts_;
    rt::Lifetime lifetime_;
    std::optional<std::string> bundleID_;
    std::optional<double> pendingVolume_;
    rt::WorkItem volumeWork_;
    // Counts queue reads; a completion applies only when it is the newest.
    uint64_t queueReads_ = 0;
};

}  // namespace media
