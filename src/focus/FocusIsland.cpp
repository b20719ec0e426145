/*
 * Builds the views and island activities that show a Focus mode: a notice that it went on or off,
 * and a hover card that joins the running mode with the battery's status. The code keeps no state
 * and does not switch Focus itself; the button only runs the callback it was given. Both
 * activities draw their icons through symbol(), and their actions hold the workspace by reference,
 * so it must outlive them.
 */
#include "focus/FocusIsland.h"

#include "app/L10n.h"
#include "devices/BatteryIsland.h"
#include "ui/controls/Button.h"
#include "ui/controls/ControlStyle.h"
#include "ui/drawing/Image.h"
#include "ui/drawing/Shape.h"
#include "ui/drawing/Text.h"
#include "ui/stacks/Stack.h"

namespace focus {

namespace {

constexpr const char* kBatterySettings =
    "x-apple.systempreferences:com.apple.Battery-Settings.extension";

ui::View symbol(const FocusMonitor::Mode& mode, double size, ui::Color color) {
    return ui::Image(mode.symbol).font(size, ui::FontWeight::semibold).foregroundColor(color);
}

}  // namespace

// `on` selects the whole look: a white symbol on a disc of the mode's full color, or the colored
// symbol on a disc at a fifth of that strength. The opacity at the end covers the whole row, so
// when off the second line, already at 0.6, shows at 0.6 × 0.85 = 0.51.
ui::View FocusExpanded::body() const {
    using namespace ui;
    return HStack({.alignment = VerticalAlignment::center, .spacing = 10},
                  {symbol(mode, 15, on ? Color::white : mode.color)
                       .frame(34, 34)
                       .background(Circle().fill(on ? mode.color : mode.color.opacity(0.2))),
                   VStack({.alignment = HorizontalAlignment::leading, .spacing = 1},
                          {Text(mode.name).font(13, FontWeight::semibold).lineLimit(1),
                           Text(on ? app::L("Odak açık") : app::L("Odak kapandı"))
                               .font(11)
                               .foregroundColor(Color::white.opacity(0.6))
                               .lineLimit(1)}),
                   Spacer()})
        .opacity(on ? 1 : 0.85);
}

// Has no off state: the label is fixed to "on", so it suits only a mode that is active. After a
// press the row does not change by itself; that is left to whoever supplied `turnOff`.
ui::View FocusActiveRow::body() const {
    using namespace ui;
    return HStack(
        {.alignment = VerticalAlignment::center, .spacing = 10},
        {symbol(mode, 13, Color::white).frame(28, 28).background(Circle().fill(mode.color)),
         VStack({.alignment = HorizontalAlignment::leading, .spacing = 1},
                {Text(mode.name).font(12.5, FontWeight::semibold).lineLimit(1),
                 Text(app::L("Odak açık"))
                     .font(10.5)
                     .foregroundColor(Color::white.opacity(0.6))
                     .lineLimit(1)}),
         Spacer(),
         Button(Text(app::L("Kapat"))
                    .font(11.5, FontWeight::semibold)
                    .padding(Edges::horizontal, 12)
                    .frame({.height = 24})
                    .background(Color::white.opacity(0.15), Capsule())
                    .contentShape(Capsule()),
                turnOff)
             .buttonStyle(ButtonStyle::plain)
             .id("focus-turn-off")});
}

island::IslandActivity FocusIsland::activity(const FocusMonitor::Mode& mode, bool on,
                                             platform::Workspace& workspace) {
    using namespace ui;
    // One tint colors the leading symbol, the trailing word and the minimal symbol, so the three
    // agree on the state.
    const Color tint = on ? mode.color : Color::white.opacity(0.55);
    island::IslandActivity activity;
    // The state is part of the id, so on and off count as different activities: a mode with the id
    // "work" gives "focus-work-true" and then "focus-work-false".
    activity.id = "focus-" + mode.id + "-" + (on ? "true" : "false");
    activity.priority = 0;
    activity.leading = symbol(mode, 13, tint);
    activity.trailing = Text(on ? app::L("Açık") : app::L("Kapalı"))
                            .font(12, FontWeight::semibold)
                            .foregroundColor(tint);
    activity.minimal = symbol(mode, 11, tint);
    activity.expanded = FocusExpanded{mode, on};
    // A fixed number, not measured from the view: a change to the layout of `FocusExpanded` has to
    // be matched here.
    activity.expandedHeight = 52;
    activity.action = [&workspace] { FocusMonitor::openFocusSettings(workspace); };
    activity.indicator = std::nullopt;
    activity.showsLeadingWhenExpanded = true;
    activity.bubbleOnLeading = false;
    return activity;
}

island::IslandActivity FocusIsland::hoverActivity(const FocusMonitor::Mode& mode,
                                                  devices::BatteryMonitor& monitor,
                                                  platform::Workspace& workspace,
                                                  std::function<void()> turnOff) {
    using namespace ui;
    // The battery card's own trailing view and status details, so both
    // follow the live battery as they do on that card.
    const auto battery =
        devices::BatteryIsland::activity(devices::BatteryIslandEvent::status, monitor, workspace);
    island::IslandActivity activity;
    // The separate prefix keeps the card's id apart from the notice for the same mode. No state is
    // added, since the card always shows the mode as on.
    activity.id = "focus-hover-" + mode.id;
    activity.priority = 0;
    activity.leading = symbol(mode, 13, mode.color);
    activity.trailing = battery.trailing;
    activity.minimal = symbol(mode, 11, mode.color);
    // The callback is moved into the row, so `turnOff` must not be used after this statement. The
    // battery's expanded view is placed unchanged below the dividing line.
    activity.expanded = VStack(
        {.alignment = HorizontalAlignment::center, .spacing = 8},
        {FocusActiveRow{mode, std::move(turnOff)},
         Rectangle().fill(Color::white.opacity(0.1)).frame({.height = 1}), battery.expanded});
    // Has to cover both rows, the line and the spacing between them, so it needs adjusting when
    // either row changes its height.
    activity.expandedHeight = 102;
    // The card's action leads to the battery settings, unlike the notice above, which opens the
    // Focus settings.
    activity.action = [&workspace] { workspace.openURL(kBatterySettings); };
    activity.indicator = std::nullopt;
    activity.showsLeadingWhenExpanded = true;
    activity.bubbleOnLeading = false;
    return activity;
}

}  // namespace focus
