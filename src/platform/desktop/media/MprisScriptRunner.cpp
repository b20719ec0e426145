/*
 * Turns the text of a player script into a typed request and carries it out over MPRIS, so that no
 * script tool runs for it. `run` parses with `read`; a script that `read` does not recognise goes
 * unchanged to the runner behind, and a recognised one is posted to the main loop, where `answer`
 * looks up the application's players and makes the bus calls. Results are put in the form the tool
 * would print. Player pointers are used within one turn of the loop; what a later bus answer needs
 * is copied or looked up again.
 */
#include "platform/desktop/media/MprisScriptRunner.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <memory>

namespace platform {

namespace {

constexpr const char* kTell = "tell application id \"";
constexpr const char* kScriptTrackList = "org.mpris.MediaPlayer2.TrackList";
constexpr const char* kScriptPlayer = "org.mpris.MediaPlayer2.Player";

// Reads the number at the start of the text and ignores what follows it, so "3 of current
// playlist" gives 3. Leading spaces are skipped here because from_chars does not skip them.
std::optional<double> numberAt(std::string_view text) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    double value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars accepts "inf" and "nan", which would pass through the later clamping and rounding
    // as nonsense, hence the finite check.
    if (ec != std::errc() || end == text.data() || !std::isfinite(value)) return std::nullopt;
    return value;
}

ScriptResult succeeded(std::string out) {
    ScriptResult result;
    result.launched = true;
    result.out = std::move(out);
    return result;
}

// `launched` stays true: the script counts as run and refused, which differs from a tool that
// could not be started.
ScriptResult failed(std::string reason) {
    ScriptResult result;
    result.launched = true;
    result.status = 1;
    result.err = std::move(reason);
    return result;
}

}  // namespace

MprisScriptRunner::MprisScriptRunner(rt::MainLoop& loop, MprisPlayers& players, ScriptRunner& others)
    : loop_(loop), players_(players), others_(others) {}

// Matches the fixed wording of the scripts, so a change to a script's text must be made here too.
// No value means "not ours", and `run` then passes the script on.
std::optional<MprisScriptRunner::Request> MprisScriptRunner::read(const std::string& source) {
    const std::string_view text(source);
    if (text.substr(0, std::string_view(kTell).size()) != kTell) return std::nullopt;
    const size_t idStart = std::string_view(kTell).size();
    const size_t idEnd = text.find('"', idStart);
    if (idEnd == std::string_view::npos) return std::nullopt;
    // The kind starts as play, so the play form below can return the request as it is.
    Request request{Request::Kind::play, std::string(text.substr(idStart, idEnd - idStart))};
    const std::string_view rest = text.substr(idEnd + 1);
    using Kind = Request::Kind;
    if (rest == " to play") return request;
    if (rest == " to pause") {
        request.kind = Kind::pause;
        return request;
    }
    if (rest == " to get sound volume") {
        request.kind = Kind::getVolume;
        return request;
    }
    if (rest.substr(0, 24) == " to set sound volume to ") {
        auto value = numberAt(rest.substr(24));
        if (!value) return std::nullopt;
        request.kind = Kind::setVolume;
        // The script counts from 0 to 100 and the bus from 0 to 1: 50 becomes 0.5, and 150 is held
        // at 1.
        request.number = std::clamp(*value / 100, 0.0, 1.0);
        return request;
    }
    if (rest.starts_with(" to play track ") && rest.ends_with(" of current playlist")) {
        auto value = numberAt(rest.substr(15));
        // Tracks count from 1. Refusing smaller numbers here keeps the later `index - 1` from
        // wrapping below zero.
        if (!value || *value < 1) return std::nullopt;
        request.kind = Kind::playTrack;
        request.number = std::floor(*value);
        return request;
    }
    // The one-line forms are done; the remaining scripts are blocks whose body starts on a new
    // line.
    if (rest.substr(0, 1) != "\n") return std::nullopt;
    if (rest.find("\n    if player state is stopped then return \"\"") == 0) {
        request.kind = Kind::queue;
        return request;
    }
    // Recognised although it cannot be served, so that `answer` fails it with a reason and it does
    // not reach the runner behind.
    if (rest.find("\n    set matches to (every track of library playlist 1 whose name is ") == 0) {
        request.kind = Kind::searchLibrary;
        return request;
    }
    // A browser's script runs one piece of JavaScript in every tab.
    if (rest.find("do JavaScript \"") == std::string_view::npos &&
        rest.find("execute t javascript \"") == std::string_view::npos)
        return std::nullopt;
    request.browser = true;
    if (rest.find("if(!m.paused)m.pause()") != std::string_view::npos) {
        request.kind = Kind::pause;
    } else if (rest.find("m.play();return 'ok'") != std::string_view::npos) {
        request.kind = Kind::play;
    } else if (rest.find("return m?String(m.volume):''") != std::string_view::npos) {
        request.kind = Kind::getVolume;
    } else if (const size_t set = rest.find("if(!m.paused)m.volume="); set != std::string_view::npos) {
        // The number follows the 22 characters of the matched text. A browser's volume is already
        // 0 to 1, so it is clamped without the division by 100.
        auto value = numberAt(rest.substr(set + 22));
        if (!value) return std::nullopt;
        request.kind = Kind::setVolume;
        request.number = std::clamp(*value, 0.0, 1.0);
    } else {
        return std::nullopt;
    }
    return request;
}

void MprisScriptRunner::run(std::string source, std::function<void(ScriptResult)> done) {
    const auto request = read(source);
    if (!request) {
        others_.run(std::move(source), std::move(done));
        return;
    }
    // Never inside `run`, as the tool's runs never are.
    loop_.post(lifetime_.guard([this, request = *request, done = std::move(done)]() mutable {
        answer(request, std::move(done));
    }));
}

void MprisScriptRunner::answer(const Request& request, std::function<void(ScriptResult)> done) {
    using Kind = Request::Kind;
    // Looked up when the request is carried out, not when it was read, so players that came or
    // went in between are taken into account.
    const auto players = players_.forApplication(request.application);
    if (players.empty()) {
        done(failed("Application isn’t running: " + request.application));
        return;
    }
    const MprisPlayers::Player& first = *players.front();
    auto reply = [done](std::optional<dbus::Error> error) {
        done(error ? failed(error->message.empty() ? error->name : error->message) : succeeded(""));
    };
    switch (request.kind) {
        case Kind::pause: {
            // Every one of the application's players: Pause on one that
            // is paused already changes nothing, and what it last said may
            // not have come yet.
            auto left = std::make_shared<size_t>(players.size());
            // The counter holds the full number before the first call, so `done` fires once, at
            // the last answer: with three players, at the third. A player's error is ignored and
            // still counts as an answer.
            for (const auto* player : players) {
                players_.call(*player, kScriptPlayer, "Pause", {}, [left, done](std::optional<dbus::Error>) {
                    if (--*left == 0) done(succeeded(""));
                });
            }
            return;
        }
        case Kind::play: {
            // The first that does not play yet (a browser resumes one tab);
            // Play on one that plays already changes nothing.
            const MprisPlayers::Player* paused = players.front();
            // The players come best ranked first, so the first one not playing is the one touched
            // last among those. If all play, the front one gets the call.
            for (const auto* player : players) {
                if (!player->playing()) {
                    paused = player;
                    break;
                }
            }
            players_.call(*paused, kScriptPlayer, "Play", {}, [done, browser = request.browser](std::optional<dbus::Error> error) {
                if (error)
                    done(failed(error->message.empty() ? error->name : error->message));
                else
                    done(succeeded(browser ? "ok\n" : ""));
            });
            return;
        }
        case Kind::getVolume: {
            // A browser's failure carries no reason text, unlike a music player's.
            if (!first.volume) {
                done(failed(request.browser ? "" : "The player has no volume"));
                return;
            }
            // For a volume of 0.5 a browser script gets "0.50" and any other script "50", each
            // with the line end the tool would print.
            char text[32];
            if (request.browser)
                std::snprintf(text, sizeof text, "%.2f\n", *first.volume);
            else
                std::snprintf(text, sizeof text, "%ld\n", std::lround(*first.volume * 100));
            done(succeeded(text));
            return;
        }
        case Kind::setVolume:
            if (!first.volume) {
                done(failed("The player has no volume"));
                return;
            }
            players_.setVolume(first, request.number, reply);
            return;
        case Kind::queue:
            queue(first, std::move(done));
            return;
        case Kind::playTrack: {
            if (!first.hasTrackList) {
                done(failed("The player has no track list"));
                return;
            }
            // The owner is copied because `first` may be gone by the time the track list arrives.
            const std::string owner = first.owner;
            const size_t index = static_cast<size_t>(request.number);
            players_.trackList(first, lifetime_.guard([this, owner, index, done](
                                                          std::optional<std::vector<MprisPlayers::Track>> tracks) {
                const auto players = players_.forApplication(MprisPlayers::kMusicPlayer);
                // The index counts in the list of the player that was asked. If another player has
                // become the best ranked meanwhile, the owners differ and the request fails, as
                // GoTo would otherwise send one player another's track id.
                if (!tracks || index > tracks->size() || players.empty() || players.front()->owner != owner ||
                    (*tracks)[index - 1].id.empty()) {
                    done(failed("No such track"));
                    return;
                }
                players_.call(*players.front(), kScriptTrackList, "GoTo",
                              dbus::Value::tuple({dbus::Value::objectPath((*tracks)[index - 1].id)}),
                              [done](std::optional<dbus::Error> error) {
                                  done(error ? failed(error->name) : succeeded(""));
                              });
            }));
            return;
        }
        case Kind::searchLibrary:
            done(failed("The player has no library"));
            return;
    }
}

void MprisScriptRunner::queue(const MprisPlayers::Player& player, std::function<void(ScriptResult)> done) {
    // The queue script itself starts by returning an empty string when the player is stopped, so
    // this is a success with no output.
    if (player.status == "Stopped") {
        done(succeeded(""));
        return;
    }
    if (!player.hasTrackList) {
        done(failed("The player has no track list"));
        return;
    }
    // Copied before the call, since the player may change or vanish before its list comes. The
    // position is thus that of the track known at the time of asking.
    const std::string current = player.track.id;
    const bool shuffle = player.shuffle;
    players_.trackList(player, [current, shuffle, done](std::optional<std::vector<MprisPlayers::Track>> tracks) {
        if (!tracks) {
            done(failed("The track list did not answer"));
            return;
        }
        std::string out = shuffle ? "shuffle\n" : "";
        size_t at = 0;
        for (size_t i = 0; i < tracks->size(); ++i) {
            // Positions count from 1, leaving 0 for "not found". If an id occurs more than once,
            // the last one wins.
            if (!current.empty() && (*tracks)[i].id == current) at = i + 1;
        }
        if (at == 0) {
            // Without a known position no tracks are listed; with shuffle on, the output is
            // "shuffle", then "noindex" on the next line.
            done(succeeded(out + "noindex"));
            return;
        }
        out += "at\t" + std::to_string(at) + "\n";
        for (size_t i = 0; i < tracks->size(); ++i) {
            const auto& track = (*tracks)[i];
            // Numbered from 1 like the "at" line, so a line's number is the N that "play track N
            // of current playlist" takes.
            out += queueLine(i + 1, track.title, track.artist);
        }
        done(succeeded(out));
    });
}

}  // namespace platform
