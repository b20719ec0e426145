#pragma once
// One hook run waiting for its answer, as the agent monitor sees it.
//
// Guarantees of every implementation:
// - `reply` sends the bytes and a newline, then closes; only the first reply
//   of a connection is sent, and none once the hook has gone. Any thread.
// - The close callback runs on the main thread, at most once, only when the
//   hook went away before a reply, and never after a reply was given.
#include <functional>
#include <string>

namespace agents {

class AgentConnection {
public:
    virtual ~AgentConnection() = default;
    virtual void reply(std::string bytes) = 0;
    // The callback in place when the close is handled on the main thread is
    // the one that runs. Any thread may set it.
    virtual void setOnClose(std::function<void()> onClose) = 0;
};

}  // namespace agents
