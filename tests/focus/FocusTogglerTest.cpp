/*
 * Checks the path a focus toggle takes. The wanted direction is the opposite of isActive; if a
 * matching shortcut is installed the tool runs it, and otherwise, or when that run fails, the
 * mode's names go to the Control Center function. An unknown state goes there directly, since no
 * direction can be chosen. Completions arrive through the main loop, so each test has to run the
 * loop before it looks at an outcome.
 */
#include "focus/FocusToggler.h"

#include <gtest/gtest.h>

#include "app/AppTestServices.h"
#include "focus/ShortcutsTool.h"
#include "platform/sim/SimWorkspace.h"
#include "rt/VirtualLoop.h"
#include "support/LogTail.h"

namespace focus {
namespace {

using Outcome = FocusToggler::Outcome;

// The toggler is declared last so that it is destroyed first: its Control Center callback uses
// pressed and controlCenterAnswer.
class FocusTogglerTest : public ::testing::Test {
protected:
    FocusTogglerTest() { services.useTurkish(); }

    // Toggles and waits for the completion on the main loop.
    Outcome toggle(std::optional<bool> isActive) {
        std::optional<Outcome> outcome;
        // The completion writes to a local by reference, so the loop must deliver it before this
        // helper returns.
        toggler.toggle(work, isActive, [&](Outcome o) { outcome = o; });
        EXPECT_TRUE(loop.runUntil([&] { return outcome.has_value(); }));
        // If the wait gives up, the expectation above has already failed; notFound just keeps the
        // dereference away from an empty value.
        return outcome.value_or(Outcome::notFound);
    }

    testsupport::LogTail log;
    apptest::AppTestServices services;
    rt::VirtualLoop loop;
    focustest::ShortcutsTool tool{services.home.path()};
    FocusShortcuts shortcuts{tool.path()};
    std::vector<std::vector<std::string>> pressed;  // the Control Center road's calls
    Outcome controlCenterAnswer = Outcome::notFound;
    // Answers at once, inside the call, with whatever controlCenterAnswer holds at that moment.
    FocusToggler toggler{
        loop, shortcuts,
        [this](const std::vector<std::string>& names, std::function<void(Outcome)> done) {
            pressed.push_back(names);
            done(controlCenterAnswer);
        }};
    FocusMonitor::Mode work{"com.apple.focus.work", "İş", "briefcase.fill", ui::Color::teal,
                            "Work"};
};

TEST_F(FocusTogglerTest, RunsTheShortcutOfTheWantedDirection) {
    tool.setInstalled({"Velka Notch Aç – İş", "Velka Notch Off – Work"});
    // Active means the user wants it off, so this picks the off shortcut, found here by its
    // English prefix and alternate name.
    EXPECT_EQ(toggle(true), Outcome::turnedOff);
    EXPECT_EQ(toggle(false), Outcome::turnedOn);
    EXPECT_TRUE(pressed.empty());
    // One listing serves both toggles, because the second falls within the cache time. The tool
    // joins a call's arguments with a bar.
    EXPECT_EQ(tool.calls(), (std::vector<std::string>{"list", "run|Velka Notch Off – Work",
                                                      "run|Velka Notch Aç – İş"}));
    const auto lines = log.messages();
    EXPECT_NE(
        std::find(lines.begin(), lines.end(), "odak kestirmesi çalıştı: Velka Notch Off – Work"),
        lines.end());
}

TEST_F(FocusTogglerTest, FallsBackToControlCenter) {
    struct Row {
        const char* name;
        std::vector<std::string> installed;
        int runStatus;
        std::optional<bool> isActive;
        Outcome controlCenter;
        bool shortcutRun;
    };
    // controlCenter is both the answer given and the outcome expected, so a row passes when the
    // toggler hands that answer on unchanged. shortcutRun tells a failed run from a shortcut that
    // was never tried.
    const Row rows[] = {
        {"unknown state looks up no shortcut",
         {"Velka Notch Aç – İş"},
         0,
         std::nullopt,
         Outcome::turnedOn,
         false},
        {"no shortcut for that direction",
         {"Velka Notch Aç – İş"},
         0,
         true,
         Outcome::turnedOff,
         false},
        {"the shortcut fails", {"Velka Notch Kapat – İş"}, 1, true, Outcome::turnedOff, true},
        {"nothing anywhere", {}, 0, false, Outcome::notFound, false},
    };
    for (const auto& row : rows) {
        FocusShortcuts fresh(tool.path());  // no cache from the row before
        FocusToggler t(
            loop, fresh,
            [&](const std::vector<std::string>& names, std::function<void(Outcome)> done) {
                pressed.push_back(names);
                done(row.controlCenter);
            });
        tool.setInstalled(row.installed);
        tool.setRunStatus(row.runStatus);
        pressed.clear();
        // The tool keeps its calls across rows, so the count taken here marks where this row's
        // calls begin.
        const auto before = tool.calls().size();
        std::optional<Outcome> outcome;
        t.toggle(work, row.isActive, [&](Outcome o) { outcome = o; });
        // Stops the test on a timeout, as the next line dereferences outcome.
        ASSERT_TRUE(loop.runUntil([&] { return outcome.has_value(); })) << row.name;
        EXPECT_EQ(*outcome, row.controlCenter) << row.name;
        ASSERT_EQ(pressed.size(), 1u) << row.name;
        // Both names are passed on, since Control Center may show the mode under either of them.
        EXPECT_EQ(pressed[0], work.names()) << row.name;
        const auto calls = tool.calls();
        // Listing calls are ignored; just a call starting with "run|" shows that a shortcut was
        // started.
        const bool ran = std::any_of(calls.begin() + static_cast<long>(before), calls.end(),
                                     [](const std::string& c) { return c.starts_with("run|"); });
        EXPECT_EQ(ran, row.shortcutRun) << row.name;
    }
    const auto lines = log.messages();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "odak düğmesi İş: notFound"), lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "odak düğmesi İş: turnedOff"), lines.end());
}

TEST_F(FocusTogglerTest, TogglesRunInOrderAndNoCompletionAfterTheTogglerIsGone) {
    std::vector<int> order;
    controlCenterAnswer = Outcome::turnedOn;
    // i is captured by value, because the completions run after the loop has ended. The unknown
    // state keeps shortcuts out of this, so just the queue's order is tested.
    for (int i = 0; i < 3; ++i)
        toggler.toggle(work, std::nullopt, [&, i](Outcome) { order.push_back(i); });
    ASSERT_TRUE(loop.runUntil([&] { return order.size() == 3; }));
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));

    bool called = false;
    {
        // Its scope ends right after the toggle, before the main loop has had a chance to deliver
        // the completion.
        FocusToggler shortLived(loop, shortcuts);
        tool.setInstalled({"Velka Notch Aç – İş"});
        shortLived.toggle(work, false, [&](Outcome) { called = true; });
    }  // the queue finishes its toggle, the completion is dropped
    // Gives a completion that was posted anyway the chance to run; without this the check below
    // would prove nothing.
    loop.runPending();
    EXPECT_FALSE(called);

    platform::SimWorkspace workspace;
    FocusToggler::openAccessibilitySettings(workspace);
    EXPECT_EQ(workspace.calls().at(0).arguments[0],
              "x-apple.systempreferences:com.apple.preference.security?Privacy_Accessibility");
}

}  // namespace
}  // namespace focus
