/*
 * Runs a simulated accessibility tree, and a simulated notification center built on top of it,
 * through reads, writes, actions, observers, the trust prompt and replies to banners. The base
 * fixture owns a virtual loop and the tree, and grants trust before each test because an untrusted
 * read answers apiDisabled. The derived fixture adds a workspace and a center on that same tree,
 * so banners are read, filled in and pressed through the ordinary element calls. Work posted to
 * the loop waits until a test calls runPending or advance, which lets a test look at the state on
 * both sides of a turn.
 */
#include "platform/sim/SimAccessibility.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/sim/SimNotificationCenter.h"
#include "platform/sim/SimWorkspace.h"
#include "rt/VirtualLoop.h"

namespace platform {
namespace {

struct SimAccessibilityTest : testing::Test {
    rt::VirtualLoop loop;
    // Built from the loop, so it has to be declared after it; members are constructed in order and
    // destroyed in reverse.
    SimAccessibility ax{loop};

    void SetUp() override { ax.setTrusted(true); }
};

TEST_F(SimAccessibilityTest, ReadsTheTreeAndAnswersErrorsForWhatIsNotThere) {
    AXElement app = ax.addProcess(42);
    // The braces hold, in order, the role, the attributes, the actions, the settable attributes
    // and the children. Empty braces keep the later ones in their places.
    AXElement window = ax.add(app, {"AXWindow",
                                    {{"AXSubrole", std::string("AXStandardWindow")}},
                                    {},
                                    {},
                                    {{"AXButton", {{"AXTitle", std::string("OK")}}, {"AXPress"}},
                                     {"AXStaticText", {{"AXValue", std::string("hello")}}}}});
    ax.add(app, {"AXMenuBar"});

    // AXWindows picks out the window alone, while AXChildren also counts the menu bar, hence one
    // element here and two below.
    EXPECT_EQ(ax.elements(app, "AXWindows"), std::vector<AXElement>{window});
    EXPECT_EQ(ax.elements(app, "AXChildren")->size(), 2u);
    auto children = ax.childrenOf(window);
    ASSERT_EQ(children.size(), 2u);
    EXPECT_EQ(ax.string(children[0], "AXTitle"), "OK");
    // The spec gave no AXParent and no pid for this element: both answers come from its place in
    // the tree under process 42.
    EXPECT_EQ(ax.element(children[1], "AXParent"), window);
    int pid = 0;
    EXPECT_EQ(ax.pid(children[1], pid), AXError::success);
    EXPECT_EQ(pid, 42);

    AXValue value;
    // Each kind of absence has its own error: an attribute the element lacks, a process that was
    // never added, and further down an element that has been removed.
    EXPECT_EQ(ax.copyAttributeValue(window, "AXTitle", value), AXError::attributeUnsupported);
    EXPECT_EQ(ax.copyAttributeValue(ax.applicationElement(7), "AXRole", value),
              AXError::cannotComplete);
    // Removing the window takes its children along. The handle in children[0] is still held but no
    // longer valid, and AXWindows becomes an empty list, not a missing value.
    ax.remove(window);
    EXPECT_EQ(ax.copyAttributeValue(children[0], "AXRole", value), AXError::invalidUIElement);
    EXPECT_EQ(ax.elements(app, "AXWindows"), std::vector<AXElement>{});

    // Trust counts at the time of each call: the application element is still there, yet reading
    // it is now refused.
    ax.setTrusted(false);
    EXPECT_EQ(ax.copyAttributeValue(app, "AXRole", value), AXError::apiDisabled);
}

TEST_F(SimAccessibilityTest, WritesNeedSettableAttributesAndFaultsChangeNothing) {
    AXElement app = ax.addProcess(42);
    // The fourth brace makes AXValue and AXFocused settable. The label below has a value but no
    // such list, so writing to it is refused.
    AXElement field =
        ax.add(app, {"AXTextField", {{"AXValue", std::string()}}, {}, {"AXValue", "AXFocused"}});
    AXElement label = ax.add(app, {"AXStaticText", {{"AXValue", std::string("x")}}});

    EXPECT_EQ(ax.setAttributeValue(label, "AXValue", std::string("y")),
              AXError::attributeUnsupported);
    EXPECT_EQ(ax.setAttributeValue(field, "AXValue", std::string("hi")), AXError::success);
    EXPECT_EQ(ax.string(field, "AXValue"), "hi");
    // Focus is written on the field but also shows on the system-wide element, which has to name
    // the same field.
    EXPECT_EQ(ax.setAttributeValue(field, "AXFocused", true), AXError::success);
    EXPECT_EQ(ax.element(ax.systemWideElement(), "AXFocusedUIElement"), field);
    EXPECT_EQ(ax.boolean(field, "AXFocused"), true);

    // An injected write fault supplies the result and leaves the stored text alone, so "hi" is
    // still read back rather than "lost".
    ax.failWrite(field, "AXValue", AXError::cannotComplete);
    EXPECT_EQ(ax.setAttributeValue(field, "AXValue", std::string("lost")), AXError::cannotComplete);
    EXPECT_EQ(ax.string(field, "AXValue"), "hi");
    // The typed read turns an error into nullopt. The value underneath survives, as the read after
    // clearFaults shows.
    ax.failRead(field, "AXValue", AXError::noValue);
    EXPECT_EQ(ax.string(field, "AXValue"), std::nullopt);
    ax.clearFaults();
    EXPECT_EQ(ax.string(field, "AXValue"), "hi");
    // The two are the text "hi" and the focus; the label's refused write is missing as well.
    EXPECT_EQ(ax.writes().size(), 2u);  // the failed write is not recorded
}

TEST_F(SimAccessibilityTest, ActionsRunTheirHandlersAndUnlistedOnesAreRefused) {
    AXElement app = ax.addProcess(42);
    AXElement button = ax.add(app, {"AXButton", {}, {"AXPress"}});
    int presses = 0;
    ax.onAction(button, "AXPress", [&] {
        ++presses;
        return AXError::success;
    });
    std::vector<std::string> names;
    EXPECT_EQ(ax.copyActionNames(button, names), AXError::success);
    EXPECT_EQ(names, std::vector<std::string>{"AXPress"});
    EXPECT_EQ(ax.performAction(button, "AXPress"), AXError::success);
    EXPECT_EQ(ax.performAction(button, "AXShowMenu"), AXError::actionUnsupported);
    // The injected failure answers in place of the handler, so presses stays at 1 after the second
    // AXPress.
    ax.failAction(button, "AXPress", AXError::cannotComplete);
    EXPECT_EQ(ax.performAction(button, "AXPress"), AXError::cannotComplete);
    EXPECT_EQ(presses, 1);
    // Just the successful press is listed, neither the unlisted AXShowMenu nor the press that was
    // made to fail.
    EXPECT_EQ(ax.performed(), (std::vector<SimAccessibility::Performed>{{button, "AXPress"}}));
}

TEST_F(SimAccessibilityTest, ObserversHearNewWindowsOnALaterTurnUntilDestroyed) {
    AXElement app = ax.addProcess(42);
    std::unique_ptr<AXObserver> observer;
    ASSERT_EQ(ax.createObserver(42, observer), AXError::success);
    std::unique_ptr<AXObserver> none;
    // No process 43 was added, so there is nothing to observe and creation itself fails.
    EXPECT_EQ(ax.createObserver(43, none), AXError::failure);
    std::vector<AXElement> created;
    ASSERT_EQ(observer->addNotification(
                  app, "AXWindowCreated",
                  [&](AXElement window, const std::string&) { created.push_back(window); }),
              AXError::success);
    // The window exists at once, but its notification is posted to the loop, so the callback has
    // not run before runPending.
    AXElement first = ax.addWindow(42, {"AXWindow"});
    EXPECT_TRUE(created.empty());
    loop.runPending();
    EXPECT_EQ(created, std::vector<AXElement>{first});

    ax.addWindow(42, {"AXWindow"});
    // The second window's notification is already waiting when the observer goes. Destroying the
    // observer must cancel it, or the callback would add a second element.
    observer.reset();
    loop.runPending();
    EXPECT_EQ(created.size(), 1u);
}

TEST_F(SimAccessibilityTest, PromptIsCountedAndMayGrantLater) {
    ax.setTrusted(false);
    EXPECT_FALSE(ax.isProcessTrustedWithPrompt());
    EXPECT_EQ(ax.prompts(), 1);
    // Granting takes effect on a later turn: the prompting call and the check right after it both
    // still answer false, and the answer changes once the loop has run.
    ax.setGrantOnPrompt(true);
    EXPECT_FALSE(ax.isProcessTrustedWithPrompt());
    EXPECT_FALSE(ax.isProcessTrusted());
    loop.runPending();
    EXPECT_TRUE(ax.isProcessTrusted());
}

struct SimNotificationCenterTest : SimAccessibilityTest {
    SimWorkspace workspace;
    SimNotificationCenter center{ax, workspace};

    // Dereferences the search result, so the banner must contain a button. The tests call this
    // once the reply field has appeared.
    AXElement replyButton(AXElement banner) {
        return *ax.find(banner, [&](AXElement e) { return ax.string(e, "AXRole") == "AXButton"; });
    }
};

TEST_F(SimNotificationCenterTest, BannerWindowCarriesTheBannerAndAcceptsAReply) {
    // Constructing the center is enough to register its process in the workspace; no launch call
    // is needed first.
    ASSERT_EQ(workspace.runningApplications(SimNotificationCenter::bundleIdentifier).size(), 1u);
    auto banner = center.show({"Messages", "Ada", "See you at 5"});
    AXElement app = ax.applicationElement(center.pid());
    EXPECT_EQ(ax.elements(app, "AXWindows"), std::vector<AXElement>{banner.window});
    EXPECT_EQ(ax.string(banner.window, "AXSubrole"), "AXSystemDialog");
    EXPECT_EQ(ax.string(banner.element, "AXSubrole"), "AXNotificationCenterBanner");
    EXPECT_EQ(ax.string(banner.element, "AXDescription"), "Messages, Ada, See you at 5");
    EXPECT_EQ(ax.string(banner.element, "AXIdentifier"), banner.identifier);

    std::vector<std::string> actions;
    ax.copyActionNames(banner.element, actions);
    ASSERT_EQ(actions.size(), 3u);
    // An action's name is this whole multi-line text, and performAction needs it complete, not
    // just the word Reply.
    EXPECT_EQ(actions[2], "Name:Reply\nTarget:0x0\nSelector:(null)");
    // There is no field until the reply action has been performed. After that, the field is
    // written first and the button pressed second, because the answer takes the text the field
    // holds at the press.
    EXPECT_FALSE(center.replyField(banner));
    EXPECT_EQ(ax.performAction(banner.element, actions[2]), AXError::success);
    auto field = center.replyField(banner);
    ASSERT_TRUE(field);
    EXPECT_EQ(ax.setAttributeValue(*field, "AXValue", std::string("On my way")), AXError::success);
    EXPECT_EQ(ax.performAction(replyButton(banner.element), "AXPress"), AXError::success);
    EXPECT_EQ(center.answers(),
              (std::vector<SimNotificationCenter::Answer>{{banner.identifier, "On my way"}}));
    EXPECT_FALSE(ax.exists(banner.window));
}

// Each row breaks one step of show, reply, write and send, then checks how far the reply still
// gets.
TEST_F(SimNotificationCenterTest, EachReplyStepCanFail) {
    struct Case {
        const char* name;
        SimNotificationCenter::Faults faults;
        bool fieldAppears;
        // The result of writing "hi", kept apart from the text read back afterwards: an ignored
        // write reports success and still leaves the field empty.
        AXError write;
        std::string stored;
        bool sent;
    };
    const Case cases[] = {
        {"reply refused", {.reply = AXError::cannotComplete}, false, AXError::success, "", false},
        {"no field", {.noField = true}, false, AXError::success, "", false},
        // The process sends whatever the field holds, even nothing.
        {"write fails",
         {.write = AXError::cannotComplete},
         true,
         AXError::cannotComplete,
         "",
         true},
        {"write ignored", {.writeIgnored = true}, true, AXError::success, "", true},
        {"send fails", {.send = AXError::cannotComplete}, true, AXError::success, "hi", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Replaces the faults of the row before: "write fails" gets its field although "no field"
        // ran just ahead of it.
        center.setFaults(c.faults);
        auto banner = center.show({"Messages", "Ada", "x"});
        ax.performAction(banner.element, "Name:Reply\nTarget:0x0\nSelector:(null)");
        auto field = center.replyField(banner);
        ASSERT_EQ(bool(field), c.fieldAppears);
        // The first two rows end here, as there is nothing to write into or send.
        if (!field) continue;
        EXPECT_EQ(ax.setAttributeValue(*field, "AXValue", std::string("hi")), c.write);
        EXPECT_EQ(ax.string(*field, "AXValue"), c.stored);
        // Answers pile up in the one center across rows, so each row compares the growth and not
        // the total.
        size_t before = center.answers().size();
        AXError sent = ax.performAction(replyButton(banner.element), "AXPress");
        EXPECT_EQ(sent == AXError::success, c.sent);
        EXPECT_EQ(center.answers().size() - before, c.sent ? 1u : 0u);
    }
}

TEST_F(SimNotificationCenterTest, HidingDetailsTakesTheFieldAwayAndARestartGivesANewProcess) {
    auto banner = center.show({"Messages", "Ada", "x"});
    ax.performAction(banner.element, "Name:Reply\nTarget:0x0\nSelector:(null)");
    ASSERT_TRUE(center.replyField(banner));
    EXPECT_EQ(ax.performAction(banner.element, "Name:Hide Details\nTarget:0x0\nSelector:(null)"),
              AXError::success);
    EXPECT_FALSE(center.replyField(banner));

    int old = center.pid();
    // Launching again replaces the process: the pid changes, the old banner's elements are gone,
    // and the workspace lists the new pid.
    center.launch();
    EXPECT_NE(center.pid(), old);
    EXPECT_FALSE(ax.exists(banner.element));
    EXPECT_EQ(workspace.runningApplications(SimNotificationCenter::bundleIdentifier).front().pid,
              center.pid());
}

// Banners left on screen for good once made the island's banner watcher
// keep a growing list in view; the system takes them away after its display
// time, except while the user answers in one.
TEST_F(SimNotificationCenterTest, GivenALoopBannersLeaveAfterTheDisplayTime) {
    // A second center on the same tree, given the loop to time its banners; the fixture's own
    // center has none.
    SimNotificationCenter timed{ax, workspace, &loop};
    auto plain = timed.show({"Messages", "Ada", "x"});
    auto answering = timed.show({"Messages", "Bo", "y"});
    ax.performAction(answering.element, "Name:Reply\nTarget:0x0\nSelector:(null)");
    ASSERT_TRUE(timed.replyField(answering));
    // Stops a tenth of a second short, then the next advance lands exactly on the display time,
    // which pins the limit from both sides.
    loop.advance(SimNotificationCenter::displayTime - rt::seconds(0.1));
    EXPECT_TRUE(ax.exists(plain.window));
    loop.advance(rt::seconds(0.1));
    EXPECT_FALSE(ax.exists(plain.window));
    EXPECT_TRUE(ax.exists(answering.window)) << "the answer is still being written";
    // Closing the reply lets the banner expire again, at the latest one full display time later.
    ax.performAction(answering.element, "Name:Hide Details\nTarget:0x0\nSelector:(null)");
    loop.advance(SimNotificationCenter::displayTime);
    EXPECT_FALSE(ax.exists(answering.window));

    // Without a loop a banner stays until it is dismissed.
    auto kept = center.show({"Messages", "Cy", "z"});
    loop.advance(SimNotificationCenter::displayTime * 3);
    EXPECT_TRUE(ax.exists(kept.window));
}

}  // namespace
}  // namespace platform
