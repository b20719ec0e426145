/*
 * Turns battery snapshots into an island activity: its views, texts, colours and glyph. The
 * activity() factory picks the views for an event, and each of those defined here wraps its
 * content in observingBattery, which hands the monitor's snapshot to a builder. The builders leave
 * wording and colour to functions that depend only on the snapshot and, for the title, the event.
 * The event is fixed when the activity is made while the snapshot keeps changing, so a title can
 * combine an old event with newer battery data.
 */
#include "devices/BatteryIsland.h"

#include "devices/Observing.h"

#include <algorithm>
#include <any>

#include "app/Fmt.h"
#include "app/L10n.h"
#include "devices/BatteryViews.h"
#include "ui/core/State.h"
#include "ui/drawing/Image.h"
#include "ui/drawing/Shape.h"
#include "ui/drawing/Text.h"
#include "ui/motion/Animation.h"
#include "ui/stacks/Stack.h"

namespace devices {

namespace {

constexpr const char* kBatterySettings =
    "x-apple.systempreferences:com.apple.Battery-Settings.extension";

// One point below the limit already counts: with a limit of 80, 79 passes and 78 does not. There
// is no upper bound, so 95 passes too. Without a limit the result is false, so callers may
// dereference chargeLimit after a true result.
bool atLimit(const BatterySnapshot& s) {
    return s.chargeLimit && s.percent >= *s.chargeLimit - 1;
}

struct BatteryIslandLeading {
    const BatteryMonitor& monitor;
    ui::View body() const {
        return observingBattery(monitor, [](const BatterySnapshot& s) {
            return ui::View(BatteryGlyph{s, BatteryIsland::stateColor(s), 13});
        });
    }
};

struct BatteryIslandTrailing {
    const BatteryMonitor& monitor;
    ui::View body() const {
        return observingBattery(monitor, [](const BatterySnapshot& s) {
            return ui::Text(BatteryIsland::trailingText(s))
                .font(14, ui::FontWeight::semibold, ui::FontDesign::rounded)
                .monospacedDigit()
                .foregroundColor(BatteryIsland::stateColor(s));
        });
    }
};

// The card shown for all events but connected: title and detail on the left, temperature after the
// spacer when it is known.
struct BatteryIslandExpanded {
    const BatteryMonitor& monitor;
    BatteryIslandEvent event;
    ui::View body() const {
        // Copied to a local so that the builder holds the event itself and does not depend on this
        // view struct still existing when it runs.
        const BatteryIslandEvent shown = event;
        return observingBattery(monitor, [shown](const BatterySnapshot& s) {
            using namespace ui;
            const Color secondary = Color::white.opacity(0.6);
            std::vector<View> row{VStack({.alignment = HorizontalAlignment::leading, .spacing = 2},
                                         {Text(BatteryIsland::title(s, shown))
                                              .font(13, FontWeight::semibold)
                                              .lineLimit(1),
                                          Text(BatteryIsland::detail(s))
                                              .font(11)
                                              .foregroundColor(secondary)
                                              .lineLimit(1)}),
                                  Spacer(8)};
            if (s.temperature)
                row.push_back(
                    HStack({Image("thermometer.medium"),
                            Text(app::Fmt::number(*s.temperature, 1) + " °C").lineLimit(1)})
                        .font(11)
                        .foregroundColor(secondary));
            return HStack({.alignment = VerticalAlignment::center}, std::move(row));
        });
    }
};

}  // namespace

ui::View observingBattery(const BatteryMonitor& monitor,
                          std::function<ui::View(const BatterySnapshot&)> body) {
    return observing(monitor.snapshot, std::move(body));
}

// The minimum keeps a low charge visible. At height 13 and body width 27 it is 2.99 points: a
// level of 0.05 would give 1.35 and is raised to 2.99, while 0.5 gives 13.5.
double BatteryGlyph::barWidth(double level, double bodyWidth, double height) {
    if (level <= 0) return 0;
    return std::max(level * bodyWidth, 0.23 * height);
}

ui::View BatteryGlyph::body() const {
    using namespace ui;
    const double h = height;
    // Every measure scales from a body of 27 by 13 points, so a height of 26 gives a width of 54.
    const double bodyWidth = 27 * h / 13;
    // The percentage is not clamped, so the level can exceed 1; the clip shape below cuts off a
    // bar that is wider than the body.
    const double level = static_cast<double>(snapshot.percent) / 100.0;
    View bodyView = ZStack({.alignment = Alignment::leading},
                           {RoundedRectangle(0.27 * h).fill(Color::white.opacity(0.25)),
                            RoundedRectangle(0.27 * h)
                                .fill(fill)
                                .frame(barWidth(level, bodyWidth, h), h)
                                .animation(Animation::easeInOut(0.4), snapshot.percent)})
                        .frame(bodyWidth, h, Alignment::leading)
                        .clipShape(RoundedRectangle(0.27 * h));
    // Charging is tested first because a charging battery is normally on the adapter too; on
    // battery power there is no symbol.
    const char* symbol = snapshot.isCharging ? "bolt.fill"
                         : snapshot.onAC     ? "powerplug.fill"
                                             : nullptr;
    if (symbol)
        bodyView = bodyView.overlay(
            Image(symbol).font(0.65 * h, FontWeight::black).foregroundColor(Color::black));
    // The battery's terminal: 2 by 5 points at height 13. Its width stops shrinking at 1.5, so a
    // height of 6.5 gives 1.5 rather than 1.
    return HStack({.alignment = VerticalAlignment::center, .spacing = 0.115 * h},
                  {bodyView, RoundedRectangle(1)
                                 .fill(Color::white.opacity(0.35))
                                 .frame(std::max(2 * h / 13, 1.5), 5 * h / 13)});
}

island::IslandActivity BatteryIsland::activity(BatteryIslandEvent event, BatteryMonitor& monitor,
                                               platform::Workspace& workspace,
                                               std::shared_ptr<ChargeFill> chargeFill) {
    island::IslandActivity activity;
    // The id depends on the event alone, for example "battery-low", so two activities for the same
    // event share one id.
    activity.id = "battery-" + name(event);
    activity.priority = 0;
    activity.leading = BatteryIslandLeading{monitor};
    activity.trailing = BatteryIslandTrailing{monitor};
    activity.minimal = ui::View(BatteryIslandLeading{monitor}).scaleEffect(0.7);
    if (event == BatteryIslandEvent::connected) {
        // The charge is sampled once, here, as a fraction: 65 percent becomes 0.65.
        if (!chargeFill)
            chargeFill = ChargeFill::make(monitor.loop(), 0,
                                          static_cast<double>(monitor.snapshot->percent) / 100.0);
        activity.expanded = ChargingExpanded{monitor, chargeFill};
        activity.expandedHeight = 56;
    } else {
        activity.expanded = BatteryIslandExpanded{monitor, event};
        activity.expandedHeight = 50;
    }
    activity.action = [&workspace] { workspace.openURL(kBatterySettings); };
    activity.indicator = std::nullopt;
    activity.showsLeadingWhenExpanded = true;
    activity.bubbleOnLeading = false;
    return activity;
}

// These strings become part of the activity ids, so renaming one changes the id. The final return
// only serves a value outside the enumeration.
std::string BatteryIsland::name(BatteryIslandEvent event) {
    switch (event) {
        case BatteryIslandEvent::status:
            return "status";
        case BatteryIslandEvent::connected:
            return "connected";
        case BatteryIslandEvent::disconnected:
            return "disconnected";
        case BatteryIslandEvent::low:
            return "low";
        case BatteryIslandEvent::full:
            return "full";
        case BatteryIslandEvent::onHold:
            return "onHold";
    }
    return "status";
}

// The first match wins: Low Power Mode shows yellow even on the adapter or at 10 percent. The
// battery test precedes the percentage test because a snapshot without a battery keeps percent at
// 0, which would otherwise show red.
ui::Color BatteryIsland::stateColor(const BatterySnapshot& s) {
    if (s.lowPowerMode) return ui::Color::yellow;
    if (s.onAC) return ui::Color::green;
    if (!s.hasBattery) return ui::Color::white;
    if (s.percent <= 20) return ui::Color::red;
    return ui::Color::white;
}

std::string BatteryIsland::trailingText(const BatterySnapshot& s) {
    // Without a battery the percentage is only its default, so a dash replaces it.
    return s.hasBattery ? app::Fmt::percent(s.percent) : "—";
}

std::string BatteryIsland::title(const BatterySnapshot& s, BatteryIslandEvent event) {
    switch (event) {
        case BatteryIslandEvent::status:
            // The order matters: each later line may assume external power, no charging and, from
            // the limit test on, a battery that is not full. With a limit of 80, a charge of 79 to
            // 81 is at the limit, 82 is still coming down to it, and 78 is on hold.
            if (!s.onAC) return app::L("Pil gücü");
            if (s.isCharging) return app::L("Şarj oluyor");
            if (s.fullyCharged || s.percent > 99) return app::L("Tamamen şarj oldu");
            if (atLimit(s))
                return s.percent > *s.chargeLimit + 1 ? app::L("Şarj sınırına iniyor")
                                                      : app::L("Şarj sınırında");
            return app::L("Şarj beklemede");
        case BatteryIslandEvent::connected:
            // An adapter can be attached without the battery charging, so the title follows the
            // snapshot and not just the event.
            return s.isCharging ? app::L("Şarj oluyor") : app::L("Prize takıldı");
        case BatteryIslandEvent::disconnected:
            return app::L("Pil gücüne geçildi");
        case BatteryIslandEvent::low:
            return app::L("Pil azaldı");
        case BatteryIslandEvent::full:
            return app::L("Tamamen şarj oldu");
        case BatteryIslandEvent::onHold:
            // The conditions are tested again on the current snapshot: if the charger has been
            // unplugged or charging has resumed since the event, the general on-hold title is
            // used.
            if (s.chargeLimit && s.onAC && !s.isCharging && atLimit(s))
                return app::L("Şarj sınırına ulaşıldı");
            return app::L("Şarj beklemede");
    }
    return {};
}

// Picks the line by power side first, since time to full only matters while charging and time to
// empty only off the adapter. A missing time gives a "being calculated" text instead of a number,
// and the estimate note is added only to the time remaining on battery.
std::string BatteryIsland::detail(const BatterySnapshot& s) {
    if (s.onAC) {
        if (s.isCharging) {
            if (s.minutesToFull)
                return app::L("Dolmasına %@", {app::Fmt::duration(*s.minutesToFull)});
            return app::L("Dolma süresi hesaplanıyor");
        }
        if (atLimit(s)) return app::L("Şarj sınırı %@", {app::Fmt::percent(*s.chargeLimit)});
        return app::L("Prize takılı, şarj olmuyor");
    }
    if (s.minutesToEmpty) {
        std::string text = app::L("%@ kaldı", {app::Fmt::duration(*s.minutesToEmpty)});
        if (s.timeIsEstimate) text += app::L(" (tahmini)");
        return text;
    }
    return app::L("Kalan süre hesaplanıyor");
}

}  // namespace devices
