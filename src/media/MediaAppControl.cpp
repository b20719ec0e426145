/*
 * Reads and sets the volume of a media app or browser, and reads the play queue of the Music app,
 * through AppleScript. refresh and setVolume share volumeScript, which picks the script by bundle
 * id; loadQueue runs queueScript and hands its lines to parseQueue. Scripts go through run, whose
 * completion may come after the state has moved on, so refresh compares bundleID_ and loadQueue
 * its read number before they publish. setVolume works on the app that refresh last recorded, so
 * refresh has to come first.
 */
#include "media/MediaAppControl.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "media/ScriptLog.h"
#include "rt/Text.h"

namespace media {

namespace {

constexpr const char* kMusicBundle = "com.apple.Music";
constexpr double kVolumeThrottle = 0.12;

// The apps whose own sound volume property is used, on a scale of 0 to 100; the other two groups
// are reached through JavaScript in their tabs, on a scale of 0 to 1.
bool isScripted(const std::string& id) {
    return id == kMusicBundle || id == "com.spotify.client" || id == "com.apple.TV";
}
bool isSafari(const std::string& id) {
    return id == "com.apple.Safari" || id == "com.apple.SafariTechnologyPreview";
}
bool isChromium(const std::string& id) {
    return id == "com.google.Chrome" || id == "com.brave.Browser" || id == "com.microsoft.edgemac";
}

std::optional<int> decimal(std::string_view field) {
    const bool plus = !field.empty() && field.front() == '+';
    if (plus) field.remove_prefix(1);
    // from_chars takes a minus sign but no plus, so one plus is removed above; "++5" and "+-5" are
    // refused here.
    if (field.empty() || field.front() == '+' || (plus && field.front() == '-'))
        return std::nullopt;
    int value = 0;
    auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), value);
    if (ec != std::errc() || end != field.data() + field.size()) return std::nullopt;
    return value;
}

// Undoes the queue script's escapes (\\ \t \n \r); any other backslash stays.
std::string unescapeField(std::string_view field) {
    std::string out;
    out.reserve(field.size());
    for (size_t i = 0; i < field.size(); ++i) {
        if (field[i] != '\\' || i + 1 == field.size()) {
            out += field[i];
            continue;
        }
        switch (field[i + 1]) {
            case '\\':
                out += '\\';
                break;
            case 't':
                out += '\t';
                break;
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            default:
                out += field[i];
                // Goes on with the loop without the ++i below, so the character after an unknown
                // escape is read on its own.
                continue;
        }
        // Skips the second character of the pair. A backslash pair before a t is used up as a
        // whole, so the t stays a letter and no tab arises.
        ++i;
    }
    return out;
}

std::vector<std::string> splitTabs(const std::string& line) {
    std::vector<std::string> fields;
    size_t start = 0;
    for (;;) {
        const size_t tab = line.find('\t', start);
        // Empty fields are kept, so a track without an artist still has three fields and passes
        // parseQueue's count.
        fields.push_back(
            line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
        if (tab == std::string::npos) return fields;
        start = tab + 1;
    }
}

}  // namespace

MediaAppControl::MediaAppControl(rt::MainLoop& loop, platform::Workspace& workspace,
                                 platform::ScriptRunner& scripts)
    : loop_(loop), workspace_(workspace), scripts_(scripts) {}

bool MediaAppControl::isRunning(const std::string& bundleID) const {
    return !workspace_.runningApplications(bundleID).empty();
}

void MediaAppControl::run(const std::string& script,
                          std::function<void(std::optional<std::string>)> completion) {
    scripts_.run(script, lifetime_.guard([script, completion = std::move(completion)](
                                             const platform::ScriptResult& result) {
        completion(logScriptOutcome(result, script, /*logSuccess=*/false));
    }));
}

// ---- volume -------------------------------------------------------------------

std::optional<std::string> MediaAppControl::volumeScript(const std::string& id,
                                                         std::optional<double> set) {
    const std::string tell = "tell application id \"" + id + "\"";
    if (isScripted(id)) {
        if (!set) return tell + " to get sound volume";
        // The range of 0 to 1 becomes a whole percentage: 0.375 gives 38.
        return tell + " to set sound volume to " +
               std::to_string(static_cast<long>(std::lround(*set * 100)));
    }
    if (!isSafari(id) && !isChromium(id)) return std::nullopt;
    std::string js;
    if (!set) {
        // The JavaScript uses single quotes only, as it is placed between double quotes in the
        // AppleScript below. A tab without a playing element answers with an empty text, which
        // sends the loop on to the next tab.
        js = "(function(){var m=Array.prototype.find.call(document.querySelectorAll('video,audio'),"
             "function(e){return !e.paused});return m?String(m.volume):''})()";
    } else {
        char value[32];
        std::snprintf(value, sizeof value, "%.2f", *set);
        js = std::string(
                 "document.querySelectorAll('video,audio').forEach(function(m){if(!m.paused)m."
                 "volume=") +
             value + "})";
    }
    const std::string call =
        isSafari(id) ? "do JavaScript \"" + js + "\" in t" : "execute t javascript \"" + js + "\"";
    return tell + "\n" +
           "    repeat with w in windows\n"
           "        repeat with t in tabs of w\n"
           "            try\n"
           "                set r to (" +
           call +
           ")\n"
           "                if r is not missing value and r is not \"\" then return r\n"
           "            end try\n"
           "        end repeat\n"
           "    end repeat\n"
           "end tell";
}

void MediaAppControl::refresh(const std::optional<std::string>& id) {
    if (id != bundleID_) {
        bundleID_ = id;
        volume = std::nullopt;
    }
    std::optional<std::string> script;
    if (id) script = volumeScript(*id, std::nullopt);
    // isRunning is asked before the script is run because a tell with a command starts an
    // application that is not running.
    if (!script || !isRunning(*id)) {
        volume = std::nullopt;
        browserNeedsJavaScript = std::nullopt;
        return;
    }
    run(*script, [this, asked = *id](std::optional<std::string> text) {
        if (bundleID_ != asked) return;  // a newer refresh wins
        std::optional<double> value;
        if (text) {
            std::string number = rt::trimmed(*text);
            // AppleScript may write a decimal number with a comma, depending on the region
            // settings: "0,5" becomes "0.5".
            std::replace(number.begin(), number.end(), ',', '.');
            char* end = nullptr;
            const double parsed = number.empty() ? 0 : std::strtod(number.c_str(), &end);
            // The whole text has to be a number, else the volume is none. 37 from the Music app
            // becomes 0.37, while 0.5 from a browser stays as it is.
            if (!number.empty() && end == number.c_str() + number.size() && std::isfinite(parsed))
                value = std::clamp(isScripted(asked) ? parsed / 100 : parsed, 0.0, 1.0);
        }
        volume = value;
        if ((isSafari(asked) || isChromium(asked)) && !value) {
            const auto running = workspace_.runningApplications(asked);
            browserNeedsJavaScript = !running.empty() && running.front().localizedName
                                         ? *running.front().localizedName
                                         : std::string("Chrome");
        } else {
            browserNeedsJavaScript = std::nullopt;
        }
    });
}

void MediaAppControl::setVolume(double value) {
    volume = value;
    pendingVolume_ = value;
    // One work item at a time: after a call at 0 ms, calls at 50 and 100 ms only replace
    // pendingVolume_, and the single script at about 120 ms sends the last value.
    if (volumeWork_ && !volumeWork_.hasRun() && !volumeWork_.isCancelled()) return;
    volumeWork_ = loop_.after(rt::seconds(kVolumeThrottle), lifetime_.guard([this] {
        volumeWork_ = rt::WorkItem();
        if (!pendingVolume_ || !bundleID_ || !isRunning(*bundleID_)) return;
        auto script = volumeScript(*bundleID_, pendingVolume_);
        if (!script) return;
        pendingVolume_.reset();
        run(*script, [](std::optional<std::string>) {});
    }));
}

// ---- queue ----------------------------------------------------------------------

const std::string& MediaAppControl::queueScript() {
    // Names and artists go out escaped (backslash, tab, line feed, return),
    // so a tab or line break inside a name cannot split or invent a field.
    static const std::string script = R"(tell application id "com.apple.Music"
    if player state is stopped then return ""
    set out to ""
    if shuffle enabled then set out to "shuffle" & linefeed
    -- Çalan şarkının listedeki yeri; kütüphane dışı ya da radyo şarkısında doğrudan alınamaz.
    set i to 0
    try
        set i to index of current track
    on error
        try
            set pid to persistent ID of current track
            set i to index of (first track of current playlist whose persistent ID is pid)
        on error
            try
                set nm to name of current track
                set i to index of (first track of current playlist whose name is nm)
            end try
        end try
    end try
    if i is 0 then return out & "noindex"
    set n to count of tracks of current playlist
    set startAt to 1
    set stopAt to n
    if n > 300 then
        set startAt to i - 100
        if startAt < 1 then set startAt to 1
        set stopAt to i + 200
        if stopAt > n then set stopAt to n
    end if
    set out to out & "at" & tab & i & linefeed
    set trackNames to (name of tracks startAt thru stopAt of current playlist) as list
    set trackArtists to (artist of tracks startAt thru stopAt of current playlist) as list
    repeat with k from 1 to count of trackNames
        set out to out & (startAt + k - 1) & tab & my esc(item k of trackNames) & tab & my esc(item k of trackArtists) & linefeed
    end repeat
    return out
end tell
on esc(s)
    set s to s as text
    set saved to AppleScript's text item delimiters
    repeat with p in {{"\\", "\\\\"}, {tab, "\\t"}, {linefeed, "\\n"}, {return, "\\r"}}
        set AppleScript's text item delimiters to item 1 of p
        set parts to text items of s
        set AppleScript's text item delimiters to item 2 of p
        set s to parts as text
    end repeat
    set AppleScript's text item delimiters to saved
    return s
end esc)";
    // The text is lines in a fixed order: "shuffle" if it is on, then either "noindex" or "at", a
    // tab and the current track's number, then number, name and artist for each track. Over 300
    // tracks, only those from 100 before to 200 after the current one are listed: track 50 of 1000
    // gives 1 to 250. The backslash is escaped first, so the backslashes that the other escapes
    // add are not doubled. A stopped player gives an empty text.
    return script;
}

void MediaAppControl::loadQueue() {
    // The number goes up even when the app is not running, which makes the answer of a read still
    // in flight stale.
    const uint64_t read = ++queueReads_;
    if (!isRunning(kMusicBundle)) {
        queue = std::vector<QueueItem>();
        queueState = QueueState::loaded;
        return;
    }
    // A list already shown stays in place while it is read again.
    if (queue->empty()) queueState = QueueState::loading;
    run(queueScript(), [this, read](std::optional<std::string> result) {
        if (read != queueReads_) return;  // a later read owns the queue
        std::vector<std::string> lines;
        if (result) {
            size_t start = 0;
            while (start <= result->size()) {
                size_t end = result->find('\n', start);
                if (end == std::string::npos) end = result->size();
                if (end > start) lines.push_back(result->substr(start, end - start));
                start = end + 1;
            }
        }
        // The two flags are tested in the order the script writes them; each is removed, so
        // parseQueue gets only the at line and the tracks.
        const bool shuffle = !lines.empty() && lines.front() == "shuffle";
        if (shuffle) lines.erase(lines.begin());
        const bool noIndex = !lines.empty() && lines.front() == "noindex";
        if (noIndex) lines.erase(lines.begin());
        shuffled = shuffle;
        queueUnavailable = !result || noIndex;
        queue = parseQueue(lines);
        queueState = QueueState::loaded;
    });
}

std::vector<MediaAppControl::QueueItem> MediaAppControl::parseQueue(
    const std::vector<std::string>& lines) {
    std::optional<int> current;
    std::vector<QueueItem> items;
    for (const std::string& line : lines) {
        const auto fields = splitTabs(line);
        if (fields.size() == 2 && fields[0] == "at") {
            current = decimal(fields[1]);
            continue;
        }
        if (fields.size() < 3) continue;
        const auto index = decimal(fields[0]);
        if (!index) continue;
        // With "at" 12, track 15 gets 3 and track 10 gets -2, the place relative to the current
        // track. The subtraction runs in long long, as two int values can differ by more than an
        // int holds. Without an at line before it, a track keeps its own number.
        const long long position = static_cast<long long>(*index) - current.value_or(0);
        items.push_back({*index, unescapeField(fields[1]), unescapeField(fields[2]),
                         static_cast<int>(std::clamp<long long>(position, INT32_MIN, INT32_MAX))});
    }
    return items;
}

void MediaAppControl::play(const QueueItem& item) {
    if (!isRunning(kMusicBundle)) return;
    // item.index counts within the playlist that is current when the script runs. The reload
    // follows a failed script as well and brings the positions in line with the track that plays
    // then.
    run("tell application id \"com.apple.Music\" to play track " + std::to_string(item.index) +
            " of current playlist",
        [this](std::optional<std::string>) { loadQueue(); });
}

}  // namespace media
