#pragma once
// The session's MPRIS players (`org.mpris.MediaPlayer2.*` at
// /org/mpris/MediaPlayer2) as the application itself follows them, for what
// it asks of players directly: their notifications, their volume and track
// list, and raising the one the user last played. (What plays on the island
// comes through the now-playing helper's own framework, in its own process.)
//
// Each player stands for an application. Spotify and the Chromium-based
// browsers stand for the identifiers their Mac applications have
// ("com.spotify.client", "com.google.Chrome", ...); every other player is a
// music player, and the music player ("com.apple.Music") is the one of them
// that plays, or else the one the user last touched (its state, track or
// position changed last, or it appeared last).
//
// Guarantees:
// - Main thread only; everything goes through the bus layer, so nothing here
//   waits for a player. Every call has a time limit: a player that never
//   answers is never listed (its properties never came) and its calls end
//   with the bus layer's time-out.
// - Players follow their names' owners: one that quits or loses its name
//   goes at once, a new owner is a new player.
// - `changed` fires after each change of a listed player's state, track,
//   volume or list membership, on the main loop. A player's property
//   signals are folded together and applied at most once a frame, so a
//   player that floods the bus costs a bounded amount of work.
// - Names are remembered up to `kMaxNames`; at most `kMaxPlayers` players
//   are listed, those with a track before those without, then playing and
//   recently touched ones. A name that never answers is never listed, so
//   squatting names takes no place from a real player.
// - The position is never polled: `position` asks when a caller needs it.
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/desktop/bus/Bus.h"
#include "rt/MainLoop.h"
#include "rt/Published.h"

namespace platform {

class MprisPlayers {
public:
    static constexpr const char* kMusicPlayer = "com.apple.Music";
    static constexpr const char* kSpotify = "com.spotify.client";
    // Most players listed; the best ranked are.
    static constexpr size_t kMaxPlayers = 64;
    // Most names remembered; the least worth following is forgotten first.
    static constexpr size_t kMaxNames = 1024;
    // Most players asked for their properties at once; others wait, the
    // newest name first, so names that never answer hold up only each
    // other while the bus's bound on calls in flight is kept.
    static constexpr size_t kAskingAtOnce = 16;

    struct Track {
        std::string id;  // mpris:trackid, an object path; empty when none
        std::string title;
        std::string artist;
        std::string album;
        std::string genre;
        std::optional<double> length;  // seconds
        bool operator==(const Track&) const = default;
    };

    struct Player {
        std::string name;   // the bus name
        std::string owner;  // its unique name
        int pid = 0;
        std::string desktopEntry;  // the DesktopEntry property, without ".desktop"
        std::string identity;      // the Identity property
        bool canRaise = false;
        bool hasTrackList = false;
        std::string status;  // "Playing", "Paused" or "Stopped"
        Track track;
        std::optional<double> volume;  // 0...1; none when the player has none
        bool shuffle = false;
        uint64_t touched = 0;
        uint64_t order = 0;
        bool ready = false;  // its player properties have come

        bool playing() const { return status == "Playing"; }
    };

    explicit MprisPlayers(dbus::Bus& session);
    ~MprisPlayers();
    MprisPlayers(const MprisPlayers&) = delete;
    MprisPlayers& operator=(const MprisPlayers&) = delete;

    // Every listed player (its properties came), in the order they appeared.
    std::vector<const Player*> players() const;
    rt::Publisher<rt::Unit> changed() const { return changed_.publisher(); }

    // The application identifier a player stands for.
    std::string applicationIdentifier(const Player& player) const;
    // The players standing for `identifier`, the music player's one at most;
    // the best ranked first (playing, then last touched).
    std::vector<const Player*> forApplication(std::string_view identifier) const;
    // The player with that process id, if any.
    const Player* withPid(int pid) const;
    // The identifier of an application's Mac counterpart for a player with
    // that bus name and desktop entry, when it has one.
    static std::optional<std::string> counterpart(std::string_view busName, std::string_view desktopEntry);

    // Player methods (Play, Pause, Raise, GoTo...); `done` gets the bus's
    // answer (an error name, or nothing on success). Touches the player.
    using Done = std::function<void(std::optional<dbus::Error>)>;
    void call(const Player& player, std::string interface, std::string method, dbus::Value args, Done done);
    void setVolume(const Player& player, double volume, Done done);
    // The player's position in seconds, asked now; none on a failure.
    void position(const Player& player, std::function<void(std::optional<double>)> done);
    // The track list's track ids and their metadata, in order.
    void trackList(const Player& player,
                   std::function<void(std::optional<std::vector<Track>>)> done);

    static Track readTrack(const dbus::Value& metadata);

private:
    void ownerChanged(const std::string& name, const std::string& owner);
    void ask(Player& player);
    void apply(Player& player, const dbus::Value& properties);
    void propertiesChanged(const dbus::Signal& signal);
    void touch(Player& player) { player.touched = ++touches_; }
    void forgetLeastWorthFollowing();
    void askNext();
    void applyFrame();
    Player* find(const std::string& name, uint64_t order);

    dbus::Bus& bus_;
    rt::Lifetime lifetime_;
    std::map<std::string, Player> players_;
    std::map<std::string, rt::Subscription> watches_;
    std::vector<rt::Subscription> subscriptions_;
    uint64_t orders_ = 0;
    uint64_t touches_ = 0;
    rt::Subject<rt::Unit> changed_;
    // Property signals since the last frame: per player name, the latest
    // value of each property.
    std::map<std::string, std::map<std::string, dbus::Value>> arrived_;
    rt::WorkItem frame_;
    std::deque<std::string> waiting_;  // names to ask, the next first
    size_t asking_ = 0;
};

}  // namespace platform
