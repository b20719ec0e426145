/*
 * Builds the four cards shown for an agent session: a permission request, an alert, a walk through
 * questions and a follow-up prompt. Each body copies its session and puts the copy into the button
 * closures, so a click acts on the session as it was when the card was built. Decisions, answers
 * and releases go to the monitor under the request's id. The question and prompt cards also share
 * a state object with their closures and are wrapped in island::observing, so they are built again
 * when a published field changes. Question clicks pass through choose or submitMulti into advance,
 * which either moves to the next question or sends the collected answers.
 */
#include "agents/AgentCards.h"

#include <algorithm>
#include <limits>

#include "agents/AgentFigure.h"
#include "island/Observing.h"
#include "agents/AgentViews.h"
#include "app/L10n.h"
#include "notifications/ReplyField.h"
#include "ui/controls/Button.h"
#include "ui/core/Binding.h"
#include "ui/drawing/Image.h"
#include "ui/drawing/Shape.h"
#include "ui/drawing/Text.h"
#include "ui/stacks/Stack.h"

namespace agents {

namespace {

using namespace ui;
using Session = AgentMonitor::Session;

// As a maximum size, infinity sets no limit, so a frame can grow to whatever space its container
// offers.
constexpr double kUnboundedCard = std::numeric_limits<double>::infinity();

// The order of the modifiers matters: padding and height come before the background, so the
// capsule is drawn around the padded label and not tightly around the text. The content shape
// repeats the capsule so that the clickable area matches what is drawn.
View pillButton(const std::string& title, const Color& fill, std::function<void()> action) {
    return Button(Text(title)
                      .font(11.5, FontWeight::semibold)
                      .foregroundColor(Color::white)
                      .padding(Edges::horizontal, 12)
                      .frame({.height = 24})
                      .background(fill, Capsule())
                      .contentShape(Capsule())
                      .fixedSize(),
                  std::move(action))
        .buttonStyle(ButtonStyle::plain);
}

// The frame takes all the space offered and pins the rows to the top left, so a card with few rows
// does not float in the middle.
View card(double spacing, std::vector<View> rows) {
    return VStack({.alignment = HorizontalAlignment::leading, .spacing = spacing}, std::move(rows))
        .frame({.maxWidth = kUnboundedCard, .maxHeight = kUnboundedCard, .alignment = Alignment::topLeading});
}

// Hands the request back to the agent's terminal and brings that forward.
void inTerminal(const Session& session, AgentMonitor& monitor) {
    // The release comes first, so the request is already given up here when the terminal comes
    // forward. A session without a request skips the release but still has its host focused.
    if (session.request) monitor.release(session.request->id);
    monitor.focusHost(session);
}

}  // namespace

// ---- Request card ----

View AgentRequestView::body() const {
    // The closures below outlive this call, so they capture a copy of the session and a plain
    // pointer to the monitor. The pointer owns nothing: the monitor has to live at least as long
    // as the buttons.
    const Session s = session;
    AgentMonitor* m = &monitor;
    std::vector<View> header{Text(app::L("%@ onay istiyor", {agentDisplayName(s.agent)}))
                                 .font(12.5, FontWeight::semibold)
                                 .lineLimit(1)
                                 .layoutPriority(1)
                                 .id("title")};
    // The tool badge needs both a request and a tool name; without them the header is the title
    // alone.
    if (s.request && !s.request->tool.empty())
        header.push_back(Text(s.request->tool)
                             .font(10.5, FontWeight::semibold, FontDesign::monospaced)
                             .foregroundColor(Color::orange)
                             .padding(Edges::horizontal, 6)
                             .frame({.height = 18})
                             .background(Color::orange.opacity(0.22), Capsule())
                             .id("tool"));
    // Takes up the rest of the row, which keeps the title and the badge at the left edge.
    header.push_back(Spacer(0));
    std::vector<View> rows{HStack({.spacing = 6}, std::move(header))};
    // Cut in the middle when it exceeds two lines, so a long summary keeps both its start and its
    // end.
    if (s.request && !s.request->summary.empty())
        rows.push_back(Text(s.request->summary)
                           .font(11, FontWeight::regular, FontDesign::monospaced)
                           .foregroundColor(Color::white.opacity(0.8))
                           .lineLimit(2)
                           .truncationMode(TruncationMode::middle)
                           .frame({.maxWidth = kUnboundedCard, .alignment = Alignment::leading})
                           .id("summary"));
    rows.push_back(HStack(
        {.spacing = 8},
        {pillButton(app::L("Reddet"), Color::white.opacity(0.14),
                    [s, m] {
                        // The request is optional in a session, so the click checks it before
                        // reading the id; without a request it does nothing. False denies, and the
                        // allow button below passes true.
                        if (s.request) m->decide(s.request->id, false);
                    })
             .id("deny"),
         pillButton(app::L("Terminalde"), Color::white.opacity(0.14), [s, m] { inTerminal(s, *m); })
             .help(app::L("Soruyu terminalde yanıtla"))
             .id("terminal"),
         Spacer(0), pillButton(app::L("İzin ver"), Color::green, [s, m] {
                        if (s.request) m->decide(s.request->id, true);
                    }).id("allow")}));
    return card(6, std::move(rows));
}

// ---- Alert card ----

View AgentAlertView::body() const {
    // This card has no monitor; the only way out of it is the reply callback.
    const Session s = session;
    std::vector<View> rows{
        HStack({.spacing = 6}, {Text(s.project).font(12.5, FontWeight::semibold).lineLimit(1),
                                Text(agentStateLabel(s.state))
                                    .font(11, FontWeight::medium)
                                    .foregroundColor(agentStateColor(s.state))
                                    .id("state"),
                                Spacer(0)})};
    if (!s.message.empty())
        rows.push_back(Text(s.message)
                           .font(11)
                           .foregroundColor(Color::white.opacity(0.7))
                           .lineLimit(3)
                           .fixedSize(false, true)
                           .id("message"));
    // An empty function means no reply button. The closure takes its own copy of the function,
    // because this view may be gone by the time of the click.
    if (onReply) {
        auto reply = onReply;
        rows.push_back(Button(HStack({.spacing = 4}, {Image("arrowshape.turn.up.left.fill"),
                                                      Text(app::L("Yanıtla"))})
                                  .font(11, FontWeight::semibold)
                                  .foregroundColor(Color::white)
                                  .padding(Edges::horizontal, 10)
                                  .frame({.height = 22})
                                  .background(Color::white.opacity(0.16), Capsule())
                                  .contentShape(Capsule()),
                              [reply, s] { reply(s); })
                           .buttonStyle(ButtonStyle::plain)
                           .padding(Edges::top, 4)
                           .id("reply"));
    }
    return card(2, std::move(rows));
}

// ---- Question card ----

namespace {

// Returns a reference and not a copy, so the result is valid only as long as the session passed
// in. The static empty list gives a session without a request something to refer to, which lets
// callers test for empty instead of for a missing request.
const std::vector<AgentMonitor::Question>& questionsOf(const Session& session) {
    static const std::vector<AgentMonitor::Question> none;
    return session.request ? session.request->questions : none;
}

// Called once the current question's answer is stored. With three questions and index 1, 2 >= 3 is
// false and the index becomes 2; the next call finds 3 >= 3 and sends all the answers together.
// Both callers have already returned if there are no questions, so an empty list never gets here.
void advance(const Session& session, AgentMonitor& monitor, AgentQuestionState& state) {
    const int n = static_cast<int>(questionsOf(session).size());
    // Ticks are positions within one question's options, so they must be cleared before another
    // question is shown, or they would mark unrelated options there.
    state.selected = std::set<int>{};
    if (*state.index + 1 >= n) {
        if (session.request) monitor.answer(session.request->id, state.answers);
        // The index stays on the last question after sending, so it does not run past the end of
        // the list.
        return;
    }
    state.index = *state.index + 1;
}

}  // namespace

// For a single-choice question one click is the whole answer: it is stored and the card moves on.
// For a multi-select question a click only toggles a tick, and submitMulti does the storing later.
void AgentQuestionView::choose(const Session& session, AgentMonitor& monitor,
                               AgentQuestionState& state, int position) {
    const auto& questions = questionsOf(session);
    if (questions.empty()) return;
    // The index lives in the shared state, apart from the session's list, so it is capped at the
    // last question: index 4 with two questions reads question 1. The early return above keeps the
    // cap from becoming -1.
    const auto& question = questions[static_cast<size_t>(
        std::min<int>(*state.index, static_cast<int>(questions.size()) - 1))];
    // The position comes from a button built earlier, so one that does not fit the current
    // question's options is ignored.
    if (position < 0 || position >= static_cast<int>(question.options.size())) return;
    if (question.multiSelect) {
        // Works on a copy and assigns the whole set back, so the published field changes in one
        // step. erase returns 0 when the position was not ticked, and only then is it inserted.
        std::set<int> ticked = *state.selected;
        if (!ticked.erase(position)) ticked.insert(position);
        state.selected = std::move(ticked);
        return;
    }
    // Answers are keyed by the question's text and hold the option's label, not its position.
    // Answering the same text again replaces the earlier entry.
    state.answers[question.text] = question.options[static_cast<size_t>(position)].label;
    advance(session, monitor, state);
}

void AgentQuestionView::submitMulti(const Session& session, AgentMonitor& monitor,
                                    AgentQuestionState& state) {
    const auto& questions = questionsOf(session);
    // At least one tick is required, the same condition that enables the button in the body.
    if (questions.empty() || state.selected->empty()) return;
    const auto& question = questions[static_cast<size_t>(
        std::min<int>(*state.index, static_cast<int>(questions.size()) - 1))];
    std::string joined;
    // The labels therefore follow the order of the options, not of the clicks: ticking C and then
    // A out of A, B, C gives "A, C".
    for (int position : *state.selected) {  // a set is in ascending order
        // A tick beyond the current options is skipped, as it has no label to add.
        if (position >= static_cast<int>(question.options.size())) continue;
        if (!joined.empty()) joined += ", ";
        joined += question.options[static_cast<size_t>(position)].label;
    }
    state.answers[question.text] = joined;
    advance(session, monitor, state);
}

// Answers collected so far are not sent; the request is released as a whole, even halfway through
// the questions.
void AgentQuestionView::handBack(const Session& session, AgentMonitor& monitor) {
    inTerminal(session, monitor);
}

View AgentQuestionView::body() const {
    const Session s = session;
    AgentMonitor* m = &monitor;
    auto st = state;
    // Only index and selected are watched. The answers map is a plain field, and nothing drawn
    // here depends on it. The closure holds the shared pointer, so the progress survives each
    // rebuild.
    return island::observing({st->index.objectWillChange(), st->selected.objectWillChange()}, [s, m,
                                                                                              st] {
        // This reference points into the closure's own copy of the session, so it stays valid
        // while the card is being built.
        const auto& questions = questionsOf(s);
        const int n = static_cast<int>(questions.size());
        if (n == 0) return View();
        // The same cap as in choose, so the question drawn is the one a click will answer.
        const int shown = std::min(*st->index, n - 1);
        const auto& question = questions[static_cast<size_t>(shown)];

        std::vector<View> header;
        if (!question.header.empty())
            header.push_back(
                Text(question.header).font(11, FontWeight::semibold).foregroundColor(Color::blue));
        // A single question needs no counter; with three questions the first shows "1/3".
        if (n >= 2)
            header.push_back(Text(std::to_string(*st->index + 1) + "/" + std::to_string(n))
                                 .font(10.5, FontWeight::medium)
                                 .foregroundColor(Color::white.opacity(0.5))
                                 .id("step"));
        header.push_back(Spacer(0));
        std::vector<View> rows{
            HStack({.spacing = 6}, std::move(header)),
            Text(question.text).font(12, FontWeight::semibold).lineLimit(2).fixedSize(false, true)};
        for (int p = 0; p < static_cast<int>(question.options.size()); ++p) {
            const auto& option = question.options[static_cast<size_t>(p)];
            // Only multi-select questions gather ticks, so for a single-choice question the row
            // keeps its plain, fainter background.
            const bool ticked = st->selected->contains(p);
            std::vector<View> label;
            if (question.multiSelect)
                label.push_back(
                    Image(ticked ? "checkmark.square.fill" : "square")
                        .font(12)
                        .foregroundColor(ticked ? Color::blue : Color::white.opacity(0.5)));
            label.push_back(Text(option.label).font(11.5, FontWeight::medium));
            if (!option.detail.empty())
                label.push_back(
                    Text(option.detail).font(10.5).foregroundColor(Color::white.opacity(0.5)));
            label.push_back(Spacer(0));
            // The button captures its position by value, and its id is built from the same number,
            // so both refer to the option's place in the list and not to its label.
            rows.push_back(
                Button(
                    HStack({.spacing = 6}, std::move(label))
                        .lineLimit(1)
                        .padding(Edges::horizontal, 10)
                        .frame({.maxWidth = kUnboundedCard, .minHeight = 26, .alignment = Alignment::leading})
                        .background(Color::white.opacity(ticked ? 0.18 : 0.09), RoundedRectangle(8))
                        .contentShape(RoundedRectangle(8)),
                    [s, m, st, p] { choose(s, *m, *st, p); })
                    .buttonStyle(ButtonStyle::plain)
                    .id("option-" + std::to_string(p)));
        }
        std::vector<View> bottom{Button(Text(app::L("Terminalde"))
                                            .font(11, FontWeight::semibold)
                                            .foregroundColor(Color::white.opacity(0.6)),
                                        [s, m] { handBack(s, *m); })
                                     .buttonStyle(ButtonStyle::plain)
                                     .id("terminal"),
                                 Spacer()};
        // A single-choice question moves on with the click itself; only a multi-select one needs a
        // button to say that ticking is finished.
        if (question.multiSelect) {
            const bool any = !st->selected->empty();
            // The label uses the same test as advance: with two questions, index 0 gives 1 < 2 and
            // the label for the next question, index 1 gives 2 < 2, false, and the label for
            // sending.
            bottom.push_back(
                Button(Text(*st->index + 1 < n ? app::L("İleri") : app::L("Gönder"))
                           .font(11.5, FontWeight::semibold)
                           .foregroundColor(Color::white)
                           .padding(Edges::horizontal, 12)
                           .frame({.height = 22})
                           .background(any ? Color::blue : Color::white.opacity(0.14), Capsule())
                           .contentShape(Capsule()),
                       [s, m, st] { submitMulti(s, *m, *st); })
                    .buttonStyle(ButtonStyle::plain)
                    .disabled(!any)
                    .id("next"));
        }
        rows.push_back(HStack(std::move(bottom)));
        return card(5, std::move(rows));
    });
}

// ---- Prompt card ----

View AgentPromptView::body() const {
    const Session s = session;
    auto model = prompt;
    // The text is watched as well as the state, because the colour of the send button depends on
    // whether anything has been typed.
    return island::observing(
        {model->text.objectWillChange(), model->state.objectWillChange()}, [s, model] {
            std::vector<View> rows{
                HStack({.spacing = 6}, {Text(app::L("%@ · Claude'a yaz", {s.project}))
                                            .font(12, FontWeight::semibold)
                                            .lineLimit(1),
                                        Spacer(6),
                                        Button(Image("xmark")
                                                   .font(10, FontWeight::bold)
                                                   .foregroundColor(Color::white.opacity(0.7))
                                                   .frame(22, 22)
                                                   .background(Color::white.opacity(0.12), Circle())
                                                   .contentShape(Circle()),
                                               [model] { model->cancel(); })
                                            .buttonStyle(ButtonStyle::plain)
                                            .help(app::L("Vazgeç (Esc)"))
                                            .id("close")})};
            if (!s.message.empty())
                rows.push_back(Text(s.message)
                                   .font(10.5)
                                   .foregroundColor(Color::white.opacity(0.55))
                                   .lineLimit(1)
                                   .id("context"));
            // One of three rows appears under the header, while the close button stays in all
            // three states. The view only reads the state; the row changes when code outside this
            // view sets it.
            switch (*model->state) {
                case AgentPromptModel::State::typing: {
                    // Decides only the fill of the send button, not whether it can be clicked.
                    const bool filled = !model->text->empty();
                    AgentPromptModel* raw = model.get();
                    // The field is bound to the model's own text, so what is typed outlives a
                    // rebuild of the card. Its submit and cancel closures hold the shared pointer
                    // and so keep the model alive as long as they exist.
                    View field =
                        notifications::ReplyField(
                            Binding<std::string>::of(raw->text), app::L("Yeni mesaj…"), 13,
                            [model] { model->send(*model->text); }, [model] { model->cancel(); },
                            nullptr, false)
                            .frame({.height = 22})
                            .id("field");
                    // Sends the same way as submitting the field. The text is read at the moment
                    // of the click, not when the button was built.
                    View send = Button(Image("arrow.up")
                                           .font(12, FontWeight::bold)
                                           .foregroundColor(Color::white)
                                           .frame(26, 26)
                                           .background(filled ? ClawdColor::value
                                                              : Color::white.opacity(0.18),
                                                       Circle())
                                           .contentShape(Circle()),
                                       [model] { model->send(*model->text); })
                                    .buttonStyle(ButtonStyle::plain)
                                    .id("send");
                    rows.push_back(HStack({.spacing = 8}, {field, send})
                                       .padding(EdgeInsets{4, 12, 4, 4})
                                       .background(Color::white.opacity(0.1), Capsule())
                                       .id("input"));
                    break;
                }
                case AgentPromptModel::State::sent:
                    rows.push_back(HStack({.spacing = 4}, {Image("checkmark.circle.fill"),
                                                           Text(app::L("Gönderildi"))})
                                       .font(13, FontWeight::semibold)
                                       .foregroundColor(Color::green)
                                       .id("sent"));
                    break;
                // The failed row offers no retry; from here the card's only control is the close
                // button in the header.
                case AgentPromptModel::State::failed:
                    rows.push_back(
                        HStack({.spacing = 4},
                               {Image("exclamationmark.circle.fill"),
                                Text(app::L("Gönderilemedi: Claude bu oturumda artık beklemiyor"))})
                            .font(12, FontWeight::semibold)
                            .foregroundColor(Color::orange)
                            .id("failed"));
                    break;
            }
            return card(6, std::move(rows));
        });
}

}  // namespace agents
