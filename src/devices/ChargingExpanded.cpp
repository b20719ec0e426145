/*
 * Draws the charging view from two published sources, the battery snapshot and the level in
 * `ChargeFill`. A change in either one rebuilds the view, and the appearance of the view starts
 * the fill through `play`. The level then goes through `Animatable`, which hands the in-between
 * values to the battery bar and to the percentage. Wording and colours come from the snapshot, so
 * they can change while the bar is still moving.
 */
#include "devices/ChargingExpanded.h"

#include <algorithm>
#include <any>
#include <chrono>
#include <cmath>
#include <vector>

#include "app/Fmt.h"
#include "app/L10n.h"
#include "ui/core/State.h"
#include "ui/drawing/Image.h"
#include "ui/drawing/Shape.h"
#include "ui/drawing/Text.h"
#include "ui/motion/Animation.h"
#include "ui/motion/AnimationModifiers.h"
#include "ui/motion/Timeline.h"
#include "ui/motion/Transaction.h"
#include "ui/stacks/Stack.h"

namespace devices {

namespace {

// One sweep of the sheen across the bar.
constexpr double kSheenPeriod = 1.8;

}  // namespace

ChargeFill::ChargeFill(rt::MainLoop& loop, double level, std::optional<double> target)
    : level(level), loop_(loop), target_(target) {}

std::shared_ptr<ChargeFill> ChargeFill::make(rt::MainLoop& loop, double from, double to) {
    // The constructor is private, so `make_shared` cannot reach it. The object must be owned by a
    // `shared_ptr` all the same, because `play` calls `weak_from_this`.
    return std::shared_ptr<ChargeFill>(new ChargeFill(loop, from, to));
}

std::shared_ptr<ChargeFill> ChargeFill::fixed(rt::MainLoop& loop, double value) {
    return std::shared_ptr<ChargeFill>(new ChargeFill(loop, value, std::nullopt));
}

void ChargeFill::play() {
    if (!target_) return;
    const double to = *target_;
    // Cleared at once and not when the wait ends, so a second appearance during the wait finds no
    // target and schedules nothing.
    target_.reset();
    // The waiting work holds a weak reference, so it does not keep a discarded fill alive.
    std::weak_ptr<ChargeFill> weak = weak_from_this();
    // The short wait lets the island finish opening before the bar moves.
    pending_ = loop_.after(rt::seconds(0.25), [weak, to] {
        auto self = weak.lock();
        if (!self) return;
        // Assigning the level inside `withAnimation` is what turns the jump to the target into a
        // run of intermediate values.
        ui::withAnimation(ui::Animation::timingCurve(0.22, 0.9, 0.24, 1.0, 1.5),
                          [&] { self->level = to; });
    });
}

ui::View ChargingBattery::body() const {
    using namespace ui;
    const double W = width, H = height;
    // Leaves 6 points at the right for the gap and the cap. At a width of 58 and a height of 28
    // the outline is 52 wide, and the bar's inner area, inset by 3 on each side, is 46 by 22.
    const double B = W - 6;
    const double innerW = B - 6, innerH = H - 6;
    const Color c = charging ? Color::green : Color::white;
    const bool on = charging;
    // Keeps the bar inside its outline when the level lies outside 0 to 1.
    const double shown = std::clamp(level, 0.0, 1.0);

    // The time affects nothing but the sheen, which is drawn while charging, so the schedule is
    // told when there is no charging to animate.
    View bar = TimelineView(
        TimelineSchedule::animation(1.0 / 30, !on), [=](const TimelineContext& context) {
            const double seconds =
                std::chrono::duration<double>(context.date.time_since_epoch()).count();
            // Position within the current sweep, from 0 up to but not including 1. For 2.7 s the
            // remainder is 0.9, which gives 0.5.
            const double phase = std::fmod(seconds, kSheenPeriod) / kSheenPeriod;
            std::vector<View> layers{RoundedRectangle(4.5).fill(LinearGradient{
                Gradient::colors({c.opacity(0.75), c}), UnitPoint::leading, UnitPoint::trailing})};
            // The sheen is 0.35 of the inner width, and its offset runs from -0.35 to 1.35 of that
            // width: with 46 points, from -16.1 towards 62.1.
            if (on)
                layers.push_back(Rectangle()
                                     .fill(LinearGradient{
                                         Gradient::colors({Color::clear, Color::white.opacity(0.55),
                                                           Color::clear}),
                                         UnitPoint::leading, UnitPoint::trailing})
                                     .frame(0.35 * innerW, innerH)
                                     .offset((phase * 1.7 - 0.35) * innerW, 0)
                                     .blendMode(BlendMode::plusLighter));
            // The frame takes the filled share of the width, 23 of 46 points at a level of 0.5.
            // The clip then cuts off the sheen where it passes beyond the filled part.
            return ZStack(std::move(layers))
                .frame(innerW * shown, innerH)
                .clipShape(RoundedRectangle(4.5));
        });

    std::vector<View> stack{
        RoundedRectangle(7)
            .stroke(Color::white.opacity(0.45), StrokeStyle{.lineWidth = 1.5, .miterLimit = 10})
            .frame(B, H),
        bar.padding(Edges::leading, 3)};
    // Added after the bar, so the bolt lies on top of it.
    if (on)
        stack.push_back(Image("bolt.fill")
                            .font(0.55 * H, FontWeight::black)
                            .foregroundColor(Color::white)
                            .shadow(Color::black.opacity(0.35), 1.5)
                            .symbolEffect(SymbolEffect::pulse)
                            .frame(B, H));
    // The cap starts 2 points right of the outline and is 4 wide, so it ends exactly at the full
    // width: 52 + 2 + 4 = 58.
    stack.push_back(Capsule().fill(Color::white.opacity(0.45)).frame(4, 0.38 * H).offset(B + 2, 0));
    return ZStack({.alignment = Alignment::leading}, std::move(stack))
        .frame(W, H, Alignment::leading);
}

std::string CountingPercent::text(double value) {
    // Rounds anew for each animated value, so the number steps through whole percentages: 0.724
    // gives 72 and 0.726 gives 73.
    return app::Fmt::percent(static_cast<int64_t>(std::round(value * 100)));
}

ui::View CountingPercent::body() const {
    return ui::Text(text(value)).monospacedDigit();
}

std::string ChargingExpanded::title(const BatterySnapshot& s) {
    return s.isCharging ? app::L("Şarj oluyor") : app::L("Prize takıldı");
}

std::string ChargingExpanded::detail(const BatterySnapshot& s) {
    if (s.isCharging) {
        if (s.minutesToFull) return app::L("Dolmasına %@", {app::Fmt::duration(*s.minutesToFull)});
        return app::L("Dolma süresi hesaplanıyor");
    }
    // One point below the limit already counts as reached: with a limit of 80, a charge of 79
    // shows the limit text and 78 the general one.
    if (s.chargeLimit && s.onAC && s.percent >= *s.chargeLimit - 1) return app::L("Şarj sınırında");
    return app::L("Prize takılı, şarj olmuyor");
}

ui::View ChargingExpanded::body() const {
    using Watches = std::shared_ptr<std::vector<rt::Subscription>>;
    // The closures below keep the monitor's address and a share of the fill instead of `this`,
    // since this small view value may be gone when they run.
    const BatteryMonitor* source = &monitor;
    std::shared_ptr<ChargeFill> level = fill;
    return ui::StatefulView(
               [] { return std::any(Watches()); },
               [source, level](std::shared_ptr<ui::StateCell> cell,
                               std::function<void()> invalidate) {
                   using namespace ui;
                   auto& watches = *std::any_cast<Watches>(&cell->value);
                   // The subscriptions live in the state cell, so a rebuild finds them there and
                   // does not subscribe again. Without an `invalidate` function the view is drawn
                   // once with the present values and watches nothing.
                   if (invalidate && !watches) {
                       watches = std::make_shared<std::vector<rt::Subscription>>();
                       watches->push_back(source->snapshot.objectWillChange().sink(
                           [invalidate](rt::Unit) { invalidate(); }));
                       watches->push_back(level->level.objectWillChange().sink(
                           [invalidate](rt::Unit) { invalidate(); }));
                   }
                   const BatterySnapshot& s = *source->snapshot;
                   const bool charging = s.isCharging;
                   const double shown = *level->level;
                   // The battery and the percentage get the same `shown`, which keeps the bar and
                   // the number in step.
                   return HStack(
                       {.alignment = VerticalAlignment::center, .spacing = 12},
                       {Animatable(shown,
                                   [charging](double v) {
                                       return View(ChargingBattery{v, charging}).frame(58, 28);
                                   }),
                        VStack({.alignment = HorizontalAlignment::leading, .spacing = 2},
                               {Text(title(s)).font(13, FontWeight::semibold).lineLimit(1),
                                Text(detail(s))
                                    .font(11)
                                    .foregroundColor(Color::white.opacity(0.6))
                                    .lineLimit(1)}),
                        Spacer(8), Animatable(shown, [charging](double v) {
                            return View(CountingPercent{v})
                                .font(22, FontWeight::semibold, FontDesign::rounded)
                                .foregroundColor(charging ? Color::green : Color::white);
                        })});
               })
        .onAppear([level] { level->play(); });
}

}  // namespace devices
