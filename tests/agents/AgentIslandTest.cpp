// The agent activities, their views and cards: sizes, what a click or a key
// does on the virtual clock, a few pixels, and a PNG of every state.
#include "agents/AgentIsland.h"

#include <gtest/gtest.h>

#include <QImage>

#include "AgentTestSupport.h"
#include "agents/AgentFigure.h"
#include "agents/AgentServer.h"
#include "agents/AgentViews.h"
#include "platform/sim/SimWorkspace.h"
#include "support/Snapshots.h"
#include "ui/SceneTestSupport.h"
#include "ui/drawing/Shape.h"
#include "ui/stacks/Stack.h"

namespace {

using agents::AgentIsland;
using agents::AgentMonitor;
using agents::AgentPromptModel;
using agents::AgentQuestionState;
using agents::Json;
using agenttest::RecordingConnection;
using Session = AgentMonitor::Session;
using State = AgentMonitor::State;

// The three fields shared by the events here. Callers add what their event needs, such as
// tool_name or last_assistant_message, before sending it.
Json hookEvent(const std::string& name, const std::string& session, const std::string& cwd) {
    return {{"session_id", session}, {"cwd", cwd}, {"hook_event_name", name}};
}

// Feeds hook events straight into a monitor that is never started, so no socket traffic is
// involved. The scene, the monitor and the server share the fixture's virtual loop, and what the
// monitor answers can be read from the recording connection that each send returns.
class AgentIslandTest : public ::testing::Test, public uitest::SceneFixture {
protected:
    void SetUp() override { agenttest::installServices(); }
    // The music is static and would outlive the test, so a later test would draw a dancing figure.
    void TearDown() override { agents::ClawdAnimation::music.reset(); }

    // Every event gets a connection of its own, as every hook run does. The caller keeps it to see
    // which replies that one event received. The host in the envelope is the bundle identifier
    // that a test launches in the simulated workspace.
    std::shared_ptr<RecordingConnection> send(const Json& event) {
        auto connection = std::make_shared<RecordingConnection>();
        monitor.receive(agenttest::envelope(event, "claude", "com.example.term"), connection);
        return connection;
    }
    std::shared_ptr<RecordingConnection> permission(const std::string& session,
                                                    const std::string& tool, Json input) {
        Json e = hookEvent("PermissionRequest", session, "/home/ada/" + session);
        e["tool_name"] = tool;
        e["tool_input"] = std::move(input);
        return send(e);
    }
    // One question that takes a single option and one that takes several, so a test passes through
    // both ways of answering. The session is always quiz, and a second call raises a new request
    // for it.
    std::shared_ptr<RecordingConnection> questions() {
        return permission("quiz", "AskUserQuestion", Json::parse(R"({"questions":[
            {"question":"Which database?","header":"Database","multiSelect":false,
             "options":[{"label":"Postgres","description":"A server"},{"label":"SQLite"}]},
            {"question":"Which features?","header":"Features","multiSelect":true,
             "options":[{"label":"Search"},{"label":"Tags"},{"label":"Export"}]}]})"));
    }
    std::shared_ptr<RecordingConnection> finished(const std::string& session,
                                                  const std::string& message) {
        Json e = hookEvent("Stop", session, "/home/ada/" + session);
        e["last_assistant_message"] = message;
        return send(e);
    }
    // Returns a copy, which does not follow later changes: after a click or an event the session
    // has to be fetched again. An unknown id fails the test but returns an empty session, so the
    // remaining checks still run.
    Session session(const std::string& id) const {
        for (const auto& s : *monitor.sessions)
            if (s.id == id) return s;
        ADD_FAILURE() << "no session " << id;
        return {};
    }

    // The expanded island: the header row and the body at its height.
    static ui::View expanded(const island::IslandActivity& a) {
        using namespace ui;
        // The content needs 12 + 22 + 10 + height + 16, that is the height plus 60, and the black
        // shape is the height plus 70, so 10 stay free at the bottom. The outer frame adds 10 more
        // around it: a height of 44 gives a shape of 114 in a picture of 124.
        return VStack(
                   {.spacing = 10},
                   {HStack({.spacing = 0}, {a.leading, Spacer(), a.trailing}).frame({.height = 22}),
                    a.expanded.frame({.height = a.expandedHeight}).id("expanded")})
            .padding(EdgeInsets{12, 22, 16, 22})
            .colorScheme(ColorScheme::dark)
            .foregroundStyle(Color::white)
            .frame(360, 32 + a.expandedHeight + 38, Alignment::top)
            .background(Color::black, RoundedRectangle(24))
            .frame(380, 32 + a.expandedHeight + 48);
    }
    static ui::View compact(const island::IslandActivity& a) {
        using namespace ui;
        // Both sides sit in one row with a fixed gap of 185 between them, and the ids allow a test
        // to find them separately.
        return HStack({.spacing = 0},
                      {a.leading.padding(Edges::leading, 14).id("leading"), Spacer(185),
                       a.trailing.padding(Edges::trailing, 14).id("trailing")})
            .frame(305, 32)
            .background(Color::black, RoundedRectangle(10))
            .frame(320, 40);
    }
    void show(const island::IslandActivity& a) {
        // The activity is captured by value because the scene may call the builder again after
        // this function has returned. The size repeats the outer frame of expanded, so the two
        // have to change together.
        host([a] { return expanded(a); }, {380, 32 + a.expandedHeight + 48});
    }
    void click(const std::string& tag) {
        // The position is looked up at the moment of the click, so it fits the card as it is laid
        // out now. An unknown tag ends only this helper and marks the test as failed.
        auto f = frame(tag);
        ASSERT_TRUE(f) << tag;
        scene->pointer().pressed(f->center());
        scene->pointer().released(f->center());
        settle();
        // Apart, so that two clicks on one place are not a double click.
        loop.advance(std::chrono::seconds(1));
    }
    void type(const std::string& text) {
        // One key press per byte, so this works for plain ASCII text only. The key code is 0
        // because the field takes the characters from the text of the event.
        for (char c : text)
            scene->keyboard().keyPressed({0, false, false, false, std::string(1, c)});
        settle();
    }

    // Declared in order of use: the server needs the folder, and the monitor needs the server and
    // the workspace. They are destroyed in reverse, so the monitor never refers to something that
    // is gone.
    agenttest::TempFolder folder;
    agents::AgentServer server{(folder / "Velka Notch/agents.sock").string(), loop};
    platform::SimWorkspace workspace;
    AgentMonitor monitor{server, loop, &workspace};
};

TEST_F(AgentIslandTest, ExpandedHeights) {
    // An empty list is as high as one session, 44. The second adds 40, which gives 84, and five
    // give 124, which is 44 + 2 × 40, so the list stops growing instead of making room for every
    // session.
    EXPECT_EQ(AgentIsland::activity(monitor).expandedHeight, 44);
    send(hookEvent("PreToolUse", "a", "/p/a"));
    EXPECT_EQ(AgentIsland::activity(monitor).expandedHeight, 44);
    send(hookEvent("PreToolUse", "b", "/p/b"));
    EXPECT_EQ(AgentIsland::activity(monitor).expandedHeight, 84);
    for (const char* id : {"c", "d", "e"}) send(hookEvent("PreToolUse", id, "/p"));
    EXPECT_EQ(AgentIsland::activity(monitor).expandedHeight, 124);
    // A window that has not reset adds the usage bar; one that has does not.
    const double nowSeconds = rt::toSeconds(monitor.now().time_since_epoch());
    // The reset time lies an hour ahead, so the usage counts and the bar adds 24: 124 becomes 148.
    // Below, the same 40 percent with a reset time an hour ago is out of date and the height
    // returns to 124.
    monitor.usage = AgentMonitor::Usage{
        AgentMonitor::Usage::Window{40, monitor.now() + std::chrono::hours(1)}, {}};
    EXPECT_EQ(AgentIsland::activity(monitor).expandedHeight, 148);
    monitor.usage = AgentMonitor::Usage{
        AgentMonitor::Usage::Window{40, monitor.now() - std::chrono::hours(1)}, {}};
    EXPECT_EQ(AgentIsland::activity(monitor).expandedHeight, 124);
    (void)nowSeconds;

    Session s;
    // A request without a summary takes 78, and the summary line adds 20. Once there are
    // questions, the options set the height instead: four give 196 and six give 228.
    s.request = AgentMonitor::Request{"r", "Bash", "", {}, {}};
    AgentQuestionState state;
    EXPECT_EQ(AgentIsland::requestHeight(s, state), 78);
    s.request->summary = "npm test";
    EXPECT_EQ(AgentIsland::requestHeight(s, state), 98);
    // Different numbers of options, so the height tells which question was measured. With the
    // default state it is the first one.
    s.request->questions = {{"q1", "", std::vector<AgentMonitor::Question::Option>(4), false},
                            {"q2", "", std::vector<AgentMonitor::Question::Option>(6), false}};
    EXPECT_EQ(AgentIsland::requestHeight(s, state), 196);
    state.index = 7;  // beyond the last question: sized for the last
    EXPECT_EQ(AgentIsland::requestHeight(s, state), 228);

    struct AlertCase {
        size_t characters;
        bool canFollowUp;
        bool reply;
        double height;
    };
    // The text grows by a line between 70 and 71 characters, from 60 to 72. The reply button adds
    // 26, 60 to 86, and needs both a session that can take a follow-up and a callback to handle
    // it; either one alone leaves 60.
    for (const auto& c : {AlertCase{0, false, false, 44}, AlertCase{70, false, false, 60},
                          AlertCase{71, false, false, 72}, AlertCase{70, true, true, 86},
                          AlertCase{70, true, false, 60}, AlertCase{70, false, true, 60}}) {
        Session alert;
        alert.message = std::string(c.characters, 'x');
        alert.canFollowUp = c.canFollowUp;
        auto a = AgentIsland::alertActivity(
            alert, monitor, c.reply ? AgentIsland::Reply([](const Session&) {}) : nullptr);
        EXPECT_EQ(a.expandedHeight, c.height) << c.characters << c.canFollowUp << c.reply;
    }
    Session prompt;
    // A session without a last message has no context line; the message adds 20 to the 64.
    EXPECT_EQ(AgentIsland::promptHeight(prompt), 64);
    prompt.message = "Done.";
    EXPECT_EQ(AgentIsland::promptHeight(prompt), 84);
}

TEST_F(AgentIslandTest, CompactViewsFollowTheMostUrgentSession) {
    // With no sessions there is nothing to focus on, and the badge falls back to working.
    EXPECT_EQ(agents::AgentTrailing::badgeState(*monitor.sessions), State::working);
    EXPECT_FALSE(agents::AgentLeading::focusSession(*monitor.sessions));
    finished("old", "Done.");
    Json n = hookEvent("Notification", "waiting", "/p");
    n["notification_type"] = "idle_prompt";
    send(n);
    // Neither the first nor the last session to arrive, so the checks below pass only if urgency
    // counts before age: the approval must win over the newer finished session.
    permission("asks", "Bash", {{"command", "ls"}});
    finished("newest", "Done too.");
    EXPECT_EQ(agents::AgentTrailing::badgeState(*monitor.sessions), State::approval);
    EXPECT_EQ(agents::AgentLeading::focusSession(*monitor.sessions)->id, "asks");
    // Tapping the list's activity brings the most recent session's terminal.
    const int pid = workspace.launch({.bundleIdentifier = "com.example.term"});
    // Forgets the calls so far, so that the single call checked below is the one made by the tap.
    workspace.clearCalls();
    AgentIsland::activity(monitor).action();
    ASSERT_EQ(workspace.calls().size(), 1u);
    EXPECT_EQ(workspace.calls()[0].action, platform::SimWorkspace::Action::activate);
    EXPECT_EQ(workspace.calls()[0].arguments, std::vector<std::string>{std::to_string(pid)});
}

TEST_F(AgentIslandTest, RequestCardAllowsDeniesAndHandsBack) {
    struct Case {
        const char* button;
        std::string reply;
        State after;
    };
    // Allow and deny answer the agent, which goes on working. The terminal button sends {}, a
    // reply without a decision, so the agent asks in its own terminal and the session changes to
    // waiting for input.
    for (const auto& c : {Case{"allow", AgentMonitor::allowReply(), State::working},
                          Case{"deny", AgentMonitor::denyReply(), State::working},
                          Case{"terminal", "{}", State::input}}) {
        SCOPED_TRACE(c.button);
        auto hook = permission("shop", "Bash", {{"command", "npm test"}});
        show(AgentIsland::requestActivity(session("shop"), monitor));
        EXPECT_TRUE(frame("tool"));
        EXPECT_TRUE(frame("summary"));
        click(c.button);
        EXPECT_EQ(hook->replies, std::vector<std::string>{c.reply});
        EXPECT_EQ(session("shop").state, c.after);
        // The request is gone after any of the three buttons, so the same one cannot be answered
        // twice and the next case starts afresh with the same session.
        EXPECT_FALSE(session("shop").request);
    }
    // Without a request the card shows no badge and no summary.
    Session none;
    none.agent = AgentMonitor::Agent::other;
    show(AgentIsland::requestActivity(none, monitor));
    EXPECT_FALSE(frame("tool"));
    EXPECT_FALSE(frame("summary"));
    click("allow");  // nothing to decide
}

TEST_F(AgentIslandTest, QuestionCardWalksThroughEveryQuestion) {
    auto hook = questions();
    // The progress lives outside the card and is shared with it. That is why the card can be built
    // anew in the middle of the questions without losing the step or the ticks.
    auto state = std::make_shared<AgentQuestionState>();
    auto rebuild = [&] { show(AgentIsland::requestActivity(session("quiz"), monitor, state)); };
    rebuild();
    EXPECT_TRUE(frame("step"));
    EXPECT_FALSE(frame("next"));  // a single-select question has none
    // Choosing an option of a single-select question answers it and moves on at once. Nothing is
    // sent yet, because the agent gets the answers to all the questions in one reply.
    click("option-1");
    EXPECT_EQ(*state->index, 1);
    EXPECT_TRUE(hook->replies.empty());

    rebuild();  // another session changed: the step and the ticks stay
    click("option-2");
    EXPECT_EQ(*state->selected, (std::set<int>{2}));
    click("option-0");
    rebuild();
    EXPECT_EQ(*state->selected, (std::set<int>{0, 2}));
    // Two clicks take the tick away and put it back, so the set must be unchanged. They count as
    // two separate clicks because click lets a second pass after each.
    click("option-2");
    click("option-2");
    EXPECT_EQ(*state->selected, (std::set<int>{0, 2}));
    click("next");
    ASSERT_EQ(hook->replies.size(), 1u);
    const Json input =
        Json::parse(hook->replies[0])["hookSpecificOutput"]["decision"]["updatedInput"];
    // Answers are keyed by the text of the question. The ticks are joined in the order of the
    // options, not of the clicks: Export was ticked before Search, but the set holds 0 before 2
    // and gives "Search, Export".
    EXPECT_EQ(input["answers"],
              (Json{{"Which database?", "SQLite"}, {"Which features?", "Search, Export"}}));
    EXPECT_FALSE(session("quiz").request);
}

TEST_F(AgentIslandTest, QuestionsHandedBackSendNoAnswers) {
    auto hook = questions();
    auto state = std::make_shared<AgentQuestionState>();
    show(AgentIsland::requestActivity(session("quiz"), monitor, state));
    // The first question is answered before the card is handed back. That answer must be dropped,
    // so the reply is the bare {} and not a partial set of answers.
    click("option-0");
    click("terminal");
    EXPECT_EQ(hook->replies, std::vector<std::string>{"{}"});
    // A multi-select question with nothing ticked cannot be sent.
    auto again = questions();
    auto fresh = std::make_shared<AgentQuestionState>();
    // Starts directly at the second question, the multi-select one, with no ticks.
    fresh->index = 1;
    show(AgentIsland::requestActivity(session("quiz"), monitor, fresh));
    click("next");
    EXPECT_TRUE(again->replies.empty());
}

TEST_F(AgentIslandTest, PromptCardSendsAndCancelsFromKeysAndButtons) {
    finished("shop", "Added the cart page.");
    auto prompt = std::make_shared<AgentPromptModel>();
    std::vector<std::string> sent;
    int cancelled = 0;
    // The card does not talk to the monitor itself; it calls these two callbacks of the model, so
    // the test can count what the user asked for.
    prompt->send = [&](const std::string& text) { sent.push_back(text); };
    prompt->cancel = [&] { ++cancelled; };
    show(AgentIsland::promptActivity(session("shop"), prompt));
    at(0.1);  // the field takes the focus after its first frame
    EXPECT_TRUE(frame("context"));
    type("also docs");
    EXPECT_EQ(*prompt->text, "also docs");
    // Sending leaves the text in the field, since the model is still in its typing state. The
    // button therefore sends the same text a second time, and both ways are seen in the list.
    scene->keyboard().keyPressed({Qt::Key_Return});
    click("send");
    EXPECT_EQ(sent, (std::vector<std::string>{"also docs", "also docs"}));
    scene->keyboard().keyPressed({Qt::Key_Escape});
    click("close");
    EXPECT_EQ(cancelled, 2);
    // Set from outside, as the owner of the card would after a failed delivery. The message takes
    // the place of the input field, and the scene has to be drawn again before the frames can be
    // looked up.
    prompt->state = AgentPromptModel::State::failed;
    settle();
    scene->renderNow();
    EXPECT_TRUE(frame("failed"));
    EXPECT_FALSE(frame("input"));
}

TEST_F(AgentIslandTest, FigureDrawsNothingItCannotIndex) {
    // A frame past the sprite's last, and a sprite without colours.
    QImage image(40, 40, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    agents::ClawdSpriteData::Raw raw{2, 1, {}, {0, 0, 24, 16}, "00", {}};
    agents::ClawdSprite empty(raw);
    uitest::SceneFixture unused;
    // Draws a single pose on an otherwise empty canvas of 40 by 40. Nothing else is in the
    // picture, so a pixel that is not transparent must come from the figure.
    auto draw = [&](const agents::ClawdAnimation::Pose& pose) {
        host(
            [pose] {
                return ui::Canvas([pose](ui::GraphicsContext& g, ui::Size size) {
                    agents::ClawdFigure::draw(pose, g, {size.width, size.height}, 2, 0);
                });
            },
            {40, 40});
        return scene->image();
    };
    const auto& laptop = agents::ClawdAnimation::laptop();
    // An index past the end, one before the start, and an index of 0 into the sprite without
    // colours. The pose with -1 also has an overlay, which must not appear alone when its figure
    // cannot be drawn.
    for (const auto& pose :
         {agents::ClawdAnimation::Pose{&laptop, 43, {}},
          agents::ClawdAnimation::Pose{&laptop, -1, agents::ClawdAnimation::Overlay::question},
          agents::ClawdAnimation::Pose{&empty, 0, {}}}) {
        QImage drawn = draw(pose);
        bool any = false;
        for (int y = 0; y < drawn.height() && !any; ++y)
            for (int x = 0; x < drawn.width() && !any; ++x) any = qAlpha(drawn.pixel(x, y)) != 0;
        EXPECT_FALSE(any);
    }
    // A drawn pose fills its body in the figure's colour at the bottom right.
    QImage drawn = draw({&laptop, 20, {}});
    // Samples the pixel at 16, 26, measured from the right and bottom edges where the figure is
    // anchored. The mask removes the alpha byte, which rgb() fills in, so that only red, green and
    // blue are compared.
    EXPECT_EQ(drawn.pixelColor(40 - 12 - 12, 40 - 14).rgb() & 0xFFFFFF, 0xd97857u);
}

// The sessions build up from picture to picture, so the order of the steps decides what each one
// shows: moving or removing an event changes every list picture after it.
TEST_F(AgentIslandTest, Snapshots) {
    // Rendered at twice the size, and after at(3) rather than on the first frame, so that the
    // picture does not depend on how a card starts. The activity is captured by value because the
    // scene keeps the builder.
    auto save = [&](const island::IslandActivity& a, const std::string& name,
                    bool compactForm = false) {
        if (compactForm)
            host([a] { return compact(a); }, {320, 40}, {.scale = 2});
        else
            host([a] { return expanded(a); }, {380, 32 + a.expandedHeight + 48}, {.scale = 2});
        at(3);
        EXPECT_TRUE(testsupport::saveSnapshot(scene->image(), "agents", name + ".png")) << name;
    };
    save(AgentIsland::activity(monitor), "compact-none", true);
    send(hookEvent("PreToolUse", "shop", "/home/ada/shop"));
    save(AgentIsland::activity(monitor), "compact-working", true);
    save(AgentIsland::activity(monitor), "list-one");
    finished("api", "Fixed the failing test and updated the changelog.");
    save(AgentIsland::activity(monitor), "list-two");
    permission("web", "Bash", {{"command", "npm run build -- --production"}});
    save(AgentIsland::activity(monitor), "compact-approval", true);
    // Both reset times lie ahead of the virtual clock, so both windows count as current and can
    // appear in the list.
    monitor.usage = AgentMonitor::Usage{
        AgentMonitor::Usage::Window{72.4, monitor.now() + std::chrono::hours(2)},
        AgentMonitor::Usage::Window{93, monitor.now() + std::chrono::hours(50)}};
    save(AgentIsland::activity(monitor, [](const Session&) {}), "list-three-usage");
    save(AgentIsland::requestActivity(session("web"), monitor), "request");
    questions();
    save(AgentIsland::requestActivity(session("quiz"), monitor), "question-single");
    auto multi = std::make_shared<AgentQuestionState>();
    // Puts the card at the second question with the first and third option ticked, without
    // clicking through the first question.
    multi->index = 1;
    multi->selected = std::set<int>{0, 2};
    save(AgentIsland::requestActivity(session("quiz"), monitor, multi), "question-multi");
    save(AgentIsland::alertActivity(session("api"), monitor, [](const Session&) {}), "alert-done");
    Json n = hookEvent("Notification", "shop", "/home/ada/shop");
    n["notification_type"] = "idle_prompt";
    n["message"] = "Claude is waiting for your input";
    send(n);
    save(AgentIsland::alertActivity(session("shop"), monitor), "alert-input");
    // One model serves the four prompt pictures. Text and state are changed between them, so
    // prompt-sent and prompt-failed are taken with the text of prompt-text still in the model.
    auto prompt = std::make_shared<AgentPromptModel>();
    save(AgentIsland::promptActivity(session("api"), prompt), "prompt-typing");
    prompt->text = "also update the docs";
    save(AgentIsland::promptActivity(session("api"), prompt), "prompt-text");
    prompt->state = AgentPromptModel::State::sent;
    save(AgentIsland::promptActivity(session("api"), prompt), "prompt-sent");
    prompt->state = AgentPromptModel::State::failed;
    save(AgentIsland::promptActivity(session("api"), prompt), "prompt-failed");
    // The figure in each state, large.
    for (auto [state, name] : {std::pair{State::working, "working"},
                               {State::approval, "approval"},
                               {State::input, "input"},
                               {State::done, "done"}}) {
        // The state is set on a copy instead of being reached through events, so the monitor stays
        // as it is. The start lies 20 seconds back and the reaction is cleared, so the picture
        // shows the state itself and not the moment of change.
        Session s = session("shop");
        s.state = state;
        s.stateSince = monitor.now() - std::chrono::seconds(20);
        s.reaction.reset();
        host(
            [s] {
                return ui::View(agents::AgentFigure{s.agent, s.state, 48, s, true}).frame(120, 90);
            },
            {120, 90}, {.scale = 2});
        at(0.5);
        EXPECT_TRUE(testsupport::saveSnapshot(scene->image(), "agents",
                                              std::string("figure-") + name + ".png"));
    }
    // Applies to figures drawn from here on, so this comes after the pictures of the plain states.
    // The working session is drawn again, now with music. TearDown clears the value.
    agents::ClawdAnimation::music =
        agents::ClawdAnimation::Music{agents::ClawdAnimation::Groove::guitar, monitor.now()};
    Session s = session("shop");
    s.state = State::working;
    host(
        [s] {
            return ui::View(agents::AgentFigure{s.agent, s.state, 48, s, true}).frame(120, 90);
        },
        {120, 90}, {.scale = 2});
    at(0.5);
    EXPECT_TRUE(testsupport::saveSnapshot(scene->image(), "agents", "figure-dancing.png"));
    // These two agents are drawn without a session, which the figure accepts as nullopt, so agent,
    // state and size are enough for them.
    for (auto agent : {AgentMonitor::Agent::codex, AgentMonitor::Agent::other}) {
        host(
            [agent] {
                return ui::View(agents::AgentFigure{agent, State::working, 32, std::nullopt, true})
                    .frame(60, 40);
            },
            {60, 40}, {.scale = 2});
        EXPECT_TRUE(testsupport::saveSnapshot(
            scene->image(), "agents",
            agent == AgentMonitor::Agent::codex ? "figure-codex.png" : "figure-other.png"));
    }
}

}  // namespace
