/*
 * Plays the script tool: it matches a script's text against the few forms it knows and acts on the
 * simulated applications' state. `run` records the script, has `answer` work out the result at
 * once, then posts it to the loop or keeps it until released. `answer` narrows step by step, from
 * the appearance switch to the addressed application, its one-line commands, Music's two longer
 * scripts and at last the browser tabs. A script that fits no form fails with status 1, so a
 * changed script text shows up as an error.
 */
#include "platform/sim/SimScriptRunner.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>

namespace platform {

namespace {

// Ends with the quote that opens the id; `answer` steps back onto it, because `readQuoted` starts
// at a quote.
constexpr std::string_view kTell = "tell application id \"";

ScriptResult ok(std::string out) {
    ScriptResult r;
    r.launched = true;
    r.status = 0;
    r.out = std::move(out);
    return r;
}

// The tool ran and the script failed, unlike a launch failure, where `launched` is false.
ScriptResult failure(int status, std::string err) {
    ScriptResult r;
    r.launched = true;
    r.status = status;
    r.err = std::move(err);
    return r;
}

bool startsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

// The result of a script as the tool prints it: the value and a line feed.
std::string printed(const std::string& value) { return value + "\n"; }

// `%g` drops trailing zeros and keeps six significant digits: 0.5 prints as 0.5 and 1.0 as 1.
std::string number(double value) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%g", value);
    return buffer;
}

// Reads a readQuoted script text starting at `at` (the opening quote), undoing
// the script's backslash escapes; `at` moves past the closing quote.
std::optional<std::string> readQuoted(const std::string& source, size_t& at) {
    if (at >= source.size() || source[at] != '"') return std::nullopt;
    std::string out;
    for (size_t i = at + 1; i < source.size(); ++i) {
        // The backslash is dropped and the next character taken as it stands, so an escaped quote
        // does not end the text. An escaped n gives the letter n, not a line feed.
        if (source[i] == '\\' && i + 1 < source.size()) {
            out += source[++i];
        } else if (source[i] == '"') {
            at = i + 1;
            return out;
        } else {
            out += source[i];
        }
    }
    // No closing quote was found; `at` stays where it was.
    return std::nullopt;
}

// How the tab loop ends: `read` returns the first value that is not empty, `resume` returns at the
// first tab that started something, `plain` goes through every tab.
enum class TabCall { read, plain, resume };

}  // namespace

// The script takes effect on the applications here, even when its result is held; holding delays
// only `done`. Posting to the loop keeps `done` from running inside this call. A script whose
// launch fails is recorded but changes nothing.
void SimScriptRunner::run(std::string source, std::function<void(ScriptResult)> done) {
    scripts_.push_back(source);
    ScriptResult result;
    if (launchFailure) {
        result.launched = false;
        result.launchError = *launchFailure;
    } else {
        result = answer(source);
    }
    if (hold_) {
        held_.push_back({std::move(result), std::move(done)});
        return;
    }
    loop_.post([done = std::move(done), result = std::move(result)] { done(result); });
}

// `i` is a position among the results still held, so later ones move down by one after each
// release. A position past the end does nothing.
void SimScriptRunner::release(size_t i) {
    if (i >= held_.size()) return;
    Held held = std::move(held_[i]);
    held_.erase(held_.begin() + static_cast<std::ptrdiff_t>(i));
    loop_.post([held = std::move(held)] { held.done(held.result); });
}

// Taking the first each time posts the results in the order their scripts ran.
void SimScriptRunner::releaseAll() {
    while (!held_.empty()) release(0);
}

ScriptResult SimScriptRunner::answer(const std::string& whole) {
    // Leading blank lines mean nothing to the script tool.
    const std::string source = whole.substr(std::min(whole.size(), whole.find_first_not_of("\n")));
    static const std::string kAppearance =
        "tell application \"System Events\" to tell appearance preferences to set dark mode to ";
    if (startsWith(source, kAppearance)) {
        // The rest of the script must be exactly true or false; even a trailing line feed makes it
        // fail.
        const std::string value = source.substr(kAppearance.size());
        if (value != "true" && value != "false") return failure(1, "sim: no answer for this script");
        // With no `appearance` callback, or one that answers false, the script fails as if
        // permission were missing.
        if (!appearance || !appearance(value == "true"))
            return failure(1, "Not authorized to send Apple events to System Events. (-1743)");
        ScriptResult ok;
        ok.launched = true;
        return ok;
    }
    if (!startsWith(source, kTell)) return failure(1, "sim: no answer for this script");
    size_t at = kTell.size() - 1;
    const auto id = readQuoted(source, at);
    if (!id) return failure(1, "sim: no answer for this script");
    auto found = apps_.find(*id);
    if (found == apps_.end()) return failure(1, "Can't get application id \"" + *id + "\". (-1728)");
    SimScriptApp& app = found->second;
    if (app.refusesControl)
        return failure(1, "Not authorized to send Apple events to " + *id + ". (-1743)");

    // What follows the id on the first line, up to the line feed or the end. One-line commands
    // have their text here; a script that goes on in further lines has nothing here and is told
    // apart below by its whole source.
    const std::string rest = source.substr(at, source.find('\n') == std::string::npos
                                                    ? std::string::npos
                                                    : source.find('\n') - at);
    using State = SimScriptApp::PlayerState;
    if (rest == " to get sound volume") return ok(printed(std::to_string(app.soundVolume)));
    if (startsWith(rest, " to set sound volume to ")) {
        // 24 is the length of the prefix. A value of 140 becomes 100, and text that is no number
        // reads as 0.
        app.soundVolume = std::clamp(std::atoi(rest.c_str() + 24), 0, 100);
        return ok("");
    }
    if (rest == " to pause") {
        // A stopped player stays stopped when told to pause.
        if (app.playerState == State::playing) app.playerState = State::paused;
        return ok("");
    }
    if (rest == " to play") {
        // Play does nothing only when playlist and library are both empty. Otherwise the player
        // counts as playing, and `currentIndex` stays as it was, even if unset.
        if (app.playlist.empty() || !app.currentIndex) {
            if (app.library.empty() && app.playlist.empty()) return ok("");
        }
        app.playerState = State::playing;
        return ok("");
    }
    if (startsWith(rest, " to play track ")) {
        // 15 is the length of the prefix. Tracks count from 1, so text that is no number reads as
        // 0 and is refused as well.
        const int index = std::atoi(rest.c_str() + 15);
        if (index < 1 || index > static_cast<int>(app.playlist.size()))
            return failure(1, "Can't get track " + std::to_string(index) + " of current playlist. (-1728)");
        app.currentIndex = index;
        app.playerState = State::playing;
        return ok("");
    }
    if (!rest.empty()) return failure(1, "sim: no answer for this script");

    // Music's queue script.
    if (source.find("shuffle enabled") != std::string::npos &&
        source.find("current playlist") != std::string::npos) {
        // A stopped player prints just the line feed, without the shuffle line.
        if (app.playerState == State::stopped) return ok(printed(""));
        std::string out = app.shuffle ? "shuffle\n" : "";
        // 0 can stand for no known position because tracks count from 1.
        const int i = app.currentTrackLocatable && app.currentIndex ? *app.currentIndex : 0;
        if (i == 0) return ok(printed(out + "noindex"));
        const int n = static_cast<int>(app.playlist.size());
        int startAt = 1;
        int stopAt = n;
        // A long playlist is cut to a window around the current track: of 1000 tracks, track 250
        // gives 150 to 450, track 50 gives 1 to 250 and track 950 gives 850 to 1000.
        if (n > 300) {
            startAt = std::max(1, i - 100);
            stopAt = std::min(n, i + 200);
        }
        out += "at\t" + std::to_string(i) + "\n";
        for (int k = startAt; k <= stopAt; ++k) {
            const SimTrack& t = app.playlist[static_cast<size_t>(k - 1)];
            out += queueLine(k, t.name, t.artist);
        }
        return ok(printed(out));
    }

    // Music's library search.
    constexpr std::string_view kLibrary = "whose name is ";
    if (const size_t name = source.find(kLibrary); name != std::string::npos) {
        size_t pos = name + kLibrary.size();
        const auto title = readQuoted(source, pos);
        constexpr std::string_view kArtist = " and artist is ";
        if (!title || source.compare(pos, kArtist.size(), kArtist) != 0)
            return failure(1, "sim: no answer for this script");
        pos += kArtist.size();
        const auto artist = readQuoted(source, pos);
        if (!artist) return failure(1, "sim: no answer for this script");
        // Title and artist must both match exactly. A match only sets the player to playing;
        // without one the script still succeeds and changes nothing.
        for (const SimTrack& t : app.library) {
            if (t.name == *title && t.artist == *artist) {
                app.playerState = State::playing;
                break;
            }
        }
        return ok("");
    }

    // Browser scripts: the same JavaScript in every tab of every window.
    if (source.find("repeat with t in tabs of w") == std::string::npos)
        return failure(1, "sim: no answer for this script");
    size_t js = source.find("do JavaScript \"");
    if (js != std::string::npos) {
        // Moves to the quote that opens the code, the last character of the marker; 11 below does
        // the same for the shorter marker.
        js += 14;
    } else if ((js = source.find("javascript \"")) != std::string::npos) {
        js += 11;
    } else {
        return failure(1, "sim: no answer for this script");
    }
    size_t end = js;
    const auto code = readQuoted(source, end);
    if (!code) return failure(1, "sim: no answer for this script");
    TabCall call = TabCall::plain;
    if (source.find("set r to (") != std::string::npos) call = TabCall::read;
    // Tested last so that it wins when a script has both markers.
    if (source.find("is \"ok\" then return") != std::string::npos) call = TabCall::resume;

    for (auto& window : app.windows) {
        for (auto& tab : window) {
            if (!app.allowsJavaScript) continue;  // the tab fails; `try` skips it
            std::string value;
            // The first marker found in the code decides what the tab does, so the order of these
            // tests matters.
            if (code->find("String(m.volume)") != std::string::npos) {
                auto playing = std::find_if(tab.begin(), tab.end(),
                                            [](const SimMediaElement& m) { return !m.paused; });
                // A tab with nothing playing leaves the value empty, which sends a reading script
                // on to the next tab.
                if (playing != tab.end()) value = number(playing->volume);
            } else if (const size_t set = code->find("m.volume="); set != std::string::npos) {
                // 9 is the length of the marker, so the number is read from just after the equals
                // sign.
                const double volume = std::strtod(code->c_str() + set + 9, nullptr);
                for (auto& m : tab)
                    if (!m.paused) m.volume = volume;
            } else if (code->find("m.pause()") != std::string::npos) {
                for (auto& m : tab) m.paused = true;
            } else if (code->find("m.play()") != std::string::npos) {
                // Only media that was under way can resume: paused, past its start and not ended.
                // At most one element starts in each tab.
                auto started = std::find_if(tab.begin(), tab.end(), [](const SimMediaElement& m) {
                    return m.paused && m.currentTime > 0 && !m.ended;
                });
                if (started != tab.end()) {
                    started->paused = false;
                    value = "ok";
                }
            } else {
                continue;  // a script error inside the tab
            }
            if (call == TabCall::read && !value.empty()) return ok(printed(value));
            if (call == TabCall::resume && value == "ok") return ok("");
        }
    }
    // Reached when no tab returned early; a reading script then prints an empty line.
    return ok(call == TabCall::read ? printed("") : "");
}

std::vector<SimControlEvent> SimScriptRunner::controlEvents() {
    // The handlers keep `this`, so the runner must outlive the events.
    auto setApp = [this](const nlohmann::json& request) -> nlohmann::json {
        // Every field is read before anything changes.
        const auto id = simfield::optionalString(request, "app");
        if (!id || id->empty()) simfield::reject("app", "a bundle identifier");
        const auto volume = simfield::optionalInteger(request, "volume", 0, 100);
        const auto state = simfield::optionalString(request, "state");
        if (state && *state != "playing" && *state != "paused" && *state != "stopped")
            simfield::reject("state", "playing, paused or stopped");
        const auto shuffle = simfield::optionalBool(request, "shuffle");
        const auto current = simfield::optionalInteger(request, "current", 0, 1000000);
        const auto refuses = simfield::optionalBool(request, "refuses");
        const auto javaScript = simfield::optionalBool(request, "javaScript");
        std::optional<std::vector<SimTrack>> playlist;
        if (const auto* list = simfield::find(request, "playlist")) {
            if (!list->is_array()) simfield::reject("playlist", "an array of [name, artist]");
            playlist.emplace();
            for (const auto& entry : *list) {
                if (!entry.is_array() || entry.size() != 2 || !entry[0].is_string() || !entry[1].is_string())
                    simfield::reject("playlist", "an array of [name, artist]");
                playlist->push_back({entry[0].get<std::string>(), entry[1].get<std::string>()});
            }
        }
        SimScriptApp& a = app(*id);
        if (volume) a.soundVolume = static_cast<int>(*volume);
        if (state) {
            a.playerState = *state == "playing"  ? SimScriptApp::PlayerState::playing
                            : *state == "paused" ? SimScriptApp::PlayerState::paused
                                                 : SimScriptApp::PlayerState::stopped;
        }
        if (shuffle) a.shuffle = *shuffle;
        // A new playlist does not reset the position; `current` in the same request sets it, with
        // 0 clearing it. The position is not checked against the playlist's length.
        if (playlist) a.playlist = std::move(*playlist);
        if (current) a.currentIndex = *current > 0 ? std::optional<int>(static_cast<int>(*current)) : std::nullopt;
        if (refuses) a.refusesControl = *refuses;
        if (javaScript) a.allowsJavaScript = *javaScript;
        return nullptr;
    };
    // Answers the scripts in the order `run` got them, including those that failed or whose result
    // is still held.
    auto list = [this](const nlohmann::json&) -> nlohmann::json { return {{"scripts", scripts_}}; };
    return {{"scriptApp",
             "{\"app\":\"com.apple.Music\",\"volume\":40,\"state\":\"playing\",\"playlist\":[[\"name\",\"artist\"]],"
             "\"current\":1,\"shuffle\":true,\"refuses\":false,\"javaScript\":true}: sets a scriptable application",
             setApp},
            {"scripts", "answers the scripts the application ran", list}};
}

}  // namespace platform
