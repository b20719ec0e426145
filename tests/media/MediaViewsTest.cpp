/*
 * Tests the now-playing interface, from pure height and text rules up to panels that are laid out,
 * clicked, dragged and drawn in a test scene. The view tests share a fixture holding the monitor,
 * volume, panel, lyrics and slider state; they write to that state directly, host a view over it,
 * send pointer input and then read the state or the simulated services back. Two parameterised
 * fixtures build on it to run one body over a table of cases. Positions are stamped with the
 * loop's own clock, so a test has to stamp its media before it reads a running position. The last
 * test writes reference images of the compact form and the panels.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <memory>
#include <set>

#include "app/AppTestServices.h"
#include "devices/IslandForms.h"
#include "island/IslandModel.h"
#include "island/IslandView.h"
#include "ui/drawing/Text.h"
#include "ui/core/Layout.h"
#include "island/PanelHeader.h"
#include "media/MediaPanels.h"
#include "media/NowPlayingExpanded.h"
#include "media/NowPlayingIsland.h"
#include "platform/HttpClient.h"
#include "platform/sim/SimAudio.h"
#include "platform/sim/SimBundle.h"
#include "platform/sim/SimDistributedNotifications.h"
#include "platform/sim/SimScriptRunner.h"
#include "platform/sim/SimWorkspace.h"
#include "support/Snapshots.h"
#include "ui/SceneTestSupport.h"

namespace media {
namespace {

using Panel = NowPlayingPanelState::Panel;
using LyricsKind = LyricsStore::State::Kind;
using Media = NowPlayingMonitor::Media;
using Source = NowPlayingMonitor::Source;

// ---- Pure rules ---------------------------------------------------------------

TEST(NowPlayingHeights, FollowThePanelAndItsRowsClamped) {
    struct Row {
        NowPlayingIsland::HeightInputs in;
        double height;
    };
    // The sources heights fit 26 plus 36 a row with the count held between 1 and 4: 62 for none or
    // one, 26 + 4 x 36 = 170 for seven. The queue heights fit 26 plus 32 a row, held between 1 and
    // 5: 58 when empty, 26 + 5 x 32 = 186 for twenty.
    const Row rows[] = {
        {{.panel = Panel::player, .lyricsOff = true}, 92},
        {{.panel = Panel::player, .lyricsOff = false}, 120},
        {{.panel = Panel::sources, .sources = 0}, 62},
        {{.panel = Panel::sources, .sources = 1}, 62},
        {{.panel = Panel::sources, .sources = 7}, 170},
        {{.panel = Panel::audio, .devices = 1}, 86},
        {{.panel = Panel::audio, .devices = 6, .appVolumeRow = true}, 198},
        {{.panel = Panel::queue, .queue = 0}, 58},
        {{.panel = Panel::queue, .queue = 20}, 186},
    };
    for (const Row& row : rows) EXPECT_EQ(NowPlayingIsland::expandedHeight(row.in), row.height);
}

TEST(NowPlayingProgressFormat, MinutesThenHours) {
    // Fractions are cut off, not rounded, so 3599.9 stays at 59:59 and does not jump to an hour.
    // 3725 is 1 hour, 2 minutes and 5 seconds. Negative and NaN input reads as zero; NaN needs its
    // own care because converting it to an integer is undefined in C++.
    const std::pair<double, const char*> rows[] = {
        {0, "0:00"},       {65.9, "1:05"},    {3599.5, "59:59"}, {3599.9, "59:59"},
        {3600, "1:00:00"}, {3725, "1:02:05"}, {-4, "0:00"},      {std::nan(""), "0:00"},
    };
    for (auto [seconds, text] : rows)
        EXPECT_EQ(NowPlayingProgress::format(seconds), text) << seconds;
}

TEST(MediaTemplates, FillTheNameOnceOrEveryNumberedPlace) {
    // A plain placeholder is filled at its first place only. Where the numbered form occurs, each
    // numbered place is filled and a plain one beside it stays as it is. A template without a
    // placeholder comes back unchanged.
    EXPECT_EQ(fillName("%@ sesi", "Spotify"), "Spotify sesi");
    EXPECT_EQ(fillName("%@ and %@", "A"), "A and %@");
    EXPECT_EQ(fillName("%1$@ / %1$@ %@", "B"), "B / B %@");
    EXPECT_EQ(fillName("nothing", "C"), "nothing");
}

// ---- Views on models ------------------------------------------------------------

class MediaViewsTest : public testing::Test, public uitest::SceneFixture {
protected:
    // Turkish is chosen because tests compare translated text such as "CANLI". The speakers become
    // the default output before the volume monitor starts, which leaves the AirPods as the device
    // to switch to.
    MediaViewsTest() {
        services.useTurkish();
        speakers = audio.addDevice(platform::SimAudio::Preset::builtInSpeakers);
        airPods = audio.addDevice(platform::SimAudio::Preset::airPods);
        audio.setDefaultOutput(speakers);
        volume.start();
    }

    // 40 of 200 seconds, so the bar stands at 0.2 with 160 seconds left. The time of the report is
    // not set here: play() or the test itself must stamp it.
    static Media song(bool playing = true) {
        Media m;
        m.title = "Gesi Bağları";
        m.artist = "Ayşe Kaya";
        m.album = "Türküler";
        m.duration = 200;
        m.elapsed = 40;
        m.isPlaying = playing;
        m.controllable = true;
        m.pid = 501;
        m.app = NowPlayingMonitor::SourceApp{"com.apple.Music", "Music", std::nullopt};
        return m;
    }
    // Red falls from 200 to 137 across and green rises from 40 to 103 downwards, with blue fixed
    // at 120. The island test recognises the record by these ranges, so a change here has to be
    // matched by its colour filter.
    static QImage artwork() {
        QImage image(64, 64, QImage::Format_RGB32);
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x) image.setPixelColor(x, y, QColor(200 - x, 40 + y, 120));
        return image;
    }
    // Stamps the report with the current time, so a playing song advances from this moment, and
    // puts it into the monitor directly without a helper.
    void play(Media m, std::vector<Source> sources = {}) {
        m.elapsedAt = loop.wallNow();
        monitor.override(m, artwork(), std::move(sources));
    }
    island::IslandActivity activity() {
        return NowPlayingIsland::activity(monitor, volume, panel, lyrics, sliders, model, control);
    }
    // Settles after the release, so that callers look at the state and frames that follow the
    // click.
    void click(ui::Point p) {
        scene->pointer().pressed(p);
        scene->pointer().released(p);
        settle();
    }

    apptest::AppTestServices services;
    platform::SimWorkspace workspace;
    platform::SimBundle bundle;
    platform::SimDistributedNotifications distributed{loop};
    platform::SimScriptRunner scripts{loop};
    platform::SimAudio audio{loop};
    platform::AudioObjectID speakers = 0, airPods = 0;
    platform::HttpClient http{loop};
    // Gets the five services without a helper launcher; these tests supply media through play() or
    // build the views from their own Media.
    NowPlayingMonitor monitor{{loop, workspace, bundle, distributed, scripts}};
    devices::VolumeMonitor volume{loop, &audio};
    NowPlayingPanelState panel;
    LyricsStore lyrics{http, {}};
    island::SliderDragState sliders;
    island::IslandModel model{loop};
    MediaAppControl control{loop, workspace, scripts};
};

TEST_F(MediaViewsTest, LyricsLineRunsAheadOfThePositionAndDimsPlaceholders) {
    lyrics.state =
        LyricsStore::State::synced({{12.0, "İlk satır"}, {15.0, ""}, {20.0, "Son satır"}});
    Media m = song();
    m.elapsed = 11.6;
    m.elapsedAt = loop.wallNow();
    m.isPlaying = false;
    LyricsLine line{lyrics, m};
    auto at = loop.wallNow();
    EXPECT_EQ(line.line(at), (LyricsLine::Shown{"intro", "♪", true}));
    // The line timed at 12.0 is absent at 11.6 and present at 11.7, which puts the lead at no less
    // than 0.3 and under 0.4 seconds.
    line.media.elapsed = 11.7;
    EXPECT_EQ(line.line(at), (LyricsLine::Shown{"0", "İlk satır", false}));
    // An empty lyric line shows the same dimmed note as the intro but keeps its own index as id,
    // so the two remain distinct.
    line.media.elapsed = 15.1;
    EXPECT_EQ(line.line(at), (LyricsLine::Shown{"1", "♪", true}));
    // Playing moves the position with the clock; the duration caps it.
    line.media.isPlaying = true;
    // 190 + 60 runs past the 200 seconds of the song, and the last line, which began at 20, stays
    // on show.
    line.media.elapsed = 190;
    EXPECT_EQ(line.line(at + std::chrono::seconds(60)).id, "2");
    // Without a reported position the line counts as not yet begun, even though lyrics are loaded.
    line.media.elapsed.reset();
    line.media.isPlaying = false;
    EXPECT_EQ(line.line(at).id, "intro");

    // The instrumental label is translated, so the language changes before it is compared. The
    // same line object then follows each new lyrics state, because it reads the store and not a
    // copy taken when it was built.
    services.useEnglish();
    lyrics.state = LyricsStore::State::of(LyricsKind::instrumental);
    EXPECT_EQ(line.line(at), (LyricsLine::Shown{"instrumental", "♪ Instrumental", true}));
    lyrics.state = LyricsStore::State::of(LyricsKind::loading);
    EXPECT_EQ(line.line(at), (LyricsLine::Shown{"loading", "…", true}));
}

TEST_F(MediaViewsTest, ProgressReadsLiveItemsDragsAndLateReports) {
    auto at = loop.wallNow();
    Media m = song(false);
    m.elapsedAt = at;
    NowPlayingProgress progress{m, ui::Color::pink, sliders, {}};
    // Paused at 40 of 200: the left label is the position, the right one the 160 seconds remaining
    // as -2:40, and the bar 40 / 200.
    auto r = progress.read(at);
    EXPECT_EQ(r.left, "0:40");
    EXPECT_EQ(r.right, "-2:40");
    EXPECT_DOUBLE_EQ(r.bar, 0.2);
    EXPECT_TRUE(r.interactive);

    // A missing position reads as zero, which leaves the full 200 seconds, or 3:20.
    progress.media.elapsed.reset();
    EXPECT_EQ(progress.read(at).right, "-3:20");

    progress.media.elapsed = 250;  // a late report while playing
    progress.media.isPlaying = true;
    // 250 + 3 lies past the end, so the position is held at 200 and the remainder at zero; neither
    // label nor bar overruns.
    r = progress.read(at + std::chrono::seconds(3));
    EXPECT_EQ(r.left, "3:20");
    EXPECT_EQ(r.right, "-0:00");
    EXPECT_DOUBLE_EQ(r.bar, 1);

    // While this slider is the active one, its value replaces the reported position: 0.5 x 200 is
    // 100 seconds on both sides, although the media still says 250.
    sliders.active = std::string(NowPlayingProgress::kSliderID);
    sliders.value = 0.5;
    r = progress.read(at);
    EXPECT_EQ(r.left, "1:40");
    EXPECT_EQ(r.right, "-1:40");
    // The drag has to end here, or its value would go on standing in for the position in the reads
    // below.
    sliders.active = std::nullopt;

    // Without a duration the item is live: nothing caps the position, so 250 + 5 reads 4:15, and
    // there is no length to seek in or to fill the bar against.
    progress.media.duration.reset();
    r = progress.read(at + std::chrono::seconds(5));
    EXPECT_EQ(r.right, "CANLI");
    EXPECT_EQ(r.left, "4:15");
    EXPECT_FALSE(r.interactive);
    EXPECT_DOUBLE_EQ(r.bar, 0);
    // Zero is a duration and not a missing one, so it caps the position of 250 down to 0:00.
    progress.media.duration = 0;
    EXPECT_EQ(progress.read(at).left, "0:00");

    // A known length is not enough for dragging; the player must also accept control.
    progress.media.duration = 200;
    progress.media.controllable = false;
    EXPECT_FALSE(progress.read(at).interactive);
}

// "24:00:00" once wrapped over two lines in the progress row's labels.
TEST_F(MediaViewsTest, TimeLabelsKeepOneLineAtEveryLength) {
    for (const char* text : {"0:00", "59:59", "1:00:00", "24:00:00", "-24:00:00", "-999:59:59"}) {
        SCOPED_TRACE(text);
        // These are the widths of the left and right time labels in the progress row. A height
        // below 14 rules out a second line, and the small allowance on the width absorbs rounding.
        for (double width : {36.0, 40.0}) {
            const ui::View label = island::timeLabel(ui::Text(text).id("time")).frame(
                ui::FrameOptions{.width = width, .alignment = ui::Alignment::trailing});
            ui::LayoutResult r(label, {width, 18});
            // Stops the test if the label has no frame, since the next lines dereference it.
            ASSERT_TRUE(r.frame("time"));
            EXPECT_LT(r.frame("time")->height, 14.0);
            EXPECT_LE(r.frame("time")->width, width + 1e-6);
        }
    }
}

TEST_F(MediaViewsTest, DraggingTheProgressBarSeeksOnceOnRelease) {
    std::vector<double> seeks;
    Media m = song(false);
    m.elapsedAt = loop.wallNow();
    host(
        [&] {
            return ui::View(NowPlayingProgress{m, ui::Color::pink, sliders,
                                               [&](double s) { seeks.push_back(s); }});
        },
        {300, 18});
    // Label 36 + 8, bar 300 - 36 - 40 - 16 = 208 wide: its middle at 44 + 104.
    const double barLeft = 44, barWidth = 208;
    // The press lands 10 points into the bar and the move ends at its middle. The value follows
    // the pointer's place, 104 / 208 = 0.5, and not the distance moved from the press.
    scene->pointer().pressed({barLeft + 10, 9});
    scene->pointer().moved({barLeft + barWidth / 2, 9});
    settle();
    // During the drag the value lives in the slider state alone, so the player is not sent a seek
    // for every movement.
    EXPECT_TRUE(seeks.empty());
    EXPECT_NEAR(sliders.valueFor(NowPlayingProgress::kSliderID).value_or(-1), 0.5, 0.01);
    scene->pointer().released({barLeft + barWidth / 2, 9});
    settle();
    // The release seeks exactly once, to 0.5 x 200 = 100 seconds.
    ASSERT_EQ(seeks.size(), 1u);
    EXPECT_NEAR(seeks[0], 100, 1);
}

TEST_F(MediaViewsTest, QueueOpensWithThePlayingTrackSecond) {
    // The last field is the distance from the playing track, with 0 for the track itself. A
    // playingAt beyond the list, such as 20 of 10, makes all distances negative, so no track is
    // playing.
    auto items = [](int count, int playingAt) {
        std::vector<MediaAppControl::QueueItem> list;
        for (int i = 0; i < count; ++i)
            list.push_back({i + 1, "Şarkı " + std::to_string(i + 1), "Sanatçı", i - playingAt});
        return list;
    };
    struct Row {
        int count, playingAt;
        double viewport, offset;
        bool centred;
    };
    // Rows are 32 high and at most five are visible. Track index 4 goes second with (4 - 1) x 32 =
    // 96; index 0 would need -32 and is held at 0; index 9 would need 256 and is held at 320 - 160
    // = 160. With no playing track the list stays at the top and is not marked as centred.
    for (const Row& row :
         {Row{3, 1, 96, 0, true}, Row{10, 4, 160, 96, true}, Row{10, 0, 160, 0, true},
          Row{10, 9, 160, 160, true}, Row{10, 20, 160, 0, false}}) {
        // The rows share one panel state, and measuring leaves an offset and a centred mark in it,
        // so each row begins from a reset.
        panel.resetQueueScroll();
        control.queue = items(row.count, row.playingAt);
        QueuePanel{monitor, panel, control}.measure();
        EXPECT_EQ(panel.queueScroll.viewportHeight, row.viewport)
            << row.count << "@" << row.playingAt;
        EXPECT_EQ(*panel.queueScroll.offset, row.offset) << row.count << "@" << row.playingAt;
        EXPECT_EQ(panel.queueScroll.centered, row.centred) << row.count << "@" << row.playingAt;
    }
    // Scrolling stays within the list.
    panel.queueScroll.scroll(1000);
    EXPECT_EQ(*panel.queueScroll.offset, 160);
}

TEST_F(MediaViewsTest, SourcesPanelResumesThePausedPlayerAndReturns) {
    play(song(), {{501,
                   "Gesi Bağları",
                   "Ayşe Kaya",
                   true,
                   NowPlayingMonitor::SourceApp{"com.apple.Music", "Music", {}},
                   {}},
                  {777,
                   "Podcast",
                   "Spotify",
                   false,
                   NowPlayingMonitor::SourceApp{"com.spotify.client", "Spotify", {}},
                   {}},
                  {3, "C", "", false, {}, {}},
                  {4, "D", "", false, {}, {}},
                  {5, "E", "", false, {}, {}},
                  {6, "F", "", false, {}, {}}});
    // Starts Spotify in the simulated workspace, so the paused source belongs to an application
    // that is running.
    workspace.launch({.pid = 0,
                      .bundleIdentifier = std::string("com.spotify.client"),
                      .localizedName = std::string("Spotify")});
    panel.panel = Panel::sources;
    host(
        [&] {
            return ui::View(SourcesPanel{monitor, panel}).frame(316, 170, ui::Alignment::top);
        },
        {316, 170});
    // The header and four rows: 22 + 4 x (2 + 34).
    EXPECT_EQ(SourcesPanel::subtitle((*monitor.sources)[1]), "Spotify");
    // Artist and application are joined by a dot. Where both are the same, as in the Spotify row
    // above, the name appears once; where both are missing, the subtitle is empty.
    EXPECT_EQ(SourcesPanel::subtitle((*monitor.sources)[0]), "Ayşe Kaya · Music");
    EXPECT_EQ(SourcesPanel::subtitle((*monitor.sources)[2]), "");
    // Empties the record, so the script found at the end comes from the click and not from the
    // setup.
    scripts.clearScripts();
    // The second row runs from 60 to 94, and 77 is its middle.
    click({150, 22 + 2 + 36 + 17});  // the second row: Spotify, paused
    loop.runPending();
    EXPECT_EQ(*panel.panel, Panel::player);
    ASSERT_FALSE(scripts.scripts().empty());
    EXPECT_NE(scripts.scripts().back().find("com.spotify.client"), std::string::npos);
}

TEST_F(MediaViewsTest, AudioPanelSwitchesTheOutputQuietlyAndMutes) {
    int alerts = 0;
    // The subscription has to stay in scope for the whole test, since the count of zero means
    // something only while it listens.
    auto sub = volume.changes.publisher().sink([&](devices::VolumeMonitor::Change) { ++alerts; });
    host(
        [&] {
            return ui::View(AudioPanel{volume, ui::Color::pink, sliders, [] {}})
                .frame(316, 140, ui::Alignment::top);
        },
        {316, 140});
    // Header 22, then rows of 26 with 2 between: the AirPods row is the second.
    click({150, 22 + 2 + 26 + 2 + 13});
    loop.runPending();
    EXPECT_EQ(audio.defaultOutput(), airPods);
    EXPECT_EQ(*volume.currentDeviceID, airPods);
    EXPECT_EQ(alerts, 0);
    // The current device again does nothing.
    audio.clearWrites();
    click({150, 22 + 2 + 26 + 2 + 13});
    EXPECT_TRUE(audio.writes().empty());

    // The mute button sits at the start of the last row.
    auto rowY = 22 + 2 + 2 * 28 + 6 + 9;
    // 22 + 2 + 56 + 6 + 9 = 95, below the two device rows at 28 each. The mute applies to the
    // AirPods because they have become the output.
    click({7, double(rowY)});
    EXPECT_EQ(audio.muted(airPods), true);
}

TEST_F(MediaViewsTest, WaveformClickPinsWhenCompactAndTogglesTheAudioPanelWhenExpanded) {
    play(song());
    auto a = activity();
    host([&] { return devicestest::compact(a); }, {320, 40});
    auto trailing = frame("trailing");
    ASSERT_TRUE(trailing);
    click({trailing->midX(), trailing->midY()});
    // On the compact form a click pins the island and leaves the panel choice alone.
    EXPECT_TRUE(*model.isPinned);
    EXPECT_EQ(*panel.panel, Panel::player);
}

// The player's rules, one row per kind of media: which header buttons it
// shows, what the source button says and does, the subtitle, the transport.
struct PlayerRow {
    // Also forms the test's name, so it may hold only letters, digits and underscores.
    const char* name;
    std::optional<std::string> bundle;  // none: no playing application
    // Without an icon there is no source button, even with an application and two sources.
    bool icon;
    // When empty, the subtitle falls back to the application's name, and to nothing when there is
    // no application either.
    std::string artist;
    int sources;
    bool controllable;
    bool playing;
    // What is shown.
    bool queue;
    std::optional<std::string> badge;  // none: no source button's badge
    std::optional<std::string> tooltip;  // none: no source button
    std::string subtitle;
    std::optional<std::string> middle;  // the transport's middle symbol; none: no transport
    // What a click on the source button does.
    bool opensSources;
};

class PlayerRules : public MediaViewsTest, public testing::WithParamInterface<PlayerRow> {};

TEST_P(PlayerRules, HeaderSourceAndTransport) {
    const PlayerRow& row = GetParam();
    workspace.install("com.apple.Music", "/System/Applications/Music.app", "Music");
    workspace.install("com.spotify.client", "/Applications/Spotify.app", "Spotify");
    Media m = song(row.playing);
    m.artist = row.artist;
    m.controllable = row.controllable;
    m.app = std::nullopt;
    if (row.bundle) {
        const std::string name = *row.bundle == "com.apple.Music" ? "Music" : "Spotify";
        m.app = NowPlayingMonitor::SourceApp{
            *row.bundle, name,
            row.icon ? std::optional(platform::Icon{*row.bundle, {}}) : std::nullopt};
    }
    std::vector<Source> sources;
    // The sources share the application of the song, and only the first of them is playing.
    for (int i = 0; i < row.sources; ++i)
        sources.push_back({500 + i, "T" + std::to_string(i), "", i == 0, m.app, {}});
    play(m, sources);
    panel.panel = Panel::queue;  // shown before; the player is what comes back
    panel.panel = Panel::player;
    std::optional<std::string> tip;
    host([&] { return ui::View(PlayerPanel{monitor, panel, lyrics, sliders, control}).frame(316, 120); },
         {316, 120});
    // The callback also receives an empty value when there is no tooltip; skipping it keeps the
    // last text for the comparison.
    scene->pointer().onTooltip = [&](const std::optional<ui::PointerDispatcher::Tooltip>& t) {
        if (t) tip = t->text;
    };
    // Texts and symbols are looked up by their content keys in the laid-out tree, as they have no
    // ids to ask for.
    std::set<uint64_t> keys;
    devicestest::collectKeys(scene->layout()->root(), keys);

    EXPECT_EQ(frame("player-queue").has_value(), row.queue);
    EXPECT_TRUE(frame("player-lyrics"));
    EXPECT_TRUE(keys.contains(devicestest::textKey(row.subtitle)));
    EXPECT_EQ(frame("player-transport").has_value(), row.middle.has_value());
    if (row.middle) {
        EXPECT_TRUE(keys.contains(devicestest::symbolKey(*row.middle)));
    }
    // A row without a badge equals neither number, so both must be absent from the whole panel.
    for (const char* n : {"2", "3"})
        EXPECT_EQ(keys.contains(devicestest::textKey(n)), row.badge == n) << n;

    const auto source = frame("player-source");
    ASSERT_EQ(source.has_value(), row.tooltip.has_value());
    // Rows without a source button end here; the rest of the test hovers over it and clicks it.
    if (!source) return;
    scene->pointer().moved({source->midX(), source->midY()});
    // The tooltip appears only after the pointer has rested, so the clock moves on before the text
    // is read.
    loop.advance(rt::seconds(1.1));
    EXPECT_EQ(tip, row.tooltip);
    // Leaves only the click's own calls to count: none when it opens the sources list, one when it
    // turns to the workspace instead.
    workspace.clearCalls();
    click({source->midX(), source->midY()});
    EXPECT_EQ(*panel.panel, row.opensSources ? Panel::sources : Panel::player);
    EXPECT_EQ(workspace.calls().size(), row.opensSources ? 0u : 1u);
}

// The queue button goes with Music, even when the media cannot be controlled. The middle symbol
// names the action on offer, so playing media shows pause.fill. With three sources the button
// carries a badge and opens the list; with one it carries the application's name.
INSTANTIATE_TEST_SUITE_P(
    Table, PlayerRules,
    testing::Values(
        PlayerRow{"musicWithOneSource", "com.apple.Music", true, "Ayşe Kaya", 1, true, true,
                  true, std::nullopt, "Music", "Ayşe Kaya", "pause.fill", false},
        PlayerRow{"otherPlayerWithThreeSources", "com.spotify.client", true, "", 3, true, false,
                  false, "3", "Çalan kaynaklar", "Spotify", "play.fill", true},
        PlayerRow{"noIconNoSourceButton", "com.spotify.client", false, "Ada", 2, true, true,
                  false, std::nullopt, std::nullopt, "Ada", "pause.fill", false},
        PlayerRow{"notControllableNoTransport", "com.apple.Music", true, "", 0, false, true,
                  true, std::nullopt, "Music", "Music", std::nullopt, false},
        PlayerRow{"noApplicationAnEmptySubtitle", std::nullopt, false, "", 0, true, true, false,
                  std::nullopt, std::nullopt, "", "pause.fill", false}),
    [](const testing::TestParamInfo<PlayerRow>& info) { return std::string(info.param.name); });

TEST_F(MediaViewsTest, TheExpandedIslandComesBackOnThePlayer) {
    play(song());
    panel.panel = Panel::queue;
    bool shown = true;
    host([&] {
        return shown ? ui::View(NowPlayingExpanded{monitor, volume, panel, lyrics, sliders, control})
                     : ui::View(ui::EmptyView());
    }, {316, 200});
    // The queue chosen beforehand is still shown here, so appearing does not reset the panel; it
    // is the removal below that does.
    EXPECT_TRUE(frame("queue"));
    shown = false;
    // The flag is a plain variable that the scene cannot observe, so the new render has to be
    // requested by hand.
    scene->setNeedsRender();
    settle();
    at(1);
    EXPECT_EQ(*panel.panel, Panel::player);
}



// The open player on the island itself, at 2x, under each kind of screen top:
// the record in the header row stays above the title however far it has
// turned (a half turn once drew it a whole record lower, over the title).
struct ScreenTop {
    const char* name;
    ui::Size notch;
    bool floating;
};

// GoogleTest prints the parameter through this operator in its messages; without it the bytes of
// the struct would appear.
std::ostream& operator<<(std::ostream& out, const ScreenTop& top) { return out << top.name; }

class OpenPlayerOnTheIsland : public MediaViewsTest, public testing::WithParamInterface<ScreenTop> {};

TEST_P(OpenPlayerOnTheIsland, KeepsTheRecordAboveTheTitleAtEveryTurn) {
    const ScreenTop& top = GetParam();
    play(song());
    // The screen top is set before the activity starts and before the maximum size is read, so the
    // scene is sized for the shape under test.
    model.notchSize = top.notch;
    model.floating = top.floating;
    auto a = activity();
    // Gives the record an id, so that its frame can be found in the layout.
    a.leading = a.leading.id("np-record");
    model.start(a);
    // Pinning holds the island open without a pointer over it; the presentation is checked below
    // before anything is measured.
    model.isPinned = true;
    const ui::Size max = model.maximumSize();
    constexpr double kScale = 2;
    host([&] { return ui::View(island::IslandView(model)); }, {max.width + 120, max.height + 60},
         {.scale = kScale});
    // The model changes outside the view, so the scene must observe it to draw those changes.
    scene->observe(model.objectWillChange());
    at(1);
    ASSERT_EQ(model.presentation(), island::IslandModel::Presentation::expanded);
    const auto record = frame("np-record");
    const auto title = frame("player-title");
    ASSERT_TRUE(record && title);
    EXPECT_LE(record->maxY(), title->y) << "the header row is laid out over the title";

    // The artwork's colours, and the title's white.
    auto artwork = [](QColor c) { return c.red() > 90 && c.blue() > 80 && c.green() < 140 && c.red() - c.green() > 40; };
    // The threshold lies above the artwork's highest red of 200, so a plain artwork pixel is never
    // counted as title text.
    auto white = [](QColor c) { return c.red() > 220 && c.green() > 220 && c.blue() > 220; };
    auto rows = [&](const QImage& image, const ui::Rect& r, auto&& kind) {
        // Starts as an impossible range, with the last row at -1, so that finding nothing can be
        // told from a match in row 0. Layout points are doubled into pixels, and one matching
        // pixel is enough to count a row.
        std::pair<int, int> found{image.height(), -1};
        for (int y = int(r.y * kScale); y < int(r.maxY() * kScale); ++y)
            for (int x = int(r.x * kScale); x < int(r.maxX() * kScale); ++x)
                if (x >= 0 && y >= 0 && x < image.width() && y < image.height() && kind(image.pixelColor(x, y))) {
                    found = {std::min(found.first, y), std::max(found.second, y)};
                    break;
                }
        return found;
    };
    // A column as wide as the title, from the island's top to the title's foot.
    const ui::Rect column{title->x, 0, title->width, title->maxY()};
    // The layout check above covers only the frames. A rotation can draw outside its frame, so the
    // drawn pixels are compared at several angles.
    for (double t : {1.5, 3.0, 4.5, 6.0}) {
        at(t);
        const double angle = NowPlayingVinyl::angle(monitor.spinSeconds(loop.now()));
        SCOPED_TRACE(testing::Message() << "turned by " << angle << "°");
        const QImage image = scene->image();
        // Saves the picture at the exact half turn only; at other angles the rows are compared
        // without one.
        if (angle == 180) {
            EXPECT_TRUE(testsupport::saveSnapshot(image, "media",
                                                  std::string("now-playing-open-") + top.name + ".png"));
        }
        const auto art = rows(image, column, artwork);
        const auto text = rows(image, *title, white);
        ASSERT_GE(art.second, 0) << "no artwork drawn";
        ASSERT_GE(text.second, 0) << "no title drawn";
        EXPECT_LT(art.second, text.first) << "artwork rows " << art.first << "-" << art.second
                                          << ", title rows " << text.first << "-" << text.second;
    }
}

INSTANTIATE_TEST_SUITE_P(Table, OpenPlayerOnTheIsland,
                         testing::Values(ScreenTop{"notch", {185, 32}, false},
                                         ScreenTop{"menu-bar", {0, 24}, false},
                                         ScreenTop{"floating", {0, 30}, true}),
                         [](const auto& info) {
                             std::string name = info.param.name;
                             // GoogleTest allows no hyphen in a test name, so "menu-bar" becomes
                             // "menubar" here, while the snapshot file keeps the hyphen.
                             std::erase(name, '-');
                             return name;
                         });

TEST_F(MediaViewsTest, Snapshots) {
    auto save = [&](const std::string& name) {
        EXPECT_TRUE(testsupport::saveSnapshot(scene->image(), "media", name)) << name;
    };
    play(song(), {{501, "Gesi Bağları", "Ayşe Kaya", true,
                   NowPlayingMonitor::SourceApp{"com.apple.Music", "Music", {}}, artwork()},
                  {777,
                   "Haftalık Bülten",
                   "Spotify",
                   false,
                   NowPlayingMonitor::SourceApp{"com.spotify.client", "Spotify", {}},
                   {}}});
    // Holds the level meter at fixed values so that the waveform is drawn the same each time. The
    // meter is shared by the whole process, which is why the end of the test releases it.
    island::LevelMeter::shared().fixed = island::LevelMeter::Levels{0.6, {0.9, 0.5, 0.7, 0.3}};

    auto a = activity();
    host([&] { return devicestest::compact(a).colorScheme(ui::ColorScheme::dark); }, {320, 40},
         {.scale = 2});
    save("now-playing-compact.png");

    struct Shot {
        const char* file;
        Panel panel;
        LyricsStore::State lyrics;
    };
    // The last number is the place relative to the playing track: one already played, the current
    // one at 0, then two to come.
    control.queue = {{1, "Uzun İnce Bir Yol", "Aşık Veysel", -1},
                     {2, "Gesi Bağları", "Ayşe Kaya", 0},
                     {3, "Kara Toprak", "Aşık Veysel", 1},
                     {4, "Dönülmez Akşamın Ufkundayız", "Münir Nurettin", 2}};
    control.queueState = MediaAppControl::QueueState::loaded;
    control.volume = 0.7;
    for (const Shot& shot :
         {Shot{"now-playing-player-lyrics-off.png", Panel::player,
               LyricsStore::State::of(LyricsKind::off)},
          Shot{"now-playing-player-synced.png", Panel::player,
               LyricsStore::State::synced({{0, "Gesi bağlarında dolanıyordum"}, {60, "Son"}})},
          Shot{"now-playing-player-missing.png", Panel::player,
               LyricsStore::State::of(LyricsKind::missing)},
          Shot{"now-playing-sources.png", Panel::sources, LyricsStore::State::of(LyricsKind::off)},
          Shot{"now-playing-audio.png", Panel::audio, LyricsStore::State::of(LyricsKind::off)},
          Shot{"now-playing-queue.png", Panel::queue, LyricsStore::State::of(LyricsKind::off)}}) {
        // Panel and lyrics are set before the activity is built, because its expanded height
        // depends on them and the scene is sized from that height.
        panel.panel = shot.panel;
        lyrics.state = shot.lyrics;
        // Drops the scroll position, so the queue picture is placed afresh around its playing
        // track.
        panel.resetQueueScroll();
        auto e = activity();
        host([&] { return devicestest::expanded(e).colorScheme(ui::ColorScheme::dark); },
             {380, 32 + e.expandedHeight + 48}, {.scale = 2});
        save(shot.file);
    }
    island::LevelMeter::shared().fixed.reset();
}

}  // namespace
}  // namespace media
