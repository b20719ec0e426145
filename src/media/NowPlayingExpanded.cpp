/*
 * Draws the expanded player and switches between its pages. `NowPlayingExpanded::body` observes
 * the panel state and builds one page at a time; buttons change page by assigning `panel`, and a
 * page that disappears sets it back to the player. The player page is rebuilt from the monitor's
 * media, while the lyrics line and the progress bar run on their own timelines. Both work out the
 * playback time through `position`, which extrapolates from the last report, so they advance
 * between reports without asking the player.
 */
#include "media/NowPlayingExpanded.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>

#include "app/L10n.h"
#include "island/GlassSlider.h"
#include "island/IconView.h"
#include "island/IslandView.h"
#include "island/Observing.h"
#include "island/PanelHeader.h"
#include "media/MediaPanels.h"
#include "media/NowPlayingIsland.h"
#include "ui/controls/Button.h"
#include "ui/controls/ControlStyle.h"
#include "ui/drawing/Image.h"
#include "ui/drawing/Shape.h"
#include "ui/drawing/Text.h"
#include "ui/motion/Animation.h"
#include "ui/motion/ContentTransition.h"
#include "ui/motion/Timeline.h"
#include "ui/motion/Transition.h"
#include "ui/stacks/Stack.h"

namespace media {

namespace {

using Panel = NowPlayingPanelState::Panel;
using LyricsKind = LyricsStore::State::Kind;

// The names serve as view identities in `body`, so they must differ from each other: a new id is
// what makes a page change a removal and an insertion. The last return covers a value outside the
// enumerators.
const char* panelName(Panel p) {
    switch (p) {
        case Panel::player:
            return "player";
        case Panel::sources:
            return "sources";
        case Panel::audio:
            return "audio";
        case Panel::queue:
            return "queue";
    }
    return "player";
}

// Negative when `to` lies before `from`; the callers don't rely on a positive result.
double seconds(rt::WallTime from, rt::WallTime to) {
    return std::chrono::duration<double>(to - from).count();
}

// Where playback stands at `at`: the last report moved on while playing,
// never past the duration.
double position(const NowPlayingMonitor::Media& media, rt::WallTime at) {
    // Without a reported time the position is 0. A report of 60 s made 5 s ago gives 65 while
    // playing and 60 while paused; with a duration of 63 the playing case stops at 63.
    double p = 0;
    if (media.elapsed) {
        p = *media.elapsed;
        if (media.isPlaying) p += seconds(media.elapsedAt, at);
    }
    if (media.duration) p = std::min(p, *media.duration);
    return p;
}

ui::View plainButton(ui::View label, std::function<void()> action) {
    return ui::Button(std::move(label), std::move(action)).buttonStyle(ui::ButtonStyle::plain);
}

}  // namespace

// ---- Container

ui::View NowPlayingExpanded::body() const {
    using namespace ui;
    const NowPlayingExpanded self = *this;
    NowPlayingPanelState* state = &panel;
    // Only the choice of page is observed here. The pages observe their own data, so a new track
    // doesn't rebuild this container.
    return island::observing({panel.panel.objectWillChange()}, [self, state] {
        const Panel shown = *state->panel;
        View content;
        switch (shown) {
            case Panel::player:
                content =
                    PlayerPanel{self.monitor, self.panel, self.lyrics, self.sliders, self.control};
                break;
            case Panel::sources:
                content = SourcesPanel{self.monitor, self.panel};
                break;
            case Panel::audio:
                // The audio page joins two independent parts: the output devices with their
                // volume, and under them the playing application's own volume. They share
                // `sliders`. The back action is passed in because `AudioPanel` knows nothing of
                // the panel state.
                content = VStack({.alignment = HorizontalAlignment::center, .spacing = 0},
                                 {AudioPanel{self.volume, *self.monitor.accent, self.sliders,
                                             [state] { state->panel = Panel::player; }},
                                  AppVolumeRow{self.monitor, self.control, self.sliders}});
                break;
            case Panel::queue:
                content = QueuePanel{self.monitor, self.panel, self.control};
                break;
        }
        // The id and the transition belong together: the old page leaves and the new one enters
        // because their ids differ. The spring is tied to the page number, so other changes inside
        // a page don't start it.
        return ZStack(
                   {.alignment = Alignment::top},
                   {content.id(panelName(shown)).transition(island::IslandView::islandContent())})
            .frame(FlexFrameOptions{.maxWidth = inf, .maxHeight = inf, .alignment = Alignment::top})
            .animation(Animation::spring(0.35, 0.85), int(shown))
            // The next expansion starts on the player.
            .onDisappear([state] { state->panel = Panel::player; });
    });
}

// ---- Player

ui::View PlayerPanel::control_(const std::string& symbol, double size,
                               std::function<void()> action) {
    using namespace ui;
    // The fixed frame keeps the row still when the play symbol gives way to the pause symbol. The
    // rectangular content shape makes the gaps around the glyph react to clicks too.
    return plainButton(Image(symbol)
                           .font(size)
                           .contentTransition(ContentTransition::symbolReplace())
                           .frame(28, 22)
                           .contentShape(Rectangle()),
                       std::move(action));
}

ui::View PlayerPanel::queueButton() const {
    using namespace ui;
    MediaAppControl* c = &control;
    NowPlayingPanelState* p = &panel;
    return plainButton(Image("list.bullet")
                           .font(13)
                           .foregroundColor(Color::white.opacity(0.6))
                           .frame(22, 22)
                           .contentShape(Rectangle()),
                       [c, p] {
                           // The page is switched last, so that the read has been requested and
                           // the scroll state reset before the queue page is first built.
                           // `QueuePanel::measure` reads that scroll state during the build.
                           c->loadQueue();
                           p->resetQueueScroll();
                           p->panel = Panel::queue;
                       })
        .help(app::L("Çalma listesi"))
        .id("player-queue");
}

ui::View PlayerPanel::lyricsButton() const {
    using namespace ui;
    // Everything but `off` counts as on, so the button stays lit while lyrics are loading and when
    // none were found.
    const bool on = lyrics.state->kind != LyricsKind::off;
    LyricsStore* store = &lyrics;
    return plainButton(Image(on ? "quote.bubble.fill" : "quote.bubble")
                           .font(13)
                           .foregroundColor(on ? *monitor.accent : Color::white.opacity(0.6))
                           .frame(22, 22)
                           .contentShape(Rectangle()),
                       [store] {
                           // The toggle handler is set from elsewhere and may be empty, so a press
                           // without one does nothing.
                           if (store->onToggle) store->onToggle();
                       })
        .help(app::L(on ? "Sözleri gizle" : "Sözleri göster"))
        .id("player-lyrics");
}

std::optional<ui::View> PlayerPanel::sourceButton(const NowPlayingMonitor::Media& media) const {
    using namespace ui;
    // Without an application icon there is nothing to draw, and the caller leaves the button out
    // of the header.
    if (!media.app || !media.app->icon) return std::nullopt;
    const size_t n = monitor.sources->size();
    View label = island::IconView(*media.app->icon).frame(18, 18);
    // The badge appears from two sources on, the same limit that decides what a press does. Its
    // offset moves it over the icon's upper right corner.
    if (n >= 2) {
        View badge = Text(std::to_string(n))
                         .font(8, FontWeight::bold, FontDesign::rounded)
                         .foregroundColor(Color::black)
                         .frame(FlexFrameOptions{.minWidth = 11, .minHeight = 11})
                         .background(Circle().fill(*monitor.accent))
                         .offset(5, -5);
        label = label.overlay(badge, Alignment::topTrailing);
    }
    NowPlayingMonitor* m = &monitor;
    NowPlayingPanelState* p = &panel;
    auto app = media.app;
    return plainButton(label.padding(4).contentShape(Rectangle()),
                       [m, p, n, app] {
                           // `n` is the count the button was drawn with, so a press does what the
                           // badge and the help text promised, even if the list has changed since.
                           // With two or more sources, the list is refreshed before its page
                           // opens; otherwise the application itself is opened.
                           if (n >= 2) {
                               m->refreshSources();
                               p->panel = Panel::sources;
                           } else {
                               m->open(app);
                           }
                       })
        .help(n < 2 ? media.app->name : app::L("Çalan kaynaklar"))
        .id("player-source");
}

ui::View PlayerPanel::body() const {
    using namespace ui;
    const PlayerPanel self = *this;
    return island::observing(
        {monitor.objectWillChange(), panel.panel.objectWillChange(),
         lyrics.state.objectWillChange()},
        [self] {
            const auto& current = *self.monitor.media;
            // Nothing is playing, so the page is empty; the code below can then rely on having
            // media.
            if (!current) return View(EmptyView());
            const NowPlayingMonitor::Media media = *current;
            // The artist comes first, then the application's name, then an empty line of text.
            const std::string subtitle = !media.artist.empty() ? media.artist
                                         : media.app           ? media.app->name
                                                               : std::string();

            std::vector<View> header{
                VStack({.alignment = HorizontalAlignment::leading, .spacing = 1},
                       {Text(media.title).font(13, FontWeight::semibold).lineLimit(1),
                        Text(subtitle)
                            .font(11)
                            .foregroundColor(Color::white.opacity(0.6))
                            .lineLimit(1)})
                    .id("player-title"),
                Spacer(6)};
            // The queue is read from Music's current playlist, so its button is offered for that
            // application only.
            if (media.app && media.app->bundleID == "com.apple.Music")
                header.push_back(self.queueButton());
            header.push_back(self.lyricsButton());
            if (auto source = self.sourceButton(media)) header.push_back(*source);

            // The rows are collected in display order: header, lyrics if on, progress, transport.
            // A row that doesn't apply is not added at all, so it leaves no gap.
            std::vector<View> rows{
                HStack({.alignment = VerticalAlignment::center, .spacing = 8}, std::move(header))};
            if (self.lyrics.state->kind != LyricsKind::off)
                rows.push_back(LyricsLine{self.lyrics, media});
            NowPlayingMonitor* m = &self.monitor;
            rows.push_back(NowPlayingProgress{media, *self.monitor.accent, self.sliders,
                                              [m](double seconds) { m->seek(seconds); }});
            // A player that can't be controlled gets no transport buttons. The same flag makes the
            // progress slider unresponsive in `NowPlayingProgress::read`.
            if (media.controllable) {
                rows.push_back(
                    HStack({.alignment = VerticalAlignment::center, .spacing = 34},
                           {control_("backward.fill", 15,
                                     [m] { m->send(NowPlayingMonitor::Command::previous); }),
                            control_(media.isPlaying ? "pause.fill" : "play.fill", 20,
                                     [m] { m->send(NowPlayingMonitor::Command::toggle); }),
                            control_("forward.fill", 15,
                                     [m] { m->send(NowPlayingMonitor::Command::next); })})
                        .frame(FlexFrameOptions{.maxWidth = inf})
                        .id("player-transport"));
            }
            return VStack({.alignment = HorizontalAlignment::center, .spacing = 8},
                          std::move(rows));
        });
}

// ---- Lyrics line

LyricsLine::Shown LyricsLine::line(rt::WallTime at) const {
    // Returns the text together with an id and a placeholder flag. `body` animates when the id
    // changes, so each state needs an id of its own; the flag selects the smaller, dimmer style.
    const auto& state = *lyrics.state;
    switch (state.kind) {
        case LyricsKind::off:
        case LyricsKind::loading:
            return {"loading", "…", true};
        case LyricsKind::plain:
            return {"plain", app::L("Bu şarkının zamanlı sözleri yok"), true};
        case LyricsKind::instrumental:
            return {"instrumental", "♪ " + app::L("Enstrümantal"), true};
        case LyricsKind::missing:
            return {"missing", app::L("Bu şarkının sözleri bulunamadı"), true};
        case LyricsKind::synced:
            break;
    }
    // Lines show a little before they are sung.
    auto i = LyricsStore::index(state.lines, position(media, at) + 0.3);
    // No line applies at this time yet, so a note stands in. The time looked up runs 0.3 s ahead:
    // at 11.8 s the lines are searched for 12.1 s.
    if (!i) return {"intro", "♪", true};
    const std::string& text = state.lines[*i].text;
    // A timed line without text shows as a note, but keeps its line number as id. For the same
    // reason a lyric sung twice in a row still moves on: the texts are equal, the ids aren't.
    if (text.empty()) return {std::to_string(*i), "♪", true};
    return {std::to_string(*i), text, false};
}

ui::View LyricsLine::body() const {
    using namespace ui;
    const LyricsLine self = *this;
    // The line is worked out again every quarter of a second. As long as the id stays the same,
    // these ticks cause no transition.
    return TimelineView(TimelineSchedule::every(0.25), [self](const TimelineContext& c) {
        const Shown shown = self.line(c.date);
        View text =
            Text(shown.text)
                .lineLimit(1)
                .minimumScaleFactor(0.8)
                .font(shown.placeholder ? Font::system(11) : Font::system(13, FontWeight::semibold))
                .foregroundColor(Color::white.opacity(shown.placeholder ? 0.45 : 1))
                .id(shown.id)
                .transition(AnyTransition::asymmetric(
                    AnyTransition::opacity().combined(AnyTransition::move(Edge::bottom)),
                    AnyTransition::opacity().combined(AnyTransition::move(Edge::top))));
        // The clip hides the text while it slides in from below or out at the top. The minimum
        // height keeps the rows underneath from moving.
        return ZStack({text})
            .frame(FlexFrameOptions{.maxWidth = inf, .minHeight = 20})
            .clipped()
            .animation(Animation::spring(0.45, 0.85), shown.id);
    });
}

// ---- Progress

std::string NowPlayingProgress::format(double seconds) {
    // Must come first: infinity and NaN pass through `floor`, and converting a NaN to an integer
    // is undefined.
    if (!std::isfinite(seconds)) return "0:00";
    const double floored = std::floor(seconds);
    // Positions come from players; anything beyond a day's worth of hours is
    // nonsense, but must not overflow the conversion.
    const long long s = floored < 0 ? 0 : static_cast<long long>(std::min(floored, 1e15));
    // Large enough for the capped maximum: 1e15 s gives 12 digits of hours plus ":46:40".
    char buffer[48];
    // Hours appear only from 3600 s on, and the minutes are padded only then: 75 gives "1:15",
    // 3725 gives "1:02:05". Fractions are cut, so 59.9 is "0:59", and negative times become
    // "0:00".
    if (s < 3600)
        std::snprintf(buffer, sizeof buffer, "%lld:%02lld", s / 60, s % 60);
    else
        std::snprintf(buffer, sizeof buffer, "%lld:%02lld:%02lld", s / 3600, (s % 3600) / 60,
                      s % 60);
    return buffer;
}

NowPlayingProgress::Reading NowPlayingProgress::read(rt::WallTime at) const {
    Reading r;
    const double elapsed = position(media, at);
    // A missing, zero or negative duration counts as a live stream. Every division by `total` is
    // behind this test.
    const bool live = !media.duration || *media.duration <= 0;
    const double total = live ? 0 : *media.duration;
    // Holds a value while this slider is being dragged. The labels then follow the drag while
    // `bar` stays at the playback position. With a duration of 240 s, playback at 60 s and a drag
    // to 0.5, the labels read "2:00" and "-2:00" and `bar` is 0.25.
    const auto fraction = drag.valueFor(kSliderID);
    const double shown = !live && fraction ? *fraction * total : elapsed;
    r.bar = live ? 0 : std::min(1.0, elapsed / total);
    r.interactive = !live && media.controllable;
    r.left = format(shown);
    // Each label is cut to whole seconds on its own, so the two needn't add up to the duration:
    // 60.5 of 240 s reads "1:00" and "-2:59".
    r.right = live ? app::L("CANLI") : "-" + format(std::max(0.0, total - shown));
    return r;
}

ui::View NowPlayingProgress::body() const {
    using namespace ui;
    const NowPlayingProgress self = *this;
    // The drag is observed outside the timeline, so the labels follow the pointer at once instead
    // of waiting for the next half-second tick.
    return island::observing(
        {drag.active.objectWillChange(), drag.value.objectWillChange()}, [self] {
            return TimelineView(TimelineSchedule::every(0.5), [self](const TimelineContext& c) {
                const Reading r = self.read(c.date);
                // `Reading` doesn't carry these two values, so they are derived again for the seek
                // handler. The test must stay the same as in `read`.
                const bool live = !self.media.duration || *self.media.duration <= 0;
                const double total = live ? 0 : *self.media.duration;
                auto onSeek = self.onSeek;
                // The fixed label widths keep the slider's length steady as the digits change. The
                // slider reports a fraction, which is turned into seconds here: 0.25 of 240 s
                // seeks to 60. A live stream has no length to seek in, so its fraction is ignored.
                return HStack({.alignment = VerticalAlignment::center, .spacing = 8},
                              {island::timeLabel(Text(r.left).frame(
                                   FrameOptions{.width = 36, .alignment = Alignment::leading})),
                               island::GlassSlider(kSliderID, r.bar, self.accent, self.drag,
                                                   r.interactive, {},
                                                   [live, total, onSeek](double f) {
                                                       if (!live && onSeek) onSeek(f * total);
                                                   }),
                               island::timeLabel(Text(r.right).frame(
                                   FrameOptions{.width = 40, .alignment = Alignment::trailing}))});
            });
        });
}

}  // namespace media
