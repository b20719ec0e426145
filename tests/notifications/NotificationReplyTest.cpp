/*
 * Replying to a notification is tested from its text rules up to the full path through a simulated
 * accessibility tree. clean and isReplyAction work on strings alone. For a shown banner, begin
 * performs the reply action, which brings up a text field; send then writes the text and uses the
 * send button or, failing that, the banner's own send action. On such a banner send depends on an
 * earlier begin, and cancel closes the field again.
 */
#include "notifications/NotificationReply.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/sim/SimAccessibility.h"
#include "platform/sim/SimNotificationCenter.h"
#include "platform/sim/SimWorkspace.h"
#include "rt/VirtualLoop.h"

namespace notifications {
namespace {

using platform::AXElement;
using platform::AXError;
using Spec = platform::SimAccessibility::Spec;

TEST(NotificationReplyTest, CleanRemovesExactlyTheTwelveInvisibleScalars) {
    EXPECT_EQ(NotificationReply::clean("\u200E\u200F\u202A\u202B\u202C\u202D\u202E\u2066\u2067"
                                       "\u2068\u2069\uFEFF"),
              "");
    // U+200B is invisible as well but not among the twelve, so it stays while the mark between b
    // and c goes.
    EXPECT_EQ(NotificationReply::clean("a\u200Bb\u200Fc"), "a\u200Bbc");
}

TEST(NotificationReplyTest, ReplyActionsAreRecognisedAfterNormalising) {
    struct Case {
        const char* name;
        std::string action;
        bool reply;
    };
    const Case cases[] = {
        {"custom English, mixed case, mark inside", "Name:Re\u200FPLy\nTarget:0x0\nSelector:(null)",
         true},
        {"custom Turkish", "Name:Yanıtla\nTarget:0x0", true},
        {"two words", "Yanıt ver", true},
        {"Turkish capitals lower to dotted i", "YANITLA", false},
        {"blank kept", "Name: Reply", false},
        {"press", "AXPress", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(NotificationReply::isReplyAction(c.action), c.reply);
    }
}

// ax and workspace must stay above center, which is built from them.
struct ReplierTest : testing::Test {
    rt::VirtualLoop loop;
    platform::SimAccessibility ax{loop};
    platform::SimWorkspace workspace;
    platform::SimNotificationCenter center{ax, workspace};

    void SetUp() override { ax.setTrusted(true); }

    platform::SimNotificationCenter::Banner show(bool replyable = true) {
        return center.show({"Messages", "Ada", "See you", replyable});
    }
    // If begin fails, send is not called at all.
    bool answer(const platform::SimNotificationCenter::Banner& banner, const std::string& text) {
        return NotificationReplier::begin(ax, banner.element) &&
               NotificationReplier::send(ax, banner.element, text);
    }
};

TEST_F(ReplierTest, RepliesThroughTheBannersFieldAndSendButton) {
    auto banner = show();
    EXPECT_FALSE(NotificationReplier::textArea(ax, banner.element));
    ASSERT_TRUE(NotificationReplier::begin(ax, banner.element));
    EXPECT_EQ(NotificationReplier::textArea(ax, banner.element), center.replyField(banner));
    EXPECT_TRUE(NotificationReplier::send(ax, banner.element, "On my way "));
    EXPECT_EQ(
        center.answers(),
        (std::vector<platform::SimNotificationCenter::Answer>{{banner.identifier, "On my way "}}));
}

TEST_F(ReplierTest, EveryFailedStepIsReportedAndNothingIsSentAfterIt) {
    struct Case {
        const char* name;
        platform::SimNotificationCenter::Faults faults;
    };
    // When the text is silently dropped the write itself gives no error, so success has to be
    // judged by what the field holds afterwards.
    const Case cases[] = {
        {"reply action refused", {.reply = AXError::cannotComplete}},
        {"field never appears", {.noField = true}},
        {"text not written", {.write = AXError::cannotComplete}},
        {"text silently dropped", {.writeIgnored = true}},
        {"send refused", {.send = AXError::cannotComplete}},
        {"no send button nor action", {.noSendButton = true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        center.setFaults(c.faults);
        EXPECT_FALSE(answer(show(), "hi"));
        EXPECT_TRUE(center.answers().empty());
    }
    EXPECT_FALSE(answer(show(false), "hi"));  // no reply action at all
}

TEST_F(ReplierTest, BeginFailsForAVanishedBannerAndCancelClosesTheField) {
    auto gone = show();
    center.dismiss(gone);
    EXPECT_FALSE(NotificationReplier::begin(ax, gone.element));

    auto banner = show();
    ASSERT_TRUE(NotificationReplier::begin(ax, banner.element));
    NotificationReplier::cancel(ax, banner.element);
    EXPECT_FALSE(center.replyField(banner));
}

TEST_F(ReplierTest, SendButtonNeedsItsOwnLabelElseTheBannersSendActionIsUsed) {
    AXElement app = ax.addProcess(77);
    // A field and a button whose description is empty though its title says
    // send: not the send button.
    AXElement banner =
        ax.add(app, {"AXGroup",
                     {},
                     {"Name:Send\nTarget:0x0"},
                     {},
                     {{"AXTextField", {}, {}, {"AXValue", "AXFocused"}},
                      {"AXButton",
                       {{"AXDescription", std::string()}, {"AXTitle", std::string("Send")}},
                       {"AXPress"}}}});
    EXPECT_TRUE(NotificationReplier::send(ax, banner, "ok"));
    // One action was performed in all, and on the banner, so the button was not pressed: its title
    // does not make up for the empty description.
    ASSERT_EQ(ax.performed().size(), 1u);
    EXPECT_EQ(ax.performed()[0].element, banner);
    EXPECT_EQ(ax.performed()[0].action, "Name:Send\nTarget:0x0");
}

TEST_F(ReplierTest, WalkStopsTwelveLevelsDown) {
    AXElement app = ax.addProcess(77);
    Spec deep{"AXTextField", {}, {}, {"AXValue"}};
    // Twelve wraps put the field at depth 12, counting the root as 0, and the walk covers depths 0
    // to 11. Starting one group lower, as the last check does, moves the field to depth 11, where
    // it is found.
    for (int i = 0; i < 12; ++i) deep = Spec{"AXGroup", {}, {}, {}, {deep}};
    AXElement tooDeep = ax.add(app, deep);  // the field sits at depth 12
    EXPECT_FALSE(NotificationReplier::textArea(ax, tooDeep));
    EXPECT_TRUE(NotificationReplier::textArea(ax, ax.childrenOf(tooDeep).front()));
}

}  // namespace
}  // namespace notifications
