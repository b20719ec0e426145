#pragma once
// The script tool of a simulated Mac. Every script is recorded in order, and
// answered from a table of scriptable applications, as the real applications
// would answer the scripts the media features send:
// - players ("com.apple.Music", "com.spotify.client", "com.apple.TV"): get
//   and set "sound volume" (0...100), pause, play;
// - Music also: its current playlist with the playing track and shuffle (the
//   queue script), playing a track of the playlist by index, and playing a
//   library track found by name and artist;
// - browsers: windows of tabs, each with video and audio elements; the
//   JavaScript the features run in every tab reads the playing element's
//   volume, sets it, pauses every element or resumes the first started one.
//   A browser that refuses JavaScript from scripts fails in every tab (which
//   the scripts' per-tab `try` skips).
// An application that refuses to be controlled fails the whole script with
// the system's "not authorised" error; a script the table cannot answer
// fails with status 1. Results are posted to the loop (never inside `run`),
// unless `hold` keeps them until `release`.
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/ScriptRunner.h"
#include "platform/sim/SimControlEvents.h"
#include "rt/MainLoop.h"

namespace platform {

struct SimMediaElement {
    bool paused = true;
    double currentTime = 0;
    bool ended = false;
    double volume = 1;
    bool operator==(const SimMediaElement&) const = default;
};

struct SimTrack {
    std::string name;
    std::string artist;
};

struct SimScriptApp {
    // Every script to it fails: the user did not allow the control.
    bool refusesControl = false;

    // Players.
    int soundVolume = 50;
    enum class PlayerState { stopped, paused, playing } playerState = PlayerState::paused;

    // Music: the current playlist, the playing track's 1-based index (none
    // when no track is current) and whether the track can be located.
    std::vector<SimTrack> playlist;
    std::optional<int> currentIndex;
    bool currentTrackLocatable = true;
    bool shuffle = false;
    std::vector<SimTrack> library;

    // Browsers: windows, each a list of tabs, each a list of media elements.
    bool allowsJavaScript = true;
    std::vector<std::vector<std::vector<SimMediaElement>>> windows;
};

class SimScriptRunner : public ScriptRunner {
public:
    explicit SimScriptRunner(rt::MainLoop& loop) : loop_(loop) {}

    void run(std::string source, std::function<void(ScriptResult)> done) override;

    // The table, by bundle identifier. An identifier missing from it fails
    // like an application that does not exist.
    SimScriptApp& app(const std::string& bundleIdentifier) { return apps_[bundleIdentifier]; }
    bool hasApp(const std::string& bundleIdentifier) const { return apps_.count(bundleIdentifier) > 0; }
    void removeApp(const std::string& bundleIdentifier) { apps_.erase(bundleIdentifier); }

    const std::vector<std::string>& scripts() const { return scripts_; }
    void clearScripts() { scripts_.clear(); }
    // When set, every run fails to start with this reason.
    std::optional<std::string> launchFailure;
    // System Events' appearance preferences ("set dark mode to true|false"):
    // answers whether the change was allowed. Absent: System Events refuses
    // to be controlled.
    std::function<bool(bool dark)> appearance;

    // Keeps results back until released, so tests can finish runs in any order.
    void hold(bool on) { hold_ = on; }
    size_t heldCount() const { return held_.size(); }
    // Posts the held result of the i-th held run (in run order) and forgets it.
    void release(size_t i);
    void releaseAll();

    // "scriptApp": sets an application of the table; "scripts": answers the
    // scripts run so far.
    std::vector<SimControlEvent> controlEvents();
    void addControlEvents(SimControl& control) { platform::addControlEvents(control, controlEvents()); }

    // What the table answers for a script, without recording it.
    ScriptResult answer(const std::string& source);

private:
    struct Held {
        ScriptResult result;
        std::function<void(ScriptResult)> done;
    };
    rt::MainLoop& loop_;
    std::map<std::string, SimScriptApp> apps_;
    std::vector<std::string> scripts_;
    bool hold_ = false;
    std::deque<Held> held_;
};

}  // namespace platform
