/*
 * Runs FocusControlCenter against a simulated accessibility tree of Control Center, on virtual
 * time. The fixture sets up the process, its menu bar and items whose press opens or closes a
 * window; perform() hands over the mode names and moves the loop on until the outcome arrives, and
 * presses() reads back what was pressed. The tests cover both ways to the list of modes, the
 * choice of checkbox, giving up, and the text form of the tree.
 */
#include "focus/FocusControlCenter.h"

#include <gtest/gtest.h>

#include "platform/sim/SimAccessibility.h"
#include "platform/sim/SimWorkspace.h"
#include "rt/VirtualLoop.h"

namespace focus {
namespace {

using Outcome = FocusToggler::Outcome;
using Spec = platform::SimAccessibility::Spec;
using platform::AXElement;
using platform::AXError;

constexpr int kControlCenter = 300;

// The default identifier is one that gets pressed; a row below passes "controlcenter-focus" to
// have an otherwise matching checkbox refused.
Spec checkbox(const std::string& title, double value, const std::string& id = "focus-mode") {
    return {
        "AXCheckBox", {{"AXTitle", title}, {"AXValue", value}, {"AXIdentifier", id}}, {"AXPress"}};
}

// Control Center's process with a menu bar of the given items; pressing an
// item opens (or closes) a window of `menu`.
class FocusControlCenterTest : public ::testing::Test {
protected:
    FocusControlCenterTest() {
        ax.setTrusted(true);
        workspace.launch(
            {.pid = kControlCenter, .bundleIdentifier = std::string("com.apple.controlcenter")});
        app = ax.addProcess(kControlCenter);
        bar = ax.add(app, {"AXMenuBar"});
        ax.setAttribute(app, "AXExtrasMenuBar", bar);
    }
    // The handler holds its own copy of `menu`, so each opening builds a new window from the same
    // description. `window` is shared by the items added here: while one is open, a press on any
    // of them closes it.
    AXElement addItem(const std::string& id, Spec menu) {
        const AXElement item = ax.add(bar, {"AXMenuBarItem", {{"AXIdentifier", id}}, {"AXPress"}});
        ax.onAction(item, "AXPress", [this, menu] {
            if (window && ax.exists(*window)) {
                ax.remove(*window);
                window.reset();
            } else {
                window = ax.addWindow(kControlCenter, menu);
            }
            return AXError::success;
        });
        return item;
    }
    // Allows 100 steps of 50 ms, 5 s of virtual time, and stops at the step that brings the
    // outcome. What a test checks afterwards, such as the press that closes the window, must have
    // happened by then.
    Outcome perform(const std::vector<std::string>& names) {
        std::optional<Outcome> outcome;
        center.perform(names, [&](Outcome o) { outcome = o; });
        for (int i = 0; i < 100 && !outcome; ++i) loop.advance(std::chrono::milliseconds(50));
        EXPECT_TRUE(outcome);
        return outcome.value_or(Outcome::notFound);
    }
    int presses(AXElement element) const {
        int n = 0;
        for (const auto& p : ax.performed()) n += p.element == element && p.action == "AXPress";
        return n;
    }

    rt::VirtualLoop loop;
    platform::SimWorkspace workspace;
    platform::SimAccessibility ax{loop};
    AXElement app, bar;
    std::optional<AXElement> window;
    FocusControlCenter center{loop, ax, workspace};
    const std::vector<std::string> work{"İş", "Work"};
};

TEST_F(FocusControlCenterTest, TheFocusItemOpensTheListAndTheModeIsPressed) {
    // With both items in the bar, zero presses on `cc` show that the Focus item is preferred. The
    // checkboxes sit inside a group, so the search has to go deeper than the window's direct
    // children.
    const AXElement cc = addItem("com.apple.menuextra.controlcenter", {"AXWindow"});
    const AXElement focusItem =
        addItem("com.apple.menuextra.focusmode",
                {"AXWindow",
                 {},
                 {},
                 {},
                 {{"AXGroup", {}, {}, {}, {checkbox("Sleep", 0), checkbox("Work", 0)}}}});
    EXPECT_EQ(perform(work), Outcome::turnedOn);
    EXPECT_EQ(presses(focusItem), 2);  // opened, and closed again
    EXPECT_EQ(presses(cc), 0);
    EXPECT_FALSE(window);
}

TEST_F(FocusControlCenterTest, OutcomesFromTheCheckbox) {
    struct Row {
        const char* name;
        Spec box;
        Outcome outcome;
    };
    // Names are compared whole and without regard to case: "work" and "İŞ" match the names asked
    // for, "Workout" does not. The value before the press decides the outcome: 1 gives turnedOff,
    // while text or no value gives turnedOn.
    const Row rows[] = {
        {"on before: turned off", checkbox("work", 1), Outcome::turnedOff},
        {"title in the description",
         {"AXCheckBox", {{"AXDescription", "İŞ"}}, {"AXPress"}},
         Outcome::turnedOn},
        {"a value that is no number counts as off",
         {"AXCheckBox", {{"AXTitle", "Work"}, {"AXValue", std::string("on")}}, {"AXPress"}},
         Outcome::turnedOn},
        {"Control Center's own control is never pressed",
         checkbox("Work", 0, "controlcenter-focus"), Outcome::notFound},
        {"another mode by a longer name", checkbox("Workout", 0), Outcome::notFound},
        {"a press that fails", {"AXCheckBox", {{"AXTitle", "Work"}}, {}}, Outcome::notFound},
    };
    for (const auto& row : rows) {
        platform::SimAccessibility fresh(loop);
        fresh.setTrusted(true);
        const AXElement a = fresh.addProcess(kControlCenter);
        const AXElement b = fresh.add(a, {"AXMenuBar"});
        fresh.setAttribute(a, "AXExtrasMenuBar", b);
        const AXElement item =
            fresh.add(b, {"AXMenuBarItem", {{"AXIdentifier", "focusmode"}}, {"AXPress"}});
        // The item has no handler here, so its press opens nothing; the window has to be there
        // from the start.
        fresh.addWindow(kControlCenter, {"AXWindow", {}, {}, {}, {row.box}});
        FocusControlCenter c(loop, fresh, workspace);
        std::optional<Outcome> outcome;
        c.perform(work, [&](Outcome o) { outcome = o; });
        loop.advance(std::chrono::seconds(2));
        // An empty optional equals no outcome, so a callback that did not come within the 2 s
        // fails here too.
        EXPECT_EQ(outcome, row.outcome) << row.name;
        // Nothing but the menu item is pressed when the outcome is notFound.
        for (const auto& p : fresh.performed()) {
            if (p.action == "AXPress" && p.element != item) {
                EXPECT_NE(row.outcome, Outcome::notFound) << row.name << ": a checkbox was pressed";
            }
        }
    }
}

TEST_F(FocusControlCenterTest, ControlCenterOpensItsFocusModule) {
    const AXElement cc = ax.add(
        bar,
        {"AXMenuBarItem", {{"AXIdentifier", "com.apple.menuextra.controlcenter"}}, {"AXPress"}});
    std::vector<std::string> moduleActions;
    ax.onAction(cc, "AXPress", [&] {
        if (window) {
            ax.remove(*window);
            window.reset();
            return AXError::success;
        }
        window = ax.addWindow(kControlCenter, {"AXWindow"});
        // The window opens without a checkbox. The module offers AXPress as well, but only
        // "Name:Show details" adds one, so turnedOn proves that this action was performed.
        const AXElement module = ax.add(*window, {"AXGroup",
                                                  {{"AXIdentifier", "controlcenter-focus-modes"}},
                                                  {"AXPress", "Name:Show details"}});
        // The module's own action shows the list of modes.
        ax.onAction(module, "Name:Show details", [this, module] {
            ax.add(module, checkbox("Work", 0));
            return AXError::success;
        });
        return AXError::success;
    });
    EXPECT_EQ(perform(work), Outcome::turnedOn);
    EXPECT_EQ(presses(cc), 2);
    EXPECT_FALSE(window);
}

TEST_F(FocusControlCenterTest, NoModuleClosesControlCenterAndFindsNothing) {
    const AXElement cc = addItem("com.apple.menuextra.controlcenter", {"AXWindow"});
    std::optional<Outcome> outcome;
    const auto start = loop.now();
    center.perform(work, [&](Outcome o) { outcome = o; });
    // At 1.4 s the search must still be running and by 1.6 s it must have ended, so the limit lies
    // between the two.
    loop.advance(std::chrono::milliseconds(1400));
    EXPECT_FALSE(outcome);
    loop.advance(std::chrono::milliseconds(200));
    ASSERT_TRUE(outcome);
    EXPECT_EQ(*outcome, Outcome::notFound);
    EXPECT_GE(loop.now() - start, rt::seconds(1.5));
    EXPECT_EQ(presses(cc), 2);
}

TEST_F(FocusControlCenterTest, WithoutTrustNothingIsTouched) {
    addItem("focusmode", {"AXWindow", {}, {}, {}, {checkbox("Work", 0)}});
    ax.setTrusted(false);
    EXPECT_EQ(perform(work), Outcome::notFound);
    EXPECT_TRUE(ax.performed().empty());
    // The tree in `ax` is left as it was and trust comes back; only the workspace has lost the
    // process. That alone must be enough for notFound.
    workspace.quit(kControlCenter);
    ax.setTrusted(true);
    EXPECT_EQ(perform(work), Outcome::notFound);
}

TEST_F(FocusControlCenterTest, DescribesAndListsTheTree) {
    const AXElement box = ax.add(bar, checkbox("Work", 1));
    EXPECT_EQ(center.describe(box),
              "Role=AXCheckBox | Title=Work | Identifier=focus-mode | Value=1");
    std::vector<std::string> lines;
    // Depth 0 puts no indent before the root; its child is one level down and gets two spaces.
    center.tree(bar, 0, lines);
    EXPECT_EQ(lines, (std::vector<std::string>{"Role=AXMenuBar", "  " + center.describe(box)}));
}

}  // namespace
}  // namespace focus
