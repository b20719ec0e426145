#pragma once
// Helpers shared by the agent tests: the process-wide services the monitor's
// texts and log reach, a connection that records what the monitor answers,
// a hook-side socket client, and recorded hook events.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "agents/AgentBridge.h"
#include "agents/AgentConnection.h"
#include "agents/AgentJson.h"

namespace agenttest {

// Installs simulated services once per process (Turkish interface, so texts
// read as their keys; folders under a private temporary home).
void installServices();

// Lines of the application's log that carry `part`, once the queued ones
// are written.
size_t logLinesWith(const std::string& part);

// A private folder for one test, removed at the end. Short, so socket paths
// inside it fit.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

// What the monitor said on one connection.
class RecordingConnection : public agents::AgentConnection {
public:
    void reply(std::string bytes) override { replies.push_back(std::move(bytes)); }
    void setOnClose(std::function<void()> callback) override { onClose = std::move(callback); }
    // The hook goes away before any reply.
    void close() {
        if (auto callback = onClose) callback();
    }
    std::vector<std::string> replies;
    std::function<void()> onClose;
};

// A hook's end of the socket, driven step by step.
class Client {
public:
    // Connects; check `connected()`.
    explicit Client(const std::string& path);
    ~Client();
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    bool connected() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    bool send(std::string_view bytes);
    // Everything until the server closes (or `seconds` pass without data).
    std::string readToEnd(int seconds = 5);
    void close();

private:
    int fd_ = -1;
};

// An application that stalls a hook in one step of the exchange.
enum class Stall {
    connect,  // the backlog is full and nobody accepts
    write,    // the connection waits in the backlog, unread
    answer,   // the request is read, no answer comes
    trickle,  // the answer comes a byte every 0.2 s, without a newline
};

class StalledApplication {
public:
    StalledApplication(const std::string& path, Stall stall);
    ~StalledApplication() { stop(); }
    StalledApplication(const StalledApplication&) = delete;
    StalledApplication& operator=(const StalledApplication&) = delete;

    // Lets go of everything, which also frees a hook still stuck in a step.
    void stop();

private:
    bool tick(int fd, short events);
    void serve(Stall stall);

    int listener_ = -1;
    std::vector<int> fds_;
    std::atomic<bool> stopping_ = false;
    std::thread thread_;
};

// A request envelope as the hook sends it.
std::string envelope(const agents::Json& event, const std::string& agent = "claude",
                     const std::string& host = "", const std::string& term = "");

}  // namespace agenttest
