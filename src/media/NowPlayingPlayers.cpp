// The now-playing monitor's direct line to players: their distributed
// notifications, and the scripts that pause and resume them.
#include <algorithm>

#include "app/Log.h"
#include "media/NowPlayingMonitor.h"
#include "media/ScriptLog.h"

namespace media {

using Json = nlohmann::json;

namespace {

constexpr const char* kMusicPlayerBundle = "com.apple.Music";

struct ObservedPlayer {
    const char* notification;
    const char* bundleID;
    const char* durationKey;
};
constexpr ObservedPlayer kObserved[] = {
    {"com.apple.Music.playerInfo", kMusicPlayerBundle, "Total Time"},
    {"com.spotify.client.PlaybackStateChanged", "com.spotify.client", "Duration"},
};

// TV can be paused and resumed by script like the other two, but kObserved has no row for it, so
// its notifications are not heard here.
bool isPlayer(const std::string& id) {
    return id == kMusicPlayerBundle || id == "com.spotify.client" || id == "com.apple.TV";
}
bool isDoJavaScriptBrowser(const std::string& id) {
    return id == "com.apple.Safari" || id == "com.apple.SafariTechnologyPreview";
}
bool isExecuteJavaScriptBrowser(const std::string& id) {
    return id == "com.google.Chrome" || id == "com.brave.Browser" || id == "com.microsoft.edgemac";
}

// browserScript puts both codes into a double-quoted AppleScript string without escaping, so they
// may use single quotes only and no backslash.
constexpr const char* kPauseCode =
    "document.querySelectorAll('video,audio').forEach(function(m){if(!m.paused)m.pause()})";
// Starts only the first element that is paused, was already under way (currentTime above 0) and
// has not ended, so videos nobody has begun stay quiet. The 'ok' tells the surrounding script to
// stop searching.
constexpr const char* kResumeCode =
    "(function(){var m=Array.prototype.find.call(document.querySelectorAll('video,audio'),"
    "function(e){return e.paused&&e.currentTime>0&&!e.ended});if(m){m.play();return 'ok'}return "
    "''})()";

// Makes an AppleScript string literal: the title Say "Hi" becomes "Say \"Hi\"". Without the
// escapes a quote in a song's title would end the literal early and break the script.
std::string quotedText(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '\\' || c == '"') out += '\\';
        out += c;
    }
    return out + "\"";
}

std::string tell(const std::string& id) {
    return "tell application id \"" + id + "\"";
}

// Pausing runs in every tab of every window, while resuming returns from the script at the first
// tab that answers ok, so at most one tab starts. The try block keeps a tab that refuses the
// JavaScript from ending the search. An id in neither browser list gives none.
std::optional<std::string> browserScript(const std::string& id, bool pause) {
    const std::string code = std::string("\"") + (pause ? kPauseCode : kResumeCode) + "\"";
    std::string command;
    if (isDoJavaScriptBrowser(id)) {
        command = pause ? "do JavaScript " + code + " in t"
                        : "if (do JavaScript " + code + " in t) is \"ok\" then return";
    } else if (isExecuteJavaScriptBrowser(id)) {
        command = pause ? "execute t javascript " + code
                        : "if (execute t javascript " + code + ") is \"ok\" then return";
    } else {
        return std::nullopt;
    }
    return tell(id) + "\n" +
           "    repeat with w in windows\n"
           "        repeat with t in tabs of w\n"
           "            try\n"
           "                " +
           command +
           "\n"
           "            end try\n"
           "        end repeat\n"
           "    end repeat\n"
           "end tell";
}

}  // namespace

std::optional<std::string> NowPlayingMonitor::pauseScript(const std::string& bundleID) {
    if (isPlayer(bundleID)) return tell(bundleID) + " to pause";
    return browserScript(bundleID, true);
}

std::optional<std::string> NowPlayingMonitor::resumeScript(const std::string& bundleID) {
    if (isPlayer(bundleID)) return tell(bundleID) + " to play";
    return browserScript(bundleID, false);
}

// The callback holds its own copy of the source, because it needs the text for the log when the
// result arrives. It touches no member, so it has no lifetime guard.
void NowPlayingMonitor::runAppleScript(const std::string& source) {
    s_.scripts.run(source, [source](const platform::ScriptResult& result) {
        logScriptOutcome(result, source, /*logSuccess=*/true);
    });
}

// ---- notifications ------------------------------------------------------------

void NowPlayingMonitor::observeMusicAndSpotify() {
    for (const auto& player : kObserved) {
        // The players' user information travels as a JSON object text.
        observers_.push_back(
            s_.distributed.observe(player.notification)
                .sink(lifetime_.guard([this, player](const std::optional<std::string>& object) {
                    // Parsing is told not to throw: broken text gives a discarded value, which is
                    // no object and so becomes an empty one. Such a notification has no name and
                    // is handled like a stop.
                    Json info = object ? Json::parse(*object, nullptr, false) : Json::object();
                    if (!info.is_object()) info = Json::object();
                    handleNotification(info, player.bundleID, player.durationKey);
                })));
    }
}

void NowPlayingMonitor::handleNotification(const Json& info, const std::string& bundleID,
                                           const std::string& durationKey) {
    auto text = [&](const char* key) -> std::optional<std::string> {
        auto it = info.find(key);
        if (it == info.end() || !it->is_string()) return std::nullopt;
        return it->get<std::string>();
    };
    auto number = [&](const std::string& key) -> std::optional<double> {
        auto it = info.find(key);
        if (it == info.end() || !it->is_number()) return std::nullopt;
        return it->get<double>();
    };
    const auto state = text("Player State");
    const auto name = text("Name");
    // A stop, or a missing or empty name, clears the held media only when it came from the same
    // player, so Spotify stopping does not wipe a track that Music announced. Any other
    // notification replaces the held media, whichever player it came from.
    if (state == "Stopped" || !name || name->empty()) {
        if (notificationMedia_ && notificationMedia_->app &&
            notificationMedia_->app->bundleID == bundleID)
            notificationMedia_.reset();
        publish();
        return;
    }
    const auto running = s_.workspace.runningApplications(bundleID);
    Media item;
    item.title = *name;
    item.artist = text("Artist").value_or("");
    item.album = text("Album").value_or("");
    item.genre = text("Genre").value_or("");
    // The length arrives in milliseconds and is kept in seconds: 215000 becomes 215.
    if (auto d = number(durationKey)) item.duration = *d / 1000;
    item.elapsed = number("Playback Position");
    // The time of receipt, so that the elapsed value can be read as the position at that moment.
    item.elapsedAt = s_.loop.wallNow();
    item.isPlaying = state == "Playing";
    SourceApp app;
    app.bundleID = bundleID;
    app.name = bundleID;
    if (!running.empty()) {
        if (running.front().localizedName) app.name = *running.front().localizedName;
        app.icon = s_.workspace.icon(running.front());
    }
    item.app = app;
    item.controllable = false;
    notificationMedia_ = item;
    publish();
}

// ---- sources panel and music tile ------------------------------------------------

void NowPlayingMonitor::activate(const Source& source) {
    if (source.isPlaying) return;
    if (!source.app || !source.app->bundleID) return;
    if (auto script = resumeScript(*source.app->bundleID)) {
        runAppleScript(*script);
        return;
    }
    open(source.app);
}

void NowPlayingMonitor::openMusicAndResume() {
    const bool open = !s_.workspace.runningApplications(kMusicPlayerBundle).empty();
    app::Log::write(std::string("Müzik Aç: Müzik ") + (open ? "zaten açık" : "açılıyor"));
    if (auto url = s_.workspace.urlForApplication(kMusicPlayerBundle)) s_.workspace.openApplication(*url);
    waitForMusicThenPlay(0);
}

namespace {
// The result points into the list, so it is valid only while that vector lives unchanged.
const NowPlayingMonitor::Source* firstMusicSource(
    const std::vector<NowPlayingMonitor::Source>& list) {
    auto it = std::find_if(list.begin(), list.end(), [](const NowPlayingMonitor::Source& s) {
        return s.app && s.app->bundleID == kMusicPlayerBundle;
    });
    return it == list.end() ? nullptr : &*it;
}
}  // namespace

// Each attempt asks for a refresh, waits half a second and then looks. Attempts 0 to 11 make 12
// looks, 12 × 0.5 s = 6 s, the time named in the log line. When Music reports a song that is
// already playing, nothing more is sent.
void NowPlayingMonitor::waitForMusicThenPlay(int attempt) {
    if (attempt > 11) {
        app::Log::write("Müzik Aç: Müzik 6 sn içinde son şarkıyı bildirmedi; yalnızca açıldı");
        return;
    }
    refreshSources();
    s_.loop.after(rt::seconds(0.5), lifetime_.guard([this, attempt] {
        const Source* music = firstMusicSource(sources.value());
        if (!music) {
            waitForMusicThenPlay(attempt + 1);
            return;
        }
        app::Log::write("Müzik Aç: deneme " + std::to_string(attempt + 1) + ", Müzik bildirdi: \"" +
                        music->title + "\" (çalıyor: " + (music->isPlaying ? "true" : "false") +
                        ")");
        if (!music->isPlaying) resumeMusic(*music, 0);
    }));
}

// Tries one way per step: the play command, a plain play script, then a library search by title
// and artist. Each is checked after 1.5 s + 0.5 s = 2 s, and the next one follows only when Music
// is not playing or not listed at all. Step 3 logs the failure and ends the chain.
void NowPlayingMonitor::resumeMusic(const Source& source, int step) {
    switch (step) {
        case 0:
            send(Command::play);
            break;
        case 1:
            runAppleScript(tell(kMusicPlayerBundle) + " to play");
            break;
        case 2:
            runAppleScript(
                tell(kMusicPlayerBundle) + "\n" +
                "    set matches to (every track of library playlist 1 whose name is " +
                quotedText(source.title) + " and artist is " + quotedText(source.artist) + ")\n" +
                "    if (count of matches) > 0 then play item 1 of matches\n" + "end tell");
            break;
        default:
            app::Log::write("Müzik Aç: hiçbir yolla başlatılamadı");
            return;
    }
    // Both callbacks carry a copy of the source: the refresh may replace the list it came from,
    // and step 2 still needs the title and artist reported first.
    s_.loop.after(rt::seconds(1.5), lifetime_.guard([this, source, step] {
        refreshSources();
        s_.loop.after(rt::seconds(0.5), lifetime_.guard([this, source, step] {
            const Source* music = firstMusicSource(sources.value());
            const bool playing = music && music->isPlaying;
            app::Log::write("Müzik Aç: " + std::to_string(step + 1) +
                            ". yol sonrası çalıyor mu: " + (playing ? "true" : "false"));
            if (!playing) resumeMusic(source, step + 1);
        }));
    }));
}

}  // namespace media
