// Typing into every text field of the island, key by key through the island
// panel's keyboard dispatch, with the panel drawn between two keys as on
// screen: a field rebuilt by the first key would lose the ones after it.
#include <gtest/gtest.h>

#include "IslandControllerFixture.h"
#include "agents/AgentCards.h"
#include "agents/AgentConnection.h"
#include "agents/AgentJson.h"
#include "creator/PrompterModel.h"
#include "notifications/NotificationIsland.h"
#include "platform/sim/SimNotificationCenter.h"
#include "quicksettings/QuickSettings.h"
#include "tools/ClipboardPicker.h"
#include "tools/SearchModel.h"
#include "ui/hosting/KeyboardDispatcher.h"

namespace islandtest {
namespace {

using Page = hub::HubState::Page;

// Stands in for the agent's end of the line: replies are dropped and the close callback is never
// kept or called, so the session cannot end from this side.
struct Connection : agents::AgentConnection {
    void reply(std::string) override {}
    void setOnClose(std::function<void()>) override {}
};

// Each value needs a case in both open() and typed(), and a Row in the instantiation below, to be
// tested.
enum class Field { search, picker, prompter, wifiPassword, notificationReply, agentPrompt };

// The name becomes the last part of the test's name, so it must be unique and made of letters,
// digits or underscores.
struct Row {
    const char* name;
    Field field;
};

// Runs one test body over all the fields: open() brings a field up, typeOnIsland() sends the keys,
// and typed() reads the text back from the model behind that field.
class IslandTyping : public IslandControllerTest, public testing::WithParamInterface<Row> {
protected:
    void SetUp() override {
        IslandControllerTest::SetUp();
        accessibility.setTrusted(true);
        workspace.launch({.bundleIdentifier = std::string("com.example.chat"),
                          .localizedName = std::string("Chat")});
        workspace.install("com.example.chat", "/Applications/Chat.app", "Chat");
        // Built on the fixture's accessibility and workspace, after the chat application is
        // launched and installed there.
        center = std::make_unique<platform::SimNotificationCenter>(accessibility, workspace);
        make();
    }
    void TearDown() override {
        // The base goes first, so the notification center is still alive while the base tears
        // down.
        IslandControllerTest::TearDown();
        center.reset();
    }

    // Opens the field as a user reaches it; the view to click first, if the
    // field does not take the keyboard by itself.
    std::optional<std::string> open(Field field) {
        switch (field) {
            case Field::search:
                controller->toggleSearch();
                return std::nullopt;
            case Field::picker:
                // Puts an entry in the clipboard history; the time that follows lets the history
                // pick up the copy before the picker opens.
                pasteboard.setString("first");
                advance(0.6);
                controller->toggleClipboardPicker();
                return std::nullopt;
            case Field::prompter:
                controller->openHubPage(Page::prompter);
                // The editor does not take the keyboard by itself, so the caller gets its tag to
                // click.
                return "prompter-editor";
            case Field::wifiPassword: {
                auto& quick = controller->quickSettings();
                controller->openHubPage(Page::wifi);
                quick.refreshWiFi();
                quick.scan();
                // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a
                // function that returns a value.
                EXPECT_TRUE(loop.runUntil([&] { return !*quick.scanning; }));
                quick.join({"Ofis", -81, true, false});
                return std::nullopt;
            }
            case Field::notificationReply: {
                auto shown = center->show({"Chat", "Ada", "hello"});
                loop.runPending();
                // The shown element ties the reply to the notification on screen, while the record
                // carries the same application, sender and text.
                controller->startReply(shown.element,
                                       {7, "com.example.chat", "Ada", "", "hello", loop.wallNow(),
                                        std::nullopt});
                return std::nullopt;
            }
            case Field::agentPrompt: {
                // A finished turn of an agent, wrapped below in the envelope that receive() takes
                // as text; it gives the island a session to prompt.
                agents::Json stop{{"session_id", "s1"},
                                  {"cwd", "/home/ada/shop"},
                                  {"hook_event_name", "Stop"},
                                  {"last_assistant_message", "Done."}};
                controller->agents().receive(
                    agents::Json{{"agent", "claude"}, {"host", ""}, {"term", ""}, {"event", stop}}
                        .dump(),
                    std::make_shared<Connection>());
                // Lets the event be handled first: front() on an empty session list would be
                // undefined.
                loop.runPending();
                controller->startAgentPrompt(controller->agents().sessions->front());
                return std::nullopt;
            }
        }
        // Reached only by a value outside the enumerators; the cases above all return.
        return std::nullopt;
    }
    // Reads the model and not the drawn text, so a key counts only if it got through to the
    // field's state.
    std::string typed(Field field) {
        switch (field) {
            case Field::search: return *controller->searchModel()->query();
            case Field::picker: return *controller->clipboardPicker()->query();
            case Field::prompter: return *controller->prompter().text;
            case Field::wifiPassword: return *controller->quickSettings().password;
            case Field::notificationReply: return *controller->replyModel()->text;
            case Field::agentPrompt: return *controller->agentPromptModel()->text;
        }
        return {};
    }

    // Presses and releases at one point, 4 in from the frame's top left corner, so it counts as a
    // click inside the view. A missing tag fails the test and ends this helper only.
    void clickOnIsland(const std::string& tag) {
        const auto f = controller->panel().layout()->frame(tag);
        ASSERT_TRUE(f) << tag;
        controller->panel().pointer().pressed({f->x + 4, f->y + 4});
        controller->panel().pointer().released({f->x + 4, f->y + 4});
        advance(0.1);
    }
    void typeOnIsland(const std::string& keys) {
        for (const char c : keys) {
            // Each char is sent as a one-byte string, so keys must be plain ASCII; a multibyte
            // letter would be split into several events.
            controller->panel().keyboard().keyPressed(ui::KeyEvent{0, false, false, false, {c}});
            // The pause lets the panel redraw between keys. Without it all three could land in the
            // same field instance and a rebuild would go unnoticed.
            advance(0.2);
        }
    }

    std::unique_ptr<platform::SimNotificationCenter> center;
};

// The panel must accept keys before any click, even for the field that needs one. A field that
// lost focus after the first key would end with "x" and not "xyz".
TEST_P(IslandTyping, EveryKeyReachesTheField) {
    const Row& row = GetParam();
    const auto click = open(row.field);
    advance(0.5);
    EXPECT_TRUE(controller->panel().acceptsKey);
    if (click) clickOnIsland(*click);
    typeOnIsland("xyz");
    EXPECT_EQ(typed(row.field), "xyz");
}

// The last argument names each case after its row, giving for example
// Fields/IslandTyping.EveryKeyReachesTheField/picker in place of a bare index.
INSTANTIATE_TEST_SUITE_P(Fields, IslandTyping,
                         testing::Values(Row{"search", Field::search}, Row{"picker", Field::picker},
                                         Row{"prompter", Field::prompter},
                                         Row{"wifiPassword", Field::wifiPassword},
                                         Row{"notificationReply", Field::notificationReply},
                                         Row{"agentPrompt", Field::agentPrompt}),
                         [](const testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace islandtest
