#pragma once
// The now-playing activity: a small record turning with the music on the
// left of the compact island, four level bars on the right, and the expanded
// player with its panels below the notch.
//
// - The activity's expanded height is read once, when it is built: the
//   island controller rebuilds the activity in place whenever one of the
//   things it depends on changes (panel, sources, devices, lyrics off, the
//   application volume row, queue length).
// - The record and the bars draw at most 30 frames a second, and only while
//   the record moves; at rest they draw when the monitor announces a change.
#include <optional>

#include <QImage>

#include "devices/VolumeMonitor.h"
#include "island/IslandActivity.h"
#include "island/IslandModel.h"
#include "island/LevelMeter.h"
#include "island/SliderDragState.h"
#include "media/LyricsStore.h"
#include "media/MediaAppControl.h"
#include "media/NowPlayingMonitor.h"
#include "media/QueueScrollState.h"
#include "rt/Published.h"
#include "ui/core/View.h"

namespace media {

// Which panel the expanded player shows; one per island, kept for its life.
class NowPlayingPanelState {
public:
    enum class Panel { player, sources, audio, queue };

    rt::Published<Panel> panel{Panel::player};
    // Kept here so the queue's position survives the panel's rebuilds.
    QueueScrollState queueScroll;

    // Back to the top for a fresh queue view (the queue button, a new track).
    void resetQueueScroll() {
        queueScroll.offset = 0;
        queueScroll.centered = false;
    }
};

// The round record: artwork, else the application's icon on grey, else a
// note on grey; a spindle hole and a faint outline.
struct VinylDisc {
    std::optional<QImage> artwork;
    std::optional<platform::Icon> icon;
    double size = 20;

    ui::View body() const;
};

// The disc turning one full turn per six spin-seconds.
struct NowPlayingVinyl {
    const NowPlayingMonitor& monitor;
    double size = 20;

    // Degrees at spin-seconds `spin`.
    static double angle(double spin);
    ui::View body() const;
};

// Four level bars: the shared meter's bands while levels arrive, an idle
// wave otherwise, both scaled by the record's speed. A click opens (or
// leaves) the audio panel when expanded, else pins the island open.
struct NowPlayingWaveform {
    NowPlayingMonitor& monitor;
    NowPlayingPanelState& panel;
    island::IslandModel& island;

    static constexpr double speeds[4] = {5.1, 6.7, 4.3, 7.9};
    static constexpr double phases[4] = {0.0, 1.3, 2.1, 0.7};

    // Height factor of bar `i` at speed `speed`, wave time `t` (seconds since
    // the reference date), with the meter's `band` when levels are live.
    static double factor(int i, double speed, double t, std::optional<double> band);
    // Whether the meter's levels count as live at `at`.
    static bool liveLevels(const island::LevelMeter& meter, rt::WallTime at);
    ui::View body() const;
};

struct NowPlayingIsland {
    static island::IslandActivity activity(NowPlayingMonitor& monitor,
                                           devices::VolumeMonitor& volume,
                                           NowPlayingPanelState& panel, LyricsStore& lyrics,
                                           island::SliderDragState& sliders,
                                           island::IslandModel& island, MediaAppControl& control);

    // What the expanded height depends on, read at build time.
    struct HeightInputs {
        NowPlayingPanelState::Panel panel = NowPlayingPanelState::Panel::player;
        bool lyricsOff = true;
        size_t sources = 0;
        size_t devices = 0;
        bool appVolumeRow = false;
        size_t queue = 0;
        bool operator==(const HeightInputs&) const = default;
    };
    static HeightInputs heightInputs(const NowPlayingMonitor& monitor,
                                     const devices::VolumeMonitor& volume,
                                     const NowPlayingPanelState& panel, const LyricsStore& lyrics,
                                     const MediaAppControl& control);
    static double expandedHeight(const HeightInputs& in);
};

}  // namespace media
