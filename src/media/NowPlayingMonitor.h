#pragma once
// The application's one model of what is playing.
//
// It runs the now-playing helper (a perl child that loads
// libVelkaNowPlaying.so from the bundle's frameworks folder), reads its JSON
// lines, falls back on the music player's and Spotify's distributed
// notifications while the helper has no item, and publishes:
// - `media`: the item the views show (the helper's wins over a notification's);
// - `artwork` and `accent` (a colour taken from the artwork's pixels);
// - `sources`: the players that have something loaded, playing ones first,
//   then by title;
// - `othersStillPlaying`: bundle identifiers of players that kept playing
//   while another one started (the island controller pauses them);
// - a spin model the record-shaped views turn with (`spinSeconds`,
//   `isMoving`), with no timer of its own.
//
// Guarantees:
// - Main thread only. The helper's output and exit arrive through the loop.
// - Artwork is decoded on a worker, at the size the views show it (a larger
//   picture is scaled down while it is decoded): `artwork`, `accent` and the artwork of
//   the processes (and of the listed `sources`) follow the line that brought
//   it once the decode is back on the loop, unless a later artwork line, or
//   the end of every item, came first. Decodes finish in the order of their
//   lines; of one process's artwork lines waiting for the worker only the
//   latest is decoded, and the others' text is let go at once. A picture
//   whose header claims too many pixels is not decoded at all.
// - `media` and `sources` are assigned only when they change.
// - A seek holds its position until the helper confirms it (within 1.5 s),
//   the track changes, or 2.5 s pass, so stale lines do not undo it.
// - The helper is restarted 2, 4 and 6 s after an exit, counting only the
//   restarts of the last ten minutes: a helper that dies now and then over
//   days keeps being restarted, one that dies three times in a row is given
//   up for the monitor's life. A missing library or failed launch leaves the
//   monitor without a helper (the notifications still feed it).
// - Artwork remembered per process is dropped when the helper no longer
//   lists that process, so the map does not grow with every player ever seen.
// - Commands while there is no helper are dropped, never queued.
#include <QImage>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "media/NowPlayingHelperLink.h"
#include "platform/Bundle.h"
#include "platform/DistributedNotifications.h"
#include "platform/ScriptRunner.h"
#include "platform/Workspace.h"
#include "rt/MainLoop.h"
#include "rt/Published.h"
#include "ui/drawing/Color.h"

namespace media {

class NowPlayingMonitor {
public:
    // The longest line taken from the helper: its largest record is the
    // artwork line, an image of up to 24 MB as base64 beside the other fields.
    // A longer line is dropped whole, with one log line.
    static constexpr size_t maxLineBytes = 32 * 1024 * 1024;

    // The application that plays something.
    struct SourceApp {
        std::optional<std::string> bundleID;
        std::string name;
        std::optional<platform::Icon> icon;
        bool operator==(const SourceApp&) const = default;
    };

    // What is playing.
    struct Media {
        std::string title;  // never empty
        std::string artist;
        std::string album;
        std::string genre;
        std::optional<double> duration;  // seconds
        std::optional<double> elapsed;   // seconds, true at `elapsedAt`
        rt::WallTime elapsedAt{};
        bool isPlaying = false;
        std::optional<SourceApp> app;
        // Items from the helper take commands and seeks; notification items do not.
        bool controllable = false;
        std::optional<int> pid;
        bool operator==(const Media&) const = default;

        // The position at `now`: `elapsed` plus the time since `elapsedAt`
        // while playing.
        std::optional<double> position(rt::WallTime now) const;
    };

    // One player the helper knows; identified by `pid`.
    struct Source {
        int pid = 0;
        std::string title;
        std::string artist;
        bool isPlaying = false;
        std::optional<SourceApp> app;
        std::optional<QImage> artwork;
        bool operator==(const Source&) const = default;
    };

    enum class Command { toggle, play, next, previous };
    static const char* word(Command command);

    struct Services {
        rt::MainLoop& loop;
        platform::Workspace& workspace;
        platform::Bundle& bundle;
        platform::DistributedNotifications& distributed;
        platform::ScriptRunner& scripts;
        // Starts the helper; the perl launcher when empty.
        HelperLauncher launcher = {};
    };

    // The library file the monitor loads from the bundle's frameworks folder.
    static constexpr const char* kHelperLibrary = "libVelkaNowPlaying.so";

    explicit NowPlayingMonitor(Services services);
    ~NowPlayingMonitor();
    NowPlayingMonitor(const NowPlayingMonitor&) = delete;
    NowPlayingMonitor& operator=(const NowPlayingMonitor&) = delete;

    rt::Published<std::optional<Media>> media;
    rt::Published<std::optional<QImage>> artwork;
    rt::Published<ui::Color> accent{ui::Color::white};
    rt::Subject<std::set<std::string>> othersStillPlaying;
    rt::Published<std::vector<Source>> sources;
    // Fires before any published change, and once more when a stopped record
    // has come to rest (views that stopped sampling look at `isMoving` again).
    rt::Publisher<rt::Unit> objectWillChange() const;

    // Starts the helper child (the controller, once; later the monitor itself).
    void startHelper();
    void send(Command command);
    void seek(double seconds);
    void refreshSources();
    // Brings the application to the front when the workspace knows it.
    void open(const std::optional<SourceApp>& app);
    // Demo and preview: sample data, no helper.
    void override(std::optional<Media> media, std::optional<QImage> artwork, std::vector<Source> sources);

    // --- Spin model (seconds on the loop's monotonic clock).
    double spinSeconds(rt::MonoTime at) const;
    bool isMoving(rt::MonoTime at) const;

    // --- Players directly: notifications and scripts.
    void observeMusicAndSpotify();
    // Resumes a paused source (the sources panel's rows).
    void activate(const Source& source);
    // The hub's music tile: open the music player and get it playing.
    void openMusicAndResume();
    // Runs a script in the background and logs how it went.
    void runAppleScript(const std::string& source);
    static std::optional<std::string> pauseScript(const std::string& bundleID);
    static std::optional<std::string> resumeScript(const std::string& bundleID);

    // The accent colour of an image: its average colour made vivid, or white
    // for grey artwork.
    static ui::Color accentOf(const QImage& image);
    // The application behind a process id, through the process responsible
    // for it.
    static std::optional<SourceApp> app(int pid, const platform::Workspace& workspace);

    // The record's speed at `at` (0 stopped, 1 full), ramping as the spin
    // model does; the level bars swing with it.
    double speed(rt::MonoTime at) const;
    rt::MainLoop& loop() const { return s_.loop; }

    // For tests: whether a helper runs, and the artwork remembered per process.
    bool hasHelper() const { return link_ != nullptr; }
    const std::map<int, QImage>& artworkByPID() const { return artworkByPID_; }

private:
    void receive(std::string_view bytes);
    // Takes the artwork's text out of `line`.
    void handle(nlohmann::json& line);
    // Lines are handled in the order they came: a long one is parsed on a
    // worker, and the lines behind it wait for it (`ticket` counts them).
    void lineReady(uint64_t ticket, std::optional<nlohmann::json> line);
    struct LineParser;
    void artworkDecoded(uint64_t generation, std::optional<int> linePid,
                        std::optional<QImage> image, ui::Color tint);
    void helperExited();
    void publish();
    void updateSources(const nlohmann::json& list);
    void applyPendingSeek(Media& item, const std::optional<std::string>& previousTitle);
    void updateSpin(bool playing);
    bool write(const std::string& line);
    void handleNotification(const nlohmann::json& info, const std::string& bundleID,
                            const std::string& durationKey);
    void waitForMusicThenPlay(int attempt);
    void resumeMusic(const Source& source, int step);

    Services s_;
    rt::Lifetime lifetime_;
    std::map<int, QImage> artworkByPID_;
    // Counts the artwork lines and clears: a decode that finishes after a
    // newer one was asked for (or the item went) is not shown.
    uint64_t artworkGeneration_ = 0;
    std::optional<Media> helperMedia_;
    std::optional<Media> notificationMedia_;
    double spinBase_ = 0;
    rt::MonoTime spinChangedAt_;
    double spinFromSpeed_ = 0;
    double spinToSpeed_ = 0;
    rt::Subject<rt::Unit> spinSettled_;
    std::unique_ptr<HelperLink> link_;
    std::string buffer_;
    // Bytes of a line past the cap are dropped up to its newline.
    bool droppingLine_ = false;
    std::shared_ptr<LineParser> lineParser_;
    uint64_t nextTicket_ = 0;
    uint64_t handledTickets_ = 0;
    // Lines that came after one still being parsed; none for a line that
    // was not an object, or was overtaken before it was parsed.
    std::map<uint64_t, std::optional<nlohmann::json>> waitingLines_;
    // When the recent restarts began; older than the window they no longer count.
    std::deque<rt::MonoTime> restarts_;
    bool givenUp_ = false;
    std::vector<rt::Subscription> observers_;
    struct PendingSeek {
        double target = 0;
        rt::WallTime at{};
    };
    std::optional<PendingSeek> pendingSeek_;
};

}  // namespace media
