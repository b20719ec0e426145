#pragma once
// The scripts the media features send to players, answered by the session's
// MPRIS players as the script tool would answer them on a Mac; any other
// script goes to the runner behind (the system's, which reports that the
// tool cannot be started).
//
// What is understood, for an application identifier the players stand for
// (MprisPlayers):
// - "tell application id "X" to play" / "to pause": Play or Pause on each of
//   its players;
// - "to get sound volume" / "to set sound volume to N": the player's Volume
//   (0...100 in the script, 0...1 on the bus);
// - the browsers' scripts that pause or resume the media of every tab, or
//   read or set the volume of the one that plays: the same on the browser's
//   players (a volume read answers the browser's 0...1);
// - the music player's queue script: its TrackList where the player offers
//   one ("at", then one line per track, escaped as the script escapes
//   them); "play track N of current playlist" goes to that track.
// A player that lacks what a script needs, or an application with no
// player, fails the script with status 1 and a reason, as a script the
// application refuses: the feature's unavailable path. The music library
// search is not available (MPRIS has no library).
//
// Guarantees: as ScriptRunner's; every run ends once, on the main loop,
// never inside `run`, also when a player never answers (the bus's time-out).
#include <memory>
#include <optional>
#include <string>

#include "platform/ScriptRunner.h"
#include "platform/desktop/media/MprisPlayers.h"
#include "rt/MainLoop.h"

namespace platform {

class MprisScriptRunner : public ScriptRunner {
public:
    MprisScriptRunner(rt::MainLoop& loop, MprisPlayers& players, ScriptRunner& others);
    void run(std::string source, std::function<void(ScriptResult)> done) override;

    // What a script asks, when it is one of the media features' scripts.
    struct Request {
        enum class Kind { play, pause, getVolume, setVolume, queue, playTrack, searchLibrary } kind;
        std::string application;
        double number = 0;  // the volume (0...1) or the track's index
        bool browser = false;
        bool operator==(const Request&) const = default;
    };
    static std::optional<Request> read(const std::string& source);

private:
    void answer(const Request& request, std::function<void(ScriptResult)> done);
    void queue(const MprisPlayers::Player& player, std::function<void(ScriptResult)> done);

    rt::MainLoop& loop_;
    MprisPlayers& players_;
    ScriptRunner& others_;
    rt::Lifetime lifetime_;
};

}  // namespace platform
