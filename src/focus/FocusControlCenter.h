#pragma once
// The Control Center road of the Focus toggler: opens the Focus menu of the
// menu bar (its own item, or Control Center's Focus module), presses the
// mode's checkbox and closes the menu again, through the accessibility
// interface; and the menu-bar helpers the Focus menu report shares.
//
// Guarantees:
// - Main thread only. `perform` returns at once and works in steps on the
//   main loop (waits poll every 0.1 s for up to 1.5 s; 0.15 s pauses after a
//   press), then calls `done` once. Nothing runs once the object is gone.
// - A checkbox whose identifier marks a control of Control Center itself
//   ("controlcenter-") is never pressed, whatever its title.
// - The menu is closed again whenever a host still shows a window.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "focus/FocusToggler.h"
#include "platform/Accessibility.h"
#include "platform/Workspace.h"
#include "rt/MainLoop.h"
#include "rt/Published.h"

namespace focus {

class FocusControlCenter {
public:
    using Outcome = FocusToggler::Outcome;
    using Element = platform::AXElement;
    using Predicate = std::function<bool(Element)>;

    static constexpr double waitSeconds = 1.5;
    static constexpr double pollSeconds = 0.1;
    static constexpr double pauseSeconds = 0.15;

    FocusControlCenter(rt::MainLoop& loop, platform::Accessibility& accessibility,
                       platform::Workspace& workspace);

    // The road, for `FocusToggler::setControlCenterRoad`.
    FocusToggler::ControlCenterRoad road();
    void perform(const std::vector<std::string>& names, std::function<void(Outcome)> done);

    // --- Helpers, shared with the Focus menu report
    // The application elements of the menu-bar agent and Control Center that run.
    std::vector<Element> hosts() const;
    // The menu-bar items of the six levels below the hosts' extras menu bars.
    std::vector<Element> menuExtras(const std::vector<Element>& hosts) const;
    std::optional<std::string> string(Element element, std::string_view attribute) const;
    // The lowercased identifier ("" when it has none).
    std::string identifier(Element element) const;
    // The elements of `attribute` ("AXChildren", "AXWindows") of each element, in order.
    std::vector<Element> children(const std::vector<Element>& elements,
                                  std::string_view attribute) const;
    // "Role=AXCheckBox | Title=Work | ..."; empty when nothing reads.
    std::string describe(Element element) const;
    // Pre-order lines, two blanks per level, down to depth 15.
    void tree(Element element, int depth, std::vector<std::string>& lines) const;
    // The checkbox of a mode of one of these names.
    bool isModeCheckbox(Element element, const std::vector<std::string>& names) const;
    // One search of the hosts' windows, level by level, 14 levels deep.
    std::optional<Element> search(const std::vector<Element>& hosts,
                                  const Predicate& matching) const;

private:
    void openFocusList(const std::vector<Element>& hosts,
                       std::function<void(std::optional<Element>)> done);
    void waitFor(const std::vector<Element>& hosts, double timeout, Predicate matching,
                 std::function<void(std::optional<Element>)> done);
    void poll(std::vector<Element> hosts, rt::MonoTime deadline, Predicate matching,
              std::function<void(std::optional<Element>)> done);
    // After a pause: closes the menu when a host still shows a window, then `then`.
    void closeIfOpen(const std::vector<Element>& hosts, Element item, std::function<void()> then);

    rt::MainLoop& loop_;
    platform::Accessibility& ax_;
    platform::Workspace& workspace_;
    rt::Lifetime lifetime_;
};

}  // namespace focus
