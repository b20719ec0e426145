/*
 * Runs the two notification panel reports against simulated accessibility, workspace and
 * notification services and compares their text, line by line, with what is expected. The fixture
 * builds a menu bar whose clock item opens the panel on one press and closes it on the next, so a
 * complete report leaves two presses and no open panel. Both reports wait through a pump that
 * advances the virtual loop. The simulated services are shared by a whole test, so the table test
 * clears the press record, the windows and the faults between its rows.
 */
#include <gtest/gtest.h>

#include "focus/FocusControlCenter.h"
#include "focus/FocusReports.h"
#include "platform/sim/SimAccessibility.h"
#include "platform/sim/SimNotificationCenter.h"
#include "platform/sim/SimWorkspace.h"
#include "rt/VirtualLoop.h"

namespace focus {
namespace {

using Spec = platform::SimAccessibility::Spec;
using platform::AXElement;
using platform::AXError;

// The process id under which the agent is launched in the workspace and added to the accessibility
// tree; both must use the same one to describe one process.
constexpr int kMenuBarAgent = 200;

// A notification group of the panel with one action named `details`.
Spec stack(const std::string& details) {
    // The reports are expected to print this description as «Chat», <3>, <12>: "Ada" and "See you
    // at 5" appear only as their lengths.
    return {"AXGroup",
            {{"AXSubrole", std::string("AXNotificationCenterAlertStack")},
             {"AXDescription", std::string("Chat, Ada, See you at 5")}},
            {"AXPress", details},
            {},
            {{"AXStaticText", {{"AXValue", std::string("See you at 5")}}}}};
}

// The menu-bar agent with the given items; pressing the clock item opens the
// notification panel (`panel`, when set) in the notification process, and
// closes it again. A banner is up before anything is pressed.
struct NotificationPanelReportsTest : testing::Test {
    // Members are built in this order, and the later ones are constructed from the earlier ones,
    // so `loop` must stay first and `center` after the services it takes.
    rt::VirtualLoop loop;
    platform::SimWorkspace workspace;
    platform::SimAccessibility ax{loop};
    platform::SimNotificationCenter notifications{ax, workspace};
    FocusControlCenter center{loop, ax, workspace};
    AXElement bar;
    // Set while the panel window is up. The press handlers use it to choose between opening and
    // closing, and the tests check that it is empty after a report.
    std::optional<AXElement> openPanel;

    NotificationPanelReportsTest() {
        ax.setTrusted(true);
        workspace.launch({0, "com.example.chat", "Chat"});
        workspace.launch({kMenuBarAgent, "com.apple.MenuBarAgent"});
        const AXElement agent = ax.addProcess(kMenuBarAgent);
        bar = ax.add(agent, {"AXMenuBar"});
        ax.setAttribute(agent, "AXExtrasMenuBar", bar);
        // This banner is the one window that exists before a press, which is why the expected
        // window counts start at 1.
        notifications.show({"Chat", "Ada", "Earlier", false, "b1"});
    }
    // The handler keeps its own copy of `panel`, because it runs long after this call has
    // returned. Without a panel a press still succeeds but opens nothing.
    AXElement addItem(const std::string& id, std::optional<Spec> panel = std::nullopt) {
        const AXElement item = ax.add(bar, {"AXMenuBarItem", {{"AXIdentifier", id}}, {"AXPress"}});
        ax.onAction(item, "AXPress", [this, panel] {
            if (openPanel) {
                ax.remove(*openPanel);
                openPanel.reset();
            } else if (panel) {
                openPanel = ax.addWindow(notifications.pid(), *panel);
            }
            return AXError::success;
        });
        return item;
    }
    // Lets a report wait without real time passing: each wait only moves the virtual loop on by
    // the asked duration.
    Pump pump() {
        return [this](rt::Duration d) { loop.advance(d); };
    }
    // Puts a newline between lines but none after the last, so the expected texts end without one;
    // an empty list gives an empty string.
    static std::string joined(const std::vector<std::string>& lines) {
        std::string text;
        for (size_t i = 0; i < lines.size(); ++i) text += (i ? "\n" : "") + lines[i];
        return text;
    }
    std::string panelReport() {
        return joined(notificationPanelReport(center, ax, workspace, pump()));
    }
    std::string stacksReport() {
        return joined(notificationStacksReport(center, ax, workspace, pump()));
    }
    // Each comparison adds 0 or 1, so `n` ends as the number of recorded presses of this one
    // element since the record was last cleared.
    int presses(AXElement element) const {
        int n = 0;
        for (const auto& p : ax.performed()) n += p.element == element && p.action == "AXPress";
        return n;
    }
};

TEST_F(NotificationPanelReportsTest, WithoutClockOrProcessTheReportsEndEarly) {
    addItem("com.apple.menuextra.Battery");
    addItem("com.apple.menuextra.controlcenter");
    // The identifiers are printed in lower case: "Battery" was added above and "battery" is
    // expected.
    EXPECT_EQ(panelReport(),
              "güvenilir: true\n"
              "saat öğesi bulunamadı: [\"com.apple.menuextra.battery\", "
              "\"com.apple.menuextra.controlcenter\"]");
    EXPECT_EQ(stacksReport(), "güvenilir: true");

    const AXElement clock = addItem("com.apple.menuextra.clock");
    notifications.quit();
    // The stacks report must run before the panel report here, since the check for zero presses
    // would fail after the panel report's two.
    EXPECT_EQ(stacksReport(), "güvenilir: true");
    EXPECT_EQ(presses(clock), 0);
    // Without the process the panel report still presses the clock, twice.
    EXPECT_EQ(panelReport(), "güvenilir: true\nsaat: com.apple.menuextra.clock");
    EXPECT_EQ(presses(clock), 2);
}

TEST_F(NotificationPanelReportsTest, PanelDumpDescribesOnlyTheNewWindowRedacted) {
    // The capital C shows that the clock is found whatever the case of its identifier. The width
    // of 380.7 is expected as 380, its fraction dropped.
    const AXElement clock = addItem(
        "com.apple.menuextra.Clock",
        Spec{"AXWindow", {{"AXSize", rt::Size{380.7, 900}}}, {}, {}, {stack("Name:Show Details")}});
    EXPECT_EQ(panelReport(),
              "güvenilir: true\n"
              "saat: com.apple.menuextra.clock\n"
              "pencere önce: 1, sonra: 2\n"
              "boyut: 380x900\n"
              "AXWindow\n"
              "  AXGroup | alt=AXNotificationCenterAlertStack | Description=«Chat», <3>, <12> | "
              "çocuk=1 | eylemler=[\"AXPress\", \"Name:Show Details\"]\n"
              "    AXStaticText | Value=<12>");
    EXPECT_EQ(presses(clock), 2);
    EXPECT_FALSE(openPanel);
}

TEST_F(NotificationPanelReportsTest, ProbeOpensTheFirstGroupByItsDetailsAction) {
    struct Row {
        const char* name;
        std::optional<Spec> panel;
        // Makes the group's action fail with this error.
        std::optional<AXError> fault;
        std::string expected;
    };
    const std::string group =
        "  AXGroup | alt=AXNotificationCenterAlertStack | Description=«Chat», <3>, <12> | "
        "çocuk=1 | eylemler=[\"AXPress\", ";
    // Window counts start from the banner: 1 before, 2 with the panel, 3 once the details action
    // has opened its window. In the first row only the action's first line is printed, without
    // "Target:0x0". In the second, -25204 is the value of `cannotComplete`, and the count stays at
    // 2.
    const Row rows[] = {
        {"Turkish details action opens a further window",
         Spec{"AXWindow",
              {},
              {},
              {},
              {stack("Name:Ayrıntıları Göster\nTarget:0x0"), stack("Detail")}},
         std::nullopt,
         "güvenilir: true\n"
         "grup: 2\n"
         "— ilk grup açılıyor: 0\n"
         "pencere: önce 1, açılınca 2, şimdi 3\n"
         "AXWindow\n" +
             group + "\"Name:Ayrıntıları Göster\"]\n" + "    AXStaticText | Value=<12>\n" + group +
             "\"Detail\"]\n" +
             "    AXStaticText | Value=<12>\n"
             "— başka pencere\n"
             "AXWindow | alt=AXSystemDialog\n"
             "  AXButton | Title=Clear All"},
        {"English details action, whose failure is reported",
         Spec{"AXWindow", {}, {}, {}, {stack("Name:Show Details")}}, AXError::cannotComplete,
         "güvenilir: true\n"
         "grup: 1\n"
         "— ilk grup açılıyor: -25204\n"
         "pencere: önce 1, açılınca 2, şimdi 2\n"
         "AXWindow\n" +
             group + "\"Name:Show Details\"]\n" + "    AXStaticText | Value=<12>"},
        {"no groups: nothing is opened",
         Spec{"AXWindow",
              {},
              {},
              {},
              {{"AXStaticText", {{"AXValue", std::string("No notifications")}}}}},
         std::nullopt,
         "güvenilir: true\n"
         "grup: 0\n"
         "pencere: önce 1, açılınca 2, şimdi 2\n"
         "AXWindow\n"
         "  AXStaticText | Value=<16>"},
        {"no panel", std::nullopt, std::nullopt, "güvenilir: true\npanel açılmadı"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Drops the presses of the row before, so that the counts below cover this row alone.
        ax.clearRecord();
        const AXElement clock = addItem("com.apple.menuextra.clock");
        std::optional<AXElement> details;
        if (row.panel) {
            // Gives the clock a handler that also prepares the panel's first group. It captures by
            // reference, which holds because the clock is removed before the row's variables go
            // away. The row without a panel keeps the plain handler from `addItem`.
            ax.onAction(clock, "AXPress", [&] {
                if (openPanel) {
                    ax.remove(*openPanel);
                    openPanel.reset();
                    return AXError::success;
                }
                openPanel = ax.addWindow(notifications.pid(), *row.panel);
                const auto first = ax.find(*openPanel, [&](AXElement e) {
                    return ax.string(e, "AXSubrole") == "AXNotificationCenterAlertStack";
                });
                if (!first) return AXError::success;
                std::vector<std::string> names;
                ax.copyActionNames(*first, names);
                // `stack` lists "AXPress" first, so index 1 is the details action, under its full
                // name including any further lines.
                ax.onAction(*first, names[1], [&] {
                    details =
                        ax.addWindow(notifications.pid(),
                                     {"AXWindow",
                                      {{"AXSubrole", std::string("AXSystemDialog")}},
                                      {},
                                      {},
                                      {{"AXButton", {{"AXTitle", std::string("Clear All")}}}}});
                    return AXError::success;
                });
                if (row.fault) ax.failAction(*first, names[1], *row.fault);
                return AXError::success;
            });
        }
        EXPECT_EQ(stacksReport(), row.expected);
        EXPECT_EQ(presses(clock), 2);
        EXPECT_FALSE(openPanel);
        // Only the first group is opened, and only through its details action
        // (a failed action is not recorded).
        int opened = 0;
        for (const auto& p : ax.performed()) opened += p.element != clock;
        // A report line ending in "açılıyor: 0" means the action succeeded, so one action on
        // something other than the clock is expected. The failed row prints -25204 and expects
        // none, like the rows without a group or a panel.
        EXPECT_EQ(opened, row.expected.find("açılıyor: 0") != std::string::npos ? 1 : 0);
        // The details window outlives the report, so it is removed here; otherwise the next row
        // would start from 2 windows instead of 1.
        if (details) ax.remove(*details);
        ax.remove(clock);
        ax.clearFaults();
    }
}

}  // namespace
}  // namespace focus
