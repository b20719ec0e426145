#pragma once
// The music player's and Spotify's player notifications, as those players
// post them on a Mac, made from the session's MPRIS players: whenever the
// state or track of the player standing for one of them changes (or it
// goes), "com.apple.Music.playerInfo" or
// "com.spotify.client.PlaybackStateChanged" is posted with its user
// information as a JSON object text: "Player State" ("Playing", "Paused",
// "Stopped"), "Name", "Artist", "Album", "Genre", the length in
// milliseconds ("Total Time" for the music player, "Duration" for Spotify)
// and "Playback Position" in seconds.
//
// Guarantees: main thread only; a notification is posted only when what it
// says changed (a position read alone posts nothing); the position is asked
// of the player once per such change, and a player that does not answer it
// is told without one.
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "platform/desktop/media/MprisPlayers.h"

namespace platform {

class MprisPlayerNotifications {
public:
    using Post = std::function<void(std::string name, std::optional<std::string> object)>;
    MprisPlayerNotifications(MprisPlayers& players, Post post);

    // The user information of one player, as the notification carries it.
    static std::string userInfo(const MprisPlayers::Player* player, const std::string& lengthKey,
                                std::optional<double> position);

private:
    void update();

    MprisPlayers& players_;
    Post post_;
    rt::Lifetime lifetime_;
    rt::Subscription changes_;
    // What was last told per notification (without the position).
    std::map<std::string, std::string> told_;
};

}  // namespace platform
