// The simulation control: line handling, and its socket over real Unix
// sockets on the virtual loop.
#include "platform/sim/SimControl.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <functional>
#include <thread>

#include "rt/BuildInfo.h"
#include "rt/Process.h"
#include "platform/sim/SimFileProgress.h"
#include "platform/sim/SimNetwork.h"
#include "rt/UnixSocket.h"
#include "rt/VirtualLoop.h"
#include "support/TestEnv.h"

namespace platform {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// A control with one event that changes state only after checking its
// fields, as every handler must.
class SimControlTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The value goes through two checks before the state changes: the number helper refuses a
        // missing or non-numeric field, then the range test refuses the rest. The assignment comes
        // last, so a refused line leaves the volume as it was.
        control.add("volume", "sets the volume: value 0 ... 1", [this](const json& request) {
            const double value = SimControl::number(request, "value");
            if (value < 0 || value > 1)
                throw SimControl::BadRequest("\"value\" must be from 0 to 1");
            volume = value;
            return json{{"volume", value}};
        });
    }

    // Declared before the control, which is built on it, so the loop is constructed first and
    // destroyed last.
    rt::VirtualLoop loop;
    SimControl control{loop};
    double volume = 0.5;
};

TEST_F(SimControlTest, AnswersEachLineWithOneReply) {
    struct Row {
        const char* name;
        std::string line;
        std::string reply;  // exact, or the start of the error text
        // Refused lines must leave the 0.5 that is set before each row.
        double volumeAfter;
    };
    // Balanced brackets, so the text is valid JSON and only its depth of 200 is wrong. Set inside
    // an otherwise good volume request, it also shows that the depth is refused before the handler
    // can set 0.1.
    const std::string deep = std::string(200, '[') + std::string(200, ']');
    const std::string deepInObject = "{\"event\":\"volume\",\"x\":" + deep + ",\"value\":0.1}";
    // The over-long row holds only spaces, which would otherwise be reported as invalid JSON, so
    // the length must be checked before parsing. The row for a missing value needs a raw string
    // with its own delimiter, because its text contains a closing parenthesis followed by a quote.
    const Row rows[] = {
        {"good line", R"({"event":"volume","value":0.25})", R"({"ok":true,"volume":0.25})", 0.25},
        {"unknown event", R"({"event":"volumee","value":0.3})",
         R"({"ok":false,"error":"unknown event \"volumee\"; send {\"event\":\"help\"}"})", 0.5},
        {"no event name", R"({"value":0.3})", R"({"ok":false,"error":"no \"event\" name)", 0.5},
        {"event name not a string", R"({"event":7})", R"({"ok":false,"error":"no \"event\" name)",
         0.5},
        {"not an object", R"(["volume",0.3])", R"({"ok":false,"error":"not a JSON object"})", 0.5},
        {"invalid JSON", R"({"event":"volume","value":)",
         R"({"ok":false,"error":"not valid JSON"})", 0.5},
        {"empty line", "", R"({"ok":false,"error":"not valid JSON"})", 0.5},
        {"too deep", deepInObject, R"({"ok":false,"error":"nested deeper than 128 levels"})", 0.5},
        {"handler rejects: out of range", R"({"event":"volume","value":3})",
         R"({"ok":false,"error":"\"value\" must be from 0 to 1"})", 0.5},
        {"handler rejects: wrong kind", R"({"event":"volume","value":"loud"})",
         R"({"ok":false,"error":"\"value\" must be a number"})", 0.5},
        {"handler rejects: missing", R"({"event":"volume"})",
         R"j({"ok":false,"error":"\"value\" is missing (a number)"})j", 0.5},
        {"too long", std::string(SimControl::kMaxLineBytes + 1, ' '),
         R"({"ok":false,"error":"line longer than 65536 bytes"})", 0.5},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Rows share one control, and the first row sets 0.25, so the volume is put back each
        // time.
        volume = 0.5;
        const std::string reply = control.handle(row.line);
        // Compares only as many characters as the row gives, which lets a row hold just the start
        // of an error. A reply shorter than that fails too.
        EXPECT_EQ(reply.substr(0, row.reply.size()), row.reply);
        // On the socket a newline ends a reply, so one inside the text would split it in two.
        EXPECT_EQ(reply.find('\n'), std::string::npos);
        EXPECT_TRUE(json::accept(reply));
        EXPECT_EQ(volume, row.volumeAfter);
    }
}

TEST_F(SimControlTest, HelpListsTheVocabulary) {
    auto reply = json::parse(control.handle(R"({"event":"help"})"));
    EXPECT_EQ(reply["ok"], true);
    EXPECT_EQ(reply["events"]["volume"], "sets the volume: value 0 ... 1");
    EXPECT_TRUE(reply["events"].contains("help"));
    // Two entries are looked up by name above; comparing the sizes catches an event that help
    // leaves out.
    EXPECT_EQ(reply["events"].size(), control.vocabulary().size());
}

TEST_F(SimControlTest, HandlerFailuresAndOddResultsStillMakeOneLine) {
    // An exception other than BadRequest is caught too, and its text follows "failed: " in the
    // reply.
    control.add("broken", "throws", [](const json&) -> json { throw std::runtime_error("boom"); });
    // The byte E9 alone is not valid UTF-8. The reply carries the replacement character, EF BF BD,
    // in its place, and the handler's own "ok" gives way to the control's.
    control.add("bytes", "returns text that is not UTF-8", [](const json&) {
        return json{{"name", std::string("caf\xE9")}, {"ok", false}};
    });
    // A result that is not an object has no fields to merge into the reply, so it is put under
    // "result".
    control.add("number", "returns a bare number", [](const json&) { return json(3); });
    EXPECT_EQ(control.handle(R"({"event":"broken"})"), R"({"ok":false,"error":"failed: boom"})");
    // A handler cannot turn a success into a failure by its fields.
    EXPECT_EQ(control.handle(R"({"event":"bytes"})"), "{\"ok\":true,\"name\":\"caf\xEF\xBF\xBD\"}");
    EXPECT_EQ(control.handle(R"({"event":"number"})"), R"({"ok":true,"result":3})");
}

// ---- the socket ----

// One peer of the control, reading without blocking so the loop can run.
class Peer {
public:
    // Connecting to a listening Unix socket completes once the kernel has queued the connection,
    // before the control accepts it. That is why a peer can be made on the thread that also runs
    // the loop.
    explicit Peer(const fs::path& path) : fd_(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        auto address = rt::unixAddress(path.native());
        connected_ = address && ::connect(fd_, reinterpret_cast<const sockaddr*>(&*address),
                                          rt::kUnixAddressLength) == 0;
    }
    ~Peer() { ::close(fd_); }
    bool connected() const { return connected_; }
    // Blocks while the socket is full, and goes on after a partial write. Large amounts must
    // therefore be sent from another thread while this one runs the loop. MSG_NOSIGNAL turns a
    // write to a closed connection into a false result instead of a SIGPIPE that would end the
    // test program.
    bool send(std::string_view bytes) {
        while (!bytes.empty()) {
            ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (n <= 0) return false;
            bytes.remove_prefix(size_t(n));
        }
        return true;
    }
    // Closes only the sending half: the control sees the end of the input, while its replies can
    // still be read.
    void shutdownWrite() { ::shutdown(fd_, SHUT_WR); }
    // Also makes a send blocked in another thread return with an error, so that thread can be
    // joined.
    void shutdownBoth() { ::shutdown(fd_, SHUT_RDWR); }
    // Reads what has arrived; true once the control closed its end.
    bool pump() {
        char chunk[65536];
        for (;;) {
            // With nothing to read this returns a negative count at once, which ends the pump and
            // leaves the closed flag as it was. Only a count of 0, the orderly end of the stream,
            // sets it.
            ssize_t n = ::recv(fd_, chunk, sizeof chunk, MSG_DONTWAIT);
            if (n > 0) {
                received.append(chunk, size_t(n));
                continue;
            }
            if (n == 0) closed = true;
            return closed;
        }
    }
    // Counts newlines, so a reply that has arrived in part is not counted yet.
    size_t lines() const { return size_t(std::count(received.begin(), received.end(), '\n')); }
    // Splits at newlines and leaves out an unfinished tail: "a\nb\nc" gives a and b.
    std::vector<std::string> replies() const {
        std::vector<std::string> out;
        size_t start = 0;
        for (size_t nl; (nl = received.find('\n', start)) != std::string::npos; start = nl + 1)
            out.push_back(received.substr(start, nl - start));
        return out;
    }

    std::string received;
    bool closed = false;

private:
    int fd_;
    bool connected_ = false;
};

// Byte counts out of range once became integers with undefined behaviour
// (a total of 1e300 left a download at 0 % for good), and the network event
// changed the Wi-Fi before refusing a negative count.
TEST(SimControlEvents, BadByteCountsAreRefusedAndChangeNothing) {
    rt::VirtualLoop loop;
    SimControl control{loop};
    SimNetwork network;
    SimFileProgress progress;
    network.addControlEvents(control);
    progress.addControlEvents(control, "/nowhere");
    auto ok = [&](const std::string& line) { return json::parse(control.handle(line))["ok"]; };
    // The state to compare with: the bad requests below name Cafe or switch the network off, so a
    // change made before the refusal would show.
    ASSERT_EQ(ok(R"({"event":"network","wifi":"Home"})"), true);
    // The network rows join a valid change to one bad count: negative, too large, fractional, or a
    // string. The download rows would publish an item if a bad total got through.
    for (const char* bad : {
             R"({"event":"network","wifi":"Cafe","received":-1})",
             R"({"event":"network","wifi":"Cafe","sent":1e300})",
             R"({"event":"network","wifi":"Cafe","sent":1.5})",
             R"({"event":"network","off":true,"received":"9"})",
             R"({"event":"download","name":"a.zip","action":"start","total":1e300})",
             R"({"event":"download","name":"a.zip","action":"start","total":-5})",
         }) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(ok(bad), false);
        EXPECT_EQ(network.wifiNetworkName("en0"), "Home");
        EXPECT_FALSE(network.path().interfaces.empty());
        EXPECT_EQ(progress.publishedCount(), 0u);
    }
    // Written with an exponent but whole and in range, so it is accepted, unlike 1.5 above.
    ASSERT_EQ(ok(R"({"event":"download","name":"a.zip","action":"start","total":1e6})"), true);
    EXPECT_EQ(ok(R"({"event":"download","name":"a.zip","action":"progress","completed":1e300})"),
              false);
    // The refused progress report must not spoil the running download, which still takes a good
    // count.
    EXPECT_EQ(ok(R"({"event":"download","name":"a.zip","action":"progress","completed":500000})"),
              true);
    EXPECT_EQ(ok(R"({"event":"network","received":10,"sent":20})"), true);
    EXPECT_EQ(network.counters("en0")->received, 10u);
}

class SimControlSocketTest : public SimControlTest {
protected:
    // The peer is read inside the loop's condition because control and peer share this thread:
    // each needs the other to make progress. False means that the lines did not arrive before the
    // loop's time limit.
    bool waitForLines(Peer& peer, size_t count) {
        return loop.runUntil([&] {
            peer.pump();
            return peer.lines() >= count;
        });
    }
    bool waitForClose(Peer& peer) {
        return loop.runUntil([&] { return peer.pump(); });
    }
    // Uses lstat, so a link would show its own mode and not its target's. A path that does not
    // exist gives 0, which matches none of the expected modes.
    static mode_t modeOf(const fs::path& path) {
        struct stat st {};
        return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
    }

    // These three are initialized in this order, each from the one before.
    testsupport::TempHome home;
    fs::path folder = home.path() / "run" / "velka";
    fs::path path = folder / "sim.sock";
};

TEST_F(SimControlSocketTest, AnswersLinesHoweverTheyAreCut) {
    std::string error;
    ASSERT_TRUE(control.listen(path, &error)) << error;
    EXPECT_EQ(modeOf(folder), 0700u);
    EXPECT_EQ(modeOf(folder.parent_path()), 0700u);
    EXPECT_EQ(modeOf(path), 0600u);

    Peer peer(path);
    ASSERT_TRUE(peer.connected());
    // Two requests in one write must still give two replies, and the unknown event must not end
    // the connection.
    ASSERT_TRUE(peer.send("{\"event\":\"volume\",\"value\":0.1}\n{\"event\":\"nope\"}\n"));
    ASSERT_TRUE(waitForLines(peer, 2));
    ASSERT_TRUE(peer.send("{\"event\":\"volume\","));
    // Gives the control a chance to read the half line, so that a wrong early answer would be
    // seen.
    loop.runPending();
    peer.pump();
    EXPECT_EQ(peer.lines(), 2u) << "answered half a line";
    ASSERT_TRUE(peer.send("\"value\":0.2}\n"));
    ASSERT_TRUE(waitForLines(peer, 3));
    auto replies = peer.replies();
    EXPECT_EQ(replies[0], R"({"ok":true,"volume":0.1})");
    EXPECT_EQ(json::parse(replies[1])["ok"], false);
    EXPECT_EQ(replies[2], R"({"ok":true,"volume":0.2})");
    EXPECT_EQ(volume, 0.2);

    // Another peer at the same time is served on its own.
    Peer second(path);
    ASSERT_TRUE(second.send("{\"event\":\"help\"}\n"));
    ASSERT_TRUE(waitForLines(second, 1));
    EXPECT_EQ(json::parse(second.replies()[0])["ok"], true);

    // A peer that is done gets the rest of its answers, then the close.
    peer.shutdownWrite();
    ASSERT_TRUE(waitForClose(peer));
    // The end of the input adds no reply: three lines were sent and three were answered.
    EXPECT_EQ(peer.lines(), 3u);

    control.close();
    EXPECT_FALSE(fs::exists(fs::symlink_status(path)));
}

// An event whose work runs off the main thread answers when it is done:
// meanwhile the loop runs on, other peers are served, and the same peer's
// next lines wait so that its replies stay in order. Its refusal is an error
// line; the synchronous form refuses it without starting anything.
TEST_F(SimControlSocketTest, AnEventThatAnswersLaterKeepsTheRepliesInOrder) {
    // The test plays the worker: it keeps the answer callbacks here and calls them when it
    // chooses.
    std::vector<SimControl::Answer> pending;
    control.addLater("slow", "answers when told", [&](const json& request, SimControl::Answer answer) {
        // Throws when the name is missing, before the answer is stored, so a refused request never
        // counts as started.
        SimControl::text(request, "name");
        pending.push_back(std::move(answer));
    });
    EXPECT_EQ(json::parse(control.handle(R"({"event":"slow","name":"a"})"))["ok"], false);
    EXPECT_TRUE(pending.empty());
    ASSERT_TRUE(control.listen(path));

    Peer peer(path);
    // Four lines arrive together, but only the first may start. The volume line, the one without a
    // name and the request for b must wait for its answer.
    ASSERT_TRUE(peer.send("{\"event\":\"slow\",\"name\":\"a\"}\n{\"event\":\"volume\",\"value\":0.1}\n"
                          "{\"event\":\"slow\"}\n{\"event\":\"slow\",\"name\":\"b\"}\n"));
    ASSERT_TRUE(loop.runUntil([&] { return pending.size() == 1; }));
    // A second peer is answered while the first one waits, so the wait belongs to one connection
    // and does not hold up the loop.
    Peer other(path);
    ASSERT_TRUE(other.send("{\"event\":\"volume\",\"value\":0.3}\n"));
    ASSERT_TRUE(waitForLines(other, 1));
    peer.pump();
    EXPECT_EQ(peer.lines(), 0u);
    EXPECT_EQ(volume, 0.3) << "the waiting peer's next line ran early";

    // This answer releases the queue: the volume line runs, the nameless request is refused, and
    // the request for b starts and becomes the second pending answer.
    pending[0](json{{"seconds", 1.5}}, std::nullopt);
    ASSERT_TRUE(loop.runUntil([&] { return pending.size() == 2; }));
    // Giving an error text makes the reply a refusal; the null result does not appear in it.
    pending[1](nullptr, std::string("file: missing"));
    pending[1](json{{"seconds", 2}}, std::nullopt);  // a second answer is dropped
    ASSERT_TRUE(waitForLines(peer, 4));
    const auto replies = peer.replies();
    EXPECT_EQ(replies[0], R"({"ok":true,"seconds":1.5})");
    EXPECT_EQ(replies[1], R"({"ok":true,"volume":0.1})");
    EXPECT_EQ(json::parse(replies[2])["ok"], false);  // no name: refused before any work
    EXPECT_EQ(replies[3], R"({"ok":false,"error":"file: missing"})");

    // An answer that comes after its peer went goes nowhere.
    ASSERT_TRUE(peer.send("{\"event\":\"slow\",\"name\":\"c\"}\n"));
    ASSERT_TRUE(loop.runUntil([&] { return pending.size() == 3; }));
    peer.shutdownWrite();
    // Closes the control while the third answer is still held here, so the call below has no
    // connection left to write to.
    control.close();
    pending[2](json{{"seconds", 3}}, std::nullopt);
}

TEST_F(SimControlSocketTest, AnOverLongLineIsRefusedAndTheConnectionCarriesOn) {
    ASSERT_TRUE(control.listen(path));
    Peer peer(path);
    // The line is longer than 64 KiB and may not fit in the socket at once. Sent from this thread,
    // it could block before the loop had a chance to read it.
    std::thread writer([&] {
        peer.send(std::string(SimControl::kMaxLineBytes + 10, 'x') + "\n" +
                  "{\"event\":\"volume\",\"value\":0.3}\n");
    });
    ASSERT_TRUE(waitForLines(peer, 2));
    writer.join();
    auto replies = peer.replies();
    // The rest of the long line is thrown away up to its newline, so the request behind it is read
    // from its own start.
    EXPECT_EQ(replies[0], R"({"ok":false,"error":"line longer than 65536 bytes: dropped"})");
    EXPECT_EQ(replies[1], R"({"ok":true,"volume":0.3})");
}

TEST_F(SimControlSocketTest, APeerThatDoesNotReadIsHeldBackNotCutOff) {
    ASSERT_TRUE(control.listen(path));
    Peer peer(path);
    // Far more requests and replies than the socket holds either way (small
    // ones: a sanitized build on a busy machine took longer than the wait for
    // 20,000 replies of the whole vocabulary, some 100 MB).
    constexpr size_t count = 50000;
    std::string lines;
    // Each request is 31 bytes with its newline, so 50,000 of them make 1,550,000 bytes.
    for (size_t i = 0; i < count; ++i) lines += "{\"event\":\"volume\",\"value\":0.3}\n";
    // Atomic because the writer thread sets it while this thread reads it.
    std::atomic<bool> written{false};
    std::thread writer([&] {
        peer.send(lines);
        written = true;
    });
    // While the peer reads nothing, the control stops taking its lines
    // (so the writer waits) instead of piling up or dropping replies.
    loop.runUntil([] { return false; }, std::chrono::milliseconds(300));
    // Had the control kept reading without its replies being taken, the writer would have been
    // able to finish.
    EXPECT_FALSE(written.load());
    // Progress decides, not a fixed time: a sanitized build on a busy machine
    // answers many times slower, but a control that holds the peer back for
    // good stops answering altogether.
    for (size_t before = 0; peer.lines() < count; before = peer.lines()) {
        // Each round waits for 1,000 more replies or for the last one, with 20 seconds to get
        // there, so 50,000 replies take up to about 50 rounds.
        loop.runUntil(
            [&] {
                peer.pump();
                return peer.lines() >= count || peer.lines() >= before + 1000;
            },
            std::chrono::seconds(20));
        // A whole round without a single new reply counts as a stall and ends the wait.
        if (peer.lines() == before) break;
    }
    // A stalled control still lets the writer go, so the failure is reported.
    if (peer.lines() < count) peer.shutdownBoth();
    // Joined before the assertion, which returns from the test when it fails: destroying a thread
    // that is still joinable would end the whole program, and the writer still uses the local
    // text.
    writer.join();
    ASSERT_EQ(peer.lines(), count);
    const auto replies = peer.replies();
    EXPECT_EQ(replies.size(), count);
    EXPECT_EQ(std::count(replies.begin(), replies.end(), replies.front()), std::ptrdiff_t(count));
}

TEST_F(SimControlSocketTest, FoldersOthersCanEnterAreRefused) {
    struct Row {
        const char* name;
        // Builds the unsuitable folder, link or file at the path it is given.
        std::function<void(const fs::path&)> make;
    };
    const Row rows[] = {
        {"open to everyone",
         [](const fs::path& f) {
             fs::create_directory(f);
             // Set in a separate step because the umask may remove bits when a folder is created.
             fs::permissions(f, fs::perms(0777));
         }},
        {"readable by the group",
         [](const fs::path& f) {
             fs::create_directory(f);
             fs::permissions(f, fs::perms(0750));
         }},
        {"a link to a private folder",
         [](const fs::path& f) {
             // The target is private, so the refusal must come from the link itself and not from
             // the modes behind it.
             fs::create_directory(f.string() + "-real");
             fs::permissions(f.string() + "-real", fs::perms(0700));
             fs::create_directory_symlink(f.string() + "-real", f);
         }},
        {"a file", [](const fs::path& f) { std::ofstream(f.string()) << "x"; }},
    };
    int i = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // A fresh path for each row, f0, f1 and so on, because what a row makes stays until the
        // end of the test.
        const fs::path f = home.path() / ("f" + std::to_string(i++));
        row.make(f);
        std::string error;
        EXPECT_FALSE(control.listen(f / "sim.sock", &error));
        EXPECT_FALSE(error.empty());
        EXPECT_FALSE(fs::exists(fs::symlink_status(f / "sim.sock")));
    }
}

TEST_F(SimControlSocketTest, ALiveSocketIsNotTakenButAStaleOneIsReplaced) {
    ASSERT_TRUE(control.listen(path));
    SimControl other(loop);
    std::string error;
    EXPECT_FALSE(other.listen(path, &error));
    EXPECT_NE(error.find("another process listens"), std::string::npos) << error;
    other.close();  // must not remove the socket it did not bind

    Peer peer(path);
    // The first control must still be reachable by its path after the second one failed to listen
    // and was closed.
    ASSERT_TRUE(peer.send("{\"event\":\"help\"}\n"));
    ASSERT_TRUE(waitForLines(peer, 1));

    // A socket left by a process that died without removing it.
    const fs::path stale = folder / "stale.sock";
    {
        // Binding creates the socket file, and closing the descriptor does not remove it. What
        // stays is a name at which nobody listens.
        int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        auto address = rt::unixAddress(stale.native());
        ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&*address), rt::kUnixAddressLength),
                  0);
        ::close(fd);
    }
    // The same control that was refused above can listen elsewhere, so the failed attempt left
    // nothing in its way.
    EXPECT_TRUE(other.listen(stale, &error)) << error;

    // Anything else with the socket's name is left alone.
    const fs::path file = folder / "file.sock";
    std::ofstream(file.string()) << "keep";
    SimControl third(loop);
    EXPECT_FALSE(third.listen(file));
    EXPECT_TRUE(fs::is_regular_file(file));
}

TEST_F(SimControlSocketTest, PeersOfAnotherUserAndTooManyPeersAreTurnedAway) {
    ASSERT_TRUE(control.listen(path));
    {
        // Changes the user the control expects, since the test cannot connect as another one.
        control.setPeerUid(::geteuid() + 1);  // as if we were someone else
        Peer stranger(path);
        ASSERT_TRUE(stranger.send("{\"event\":\"volume\",\"value\":0.9}\n"));
        ASSERT_TRUE(waitForClose(stranger));
        // A stranger is closed without an error line, and its request is not run.
        EXPECT_EQ(stranger.received, "");
        EXPECT_EQ(volume, 0.5);
        control.setPeerUid(::geteuid());
    }
    std::vector<std::unique_ptr<Peer>> peers;
    for (size_t i = 0; i < SimControl::kMaxConnections; ++i) {
        peers.push_back(std::make_unique<Peer>(path));
        ASSERT_TRUE(peers.back()->send("{\"event\":\"help\"}\n"));
        // Waiting for the reply makes sure that this peer has been accepted and counted before the
        // next one connects.
        ASSERT_TRUE(waitForLines(*peers.back(), 1));
    }
    Peer oneTooMany(path);
    ASSERT_TRUE(waitForClose(oneTooMany));
    // This peer sent nothing: the refusal comes on connecting and is followed by the close.
    EXPECT_EQ(oneTooMany.received, "{\"ok\":false,\"error\":\"too many connections\"}\n");
    // Destroying the peer closes its end. The loop must run once after that, so the control can
    // notice and free the place before the next peer arrives.
    peers.pop_back();
    loop.runPending();
    Peer next(path);
    ASSERT_TRUE(next.send("{\"event\":\"help\"}\n"));
    EXPECT_TRUE(waitForLines(next, 1));
}

// Sixteen peers that connect and send nothing once kept everyone else out.
TEST_F(SimControlSocketTest, IdlePeersAreClosedAndTheSocketFileGoesWithTheControl) {
    ASSERT_TRUE(control.listen(path));
    std::vector<std::unique_ptr<Peer>> idle;
    for (size_t i = 0; i < SimControl::kMaxConnections; ++i)
        idle.push_back(std::make_unique<Peer>(path));
    // The condition is never true, so the loop runs for the whole time and accepts the silent
    // peers before one more connects.
    loop.runUntil([] { return false; }, std::chrono::milliseconds(100));
    Peer busy(path);
    ASSERT_TRUE(waitForClose(busy));
    EXPECT_EQ(busy.received, "{\"ok\":false,\"error\":\"too many connections\"}\n");

    // One of them keeps talking and stays; the silent ones are closed.
    loop.advance(SimControl::kIdleTimeout - std::chrono::seconds(1));
    ASSERT_TRUE(idle.front()->send("{\"event\":\"help\"}\n"));
    ASSERT_TRUE(waitForLines(*idle.front(), 1));
    loop.advance(std::chrono::seconds(2));
    for (size_t i = 1; i < idle.size(); ++i) EXPECT_TRUE(waitForClose(*idle[i])) << i;
    // False means still open: its line started the idle time anew.
    EXPECT_FALSE(idle.front()->pump());
    Peer next(path);
    ASSERT_TRUE(next.send("{\"event\":\"help\"}\n"));
    EXPECT_TRUE(waitForLines(next, 1));

    control.close();
    EXPECT_FALSE(fs::exists(path));
}

TEST_F(SimControlSocketTest, AHandlerMayCloseTheControl) {
    // The control is closed from inside its own handling of a line, with a second line from the
    // same peer already sent.
    control.add("stop", "closes the control", [this](const json&) {
        control.close();
        return json();
    });
    ASSERT_TRUE(control.listen(path));
    Peer peer(path);
    ASSERT_TRUE(peer.send("{\"event\":\"stop\"}\n{\"event\":\"volume\",\"value\":0.9}\n"));
    ASSERT_TRUE(waitForClose(peer));
    EXPECT_EQ(volume, 0.5);  // nothing after the close was handled
    EXPECT_FALSE(control.isListening());
    EXPECT_FALSE(fs::exists(fs::symlink_status(path)));
}

// scripts/sim, the way people drive the control, run for real.
TEST_F(SimControlSocketTest, TheSimScriptSendsEachRequestAndFailsOnABadReply) {
    ASSERT_TRUE(control.listen(path));
    // Requests reach the script either as arguments or through standard input, and the exit code
    // and the output are checked together.
    struct Row {
        const char* name;
        std::vector<std::string> arguments;
        std::optional<std::string> input;
        bool socketNamed;
        int exitCode;
        std::string out;
    };
    // A refused request does not keep the next one from being sent, but it makes the exit code 1
    // for the whole run.
    const Row rows[] = {
        {"arguments, all good",
         {R"({"event":"volume","value":0.1})", R"({"event":"volume","value":0.2})"},
         std::nullopt,
         true,
         0,
         "{\"ok\":true,\"volume\":0.1}\n{\"ok\":true,\"volume\":0.2}\n"},
        {"one refused among them",
         {R"({"event":"volume","value":7})", R"({"event":"volume","value":0.3})"},
         std::nullopt,
         true,
         1,
         "{\"ok\":false,\"error\":\"\\\"value\\\" must be from 0 to 1\"}\n"
         "{\"ok\":true,\"volume\":0.3}\n"},
        {"lines from standard input, blank ones skipped",
         {},
         "{\"event\":\"volume\",\"value\":0.4}\n\n{\"event\":\"volume\",\"value\":0.5}\n",
         true,
         0,
         "{\"ok\":true,\"volume\":0.4}\n{\"ok\":true,\"volume\":0.5}\n"},
        {"no socket at the named path", {R"({"event":"help"})"}, std::nullopt, false, 1, ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        rt::Command command;
        command.executable = (fs::path(rt::build::sourceDir()) / "scripts" / "sim").string();
        command.arguments = row.arguments;
        // The script finds the socket through this variable. The last row names a path where
        // nothing was ever bound.
        command.environmentChanges["VELKA_SIM_CONTROL"] =
            row.socketNamed ? path.string() : (folder / "missing.sock").string();
        command.stdinMode = rt::Stdio::pipe;
        std::string out, err;
        std::optional<rt::ExitStatus> status;
        std::string error;
        // The script runs as a child process while the control answers it on this loop, so the
        // test must keep the loop running and not block waiting for the child.
        auto child = rt::Process::launch(
            loop, command,
            {[&](std::string_view chunk) { out += chunk; },
             [&](std::string_view chunk) { err += chunk; }, [&](rt::ExitStatus s) { status = s; }},
            &error);
        ASSERT_TRUE(child) << error;
        if (row.input) child->write(*row.input);
        // Ends the input even when nothing was written, so a script that reads lines sees the end
        // and can finish.
        child->closeStdin();
        ASSERT_TRUE(loop.runUntil([&] { return status.has_value(); }, std::chrono::seconds(20)));
        EXPECT_EQ(status->code, row.exitCode) << err;
        EXPECT_EQ(out, row.out);
        if (!row.socketNamed) {
            // The complaint belongs on standard error; the row expects nothing on standard output.
            EXPECT_NE(err.find("no socket"), std::string::npos) << err;
        }
    }
}

}  // namespace
}  // namespace platform
