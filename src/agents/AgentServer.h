#pragma once
// The listening side of the agent socket, inside the application, and one
// accepted hook connection.
//
// Guarantees:
// - Every socket operation (accept, reads, reply writes, finishing, the set
//   of open connections) runs on the one serial queue "app.velkanotch.agents".
// - `onMessage` and the connections' close callbacks run on the main loop's thread;
//   `reply` may be called from any thread.
// - Each connection delivers at most one request line and gets at most one
//   reply; the close callback is called at most once, only when the hook went away (or
//   a read failed) before a reply, and never after a reply.
// - A reply is written whole before the connection closes, however large,
//   without holding up other connections while the hook reads it.
// - Only peers running as the application's own user are served; any other
//   connection is closed at once, unread.
// - The socket's folder must be a real folder of the application's user
//   that group and others cannot enter; otherwise `start()` fails and says
//   why in the log.
// - Limits, so that no client (a broken hook, a stopped one, another program
//   of the same user) can exhaust the application: a connection that has
//   not sent a complete line `lineDeadline` after it was accepted is closed
//   without a reply and without a close report; while `maxReadingConnections`
//   connections are still reading their line, or `maxConnections` are open
//   (held ones included), no more are accepted; when the process runs out
//   of descriptors, accepting pauses until one of the connections closes or
//   `acceptRetry` has passed. Hooks that are not accepted wait in the
//   backlog, within their own time-out. The timers run on the main loop.
// - While one server listens on a path, another server (in this process or
//   another instance of the application) cannot take the path over: its
//   `start()` fails and its `stop()` leaves the socket file alone.
#include <sys/types.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "agents/AgentConnection.h"
#include "rt/SerialQueue.h"
#include "rt/MainLoop.h"

namespace agents {

// One accepted hook socket.
class AgentSocketConnection final : public AgentConnection,
                                    public std::enable_shared_from_this<AgentSocketConnection> {
public:
    using LineHandler =
        std::function<void(std::string line, std::shared_ptr<AgentSocketConnection>)>;

    AgentSocketConnection(int fd, const std::shared_ptr<rt::SerialQueue>& queue,
                          rt::MainLoop& loop);
    ~AgentSocketConnection() override;
    AgentSocketConnection(const AgentSocketConnection&) = delete;
    AgentSocketConnection& operator=(const AgentSocketConnection&) = delete;

    void reply(std::string bytes) override;
    // Runs when the hook closes its end, or a read fails, before a reply.
    void setOnClose(std::function<void()> onClose) override;

    // Largest number of buffered request bytes, the newline included.
    static constexpr size_t maxRequestBytes = 1'000'000;

private:
    friend class AgentServer;
    // Queue thread only from here on.
    void start();
    void readStep();
    void writeStep();
    void finish();
    // Still reading its request line.
    bool reading() const { return !receivedLine_ && !finished_; }

    const int fd_;
    // Other threads reach the queue only while it exists; on the queue's
    // own thread it always does.
    const std::weak_ptr<rt::SerialQueue> queue_;
    rt::SerialQueue* const onQueue_;
    rt::MainLoop& loop_;
    LineHandler onLine_;
    std::function<void()> onFinish_;
    // Set by the server: the request line is in.
    std::function<void()> onReceived_;

    std::mutex closeMutex_;
    std::function<void()> onClose_;

    rt::SerialQueue::SourceId source_ = 0;
    bool fdClosed_ = false;
    std::string buffer_;
    bool receivedLine_ = false;
    bool replied_ = false;
    std::string outbox_;
    size_t written_ = 0;
    bool finished_ = false;
};

class AgentServer {
public:
    using MessageHandler =
        std::function<void(const std::string& line, const std::shared_ptr<AgentConnection>&)>;

    // Touches neither the file system nor any socket.
    AgentServer(std::string path, rt::MainLoop& loop);
    // Stops listening and closes every open connection without a reply;
    // the owner answers what it holds (through `reply`) before that.
    ~AgentServer();
    AgentServer(const AgentServer&) = delete;
    AgentServer& operator=(const AgentServer&) = delete;

    const std::string& path() const { return path_; }

    // Main thread. Called once per request line with the line's bytes
    // (without the newline) and the connection to answer on.
    void setOnMessage(MessageHandler handler);

    // Main thread. True when listening (also when it already was).
    bool start();
    // Main thread. Stops listening and removes the socket file this server
    // created; open connections finish through their reply or their hook.
    void stop();
    bool isListening() const { return fd_ >= 0; }

    // Open connections (waits for the queue).
    size_t connectionCount();

    static constexpr size_t maxConnections = 128;
    static constexpr size_t maxReadingConnections = 16;
    static constexpr rt::Duration lineDeadline = std::chrono::seconds(5);
    static constexpr rt::Duration acceptRetry = std::chrono::seconds(1);

    // The user whose peers are served; our own effective user by default.
    // Tests use another one to see a foreign peer refused where no second
    // user account exists.
    void setPeerUid(uid_t uid) { peerUid_.store(uid); }

private:
    void acceptLoop();
    // Watches the listening socket exactly while new connections are
    // wanted: listening, below both caps, not out of descriptors.
    void updateAccepting();
    // Stops accepting after running out of descriptors, and tries again a
    // while later (one retry pending at a time).
    void pauseForDescriptors();
    void releaseInstanceLock();

    struct Shared {
        MessageHandler onMessage;
        // For delayed work on the queue; cleared there when the server goes.
        AgentServer* server = nullptr;
    };

    const std::string path_;
    rt::MainLoop& loop_;
    std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
    std::shared_ptr<rt::SerialQueue> queue_;
    int fd_ = -1;
    int lockFd_ = -1;
    dev_t boundDev_ = 0;
    ino_t boundIno_ = 0;
    std::atomic<uid_t> peerUid_;
    // Queue thread only.
    int listenFd_ = -1;  // the listening socket while it is to be watched
    bool outOfDescriptors_ = false;
    bool retryPending_ = false;
    rt::SerialQueue::SourceId source_ = 0;
    std::unordered_map<const AgentSocketConnection*, std::shared_ptr<AgentSocketConnection>>
        connections_;
};

}  // namespace agents
