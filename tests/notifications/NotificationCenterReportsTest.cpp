/*
 * Runs the notification centre reports against a simulated accessibility tree, workspace and
 * notification centre, and compares the text they write. `run` starts a report, lets the test act
 * while it is active, then moves the virtual clock until it finishes and reads the file back. The
 * expected texts show the redaction rule: application names, roles and button labels stay
 * readable, while message texts are replaced by their length. Runs within one test share a path,
 * and a later report replaces the earlier text.
 */
#include "notifications/NotificationCenterReports.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <limits>

#include "platform/sim/SimAccessibility.h"
#include "platform/sim/SimNotificationCenter.h"
#include "platform/sim/SimWorkspace.h"
#include "rt/Files.h"
#include "rt/VirtualLoop.h"
#include "support/TestEnv.h"

namespace notifications {
namespace {

using namespace std::chrono_literals;
using platform::AXElement;
using Spec = platform::SimAccessibility::Spec;
using Kind = NotificationCenterReports::Kind;

struct NotificationCenterReportsTest : testing::Test {
    rt::VirtualLoop loop;
    platform::SimAccessibility ax{loop};
    platform::SimWorkspace workspace;
    platform::SimNotificationCenter center{ax, workspace};
    testsupport::TempHome home;
    // Must stay below `home`, which its initializer reads.
    std::string path = (home.path() / "report.txt").string();

    void SetUp() override {
        ax.setTrusted(true);
        // The application has to be known to the workspace for its name to be kept. Otherwise
        // "Chat" would have nothing to set it apart from message text.
        workspace.launch({0, "com.example.chat", "Chat"});
    }
    std::string run(
        Kind kind, double seconds, const std::function<void()>& meanwhile = [] {}) {
        NotificationCenterReports report(kind, loop, ax, workspace, path, seconds);
        report.start();
        // Called after `start`, so what the test does here happens while the report is watching
        // and not before it.
        meanwhile();
        // The bound is 10000 steps of 10 ms, or 100 virtual seconds, so a report that does not end
        // fails the expectation below instead of hanging the test.
        for (int i = 0; i < 10000 && !report.finished(); ++i) loop.advance(10ms);
        EXPECT_TRUE(report.finished());
        return rt::readFile(path).value_or("<none>");
    }
};

TEST_F(NotificationCenterReportsTest, DescriptionsRedactTextsButKeepNamesAndLabels) {
    // The text is handled piece by piece between commas: the known name is quoted, "Hello" becomes
    // <5> and "How are you?" becomes <12>.
    EXPECT_EQ(NotificationCenterReport::redacted(workspace, "Chat, Hello, How are you?"),
              "«Chat», <5>, <12>");
    AXElement app = ax.addProcess(900);
    // Covers the odd cases together: an empty subrole, which is still printed as `alt=`, an action
    // name with a second line, which is cut at the line break, and a child without attributes,
    // which is reduced to its role.
    AXElement group = ax.add(app, {"AXGroup",
                                   {{"AXSubrole", std::string()},
                                    {"AXIdentifier", std::string("g1")},
                                    {"AXDescription", std::string("Chat, Hi")}},
                                   {"AXPress", "Name:Reply\nTarget:0x0"},
                                   {},
                                   {{"AXButton", {{"AXTitle", std::string("Send now")}}},
                                    {"AXStaticText", {{"AXValue", std::string("secret")}}},
                                    {"AXGroup"}}});
    auto children = ax.childrenOf(group);
    EXPECT_EQ(NotificationCenterReport::describe(ax, workspace, group),
              "AXGroup | alt= | kimlik=g1 | Description=«Chat», <2> | çocuk=3 | "
              "eylemler=[\"AXPress\", \"Name:Reply\"]");
    EXPECT_EQ(NotificationCenterReport::describe(ax, workspace, children[0]),
              "AXButton | Title=Send now");
    EXPECT_EQ(NotificationCenterReport::describe(ax, workspace, children[1]),
              "AXStaticText | Value=<6>");
    EXPECT_EQ(NotificationCenterReport::describe(ax, workspace, children[2]), "AXGroup");

    Spec deep{"AXStaticText"};
    for (int i = 0; i < 18; ++i) deep = Spec{"AXGroup", {}, {}, {}, {deep}};
    std::vector<std::string> lines;
    NotificationCenterReport::tree(ax, workspace, ax.add(app, deep), 0, lines);
    EXPECT_EQ(lines.size(), 18u);  // depths 0 to 17; the text at 18 is left out
}

TEST(NotificationCenterReport, SizeLinesTruncateAndNameUnknownSizes) {
    // The fraction is cut, not rounded, so 344.9 gives 344. Converting NaN, infinity or 1e300 to
    // an integer is undefined in C++, so these have to be caught before the conversion.
    const std::pair<rt::Size, const char*> rows[] = {
        {{344.9, 84}, "boyut: 344x84"},
        {{std::nan(""), 84}, "boyut: ?"},
        {{344, std::numeric_limits<double>::infinity()}, "boyut: ?"},
        {{1e300, 84}, "boyut: ?"},  // no whole number holds it
    };
    for (const auto& [size, line] : rows) EXPECT_EQ(NotificationCenterReport::sizeLine(size), line);
}

TEST_F(NotificationCenterReportsTest, DumpDescribesTheFirstNewWindowOwnerOnly) {
    std::string text = run(Kind::dump, 5, [&] {
        // Gives the report time to count the windows open at the start. The banner shown
        // afterwards is then new, which the lines "başta açık pencere: 0" and "yeni pencere: 1"
        // depend on.
        loop.advance(300ms);
        center.show({"Chat", "Ada", "See you at 5", false, "b1"});
    });
    // The sender "Ada" appears only as <3> and "See you at 5" as <12>, both in the group's
    // description and in the text elements. Two spaces of indentation mark each level of the tree.
    EXPECT_EQ(text,
              "güvenilir: true\n"
              "başta açık pencere: 0\n"
              "yeni pencere: 1\n"
              "boyut: 344x84\n"
              "AXWindow | alt=AXSystemDialog\n"
              "  AXGroup | çocuk=1\n"
              "    AXGroup | alt=AXNotificationCenterBanner | kimlik=b1 | Description=«Chat», "
              "<3>, <12> | çocuk=3 | eylemler=[\"AXPress\", \"Name:Close\"]\n"
              "      AXImage | Description=«Chat»\n"
              "      AXStaticText | kimlik=title | Value=<3>\n"
              "      AXStaticText | kimlik=body | Value=<12>");
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    // The report describes what is on screen, so the mode must give no access to group or others.
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    center.quit();
    // Without the process there is nothing to watch, and the report ends after saying so.
    EXPECT_EQ(run(Kind::dump, 1), "güvenilir: true\nNotificationCenter süreci yok");
}

TEST_F(NotificationCenterReportsTest, WatchWritesOnlyChangesAndProbeRepliesOnce) {
    // With no banner there is no change to write, so only the first and the closing line appear.
    EXPECT_EQ(run(Kind::watch, 1), "güvenilir: true\nbitti");

    std::string probe = run(Kind::replyProbe, 5, [&] {
        loop.advance(200ms);
        // The `true` gives this banner the reply action that the probe looks for. The dump test
        // passes `false` and lists only pressing and closing.
        center.show({"Chat", "Ada", "x", true, "b2"});
    });
    EXPECT_NE(probe.find("— önce\nAXWindow | alt=AXSystemDialog"), std::string::npos);
    // The result stands between the two trees. The text field searched for next is what the reply
    // action opens.
    EXPECT_NE(probe.find("— Yanıtla sonucu: 0\n— sonra\n"), std::string::npos);
    EXPECT_NE(probe.find("AXTextField"), std::string::npos);

    center.launch();
    ax.setTrusted(false);
    // Without trust the probe finds no box with a reply action and gives up when its second is
    // over, with a line that says so.
    EXPECT_EQ(run(Kind::replyProbe, 1), "güvenilir: false\nYanıtla eylemli kutu gelmedi");
}

}  // namespace
}  // namespace notifications
