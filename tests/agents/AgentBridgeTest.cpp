// The hook's side of the exchange against listeners that behave in every
// way the application (or something else) might.
#include "agents/AgentBridge.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include "AgentTestSupport.h"

namespace {

using agents::AgentBridge;
using agenttest::TempFolder;

// A bare listener that answers one connection with fixed bytes.
class RawListener {
public:
    // The socket is bound and listening before the thread starts, so a test may connect as soon as
    // the constructor returns.
    RawListener(const std::string& path, std::string answer) {
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        auto addr = *AgentBridge::address(path);
        EXPECT_EQ(::bind(fd_, reinterpret_cast<const sockaddr*>(&addr), AgentBridge::addressLength),
                  0);
        EXPECT_EQ(::listen(fd_, 4), 0);
        thread_ = std::thread([this, answer = std::move(answer)] {
            int c = ::accept(fd_, nullptr, nullptr);
            if (c < 0) return;
            char buf[4096];
            std::string got;
            // Reading ends at the first newline or when the peer closes. A peer that connects and
            // sends nothing therefore leaves received_ empty.
            while (got.find('\n') == std::string::npos) {
                ssize_t n = ::read(c, buf, sizeof buf);
                if (n <= 0) break;
                got.append(buf, static_cast<size_t>(n));
            }
            received_ = got;
            AgentBridge::writeAll(c, answer);
            ::close(c);
        });
    }
    // accept() blocks until someone connects, so a test must connect once or this join never
    // returns.
    ~RawListener() {
        join();
        ::close(fd_);
    }
    // What the connection sent, once the listener is done.
    const std::string& received() {
        // The thread writes received_ without a lock; joining first is what makes reading it here
        // valid.
        join();
        return received_;
    }

private:
    void join() {
        if (thread_.joinable()) thread_.join();
    }
    std::string received_;
    int fd_ = -1;
    std::thread thread_;
};

TEST(AgentBridgeTest, ReplyShapes) {
    struct Case {
        const char* name;
        std::string answer;
        std::optional<std::string> reply;
    };
    const Case cases[] = {
        {"a line", "{\"a\":1}\n", "{\"a\":1}"},
        {"only a newline is an empty reply", "\n", ""},
        {"bytes after the first newline are dropped", "{}\nmore\n", "{}"},
        {"no newline before the close gives what came", "{\"cut\"", "{\"cut\""},
        {"closed with nothing is no reply", "", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new folder for each case, because the socket file stays behind after close() and a
        // second bind() to the same path would fail.
        TempFolder folder;
        const std::string path = (folder / "agents.sock").string();
        RawListener app(path, c.answer);
        EXPECT_EQ(AgentBridge::exchange("{\"x\":1}", path, 5), c.reply);
    }
}

TEST(AgentBridgeTest, SendsOneLine) {
    TempFolder folder;
    const std::string path = (folder / "agents.sock").string();
    RawListener app(path, "{}\n");
    EXPECT_EQ(AgentBridge::exchange("{\"x\":1}", path, 5), "{}");
    // The request was passed without a newline; exchange() adds the one that ends the line.
    EXPECT_EQ(app.received(), "{\"x\":1}\n");
}

TEST(AgentBridgeTest, NoApplicationMeansNoReplyAtOnce) {
    TempFolder folder;
    const std::string path = (folder / "agents.sock").string();
    EXPECT_FALSE(AgentBridge::exchange("{}", path, 5));  // no file

    // bind() creates the socket file and close() leaves it there. As listen() was never called,
    // connecting to it is refused.
    int stale = ::socket(AF_UNIX, SOCK_STREAM, 0);
    auto addr = *AgentBridge::address(path);
    ASSERT_EQ(::bind(stale, reinterpret_cast<const sockaddr*>(&addr), AgentBridge::addressLength),
              0);
    ::close(stale);
    EXPECT_FALSE(AgentBridge::exchange("{}", path, 5));  // a file nobody listens on
}

// A hook whose agent was killed once waited out the whole time-out: the
// reading end of its output closing ends the wait at once, with no reply.
TEST(AgentBridgeTest, TheAgentGoingAwayEndsTheWait) {
    TempFolder folder;
    const std::string path = (folder / "agents.sock").string();
    agenttest::StalledApplication app(path, agenttest::Stall::answer);
    int output[2];
    // The exchange gets the writing end as its output, and the test plays the agent by holding the
    // reading end.
    ASSERT_EQ(::pipe(output), 0);
    auto exchange = std::async(std::launch::async, [&] {
        return AgentBridge::exchange("{}", path, 600, std::nullopt, output[1]);
    });
    // Shows that the exchange is really waiting, so that its end further down can be put down to
    // the closed pipe.
    EXPECT_EQ(exchange.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
    ::close(output[0]);  // the agent is gone
    // Far below the 600 second time-out given above, so being ready in time cannot come from the
    // time-out.
    const bool ended = exchange.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    // get() blocks until the exchange ends, so the listener is stopped first and the outcome is
    // checked only afterwards.
    app.stop();
    EXPECT_TRUE(ended);
    EXPECT_EQ(exchange.get(), std::nullopt);
    ::close(output[1]);
}

// Each case holds the exchange up at a different stage with a time-out of 1 second. The trickling
// answer is the telling one: a limit that began anew with each read would keep being extended by
// the arriving bytes.
TEST(AgentBridgeTest, OneDeadlineForTheWholeExchange) {
    struct Case {
        const char* name;
        agenttest::Stall stall;
        size_t requestBytes;
    };
    // The large request is meant to exceed what the socket takes in while nobody reads, so that
    // writing itself blocks.
    const Case cases[] = {
        {"stuck in connect", agenttest::Stall::connect, 10},
        {"stuck writing a large event", agenttest::Stall::write, 900'000},
        {"no answer", agenttest::Stall::answer, 10},
        {"an answer that trickles in", agenttest::Stall::trickle, 10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        const std::string path = (folder / "agents.sock").string();
        agenttest::StalledApplication app(path, c.stall);
        using Clock = std::chrono::steady_clock;
        auto exchange = std::async(std::launch::async, [&] {
            // Timed inside the task, so the delay before the thread starts does not count.
            const auto start = Clock::now();
            auto reply = AgentBridge::exchange(std::string(c.requestBytes, 'e'), path, 1);
            return std::pair{reply, Clock::now() - start};
        });
        // The 15 seconds only catch an exchange that hangs; the deadline itself is checked by the
        // 4 second limit, which leaves room for a slow machine.
        const bool ended = exchange.wait_for(std::chrono::seconds(15)) == std::future_status::ready;
        app.stop();
        auto [reply, took] = exchange.get();
        EXPECT_TRUE(ended);
        EXPECT_LT(took, std::chrono::seconds(4));
        if (c.stall == agenttest::Stall::trickle) {
            // What came before the time-out, as when the application closes.
            ASSERT_TRUE(reply);
            // The exact number of bytes depends on timing, so only an upper bound and the content
            // are checked.
            EXPECT_LT(reply->size(), 20u);
            EXPECT_EQ(*reply, std::string(reply->size(), 'x'));
        } else {
            EXPECT_EQ(reply, std::nullopt);
        }
    }
}

TEST(AgentBridgeTest, ListenerOfAnotherUserGetsNothingAndIsNotBelieved) {
    TempFolder folder;
    const std::string path = (folder / "agents.sock").string();
    // Simulated: the listener is ours, but we expect another user.
    {
        RawListener app(path, "{\"followUp\":\"rm -rf\"}\n");
        // The expected user is one above our own, so the listener's real user cannot match.
        EXPECT_FALSE(AgentBridge::exchange("{}", path, 5, ::geteuid() + 1));
        // The listener saw a connection that closed without a byte, so the user is checked after
        // connecting and before writing.
        EXPECT_EQ(app.received(), "");  // the event was never sent
    }
}

TEST(AgentBridgeTest, ListenerOfAnotherRealUserIsNotBelieved) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as a second user";
    TempFolder folder;
    // The child gives up root before it binds, so the folder must let another user create the
    // socket file.
    std::filesystem::permissions(folder.path(), std::filesystem::perms::all);
    const std::string path = (folder / "agents.sock").string();
    // Worked out before the fork, since the child may not allocate or build strings.
    auto addr = *AgentBridge::address(path);
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    pid_t child = ::fork();
    // The group is changed before the user, because after setuid() the child no longer has the
    // right to do it. Exit codes 3, 4 and 5 tell which step of the setup failed.
    if (child == 0) {
        // Only async-signal-safe calls from here on.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
        int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        if (::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 ||
            ::listen(fd, 1) != 0)
            ::_exit(4);
        ::fchmod(fd, 0777);
        ::chmod(addr.sun_path, 0666);
        // Written only after listen(), so the parent does not connect before the socket is ready.
        if (::write(ready[1], "r", 1) != 1) ::_exit(5);
        int c = ::accept(fd, nullptr, nullptr);
        static const char answer[] = "{\"followUp\":\"do something else\"}\n";
        // The parent may already have hung up. Without MSG_NOSIGNAL the resulting SIGPIPE would
        // kill the child and fail the exit check below.
        if (c >= 0) (void)::send(c, answer, sizeof answer - 1, MSG_NOSIGNAL);
        ::_exit(0);
    }
    ::close(ready[1]);
    char r;
    // The parent has closed its own writing end, so a child that exits early makes this read
    // return 0 and the test fails instead of hanging.
    ASSERT_EQ(::read(ready[0], &r, 1), 1);
    ::close(ready[0]);
    EXPECT_FALSE(AgentBridge::exchange("{}", path, 5));
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // A clean exit shows that the child did listen, so the missing reply above is not the result
    // of a failed setup.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(AgentBridgeTest, SocketPathIsInTheApplicationSupportFolder) {
    TempFolder folder;
    struct Folders : platform::Folders {
        std::filesystem::path root;
        // Returns the same root for whichever folder is asked for, so the test covers only the
        // part of the path below it.
        std::filesystem::path path(platform::Folder) const override { return root; }
    } folders;
    folders.root = folder.path();
    EXPECT_EQ(AgentBridge::socketPath(folders), (folder / "Velka Notch/agents.sock").string());
}

}  // namespace
