/*
 * Describes the countdown, the finished countdown and the stopwatch as island activities with
 * leading, trailing, minimal and expanded views. Views that show live state hold a plain pointer
 * to the controller, which therefore has to outlive them. observingTimers() rebuilds such a view
 * when the controller publishes a change, and where a time runs, a timeline inside it asks the
 * controller for the figures at each tick's instant. Button presses go the other way: they call
 * the controller, whose publication then redraws the view.
 */
#include "tools/TimerIsland.h"

#include "app/L10n.h"
#include "ui/controls/Button.h"
#include "island/Observing.h"
#include "ui/drawing/Image.h"
#include "ui/drawing/Shape.h"
#include "ui/drawing/Text.h"
#include "ui/motion/Timeline.h"
#include "ui/stacks/Stack.h"

namespace tools {

const ui::Color TimerIsland::tint = ui::Color::orange;

namespace {

using namespace ui;
using island::observing;
using T = TimerController;

bool isPaused(const TimerController& timers) {
    return std::holds_alternative<T::TimerPaused>(*timers.timer());
}
bool stopwatchRunning(const TimerController& timers) {
    return std::holds_alternative<T::StopwatchRunning>(*timers.stopwatch());
}

// Rebuilt with every publication of the countdown, the stopwatch or the laps.
View observingTimers(TimerController& timers, std::function<View()> body) {
    // State read inside `body` is fresh for each rebuild, so the views take their paused or
    // running flag there and hand it to the inner closures by value.
    return observing({timers.timer().objectWillChange(), timers.stopwatch().objectWillChange(),
                      timers.laps().objectWillChange()},
                     std::move(body));
}

// The content gets the tick's own date, so its figures belong to the instant being drawn and not
// to a second reading of the clock.
View everySecond(std::function<View(rt::WallTime)> content) {
    return TimelineView(TimelineSchedule::every(1),
                        [content](const TimelineContext& c) { return content(c.date); });
}

// Digits of equal width keep a ticking time from shifting sideways.
View rounded(std::string text, double size) {
    return Text(std::move(text))
        .font(size, FontWeight::semibold, FontDesign::rounded)
        .monospacedDigit();
}

// A faint full circle with an arc for the time left on top: 30 of 120 s left gives progress 0.25,
// a quarter of the circle. Progress is sampled once a second, and the linear one-second animation
// fills the gap to the next sample, so the two intervals have to stay equal or the arc would halt
// or lag.
struct TimerRing {
    TimerController* timers;
    double size;
    View body() const {
        // The closures can run after this struct is gone, so they capture copies of its fields and
        // not `this`.
        TimerController* t = timers;
        const double s = size;
        return observingTimers(*t, [t, s] {
            const bool paused = isPaused(*t);
            return everySecond([t, s, paused](rt::WallTime date) {
                const double progress = t->progress(date);
                return ZStack({Circle().stroke(TimerIsland::tint.opacity(0.3),
                                               StrokeStyle{.lineWidth = 2.5}),
                               Circle()
                                   .trim(0, progress)
                                   .stroke(TimerIsland::tint,
                                           StrokeStyle{.lineWidth = 2.5, .lineCap = LineCap::round})
                                   .rotationEffect(Angle::degrees(-90))
                                   .animation(Animation::linear(1), progress),
                               Image(paused ? "pause.fill" : "timer")
                                   .font(s * 0.42, FontWeight::bold)
                                   .foregroundColor(TimerIsland::tint)})
                    .frame(s, s);
            });
        });
    }
};

// Holds while paused too: remaining() then returns the stored span and ignores the date, so the
// ticks redraw the same text.
struct TimerRemaining {
    TimerController* timers;
    double size;
    View body() const {
        TimerController* t = timers;
        const double s = size;
        return observingTimers(*t, [t, s] {
            return everySecond([t, s](rt::WallTime date) {
                return rounded(TimeFormat::countdown(t->remaining(date)), s)
                    .foregroundColor(TimerIsland::tint);
            });
        });
    }
};

// The pause and resume button keeps one id and one action in both states, since toggleTimer()
// picks the direction itself; its symbol and help text follow `paused`.
struct TimerExpanded {
    TimerController* timers;
    View body() const {
        TimerController* t = timers;
        return observingTimers(*t, [t] {
            const bool paused = isPaused(*t);
            return HStack(
                {.alignment = VerticalAlignment::center, .spacing = 10},
                {CircleButton("xmark", Color::white.opacity(0.18), Color::white, app::L("İptal Et"),
                              [t] { t->cancelTimer(); })
                     .id("timer-cancel"),
                 CircleButton(paused ? "play.fill" : "pause.fill", TimerIsland::tint.opacity(0.3),
                              TimerIsland::tint, paused ? app::L("Devam Et") : app::L("Duraklat"),
                              [t] { t->toggleTimer(); })
                     .id("timer-toggle"),
                 CapsuleButton(app::L("+1 dk"), Color::white.opacity(0.18), Color::white,
                               [t] { t->addMinute(); })
                     .id("timer-add"),
                 // The floating island is narrower than the buttons and the
                 // full-size time: the time shrinks there rather than being
                 // cut off (no spacer: its gaps would take the room).
                 VStack({.alignment = HorizontalAlignment::trailing, .spacing = 0},
                        {Text(paused ? app::L("Duraklatıldı") : app::L("Zamanlayıcı"))
                             .font(11)
                             .foregroundColor(Color::white.opacity(0.6))
                             .lineLimit(1)
                             .minimumScaleFactor(0.7),
                         View(TimerRemaining{t, 26}).lineLimit(1).minimumScaleFactor(0.55)})
                     .frame(FlexFrameOptions{.maxWidth = inf, .alignment = Alignment::trailing})});
        });
    }
};

// The effect is a pulse, despite the name. No controller is needed, as the icon does not depend on
// its state.
View bouncingTimerIcon() {
    return Image("timer")
        .font(13, FontWeight::semibold)
        .foregroundColor(TimerIsland::tint)
        .symbolEffect(SymbolEffect::pulse);
}

// The finished card can be rebuilt after the state has moved on, so the other states are covered
// too: after a repeat of 300 s the running countdown also has total 300, and the card's text stays
// the same. Idle has no total and gives 0.
double totalOf(const T::TimerState& state) {
    if (auto* r = std::get_if<T::TimerRunning>(&state)) return r->total;
    if (auto* p = std::get_if<T::TimerPaused>(&state)) return p->total;
    if (auto* f = std::get_if<T::TimerFinished>(&state)) return f->total;
    return 0;
}

struct TimerFinishedExpanded {
    TimerController* timers;
    View body() const {
        TimerController* t = timers;
        return observingTimers(*t, [t] {
            const double total = totalOf(*t->timer());
            return HStack(
                {.alignment = VerticalAlignment::center, .spacing = 8},
                {VStack({.alignment = HorizontalAlignment::leading, .spacing = 1},
                        {Text(app::L("Süre doldu")).font(14, FontWeight::semibold),
                         Text(app::L("%@ zamanlayıcı", {TimeFormat::spoken(total)}))
                             .font(11)
                             .foregroundColor(Color::white.opacity(0.6))}),
                 Spacer(6),
                 CapsuleButton(app::L("Tekrarla"), Color::white.opacity(0.18), Color::white,
                               [t] {
                                   // Looks at the state at the moment of the press, not the one
                                   // the card was built with: a second press finds the countdown
                                   // running and does nothing. The total is passed by value, as
                                   // start() replaces the state that `f` points into.
                                   auto* f = std::get_if<T::TimerFinished>(&*t->timer());
                                   if (f && f->total > 0) t->start(f->total);
                               })
                     .id("timer-repeat"),
                 CapsuleButton(app::L("Durdur"), TimerIsland::tint, Color::black, [t] {
                     t->dismissFinished();
                 }).id("timer-stop")});
        });
    }
};

// Needs no timeline: it shows only whether the stopwatch runs, and a change of that is a
// publication.
struct StopwatchIcon {
    TimerController* timers;
    View body() const {
        TimerController* t = timers;
        return observingTimers(*t, [t] {
            return Image("stopwatch")
                .font(13, FontWeight::semibold)
                .foregroundColor(TimerIsland::tint.opacity(stopwatchRunning(*t) ? 1 : 0.5));
        });
    }
};

// The origin is read anew with each publication, because resuming sets a new start and a new
// fraction of a second already counted. While paused, elapsed() gives the same value for every
// date, so the ticks change nothing.
struct StopwatchCompact {
    TimerController* timers;
    View body() const {
        TimerController* t = timers;
        return observingTimers(*t, [t] {
            const double opacity = stopwatchRunning(*t) ? 1 : 0.6;
            // Ticks on the stopwatch's own seconds, not the clock's: on the
            // clock's, the header would show 0:00 until the next second of
            // the clock while the body already counts 0:00.72.
            return TimelineView(TimelineSchedule::periodic(t->stopwatchSecondsOrigin(), 1),
                                [t, opacity](const TimelineContext& c) {
                                    return rounded(TimeFormat::stopwatch(t->elapsed(c.date), false), 14)
                                        .foregroundColor(TimerIsland::tint.opacity(opacity));
                                });
        });
    }
};

// The two buttons swap roles with the state: lap and pause while running, otherwise reset and
// start. lap() does nothing unless the stopwatch runs, so its button is shown only then.
struct StopwatchExpanded {
    TimerController* timers;
    View body() const {
        TimerController* t = timers;
        return observingTimers(*t, [t] {
            const bool running = stopwatchRunning(*t);
            View lapOrReset =
                running
                    ? CircleButton("flag.fill", Color::white.opacity(0.18), Color::white,
                                   app::L("Tur"), [t] { t->lap(); })
                    : CircleButton("arrow.counterclockwise", Color::white.opacity(0.18),
                                   Color::white, app::L("Sıfırla"), [t] { t->resetStopwatch(); });
            View toggle =
                running
                    ? CircleButton("pause.fill", TimerIsland::tint.opacity(0.3), TimerIsland::tint,
                                   app::L("Durdur"), [t] { t->toggleStopwatch(); })
                    : CircleButton("play.fill", Color::green.opacity(0.3), Color::green,
                                   app::L("Başlat"), [t] { t->toggleStopwatch(); });
            // An interval of 0.05 s is twenty updates a second, for the hundredths. They are
            // paused while the stopwatch is not running, since its figures no longer depend on the
            // date.
            View clock = TimelineView(
                TimelineSchedule::animation(0.05, !running), [t](const TimelineContext& c) {
                    const auto& laps = *t->laps();
                    // The stored laps are the completed ones, so the caption names the next: with
                    // two stored it shows lap 3 and its time so far.
                    const std::string caption =
                        laps.empty() ? app::L("Kronometre")
                                     : app::L("Tur %@ · %@",
                                              {std::to_string(laps.size() + 1),
                                               TimeFormat::stopwatch(t->currentLap(c.date), true)});
                    return VStack({.alignment = HorizontalAlignment::trailing, .spacing = 0},
                                  {Text(caption)
                                       .font(11)
                                       .foregroundColor(Color::white.opacity(0.6))
                                       .id("stopwatch-caption"),
                                   rounded(TimeFormat::stopwatch(t->elapsed(c.date), true), 26)
                                       .foregroundColor(TimerIsland::tint)});
                });
            return HStack(
                {.alignment = VerticalAlignment::center, .spacing = 10},
                {lapOrReset.id("stopwatch-lap"), toggle.id("stopwatch-toggle"), Spacer(6), clock});
        });
    }
};

// The callers pass 9, 10 and 100, so the three activities have distinct priorities, with the
// finished countdown's far above the other two.
island::IslandActivity base(std::string id, int priority) {
    island::IslandActivity a;
    a.id = std::move(id);
    a.priority = priority;
    a.showsLeadingWhenExpanded = true;
    a.bubbleOnLeading = false;
    return a;
}

}  // namespace

// The frame comes before the background so that the disc fills all 34 points and not just the
// symbol, and the content shape makes the same disc the pressable area. The content transition
// covers a rebuild that passes another symbol, as the pause button does.
View CircleButton(std::string symbol, Color background, Color foreground, std::string help,
                  std::function<void()> action) {
    return Button(View(Image(std::move(symbol)))
                      .font(13, FontWeight::bold)
                      .foregroundColor(foreground)
                      .contentTransition(ContentTransition::symbolReplace())
                      .frame(34, 34)
                      .background(background, Circle())
                      .contentShape(Circle()),
                  std::move(action))
        .buttonStyle(ButtonStyle::plain)
        .help(std::move(help));
}

// The height is fixed, but the width follows the title plus 12 points on each side, which leaves
// room for translations of different length.
View CapsuleButton(std::string title, Color background, Color foreground,
                   std::function<void()> action) {
    return Button(Text(std::move(title))
                      .font(12, FontWeight::semibold)
                      .foregroundColor(foreground)
                      .padding(Edges::horizontal, 12)
                      .frame({.height = 30})
                      .background(background, Capsule())
                      .contentShape(Capsule()),
                  std::move(action))
        .buttonStyle(ButtonStyle::plain);
}

island::IslandActivity TimerIsland::timerActivity(TimerController& timers) {
    auto a = base("timer", 10);
    a.leading = TimerRing{&timers, 20};
    a.trailing = TimerRemaining{&timers, 14};
    a.minimal = TimerRing{&timers, 20};
    a.expanded = TimerExpanded{&timers};
    a.expandedHeight = 56;
    return a;
}

island::IslandActivity TimerIsland::finishedActivity(TimerController& timers) {
    auto a = base("timer-finished", 100);
    a.leading = bouncingTimerIcon();
    // A fixed text will do, as a finished countdown has nothing left to count.
    a.trailing = rounded("0:00", 14).foregroundColor(tint);
    a.minimal = bouncingTimerIcon();
    a.expanded = TimerFinishedExpanded{&timers};
    a.expandedHeight = 52;
    TimerController* t = &timers;
    // Same effect as the card's stop button: the alarm stops and the finished countdown becomes
    // idle.
    a.action = [t] { t->dismissFinished(); };
    return a;
}

// Whole seconds in the trailing view, hundredths in the expanded one. Both come from elapsed(),
// and the compact view's tick origin keeps them in step.
island::IslandActivity TimerIsland::stopwatchActivity(TimerController& timers) {
    auto a = base("stopwatch", 9);
    a.leading = StopwatchIcon{&timers};
    a.trailing = StopwatchCompact{&timers};
    a.minimal = StopwatchIcon{&timers};
    a.expanded = StopwatchExpanded{&timers};
    a.expandedHeight = 56;
    return a;
}

}  // namespace tools
