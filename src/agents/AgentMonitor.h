#pragma once
// The application's model of the coding agents that report through the hook
// socket: one session per agent run (most recently touched first), the
// permission requests, questions and finished turns held open for the
// island, the Claude plan usage from the status line, and the moments the
// island reacts to.
//
// Guarantees:
// - Main thread only; requests arrive from the server on the main loop.
// - Every request line is answered with exactly one reply, at once or when
//   what it holds ends (a decision, the 300 s fallback, the next event of its
//   session, its session's expiry, `stop()`); a held connection whose hook
//   went away gets none.
// - `events` are sent after `sessions` has been assigned.
// - A session's `request` is present exactly while the request is held; a
//   session holds at most one request and one finished turn.
// - The fallback and the close callbacks hold the monitor weakly.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agents/AgentConnection.h"
#include "agents/AgentJson.h"
#include "platform/Workspace.h"
#include "rt/MainLoop.h"
#include "rt/Published.h"

namespace agents {

class AgentServer;

class AgentMonitor {
public:
    enum class Agent { claude, codex, other };
    enum class State { working, approval, input, done };
    enum class Reaction { denied, answered, followUp, prompted, hello, failed };

    struct Question {
        struct Option {
            std::string label;
            std::string detail;
            friend bool operator==(const Option&, const Option&) = default;
        };
        std::string text;
        std::string header;
        std::vector<Option> options;
        bool multiSelect = false;
        friend bool operator==(const Question&, const Question&) = default;
    };

    struct Request {
        std::string id;  // a random UUID
        std::string tool;
        std::string summary;
        std::vector<Question> questions;
        std::string input;  // the tool input as JSON, for "AskUserQuestion" only
        friend bool operator==(const Request&, const Request&) = default;
    };

    struct Session {
        std::string id;
        Agent agent = Agent::other;
        std::string project;
        State state = State::working;
        std::string message;
        std::optional<Request> request;
        bool canFollowUp = false;
        rt::WallTime updated{};
        std::optional<std::string> hostBundleID;
        std::optional<State> previous;
        rt::WallTime stateSince{};
        std::optional<Reaction> reaction;
        rt::WallTime reactionAt{};
        friend bool operator==(const Session&, const Session&) = default;

        // The one way to change the state: the previous state and the time
        // of the change are kept when it really changes.
        void setState(State next, rt::WallTime now);
    };

    struct Event {
        enum class Kind { approval, input, done, summary };
        Kind kind;
        Session session;
        friend bool operator==(const Event&, const Event&) = default;
    };

    struct Usage {
        struct Window {
            double used = 0;  // percent, 0...100
            std::optional<rt::WallTime> resetsAt;
            friend bool operator==(const Window&, const Window&) = default;
        };
        std::optional<Window> fiveHour;
        std::optional<Window> sevenDay;
        friend bool operator==(const Usage&, const Usage&) = default;

        // From a status line's "rate_limits" object.
        static std::optional<Usage> parse(const Json& rateLimits);
        // The windows that have not reset at `now`.
        std::optional<Usage> current(rt::WallTime now) const;
    };

    // The turn summariser: text in, a summary or none out, through `done`
    // on the main thread.
    using Summarize = std::function<void(const std::string& text,
                                         std::function<void(std::optional<std::string>)> done)>;

    // Finished turns whose message has at least this many characters are
    // summarised. The island controller holds the "done" alert back for a
    // summary under the same rule (`wantsSummary`), so it never waits for
    // one that is not coming.
    static constexpr size_t summaryThreshold = 120;
    static bool wantsSummary(std::string_view text);

    static constexpr rt::Duration requestFallback = std::chrono::seconds(300);
    static constexpr rt::Duration expiryInterval = std::chrono::seconds(60);
    static constexpr rt::Duration finishedLifetime = std::chrono::seconds(600);
    static constexpr rt::Duration idleLifetime = std::chrono::seconds(1800);

    // Sets the server's message handler; starts nothing. `workspace` may be
    // null where no terminal is ever brought forward (previews).
    AgentMonitor(AgentServer& server, rt::MainLoop& loop, platform::Workspace* workspace = nullptr);
    ~AgentMonitor();
    AgentMonitor(const AgentMonitor&) = delete;
    AgentMonitor& operator=(const AgentMonitor&) = delete;

    rt::Published<std::vector<Session>> sessions;
    rt::Published<std::optional<Usage>> usage;
    rt::Subject<Event> events;
    // Whether requests and finished turns may be held open for the island.
    bool acceptsRequests = true;
    // Absent: summaries are off.
    Summarize summarize;

    void start();
    void stop();
    bool isRunning() const { return isRunning_; }

    // ---- Event handling ----
    void receive(const std::string& data, const std::shared_ptr<AgentConnection>& connection);

    // ---- Decisions, follow-ups, expiry ----
    void decide(const std::string& requestID, bool allow);
    void answer(const std::string& requestID, const std::map<std::string, std::string>& answers);
    void release(const std::string& requestID);
    void releasePending(const std::string& sessionID);
    void connectionClosed(const std::string& requestID);
    // The first session, in the order of `sessions`, with a request.
    std::optional<Session> pendingRequest() const;
    bool sendFollowUp(const std::string& sessionID, const std::string& text);
    void followUpClosed(const std::string& sessionID,
                        const std::shared_ptr<AgentConnection>& connection);
    void releaseFollowUp(const std::string& sessionID);
    void removeStale(rt::WallTime now);

    // Brings the application that hosts the session's terminal to the front.
    void focusHost(const Session& session);
    platform::Workspace* workspace() const { return workspace_; }
    // The wall clock of the monitor's loop.
    rt::WallTime now() const { return loop_.wallNow(); }

    // ---- Texts ----
    static std::string toolName(const Json& event);
    static std::string summary(const Json& event);
    static std::string oneLine(std::string_view text, size_t limit);
    static std::vector<Question> questions(const Json& toolInput);
    static std::optional<std::string> bundleID(const std::optional<std::string>& term);

    // The reply bodies.
    static std::string allowReply();
    static std::string denyReply();
    static std::string answerReply(std::string_view toolInput,
                                   const std::map<std::string, std::string>& answers);
    static std::string followUpReply(std::string_view text);

private:
    struct Pending {
        std::shared_ptr<AgentConnection> connection;
        std::string sessionID;
        Request request;
        rt::WorkItem timeout;
    };

    void handle(Agent agent, const std::optional<std::string>& host, const Json& event,
                const std::shared_ptr<AgentConnection>& connection, bool attended);
    // Finds or makes the session, applies `update`, moves it to the front.
    void touch(const std::string& id, Agent agent, const std::string& project,
               const std::optional<std::string>& host, const std::function<void(Session&)>& update);
    // Applies `change` to the session with that id in place; false when none.
    bool modifySession(const std::string& id, const std::function<void(Session&)>& change);
    // Closes a pending request: `reply` (none for a closed hook) and `change`.
    void closePending(const std::string& requestID, const std::optional<std::string>& reply,
                      const std::function<void(Session&)>& change);
    void summarizeTurn(const std::string& sessionID, const std::string& text);
    // The last component of a path as the file system names it: trailing
    // slashes do not count, and the root is "/".
    static std::string lastPathComponent(std::string_view path);
    static constexpr const char* noDecision = "{}";

    AgentServer& server_;
    rt::MainLoop& loop_;
    platform::Workspace* workspace_;
    bool isRunning_ = false;
    std::map<std::string, Pending> pending_;
    std::map<std::string, std::shared_ptr<AgentConnection>> followUps_;
    rt::Timer cleanupTimer_;
    rt::Lifetime lifetime_;
};

}  // namespace agents
