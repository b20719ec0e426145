// Media on the island: the now-playing card (when it starts, comes to the
// front, shows briefly and goes away), pausing other players, the music glow
// with the audio meter behind it, and the attention glow.
#include "agents/AgentMonitor.h"
#include "agents/ClawdAnimation.h"
#include "app/Log.h"
#include "app/SettingsStore.h"
#include "devices/BatteryMonitor.h"
#include "devices/SystemAudioMeter.h"
#include "devices/VolumeMonitor.h"
#include "island/FullscreenDetector.h"
#include "island/IslandGlow.h"
#include "island/ScreenLockMonitor.h"
#include "controller/IslandController.h"
#include "media/GenreLookup.h"
#include "media/LyricsStore.h"
#include "media/MediaAppControl.h"
#include "media/NowPlayingIsland.h"
#include "platform/SystemInfo.h"
#include "platform/WindowServer.h"
#include "rt/SerialQueue.h"

namespace island {

namespace {

// The activity ID of the media card. Starting, ending, preferring and quieting the card all go by
// it, and so does the music glow.
constexpr const char* kNowPlaying = "now-playing";
using Panel = media::NowPlayingPanelState::Panel;

// Tells tracks apart by player, title and artist, as in "com.example.player|Song|Band". Without a
// bundle ID the first part is empty. Album, genre and play state are left out, so a change in
// those is not a new track.
std::string trackKey(const media::NowPlayingMonitor::Media& media) {
    std::string id = media.app && media.app->bundleID ? *media.app->bundleID : std::string();
    return id + "|" + media.title + "|" + media.artist;
}

bool hasOngoing(const IslandModel& model, const std::string& id) {
    const auto& ongoing = *model.ongoing;
    return std::any_of(ongoing.begin(), ongoing.end(),
                       [&](const IslandActivity& a) { return a.id == id; });
}

std::optional<std::string> sourceBundleID(
    const std::optional<media::NowPlayingMonitor::Media>& media) {
    if (!media || !media->app) return std::nullopt;
    return media->app->bundleID;
}

// True while the work is still going to run. An item that was cancelled but not reset is still
// set, so testing for that alone would keep new work from being scheduled.
bool pending(const rt::WorkItem& item) {
    return item && !item.isCancelled() && !item.hasRun();
}

}  // namespace

// Sets up the media subscriptions. They fall into three groups: those that decide whether the card
// exists (S6, S15), those that rebuild it in place (S9), and those that recompute a glow from
// current state (S10 to S12). The last group goes through receiveOn so that it reads the values
// after the change.
void IslandController::startMediaRows() {
    auto& store = s_.store;
    auto guard = [this](auto f) { return lifetime_.guard(std::move(f)); };
    using Media = std::optional<media::NowPlayingMonitor::Media>;

    // Changes just the setting. The subscription to that switch below then passes it on to the
    // lyrics, so there is one path for every way of switching.
    lyrics_->onToggle = [&store] {
        store.style.modify([](app::StatusStyle& s) { s.islandLyrics = !s.islandLyrics; });
    };

    // S6: every media value, the current one included. The settings are read
    // as they are now; the value delivered is the new media.
    subscriptions_ += nowPlaying_->media.publisher().sink(guard([this](const Media& media) {
        updateNowPlaying(media, s_.store.style->islandNowPlaying);
        lyrics_->update(media, s_.store.style->islandLyrics);
    }));
    // S7: lyrics follow their switch.
    subscriptions_ +=
        store.style.publisher()
            .map([](const app::StatusStyle& s) { return s.islandLyrics; })
            .removeDuplicates()
            .sink(guard([this](bool on) { lyrics_->update(*nowPlaying_->media, on); }));
    // S8: players that kept playing when another started.
    subscriptions_ += nowPlaying_->othersStillPlaying.publisher().sink(
        guard([this](const std::set<std::string>& ids) { pauseOthers(ids); }));
    // S9: whatever the card's height depends on rebuilds it in place.
    auto rebuild = guard([this](rt::Unit) {
        // The rebuild is put off to the loop so that it reads the new values. The card may have
        // ended by then, and the check keeps a late rebuild from bringing it back.
        s_.loop.post(lifetime_.guard([this] {
            if (hasOngoing(*model_, kNowPlaying)) model_->start(nowPlayingActivity());
        }));
    });
    subscriptions_ +=
        rt::merge<rt::Unit>({nowPlayingPanel_->panel.publisher().toUnit(),
                             nowPlaying_->sources.publisher().toUnit(),
                             volume_->devices.publisher().toUnit(),
                             lyrics_->state.publisher()
                                 .map([](const media::LyricsStore::State& s) {
                                     // What matters for the height is whether lyrics are on at
                                     // all, so moves between the other states do not rebuild the
                                     // card.
                                     return s.kind != media::LyricsStore::State::Kind::off;
                                 })
                                 .removeDuplicates()
                                 .toUnit()})
            .sink(rebuild);
    // Both values are reduced to whether they are there: a volume going from 0.4 to 0.5 rebuilds
    // nothing, one that appears or disappears does.
    subscriptions_ +=
        rt::merge<rt::Unit>(
            {mediaControl_->volume.publisher()
                 .map([](const std::optional<double>& v) { return v.has_value(); })
                 .removeDuplicates()
                 .toUnit(),
             mediaControl_->browserNeedsJavaScript.publisher()
                 .map([](const std::optional<std::string>& v) { return v.has_value(); })
                 .removeDuplicates()
                 .toUnit()})
            .sink(rebuild);
    // The length of the queue is compared, not its items, so a queue that swaps one song for
    // another keeps the card as it is.
    subscriptions_ +=
        mediaControl_->queue.publisher()
            .map([](const std::vector<media::MediaAppControl::QueueItem>& q) { return q.size(); })
            .removeDuplicates()
            .toUnit()
            .sink(rebuild);
    // S10: the attention glow follows the battery and its switch.
    subscriptions_ += rt::merge<rt::Unit>(
                          {battery_->snapshot.publisher().toUnit(),
                           store.style.publisher()
                               .map([](const app::StatusStyle& s) { return s.islandAttentionGlow; })
                               .removeDuplicates()
                               .toUnit()})
                          .receiveOn(s_.loop)
                          .sink(guard([this](rt::Unit) { updateAttention(); }));
    // S11: and the agents waiting for approval.
    subscriptions_ += agents_->sessions.publisher().toUnit().receiveOn(s_.loop).sink(
        guard([this](rt::Unit) { updateAttention(); }));
    // S12: the music glow follows the island, the music and its switch.
    subscriptions_ +=
        rt::merge<rt::Unit>({model_->objectWillChange(), nowPlaying_->objectWillChange(),
                             store.style.publisher()
                                 .map([](const app::StatusStyle& s) { return s.islandMusicGlow; })
                                 .removeDuplicates()
                                 .toUnit()})
            .receiveOn(s_.loop)
            .sink(guard([this](rt::Unit) { updateMusicGlow(); }));
    // S14: the audio panel reads the playing application's own volume.
    subscriptions_ += nowPlayingPanel_->panel.publisher().sink(guard([this](Panel panel) {
        // Covers the moment the panel is opened. A new track while it is open is handled in
        // updateNowPlaying.
        if (panel == Panel::audio) mediaControl_->refresh(sourceBundleID(*nowPlaying_->media));
    }));
    // S15: the now-playing switch.
    subscriptions_ +=
        store.style.publisher()
            .map([](const app::StatusStyle& s) { return s.islandNowPlaying; })
            .removeDuplicates()
            .sink(guard([this](bool on) { updateNowPlaying(*nowPlaying_->media, on); }));
    // S31: the brief setting while the card is ongoing.
    subscriptions_ += store.style.publisher()
                          .map([](const app::StatusStyle& s) { return s.nowPlayingBrief; })
                          .removeDuplicates()
                          .dropFirst()
                          .sink(guard([this](bool brief) {
                              if (!hasOngoing(*model_, kNowPlaying)) return;
                              // The switch now decides how the card looks, so a brief showing
                              // still under way is dropped and the card turns quiet or full at
                              // once.
                              briefWork_.cancel();
                              model_->setQuiet(kNowPlaying, brief);
                          }));
}

IslandActivity IslandController::nowPlayingActivity() {
    return media::NowPlayingIsland::activity(*nowPlaying_, *volume_, *nowPlayingPanel_, *lyrics_,
                                             sliders_, *model_, *mediaControl_);
}

// Compares the media with the track key and play state kept from the last call, then starts,
// prefers or ends the card. Media updates and the now-playing switch both call it with the value
// just delivered, because the other one is read from its holder.
void IslandController::updateNowPlaying(const std::optional<media::NowPlayingMonitor::Media>& media,
                                        bool enabled) {
    // Comes before the early return, so that turning the card off or losing the media also stops
    // the dance.
    updateClawdMusic(media, enabled);
    const bool present = hasOngoing(*model_, kNowPlaying);
    if (!enabled || !media) {
        pauseWork_.cancel();
        briefWork_.cancel();
        // Forgetting the key makes the same song count as a new track when it comes back, so its
        // card is brought forward again.
        nowPlayingKey_.reset();
        nowPlayingWasPlaying_ = false;
        model_->end(kNowPlaying);
        return;
    }
    const std::string key = trackKey(*media);
    const bool newTrack = !nowPlayingKey_ || *nowPlayingKey_ != key;
    const bool playingChanged = media->isPlaying != nowPlayingWasPlaying_;
    nowPlayingKey_ = key;
    nowPlayingWasPlaying_ = media->isPlaying;

    if (newTrack) {
        // An open queue or audio panel shows data fetched for the previous track and has to fetch
        // again.
        if (*nowPlayingPanel_->panel == Panel::queue) {
            mediaControl_->loadQueue();
            nowPlayingPanel_->resetQueueScroll();
        }
        if (*nowPlayingPanel_->panel == Panel::audio) mediaControl_->refresh(sourceBundleID(media));
    }

    if (media->isPlaying) {
        // Resuming within the minute saves the card from the removal scheduled on pausing.
        pauseWork_.cancel();
        if (!present) model_->start(nowPlayingActivity());
        // Limited to real changes. Other updates to the same track must not pull the card in front
        // of whatever the island is showing.
        if (newTrack || playingChanged) model_->prefer(kNowPlaying);
    } else if (present && !pending(pauseWork_)) {
        // A paused player keeps its card for a minute, then it goes.
        pauseWork_ = s_.loop.after(rt::seconds(60), lifetime_.guard([this] {
            // The track key is kept. If the same song resumes later, it is not a new track, but
            // playingChanged is true and the card is started and preferred again.
            pauseWork_ = {};
            model_->end(kNowPlaying);
        }));
    }

    // Asked again rather than taken from present, which was read before the card may have been
    // started above.
    if (s_.store.style->nowPlayingBrief && hasOngoing(*model_, kNowPlaying)) {
        if (newTrack) {
            showNowPlayingBriefly();
        } else if (playingChanged) {
            // Pausing or resuming the same track does not bring the card up over a full-screen
            // window; a new track does so regardless. Without a known screen nothing counts as
            // covered.
            const auto screen = islandScreen();
            const bool covered = screen && FullscreenDetector::frontmostCovers(
                                               s_.screens, s_.windowServer, s_.workspace,
                                               s_.processIdentifier, *screen);
            if (!covered) showNowPlayingBriefly();
        }
    }
}

void IslandController::updateClawdMusic(const std::optional<media::NowPlayingMonitor::Media>& media,
                                        bool enabled) {
    // Stays empty when the card is switched off, there is no media or it is paused, and passing it
    // on empty below clears the groove.
    std::optional<agents::ClawdAnimation::Groove> groove;
    if (enabled && media && media->isPlaying) {
        std::string genre = media->genre;
        const auto bundleID = sourceBundleID(media);
        const auto& style = *s_.store.style;
        // Only this player leaves the genre out, and the look-up is worth its
        // request only while a figure is on the island to dance.
        if (genre.empty() && bundleID == "com.spotify.client" && style.islandAgents &&
            style.clawdGenreLookup && !agents_->sessions->empty()) {
            // A genre that is not known yet counts as empty for now. When the look-up answers,
            // this method runs again with the media current at that time, which may be a different
            // track.
            genre = genres_
                        ->genre(media->title, media->artist, lifetime_.guard([this] {
                            updateClawdMusic(*nowPlaying_->media, s_.store.style->islandNowPlaying);
                        }))
                        .value_or("");
        }
        groove = agents::ClawdAnimation::groove(genre, media->title, media->album, bundleID);
    }
    agents::ClawdAnimation::setGroove(groove, s_.loop.wallNow());
}

void IslandController::showNowPlayingBriefly() {
    // The four seconds count from the latest call: calls at 0 and 3 seconds turn the card quiet at
    // 7, not at 4.
    briefWork_.cancel();
    model_->setQuiet(kNowPlaying, false);
    briefWork_ = s_.loop.after(rt::seconds(4), lifetime_.guard([this] {
        briefWork_ = {};
        // Both the setting and the card can change during the wait, so they are read again.
        if (s_.store.style->nowPlayingBrief && hasOngoing(*model_, kNowPlaying))
            model_->setQuiet(kNowPlaying, true);
    }));
}

// Runs for players the monitor reports as still playing after another one started. Those without a
// pause script are skipped.
void IslandController::pauseOthers(const std::set<std::string>& bundleIDs) {
    if (!s_.store.style->pauseOtherPlayers) return;
    for (const auto& id : bundleIDs) {
        auto script = media::NowPlayingMonitor::pauseScript(id);
        // A script that addresses an application can launch it, so one that is not running is left
        // alone.
        if (!script || s_.workspace.runningApplications(id).empty()) continue;
        // The script runner works off the main thread; nothing waits for it.
        nowPlaying_->runAppleScript(*script);
    }
}

// Recomputes the glow from scratch and is called for any change in the model or the media, so it
// must be cheap and must do nothing when the result is the same.
void IslandController::updateMusicGlow() {
    const auto& style = *s_.store.style;
    const auto& media = *nowPlaying_->media;
    const auto primary = model_->primary();
    // The glow belongs to the compact island with the media card in front. Opening the island,
    // another activity taking the lead, a pause or a full-screen window each turn it off.
    const bool on = style.islandMusicGlow && media && media->isPlaying && !hiddenForFullscreen_ &&
                    model_->presentation() == IslandModel::Presentation::compact && primary &&
                    primary->id == kNowPlaying;
    // Written only on a difference, so that observers of the glow are not woken by every pass
    // through here.
    if (*glow_->music != on) glow_->music = on;
    if (*glow_->musicColor != *nowPlaying_->accent) glow_->musicColor = *nowPlaying_->accent;

    auto& meter = audioMeter();
    if (on) {
        // Calls off a stop that is still waiting, so a gap of less than four seconds in the glow
        // leaves the meter running.
        audioMeterStop_.cancel();
        // The meter's tap exists only from 14.2 on; start() logs its own failure.
        if (!meter.isRunning() && s_.system.isOperatingSystemAtLeast({14, 2, 0})) meter.start();
    } else if (meter.isRunning() && !pending(audioMeterStop_)) {
        // The stop is scheduled once. Further passes while the glow is off find it pending and do
        // not push it back.
        audioMeterStop_ = s_.loop.after(rt::seconds(4), lifetime_.guard([this] {
            audioMeterStop_ = {};
            audioMeter().stop();
        }));
    }
}

// Picks one reason to glow, in order of rank: an agent waiting for approval, then charging, then a
// low battery. Approvals are passed over while the screen is locked, which lets the lower ranks
// show.
void IslandController::updateAttention() {
    using Kind = IslandGlow::Attention::Kind;
    const auto& style = *s_.store.style;
    std::optional<Kind> kind;
    const auto& sessions = *agents_->sessions;
    const auto& snapshot = *battery_->snapshot;
    if (!style.islandAttentionGlow || hiddenForFullscreen_) {
        kind.reset();
    } else if (style.islandAgents && !screenLock_->isLocked() &&
               std::any_of(sessions.begin(), sessions.end(),
                           [](const agents::AgentMonitor::Session& s) {
                               return s.state == agents::AgentMonitor::State::approval;
                           })) {
        kind = Kind::approval;
    } else if (chargingGlowUntil_ && *chargingGlowUntil_ > s_.loop.now()) {
        // The deadline is compared with the loop's monotonic time, so setting the system clock
        // does not stretch or cut the glow. The start time stored below is wall time.
        kind = Kind::charging;
    } else if (snapshot.hasBattery && !snapshot.onAC && snapshot.percent < 11) {
        // A charge of 10 percent glows and 11 does not, and being on AC power rules it out.
        kind = Kind::lowBattery;
    }
    const auto& current = *glow_->attention;
    if (!kind) {
        if (current) glow_->attention = std::nullopt;
    } else if (!current || current->kind != *kind) {
        // Assigned only when the kind changes. Renewing it on every battery snapshot would reset
        // the start time and begin the same glow again.
        glow_->attention = IslandGlow::Attention{*kind, s_.loop.wallNow()};
    }
}

}  // namespace island
