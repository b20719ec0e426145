// The agent monitor's handling of request lines from the socket, mixed with
// the user's decisions and the passing of time. Input: lines; a line that
// starts with '!' is an action instead of a request.
//
// Holds for every input: each connection gets at most one reply, every reply
// is one line of a JSON object, and after `stop()` every connection whose
// hook did not go away has exactly one.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "FuzzCheck.h"
#include "agents/AgentMonitor.h"
#include "agents/AgentServer.h"
#include "app/Services.h"
#include "platform/sim/SimDefaults.h"
#include "platform/sim/SimFolders.h"
#include "platform/sim/SimSystemInfo.h"
#include "rt/VirtualLoop.h"

using fuzz::check;

namespace {

// Stands in for a hook's socket and records what the monitor does with it.
class Connection : public agents::AgentConnection {
public:
    void reply(std::string bytes) override { replies.push_back(std::move(bytes)); }
    void setOnClose(std::function<void()> callback) override { onClose = std::move(callback); }
    // A list rather than the last reply, so that a second reply to the same hook shows up in the
    // final check.
    std::vector<std::string> replies;
    std::function<void()> onClose;
    // Set only by the `!c` action; it lifts the demand for a reply at the end.
    bool gone = false;
};

// The static initialiser runs on the first input only; later inputs of the same process share
// these services.
void installServices() {
    static bool done = [] {
        // mkdtemp writes the chosen name into this buffer, so it has to be a modifiable string. If
        // it fails, /tmp itself is used.
        std::string tmpl = "/tmp/velka-fuzz-XXXXXX";
        const char* home = ::mkdtemp(tmpl.data());
        // Static because the services are handed over as pointers and are needed after this lambda
        // returns.
        static platform::SimFolders folders{home ? home : "/tmp"};
        static platform::SimDefaults defaults;
        static platform::SimSystemInfo system;
        app::installServices({&defaults, &system, &folders});
        return true;
    }();
    (void)done;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    installServices();
    // Declared before the server and the monitor, which both use it, so it is destroyed after
    // them.
    rt::VirtualLoop loop;
    agents::AgentServer server("/nonexistent/agents.sock", loop);  // never started
    agents::AgentMonitor monitor(server, loop);
    monitor.summarize = [](const std::string& text,
                           std::function<void(std::optional<std::string>)> done) {
        // Answers at once, before `summarize` returns. The cut is by bytes, so it can split a
        // multi-byte character.
        done(text.substr(0, 10));
    };
    std::vector<std::shared_ptr<Connection>> connections;

    const std::string input(reinterpret_cast<const char*>(data), size);
    size_t start = 0;
    // With `<=`, empty input still gives one empty request line, and so does a newline at the very
    // end.
    while (start <= input.size()) {
        size_t end = input.find('\n', start);
        if (end == std::string::npos) end = input.size();
        const std::string line = input.substr(start, end - start);
        start = end + 1;
        // A lone "!" is too short to be an action and goes to the monitor as a request.
        if (line.size() >= 2 && line[0] == '!') {
            auto pending = monitor.pendingRequest();
            const auto& sessions = monitor.sessions.value();
            switch (line[1]) {
                case 'a':
                    if (pending) monitor.decide(pending->request->id, true);
                    break;
                case 'd':
                    if (pending) monitor.decide(pending->request->id, false);
                    break;
                case 'q':
                    if (pending) monitor.answer(pending->request->id, {{line.substr(2), "x"}});
                    break;
                case 'r':
                    if (pending) monitor.release(pending->request->id);
                    break;
                case 'f':
                    if (!sessions.empty())
                        monitor.sendFollowUp(sessions.front().id, line.substr(2));
                    break;
                case 'c':
                    // Only the newest connection can go away, and only while it is unanswered and
                    // still there, so its callback runs at most once.
                    if (!connections.empty() && connections.back()->replies.empty() &&
                        !connections.back()->gone) {
                        connections.back()->gone = true;
                        // Calls a copy, so the callback stays valid even if it replaces `onClose`.
                        // It is empty when the monitor has set none.
                        if (auto close = connections.back()->onClose) close();
                    }
                    break;
                case 't':
                    // Time is virtual: timers due within this span can run without any real
                    // waiting.
                    loop.advance(std::chrono::seconds(301));
                    break;
                case 'e':
                    loop.advance(std::chrono::seconds(1900));
                    break;
                case 'o':
                    monitor.acceptsRequests = !monitor.acceptsRequests;
                    break;
                default:
                    break;
            }
            continue;
        }
        auto connection = std::make_shared<Connection>();
        // Kept before the monitor sees it, so even an immediate reply is counted and the object
        // outlives the monitor's interest in it.
        connections.push_back(connection);
        monitor.receive(line, connection);
        loop.advance(std::chrono::seconds(1));
    }
    monitor.stop();
    // Runs whatever is still queued after the stop, before the replies are counted.
    loop.runPending();

    for (const auto& c : connections) {
        check(c->replies.size() <= 1);
        // A hook that went away may have no reply, but the limit of one above still holds for it.
        if (!c->gone) check(c->replies.size() == 1);
        for (const auto& reply : c->replies) {
            check(reply.find('\n') == std::string::npos);
            auto parsed = agents::parseJson(reply);
            check(parsed && parsed->is_object());
        }
    }
    check(monitor.sessions->empty());
    return 0;
}
