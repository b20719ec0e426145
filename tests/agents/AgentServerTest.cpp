// The agent socket server over real Unix sockets.
#include "agents/AgentServer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "AgentTestSupport.h"
#include "agents/AgentBridge.h"
#include "rt/VirtualLoop.h"

namespace {

using agents::AgentBridge;
using agents::AgentConnection;
using agents::AgentServer;
using agenttest::Client;
using agenttest::TempFolder;
using namespace std::chrono_literals;

// Runs a real server on a Unix socket in a temporary folder but hands it a VirtualLoop, so a test
// reaches a deadline by calling advance rather than by waiting it out.
class AgentServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The handler is in place before start, so no client can connect while there is nobody to
        // take its line. It keeps the connection as well as the line, which lets a test choose
        // when, or whether, to reply.
        server->setOnMessage(
            [this](const std::string& line, const std::shared_ptr<AgentConnection>& c) {
                messages.push_back({line, c});
            });
        ASSERT_TRUE(server->start());
    }

    // Counts everything in messages, not just new arrivals. A test that sends again after clearing
    // must start from 1, while one that keeps the old entries has to ask for the running total.
    bool waitForMessages(size_t count) {
        return loop.runUntil([&] { return messages.size() >= count; });
    }

    struct Message {
        std::string line;
        std::shared_ptr<AgentConnection> connection;
    };

    // Declaration order matters here. The path is built from the folder and the server from the
    // path and the loop, and destruction runs in reverse, so the server goes while its loop and
    // folder still exist.
    rt::VirtualLoop loop;
    TempFolder folder;
    // The fixture does not create the "Velka Notch" subfolder, so start has to cope with a missing
    // parent folder.
    std::string path = (folder / "Velka Notch/agents.sock").string();
    std::unique_ptr<AgentServer> server = std::make_unique<AgentServer>(path, loop);
    std::vector<Message> messages;
};

TEST_F(AgentServerTest, DeliversTheRequestLineAndSendsOneReplyLine) {
    Client hook(path);
    ASSERT_TRUE(hook.connected());
    ASSERT_TRUE(hook.send("{\"event\":{}}\n"));
    ASSERT_TRUE(waitForMessages(1));
    EXPECT_EQ(messages[0].line, "{\"event\":{}}");
    messages[0].connection->reply("{\"ok\":true}");
    // Reading to the end returns only once the server has closed its side, so this checks the
    // added newline and also that the connection ends after one reply.
    EXPECT_EQ(hook.readToEnd(), "{\"ok\":true}\n");
}

TEST_F(AgentServerTest, FramingOfTheRequest) {
    struct Case {
        const char* name;
        // Each entry is a send of its own. The third case sends an opening part, then "1}", then
        // the newline, and must still arrive as the single line {"a":1}.
        std::vector<std::string> writes;
        std::string delivered;
    };
    const Case cases[] = {
        {"bytes after the newline are ignored", {"first\nsecond\n"}, "first"},
        {"a lone newline is an empty message", {"\n"}, ""},
        {"a line in several writes", {"{\"a\":", "1}", "\n"}, "{\"a\":1}"},
        {"later writes are ignored", {"one\n", "two\n"}, "one"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this, the message of the previous case would satisfy waitForMessages(1) at once
        // and the wrong line would be compared.
        messages.clear();
        Client hook(path);
        ASSERT_TRUE(hook.connected());
        for (const auto& w : c.writes) ASSERT_TRUE(hook.send(w));
        ASSERT_TRUE(waitForMessages(1));
        EXPECT_EQ(messages[0].line, c.delivered);
        messages[0].connection->reply("{}");
        EXPECT_EQ(hook.readToEnd(), "{}\n");
        // Gives a second message, made from the bytes after the first newline, the chance to show
        // up before the count is checked.
        loop.runPending();
        EXPECT_EQ(messages.size(), 1u);
    }
}

// The limit covers body and newline together: 999,999 + 1 = 1,000,000 bytes still pass, while
// 1,000,000 + 1 = 1,000,001 are dropped.
TEST_F(AgentServerTest, SizeCapCountsTheNewline) {
    struct Case {
        const char* name;
        size_t bodyBytes;
        bool delivered;
    };
    const Case cases[] = {
        {"999,999 bytes and the newline are delivered", 999'999, true},
        {"1,000,000 bytes and the newline are dropped", 1'000'000, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        messages.clear();
        Client hook(path);
        ASSERT_TRUE(hook.connected());
        // A body this large may not fit in the socket buffers, so send can block until the server
        // reads. A thread of its own keeps the test free to run the loop meanwhile. The result is
        // not checked, because in the dropped case the server may close before everything is
        // written.
        std::thread writer([&] { hook.send(std::string(c.bodyBytes, 'x') + "\n"); });
        if (c.delivered) {
            ASSERT_TRUE(waitForMessages(1));
            EXPECT_EQ(messages[0].line.size(), c.bodyBytes);
            messages[0].connection->reply("{}");
            writer.join();
            EXPECT_EQ(hook.readToEnd(), "{}\n");
        } else {
            writer.join();
            EXPECT_EQ(hook.readToEnd(), "");  // closed without a reply
            loop.runPending();
            EXPECT_TRUE(messages.empty());
        }
    }
}

TEST_F(AgentServerTest, ConnectionWithoutACompleteLineIsClosedAfterTheDeadline) {
    Client partial(path);
    ASSERT_TRUE(partial.send("{\"half\":"));
    Client whole(path);
    ASSERT_TRUE(whole.send("{}\n"));
    ASSERT_TRUE(waitForMessages(1));
    // The message of the second client says nothing about the first one, so wait until both are
    // counted before moving the clock.
    ASSERT_TRUE(loop.runUntil([&] { return server->connectionCount() == 2; }));
    // Stops 10 ms short of the deadline, where both connections must survive. The next 10 ms reach
    // it exactly and may take only the one without a newline, so the count goes from 2 to 1.
    loop.advance(AgentServer::lineDeadline - 10ms);
    EXPECT_EQ(server->connectionCount(), 2u);
    loop.advance(10ms);
    EXPECT_EQ(server->connectionCount(), 1u);
    EXPECT_EQ(partial.readToEnd(), "");   // closed without a reply
    messages[0].connection->reply("{}");  // a held line is not timed out
    EXPECT_EQ(whole.readToEnd(), "{}\n");
}

TEST_F(AgentServerTest, ConnectionsStillReadingTheirLineAreCapped) {
    const size_t cap = AgentServer::maxReadingConnections;
    std::vector<std::unique_ptr<Client>> stalled;
    // Three more than the cap, each stuck in the reading state because its brace is never followed
    // by a newline. Connecting and sending work even for those the server has not accepted, since
    // the kernel queues the connection and buffers its bytes.
    for (size_t i = 0; i < cap + 3; ++i) {
        stalled.push_back(std::make_unique<Client>(path));
        ASSERT_TRUE(stalled.back()->send("{"));
    }
    Client whole(path);
    ASSERT_TRUE(whole.send("{}\n"));
    ASSERT_TRUE(loop.runUntil([&] { return server->connectionCount() == cap; }));
    // The others wait in the backlog.
    EXPECT_FALSE(
        loop.runUntil([&] { return server->connectionCount() > cap || !messages.empty(); }, 300ms));
    // Closing the stalled connections frees their places, so the server can take the rest of the
    // backlog, including the client whose complete line has been waiting there.
    loop.advance(AgentServer::lineDeadline);  // the stalled ones go
    ASSERT_TRUE(waitForMessages(1));
    EXPECT_EQ(messages[0].line, "{}");
}

TEST_F(AgentServerTest, OpenConnectionsAreCapped) {
    const size_t cap = AgentServer::maxConnections;
    std::vector<std::unique_ptr<Client>> hooks;
    // The loop runs up to and including cap, which makes cap + 1 clients. Their lines are
    // complete, so it is the limit on open connections that holds back the last one, not the limit
    // on reading ones.
    for (size_t i = 0; i <= cap; ++i) {
        hooks.push_back(std::make_unique<Client>(path));
        ASSERT_TRUE(hooks.back()->send("{}\n"));
    }
    ASSERT_TRUE(waitForMessages(cap));
    EXPECT_FALSE(loop.runUntil([&] { return messages.size() > cap; }, 300ms));
    messages[0].connection->reply("{}");  // one held connection ends
    ASSERT_TRUE(waitForMessages(cap + 1));
}

// Lowers the descriptor limit of the whole process; the old one comes back
// at the end of the test, whatever happens.
class DescriptorLimit {
public:
    // Only remembers the current limit; leaveRoomFor does the lowering. Restoring twice is
    // harmless, so a test may call restore early and leave the destructor to do it again.
    DescriptorLimit() { ::getrlimit(RLIMIT_NOFILE, &saved_); }
    ~DescriptorLimit() { restore(); }
    // Leaves room for exactly `count` more open descriptors.
    void leaveRoomFor(int count) {
        // Walks up from 0 and counts the numbers that fcntl reports as closed, stopping one past
        // the last one needed. New descriptors take the lowest free number below the limit. With
        // 0, 1, 2 and 4 open and a count of 1, the walk finds 3 free and sets the limit to 4: only
        // 3 can be opened, and 4 stays usable.
        int fd = 0;
        for (int free = 0; free < count; ++fd)
            if (::fcntl(fd, F_GETFD) < 0 && errno == EBADF) ++free;
        rlimit lowered = saved_;
        // Only the soft limit changes. The hard limit stays as it was, so going back up needs no
        // privilege.
        lowered.rlim_cur = static_cast<rlim_t>(fd);
        ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
    }
    void restore() { ::setrlimit(RLIMIT_NOFILE, &saved_); }

private:
    rlimit saved_{};
};

// User plus system time of the whole process, so work on any thread counts. Sleeping in a wait
// adds next to nothing, while a busy retry loop adds about as much as the clock on the wall.
double cpuSeconds() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

TEST_F(AgentServerTest, RunningOutOfDescriptorsPausesAcceptingWithoutSpinning) {
    // One whole exchange first, while descriptors are plentiful: the
    // undefined-behaviour checker's type check opens a pipe the first time
    // it meets a type, and later finds it in its cache.
    {
        Client hook(path);
        ASSERT_TRUE(hook.send("{}\n"));
        ASSERT_TRUE(waitForMessages(1));
        messages[0].connection->reply("{}");
        EXPECT_EQ(hook.readToEnd(), "{}\n");
        messages.clear();
        loop.runPending();
    }
    // The hooks' sockets are made first; then the server has room for one
    // connection.
    const auto addr = *AgentBridge::address(path);
    // Plain sockets instead of Client objects, because creating a socket and connecting it must be
    // separate steps here. Connecting needs no further descriptor, so all three hooks can still do
    // it under the lowered limit.
    std::vector<int> hooks;
    for (int i = 0; i < 3; ++i) hooks.push_back(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    DescriptorLimit limit;
    // From here on, anything in this process that opens a descriptor competes with the server for
    // the single free number.
    limit.leaveRoomFor(1);
    for (size_t i = 0; i < hooks.size(); ++i) {
        ASSERT_EQ(::connect(hooks[i], reinterpret_cast<const sockaddr*>(&addr),
                            AgentBridge::addressLength),
                  0);
        ASSERT_TRUE(AgentBridge::writeAll(hooks[i], "{\"hook\":" + std::to_string(i) + "}\n"));
    }
    ASSERT_TRUE(waitForMessages(1));

    // Two hooks wait in the backlog, so the listener stays readable.
    const double before = cpuSeconds();
    EXPECT_FALSE(loop.runUntil([&] { return messages.size() > 1; }, 400ms));
    // A thread spinning through a wait of 400 ms would use roughly 0.4 s of processor time, four
    // times what is allowed here.
    EXPECT_LT(cpuSeconds() - before, 0.1) << "the server spins while it cannot accept";

    // The test does not advance the clock for the second hook: the end of a held connection is
    // what lets the server accept again.
    messages[0].connection->reply("{}");  // its descriptor comes free
    ASSERT_TRUE(waitForMessages(2));
    limit.restore();
    // This time no connection of the server ends, so it gets no sign of its own that descriptors
    // are available. The retry after acceptRetry has to pick up the third hook.
    loop.advance(AgentServer::acceptRetry);  // descriptors came back elsewhere
    ASSERT_TRUE(waitForMessages(3));
    for (int fd : hooks) ::close(fd);
}

TEST_F(AgentServerTest, HookClosingBeforeTheReplyIsReportedOnce) {
    int closes = 0;
    // Replaces the handler from SetUp before any client has connected, so no line can reach the
    // old one.
    server->setOnMessage([&](const std::string&, const std::shared_ptr<AgentConnection>& c) {
        // Set while handling the line, as the monitor does: the close that
        // the queue saw right after still reaches it.
        c->setOnClose([&] { ++closes; });
        messages.push_back({"", c});
    });
    {
        Client hook(path);
        ASSERT_TRUE(hook.send("{}\n"));
    }  // the hook goes away at once
    ASSERT_TRUE(loop.runUntil([&] { return closes == 1; }));
    // The connection object outlives its socket because messages still holds it. A late reply must
    // neither fail nor report the close a second time, so the count stays at 1.
    messages[0].connection->reply("{}");  // too late: nothing happens
    loop.runPending();
    EXPECT_EQ(closes, 1);
    EXPECT_EQ(server->connectionCount(), 0u);
}

TEST_F(AgentServerTest, NoCloseReportAfterAReply) {
    bool closed = false;
    Client hook(path);
    ASSERT_TRUE(hook.send("{}\n"));
    ASSERT_TRUE(waitForMessages(1));
    // The close callback is for a hook that leaves while its answer is still pending. Once a reply
    // has gone out, the hook's own close is the normal end and must stay silent.
    messages[0].connection->setOnClose([&] { closed = true; });
    messages[0].connection->reply("{}");
    EXPECT_EQ(hook.readToEnd(), "{}\n");
    hook.close();
    loop.runPending();
    EXPECT_FALSE(closed);
}

TEST_F(AgentServerTest, OnlyTheFirstReplyIsSentFromAnyThread) {
    Client hook(path);
    ASSERT_TRUE(hook.send("{}\n"));
    ASSERT_TRUE(waitForMessages(1));
    auto connection = messages[0].connection;
    // The lambda takes its own copy of the shared pointer, so the connection stays alive for the
    // thread whatever happens to messages.
    std::thread other([connection] {
        connection->reply("{\"first\":1}");
        connection->reply("{\"second\":2}");
    });
    // Both calls have returned before the read starts, so the second reply had its chance to be
    // sent and must have been ignored.
    other.join();
    EXPECT_EQ(hook.readToEnd(), "{\"first\":1}\n");
}

TEST_F(AgentServerTest, LargeReplyArrivesWholeWhileOthersAreServed) {
    Client slow(path);
    ASSERT_TRUE(slow.send("{}\n"));
    ASSERT_TRUE(waitForMessages(1));
    // 8 MiB is far more than a socket buffer normally holds, so the reply cannot be written in one
    // go while the hook is not reading. The remainder has to wait without holding up other
    // connections.
    std::string big = "{\"updatedInput\":\"" + std::string(8 * 1024 * 1024, 'y') + "\"}";
    messages[0].connection->reply(big);

    // The slow hook has not read anything yet; another hook is served anyway.
    Client quick(path);
    ASSERT_TRUE(quick.send("{\"quick\":1}\n"));
    ASSERT_TRUE(waitForMessages(2));
    messages[1].connection->reply("{}");
    EXPECT_EQ(quick.readToEnd(), "{}\n");

    std::string received = slow.readToEnd();
    EXPECT_EQ(received.size(), big.size() + 1);
    // Compared as a boolean because EXPECT_EQ would print both strings of 8 MiB on a mismatch.
    EXPECT_TRUE(received == big + "\n");
}

TEST_F(AgentServerTest, HookTimeOutEndsTheExchangeAndTheServerSeesTheClose) {
    bool closed = false;
    server->setOnMessage([&](const std::string& line, const std::shared_ptr<AgentConnection>& c) {
        c->setOnClose([&] { closed = true; });
        messages.push_back({line, c});  // held: no reply
    });
    // The test runs the loop only after exchange has given up, so the hook may already be gone
    // when its line is handled. The callback set in the handler must be called all the same.
    auto reply = AgentBridge::exchange("{\"held\":1}", path, 1);
    EXPECT_FALSE(reply.has_value());
    ASSERT_TRUE(loop.runUntil([&] { return closed; }));
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].line, "{\"held\":1}");
}

TEST_F(AgentServerTest, PeerOfAnotherUserIsRefused) {
    // Simulated: the server serves a user id that is not ours.
    server->setPeerUid(::geteuid() + 1);
    Client hook(path);
    ASSERT_TRUE(hook.connected());
    // The result is left unchecked, since the server may have closed the connection before this
    // write.
    hook.send("{}\n");
    EXPECT_EQ(hook.readToEnd(), "");
    loop.runPending();
    EXPECT_TRUE(messages.empty());
    server->setPeerUid(::geteuid());
}

TEST_F(AgentServerTest, PeerOfAnotherRealUserIsRefused) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as a second user";
    // Open the way through the file system, so only the credential check
    // stands between the other user and the server.
    std::filesystem::permissions(folder.path(), std::filesystem::perms::all);
    std::filesystem::permissions(folder / "Velka Notch", std::filesystem::perms::all);
    ::chmod(path.c_str(), 0666);
    auto addr = *AgentBridge::address(path);
    // The child reports through its exit code: 0 for a refusal, 3 if it could not change user, 4
    // if it could not connect, 5 for another send error and 6 if the server answered.
    pid_t child = ::fork();
    // The group is changed before the user, because after giving up root the process may no longer
    // change its group.
    if (child == 0) {
        // Only async-signal-safe calls from here on.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
        int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) ::_exit(4);
        // The server may already have closed us: that is a refusal too, and
        // must not end the child through SIGPIPE.
        if (::send(fd, "{}\n", 3, MSG_NOSIGNAL) != 3) ::_exit(errno == EPIPE || errno == ECONNRESET ? 0 : 5);
        char buf[16];
        ssize_t n = ::read(fd, buf, sizeof buf);
        ::_exit(n <= 0 ? 0 : 6);  // closed (or reset) without a reply
    }
    int status = 0;
    // This blocks the thread that runs the loop, so the refusal has to reach the child without the
    // loop's help.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    loop.runPending();
    EXPECT_TRUE(messages.empty());
}

TEST_F(AgentServerTest, SecondInstanceNeitherTakesNorRemovesTheSocket) {
    AgentServer second(path, loop);
    EXPECT_FALSE(second.start());
    // Stopping an instance that never got the socket must not delete the file, which belongs to
    // the first one. The exchange below shows that the first one still serves.
    second.stop();
    EXPECT_TRUE(std::filesystem::exists(path));

    Client hook(path);
    ASSERT_TRUE(hook.send("{}\n"));
    ASSERT_TRUE(waitForMessages(1));
    messages[0].connection->reply("{}");
    EXPECT_EQ(hook.readToEnd(), "{}\n");
}

TEST_F(AgentServerTest, StopRemovesTheSocketAndStartMakesAPrivateOne) {
    server->stop();
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_FALSE(AgentBridge::exchange("{}", path, 1).has_value());

    ASSERT_TRUE(server->start());
    EXPECT_TRUE(server->start());  // already listening
    struct stat st;
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    // The mask strips the file type bits and leaves the permissions: read and write for the owner
    // on the socket, and full access for the owner alone on its folder.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat((folder / "Velka Notch").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(AgentServerTest, StaleSocketOfAnEarlierRunIsReplaced) {
    // Destroying the server has to remove its socket file, or the bind below would fail because
    // the address is in use. The folder made by start stays and is used again.
    server.reset();
    // A socket file left behind by a run that ended without stopping.
    int stale = ::socket(AF_UNIX, SOCK_STREAM, 0);
    auto addr = *AgentBridge::address(path);
    // Binding creates the file, and closing the descriptor does not remove it. That leaves a path
    // which exists but refuses connections.
    ASSERT_EQ(::bind(stale, reinterpret_cast<const sockaddr*>(&addr), AgentBridge::addressLength),
              0);
    ::close(stale);
    EXPECT_FALSE(AgentBridge::exchange("{}", path, 1).has_value());  // nobody listens

    server = std::make_unique<AgentServer>(path, loop);
    server->setOnMessage(
        [this](const std::string& line, const std::shared_ptr<AgentConnection>& c) {
            messages.push_back({line, c});
        });
    ASSERT_TRUE(server->start());
    Client hook(path);
    ASSERT_TRUE(hook.send("{}\n"));
    EXPECT_TRUE(waitForMessages(1));
}

TEST(AgentServerFolderTest, SocketFolderMustBeOurOwnAndClosedToOthers) {
    namespace fs = std::filesystem;
    agenttest::installServices();
    rt::VirtualLoop loop;
    TempFolder folder;
    const fs::path elsewhere = folder / "elsewhere";
    fs::create_directory(elsewhere);
    // Sets the mode with chmod because the one given at creation is filtered by the umask. Being
    // static, the helper can be used by the lambdas below without a capture.
    static constexpr auto folderWithMode = [](mode_t mode) {
        return [mode](const fs::path& p) {
            fs::create_directory(p);
            ::chmod(p.c_str(), mode);
        };
    };
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> make;
        bool used;
        bool needsRoot = false;  // to give a folder away
    };
    const Case cases[] = {
        {"our own, closed to others", folderWithMode(0700), true},
        {"open to everyone", folderWithMode(0777), false},
        {"the group may enter", folderWithMode(0710), false},
        {"a link to a private folder",
         [&](const fs::path& p) { fs::create_directory_symlink(elsewhere, p); }, false},
        {"another user's",
         [](const fs::path& p) {
             folderWithMode(0700)(p);
             EXPECT_EQ(::chown(p.c_str(), 65534, 65534), 0);
         },
         false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsRoot && ::geteuid() != 0) continue;
        // The case name doubles as the folder name, so no case sees what another one left behind.
        const fs::path dir = folder / c.name;
        c.make(dir);
        // Counted before start, so that only the difference matters: one new line for a refused
        // folder, none for an accepted one.
        const size_t refusals = agenttest::logLinesWith(
            "soket klasörü yalnız bu kullanıcıya ait değil: " + dir.string());
        AgentServer server((dir / "agents.sock").string(), loop);
        EXPECT_EQ(server.start(), c.used);
        EXPECT_EQ(fs::exists(dir / "agents.sock"), c.used);
        // A refused folder must not receive the lock file either, so the check has to come before
        // anything is created in it.
        EXPECT_EQ(fs::exists(dir / "agents.sock.lock"), c.used);
        EXPECT_EQ(agenttest::logLinesWith("soket klasörü yalnız bu kullanıcıya ait değil: " +
                                          dir.string()),
                  refusals + (c.used ? 0 : 1));
    }
}

TEST(AgentServerPathTest, LongestPathThatFitsTheAddress) {
    rt::VirtualLoop loop;
    TempFolder folder;
    const std::string base = folder.path().string() + "/";
    const size_t fits = AgentBridge::maxPathBytes;
    // Pads the file name until the whole path has exactly maxPathBytes bytes. With a base of 30
    // and a limit of 100, that would be 70 letters.
    const std::string longest = base + std::string(fits - base.size(), 's');
    const std::string tooLong = longest + "s";

    AgentServer ok(longest, loop);
    EXPECT_TRUE(ok.start());
    AgentServer refused(tooLong, loop);
    EXPECT_FALSE(refused.start());
    EXPECT_FALSE(AgentBridge::address(tooLong).has_value());
    EXPECT_FALSE(AgentBridge::exchange("{}", tooLong, 1).has_value());
    // The explicit length keeps the zero byte inside the string: six bytes of "/tmp/a", the zero
    // and "b" make 8. As a socket address, such a path would end at the zero and name a different
    // file.
    EXPECT_FALSE(AgentBridge::address(std::string("/tmp/a\0b", 8)).has_value());
}

TEST(AgentServerDestructionTest, OpenConnectionsCloseWithoutAReply) {
    rt::VirtualLoop loop;
    TempFolder folder;
    std::string path = (folder / "agents.sock").string();
    // Declared outside the handler so that the connection object outlives the server and can still
    // be called after it is gone.
    std::shared_ptr<AgentConnection> held;
    auto server = std::make_unique<AgentServer>(path, loop);
    server->setOnMessage(
        [&](const std::string&, const std::shared_ptr<AgentConnection>& c) { held = c; });
    ASSERT_TRUE(server->start());
    Client hook(path);
    ASSERT_TRUE(hook.send("{}\n"));
    ASSERT_TRUE(loop.runUntil([&] { return held != nullptr; }));
    server.reset();
    EXPECT_EQ(hook.readToEnd(), "");
    held->reply("{}");  // the server is gone: nothing happens
    loop.runPending();
}

}  // namespace
