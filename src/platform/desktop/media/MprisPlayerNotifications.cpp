/*
 * Turns changes of the MPRIS players into the two player notifications. Each change runs update(),
 * which builds a summary without position per notification and compares it with the one in told_.
 * A new summary is either posted at once, or held until the player has answered its position and
 * then posted if it is still current.
 */
#include "platform/desktop/media/MprisPlayerNotifications.h"

#include <cmath>

#include <nlohmann/json.hpp>

namespace platform {

namespace {

struct Told {
    const char* application;
    const char* notification;
    const char* lengthKey;
};
constexpr Told kTold[] = {
    {MprisPlayers::kMusicPlayer, "com.apple.Music.playerInfo", "Total Time"},
    {MprisPlayers::kSpotify, "com.spotify.client.PlaybackStateChanged", "Duration"},
};

}  // namespace

MprisPlayerNotifications::MprisPlayerNotifications(MprisPlayers& players, Post post)
    : players_(players), post_(std::move(post)) {
    changes_ = players_.changed().sink(lifetime_.guard([this](rt::Unit) { update(); }));
    // Players already known at construction are told without waiting for the first change.
    update();
}

std::string MprisPlayerNotifications::userInfo(const MprisPlayers::Player* player, const std::string& lengthKey,
                                               std::optional<double> position) {
    nlohmann::json info = nlohmann::json::object();
    // A player without a title counts as stopped, and a stopped one carries no other field.
    if (!player || player->track.title.empty() || player->status == "Stopped") {
        info["Player State"] = "Stopped";
        return info.dump();
    }
    info["Player State"] = player->playing() ? "Playing" : "Paused";
    info["Name"] = player->track.title;
    info["Artist"] = player->track.artist;
    info["Album"] = player->track.album;
    info["Genre"] = player->track.genre;
    // The length is held in seconds: 215.5 becomes 215500 milliseconds. An unknown length leaves
    // the key out.
    if (player->track.length) info[lengthKey] = std::round(*player->track.length * 1000);
    if (position) info["Playback Position"] = *position;
    // Titles come from other programs, and dump() throws on invalid UTF-8 by default; `replace`
    // writes a substitute character instead.
    return info.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void MprisPlayerNotifications::update() {
    for (const Told& told : kTold) {
        const auto players = players_.forApplication(told.application);
        const MprisPlayers::Player* player = players.empty() ? nullptr : players.front();
        const std::string summary = userInfo(player, told.lengthKey, std::nullopt);
        auto& last = told_[told.notification];
        // Nothing was ever told of a player that never was.
        if (summary == last || (last.empty() && !player)) continue;
        // Stored before the position is asked, so further changes with the same summary do not ask
        // again while the answer is pending.
        last = summary;
        if (!player || summary.find("\"Stopped\"") != std::string::npos) {
            post_(told.notification, summary);
            continue;
        }
        // Copies are taken because the Player may be gone when the answer arrives.
        const std::string name = player->name;
        const std::string notification = told.notification;
        const std::string lengthKey = told.lengthKey;
        players_.position(*player, lifetime_.guard([this, name, notification, lengthKey,
                                                    summary](std::optional<double> position) {
            // Told as it is now, when it still is what changed.
            if (told_[notification] != summary) return;
            // The player is looked up afresh, as the earlier pointer may no longer be valid. If
            // another player now comes first, this answer's position is not its own and is
            // dropped.
            const auto players = players_.forApplication(
                notification == "com.apple.Music.playerInfo" ? MprisPlayers::kMusicPlayer : MprisPlayers::kSpotify);
            const MprisPlayers::Player* now = players.empty() ? nullptr : players.front();
            if (!now || now->name != name) return;
            post_(notification, userInfo(now, lengthKey, position));
        }));
    }
}

}  // namespace platform
