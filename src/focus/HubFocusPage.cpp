/*
 * Draws the Focus page from three published values of the monitor and from two facts read during
 * each build: whether the desktop has its own switch, and whether the process is trusted. Those
 * two facts choose between the grid of chips and the permission text with its button. chip() turns
 * one mode into a capsule button that passes a copy of the mode to the toggle callback. The trust
 * is not among the observed values, so a change of it is picked up by the next build, whatever
 * causes that.
 */
#include "focus/HubFocusPage.h"

#include "app/L10n.h"
#include "island/Glass.h"
#include "island/Observing.h"
#include "island/PanelHeader.h"
#include "ui/controls/Button.h"
#include "ui/controls/ControlStyle.h"
#include "ui/controls/Label.h"
#include "ui/drawing/Image.h"
#include "ui/drawing/Shape.h"
#include "ui/drawing/Text.h"
#include "ui/stacks/Stack.h"

namespace focus {

// The active flag affects only the look: glass state, icon colour, font weight and fill. A click
// does not change it here; the highlight moves when the monitor publishes a new active mode and
// body() builds the chips again.
ui::View HubFocusPage::chip(const FocusMonitor::Mode& mode, bool active) const {
    using namespace ui;
    // Copied to a local so that the click handler owns the callback and does not depend on this
    // page object.
    auto toggleMode = toggle;
    View icon = island::GlassCircle(Image(mode.symbol)
                                        .font(11, FontWeight::semibold)
                                        .foregroundColor(active ? Color::white : mode.color)
                                        .frame(22, 22),
                                    active, mode.color);
    View label = HStack({.alignment = VerticalAlignment::center, .spacing = 8},
                        {icon,
                         Text(mode.name)
                             .font(12, active ? FontWeight::semibold : FontWeight::regular)
                             .lineLimit(1)
                             .layoutPriority(1),
                         Spacer(0)})
                     .padding(Edges::horizontal, 6)
                     .frame({.height = 30})
                     .background(Capsule().fill(active ? mode.color.opacity(0.25)
                                                       : Color::white.opacity(0.08)))
                     .contentShape(Capsule());
    return Button(label,
                  [toggleMode, mode] {
                      // The callback may be empty; the click then does nothing.
                      if (toggleMode) toggleMode(mode);
                  })
        .buttonStyle(ButtonStyle::plain)
        .id("focus-chip-" + mode.id);
}

ui::View HubFocusPage::body() const {
    // The builder and the click handlers below outlive this call, so they capture a copy of the
    // page instead of this.
    const HubFocusPage page = *this;
    return island::observing(
        {focus.access.objectWillChange(), focus.active.objectWillChange(),
         focus.modes.objectWillChange()},
        [page] {
            using namespace ui;
            std::vector<View> rows{island::PanelHeader{app::L("Odak"), page.back}};
            // The desktop's own switch needs no permission: no menu of
            // another program is pressed, and no protected file is read.
            const bool desktopSwitch = page.focus.doNotDisturb() != nullptr;
            // With a desktop switch the test stops there and the trust is not asked for at all.
            if (desktopSwitch || page.accessibility.isProcessTrusted()) {
                std::vector<View> chips;
                // These are used during this build only. The button made by chip() keeps its own
                // copy of the mode, so no handler refers back into the monitor's list.
                const auto& active = *page.focus.active;
                const auto& modes = *page.focus.modes;
                // Modes keep the monitor's order and the list is cut at maxChips: of eight modes,
                // indexes 0 to 5 get a chip. The test of active comes before its id is read, so
                // with no active mode no chip is highlighted.
                for (size_t i = 0; i < modes.size() && i < maxChips; ++i)
                    chips.push_back(page.chip(modes[i], active && active->id == modes[i].id));
                rows.push_back(LazyVGrid({.columns = page.columns,
                                          .alignment = HorizontalAlignment::center,
                                          .spacing = 6},
                                         std::move(chips)));
                // The chips above work without this access; it is needed to see which mode is on.
                // That is why the offer is added below them and does not replace them.
                if (!desktopSwitch && *page.focus.access != FocusMonitor::Access::granted) {
                    rows.push_back(
                        Button(Label(app::L("Açık Odak'ı görmek için Tam Disk Erişimi ver"),
                                     "lock.shield")
                                   .font(11)
                                   .foregroundColor(Color::white.opacity(0.6)),
                               [page] {
                                   // The hub closes first, then the guide is shown, then the
                                   // settings are opened. The two callbacks may be empty, in which
                                   // case their step is skipped.
                                   if (page.close) page.close();
                                   if (page.showFullDiskAccessGuide) page.showFullDiskAccessGuide();
                                   FocusMonitor::openFullDiskAccessSettings(page.workspace);
                               })
                            .buttonStyle(ButtonStyle::plain)
                            .padding(Edges::top, 2)
                            .id("focus-full-disk-access"));
                }
            } else {
                rows.push_back(
                    Text(app::L("Odak'ı buradan açmak için Velka Notch'a Erişilebilirlik izni ver; "
                                "Velka "
                                "Notch Denetim Merkezi'nin Odak menüsüne senin yerine dokunur."))
                        .font(11)
                        .foregroundColor(Color::white.opacity(0.6))
                        .fixedSize(false, true));
                // The leading spacer pushes the button to the trailing edge of the row.
                rows.push_back(
                    HStack({Spacer(), Button(Text(app::L("İzin Ver"))
                                                 .font(12, FontWeight::semibold)
                                                 .foregroundColor(Color::black)
                                                 .padding(Edges::horizontal, 14)
                                                 .frame({.height = 26})
                                                 .background(Capsule().fill(Color::white))
                                                 .contentShape(Capsule()),
                                             [page] {
                                                 // The hub is closed before the prompt is requested.
                                                 // The result of the request is not used, because the
                                                 // next build reads the trust itself.
                                                 if (page.close) page.close();
                                                 page.accessibility.isProcessTrustedWithPrompt();
                                             })
                                          .buttonStyle(ButtonStyle::plain)
                                          .id("focus-allow")}));
            }
            return VStack({.alignment = HorizontalAlignment::leading, .spacing = 6},
                          std::move(rows));
        });
}

}  // namespace focus
