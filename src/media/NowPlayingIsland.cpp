/*
 * Builds the now-playing activity and draws its compact views, the turning disc and the level
 * bars. Both are rebuilt inside island::observing when something they watch announces a change;
 * between rebuilds a timeline only puts new values into a DrawnValue that a finished view reads.
 * Speed and spin come from the monitor, so every copy of the disc shows the same angle. The panel
 * state is shared with the expanded player: a tap on the bars writes it, and the next build of the
 * activity reads it to choose the height.
 */
#include "media/NowPlayingIsland.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>

#include "app/L10n.h"
#include "island/IconView.h"
#include "island/LevelMeter.h"
#include "island/Observing.h"
#include "media/NowPlayingExpanded.h"
#include "ui/drawing/Canvas.h"
#include "ui/drawing/Image.h"
#include "ui/drawing/Shape.h"
#include "ui/motion/Timeline.h"
#include "ui/motion/Transaction.h"
#include "ui/stacks/Stack.h"

namespace media {

namespace {

using Panel = NowPlayingPanelState::Panel;

constexpr double kFrameInterval = 1.0 / 30;
// Seconds from the Unix epoch to the start of 2001 in UTC, the zero point of the idle wave's time.
constexpr double kReferenceDateUnixSeconds = 978307200.0;

double referenceSeconds(rt::WallTime at) {
    return std::chrono::duration<double>(at.time_since_epoch()).count() - kReferenceDateUnixSeconds;
}

// An empty list still gets the room of one row, and a long one stops growing at `most`: with a
// limit of 4, 0 gives 1, 3 stays 3 and 9 gives 4.
size_t clampCount(size_t n, size_t most) {
    return std::clamp<size_t>(n, 1, most);
}

// Keeps an animation running around the view from also easing values that the timeline already
// sets frame by frame.
ui::View noTransaction(ui::View view) {
    return view.transaction([](ui::Transaction& t) { t.disablesAnimations = true; });
}

}  // namespace

ui::View VinylDisc::body() const {
    using namespace ui;
    View face;
    // An artwork that is present but null counts as none, here and in the key below, so the icon
    // or the note still gets its turn.
    if (artwork && !artwork->isNull()) {
        face = Image(*artwork).resizable().scaledToFill().frame(size, size);
    } else if (icon) {
        face = ZStack({Fill(Color::ofWhite(0.12)), island::IconView(*icon).padding(0.15 * size)});
    } else {
        face = ZStack({Fill(Color::ofWhite(0.15)),
                       Image("music.note").font(0.45 * size, FontWeight::semibold)});
    }
    // The record turns every frame while its face stays the same: it is
    // drawn once and then only turned.
    uint64_t key = std::hash<double>{}(size);
    // The key has to cover whatever changes the drawing. An input that is drawn but not hashed
    // would leave the old picture in the cache.
    if (artwork && !artwork->isNull()) key = hashCombine(key, artwork->cacheKey());
    if (icon) {
        key = hashCombine(key, std::hash<std::string>{}(icon->key));
        key = hashCombine(key, std::hash<std::string>{}(icon->imageFile.string()));
    }
    return ZStack({face, Circle()
                             .fill(Color::black)
                             .overlay(Circle().strokeBorder(Color::white.opacity(0.25), 0.5))
                             .frame(0.2 * size, 0.2 * size)})
        .frame(size, size)
        .clipShape(Circle())
        .overlay(Circle().strokeBorder(Color::white.opacity(0.15), 0.5))
        .drawingCache(key);
}

double NowPlayingVinyl::angle(double spin) {
    // The remainder keeps the angle below a full turn however long the music has played: 7.5
    // spin-seconds leave 1.5, a quarter turn, so 90 degrees.
    return std::fmod(spin, 6.0) / 6.0 * 360.0;
}

ui::View NowPlayingVinyl::body() const {
    // The closures below outlive this small struct, so they capture the monitor's address and a
    // copy of the size instead of `this`. The monitor has to outlive the view.
    const NowPlayingMonitor* m = &monitor;
    const double diameter = size;
    return island::observing({m->objectWillChange()}, [m, diameter] {
        // Fixed until the next rebuild, so the timeline pauses or resumes only when the monitor
        // announces something.
        const bool moving = m->isMoving(m->loop().now());
        // Built here, once per change of what plays: every frame of the
        // turning only turns it (building the face looks at the icon's file).
        const ui::View disc = VinylDisc{
            *m->artwork,
            m->media->has_value() && (*m->media)->app ? (*m->media)->app->icon : std::nullopt,
            diameter};
        // Each frame only turns the disc: the same view is drawn again at
        // the new angle, not built again.
        auto turn = std::make_shared<ui::DrawnValue<ui::Angle>>();
        const ui::View turning = noTransaction(disc.rotationEffect(turn->reader()));
        return ui::TimelineView(
            ui::TimelineSchedule::animation(kFrameInterval, !moving),
            [m, turn, turning](const ui::TimelineContext& c) {
                turn->show(ui::Angle::degrees(angle(m->spinSeconds(m->loop().now()))), c);
                return turning;
            });
    });
}

double NowPlayingWaveform::factor(int i, double speed, double t, std::optional<double> band) {
    if (band) return speed * 0.8 * *band + 0.2;
    return std::abs(std::sin(t * speeds[i] + phases[i])) * (speed * 0.75) + 0.25;
}

// Fixed levels are live at any time. Otherwise the last update must be less than half a second
// old, and a meter that was never updated is not live, which leaves the idle wave running.
bool NowPlayingWaveform::liveLevels(const island::LevelMeter& meter, rt::WallTime at) {
    if (meter.fixed) return true;
    auto updated = meter.lastUpdate();
    return updated && std::chrono::duration<double>(at - *updated).count() < 0.5;
}

ui::View NowPlayingWaveform::body() const {
    using namespace ui;
    NowPlayingMonitor* m = &monitor;
    NowPlayingPanelState* p = &panel;
    island::IslandModel* model = &island;
    // The panel is watched as well as the monitor because the bars turn white while the audio
    // panel is chosen.
    return island::observing({m->objectWillChange(), p->panel.objectWillChange()}, [m, p, model] {
        const bool moving = m->isMoving(m->loop().now());
        const Color fill = *p->panel == Panel::audio ? Color::white : *m->accent;
        // The bars' heights change every entry, the room they take does not:
        // one canvas draws them again with the new heights, nothing around
        // them is built or moves.
        using Heights = std::array<double, 4>;
        auto heights = std::make_shared<DrawnValue<Heights>>();
        const View canvas = noTransaction(
            Canvas([shown = heights->reader(), fill](GraphicsContext& g, Size size) {
                // Three points wide, two apart, centred on the canvas's middle
                // row; a bar never reaches outside the canvas, which is all
                // that is drawn again.
                const Shape capsule = Capsule();
                for (size_t i = 0; i < shown->size(); ++i) {
                    const double h = std::clamp((*shown)[i] * size.height, 0.0, size.height);
                    // The bars start at 0, 5, 10 and 15, so the last one ends at 18, exactly the
                    // frame's width. A height of 7 in 14 points starts at 3.5.
                    g.fill(capsule.path({double(i) * 5, (size.height - h) / 2, 3, h}), fill);
                }
            }).frame(18, 14));
        View bars = TimelineView(
            TimelineSchedule::animation(kFrameInterval, !moving),
            [m, heights, canvas](const TimelineContext& c) {
                const auto& meter = island::LevelMeter::shared();
                // Decided once per frame for all four bars, so live levels and the idle wave are
                // never mixed in one drawing.
                const bool live = liveLevels(meter, c.date);
                const auto levels = meter.levels(c.date);
                const double speed = m->speed(m->loop().now());
                // Wave time comes from the clock, not from when the view was built, so a rebuild
                // does not restart the wave.
                const double t = referenceSeconds(c.date);
                Heights now;
                for (int i = 0; i < 4; ++i) {
                    std::optional<double> band;
                    // A missing band (sample levels with fewer) counts as silence.
                    if (live) band = i < int(levels.bands.size()) ? levels.bands[size_t(i)] : 0.0;
                    now[size_t(i)] = factor(i, speed, t, band);
                }
                heights->show(now, c);
                return canvas;
            });
        // The padding widens the target to 30 by 26 points, and the rectangular content shape
        // makes the gaps between the bars clickable too.
        return bars.frame(18, 14)
            .padding(6)
            .contentShape(Rectangle())
            .help(app::L("Ses çıkışı"))
            .onTapGesture([p, model] {
                // From the sources or queue panel a tap goes to audio; only from audio does it
                // return to the player. When the island is not expanded the panel stays as it was.
                if (model->presentation() == island::IslandModel::Presentation::expanded)
                    p->panel = *p->panel == Panel::audio ? Panel::player : Panel::audio;
                else
                    model->isPinned = true;
            });
    });
}

NowPlayingIsland::HeightInputs NowPlayingIsland::heightInputs(const NowPlayingMonitor& monitor,
                                                              const devices::VolumeMonitor& volume,
                                                              const NowPlayingPanelState& panel,
                                                              const LyricsStore& lyrics,
                                                              const MediaAppControl& control) {
    HeightInputs in;
    in.panel = *panel.panel;
    in.lyricsOff = lyrics.state->kind == LyricsStore::State::Kind::off;
    in.sources = monitor.sources->size();
    in.devices = volume.devices->size();
    // Either value alone is enough to reserve the extra row.
    in.appVolumeRow = control.volume->has_value() || control.browserNeedsJavaScript->has_value();
    in.queue = control.queue->size();
    return in;
}

// Each list panel is a fixed 26 points plus its rows. No sources give 26 + 36 = 62, two devices
// with the application row give 26 + 34 + 52 + 34 = 146, and a queue of nine counts as five, 26 +
// 160 = 186.
double NowPlayingIsland::expandedHeight(const HeightInputs& in) {
    switch (in.panel) {
        case Panel::player:
            return in.lyricsOff ? 92 : 120;
        case Panel::sources:
            return 26 + 36 * double(clampCount(in.sources, 4));
        case Panel::audio:
            return 26 + 34 + 26 * double(clampCount(in.devices, 4)) + (in.appVolumeRow ? 34 : 0);
        case Panel::queue:
            return 26 + 32 * double(clampCount(in.queue, 5));
    }
    // Reached only by a value outside the enumeration; it gets the player's height without lyrics.
    return 92;
}

// The views keep references to the objects passed in, so those must outlive the activity. Only the
// height is a snapshot, and it stays as computed until the activity is built again.
island::IslandActivity NowPlayingIsland::activity(NowPlayingMonitor& monitor,
                                                  devices::VolumeMonitor& volume,
                                                  NowPlayingPanelState& panel, LyricsStore& lyrics,
                                                  island::SliderDragState& sliders,
                                                  island::IslandModel& island,
                                                  MediaAppControl& control) {
    island::IslandActivity activity;
    activity.id = "now-playing";
    activity.priority = 5;
    activity.leading = NowPlayingVinyl{monitor, 20};
    activity.trailing = NowPlayingWaveform{monitor, panel, island};
    activity.minimal = NowPlayingVinyl{monitor, 20};
    activity.expanded = NowPlayingExpanded{monitor, volume, panel, lyrics, sliders, control};
    activity.expandedHeight = expandedHeight(heightInputs(monitor, volume, panel, lyrics, control));
    NowPlayingMonitor* m = &monitor;
    // The media is read when the action runs, not when the activity is built, so it opens the
    // application playing at that moment. With nothing playing, open receives no application and
    // returns at once.
    activity.action = [m] {
        const auto& media = *m->media;
        m->open(media ? media->app : std::nullopt);
    };
    activity.indicator = std::nullopt;
    activity.showsLeadingWhenExpanded = true;
    activity.bubbleOnLeading = false;
    return activity;
}

}  // namespace media
