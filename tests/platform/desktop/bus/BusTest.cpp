// The desktop's message bus layer against a real bus of the test's own: calls
// and their time limits, signals, owners that come and go, a bus that is
// missing, silent or restarted, the application's own objects and names,
// and monitoring; and the reads of what a peer sends.
#include "platform/desktop/bus/Bus.h"

#include <gio/gunixfdlist.h>
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/stat.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

#include "platform/desktop/bus/SharedSessionRelay.h"
#include "rt/QtMainLoop.h"
#include "support/CoreApp.h"
#include "support/TestEnv.h"
#include "support/services/HugeSignal.h"
#include "support/services/PrivateBus.h"

namespace platform::dbus {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr const char* kName = "org.example.Probe";
constexpr const char* kPath = "/org/example/Probe";
constexpr const char* kInterface = "org.example.Probe";
constexpr const char* kMock = "org.freedesktop.DBus.Mock";

// Each test makes its Bus as a local, so it is gone before the private bus and the loop that it
// uses are destroyed.
class BusTest : public testing::Test {
protected:
    void SetUp() override {
        // A skip in SetUp also keeps the test's body from running, so the tests may take a working
        // bus for granted.
        if (!bus.ok()) GTEST_SKIP() << bus.problem();
    }

    // A generic mock object at kName with a method that doubles its argument
    // and one that never answers in time.
    bool startProbe() {
        if (!bus.startMock(kName, kPath, kInterface)) return false;
        // The arguments are the interface, the method, its input and output signatures and a
        // Python body whose ret is the answer.
        bus.call(kName, kPath, std::string(kMock) + ".AddMethod",
                 {kInterface, "Double", "i", "i", "ret = args[0] * 2"});
        // Two seconds outlast the 300 ms limit that the time-out test sets, but stay well under
        // the 10 s that callAndWait allows.
        bus.call(kName, kPath, std::string(kMock) + ".AddMethod",
                 {kInterface, "Stall", "", "", "import time; time.sleep(2)"});
        return true;
    }

    // The text is pasted between single quotes into a literal array of variants, so it must not
    // hold a quote or a backslash.
    void emitProbe(const std::string& path, const std::string& member, const std::string& text) {
        bus.call(kName, path, std::string(kMock) + ".EmitSignal", {kInterface, member, "s", "[<'" + text + "'>]"});
    }

    // Runs the loop while it waits and returns false when the limit passes first, so callers have
    // to check the result.
    bool waitConnected(Bus& b, bool up = true, rt::Duration limit = 10s) {
        return loop.runUntil([&] { return b.connected().value() == up; }, limit);
    }

    // Turns an asynchronous call into a blocking one by running the loop until the callback has
    // stored the reply. If none comes, the made-up error test.NoAnswer stands in, so a check of
    // the error's name fails plainly and no empty optional is read.
    Reply callAndWait(Bus& b, Call call) {
        std::optional<Reply> reply;
        b.call(std::move(call), [&](Reply r) { reply = std::move(r); });
        loop.runUntil([&] { return reply.has_value(); }, 10s);
        return reply ? std::move(*reply) : Reply{{}, Error{"test.NoAnswer", "no answer at all"}, {}};
    }

    testsupport::ScopedCoreApp app;
    rt::QtMainLoop loop;
    testsupport::PrivateBus bus;
};

TEST_F(BusTest, CallsAnswerOnTheLoopWithTheReplyTheErrorOrATimeOut) {
    ASSERT_TRUE(startProbe()) << bus.problem();
    Bus b(loop, BusKind::session, bus.address());
    ASSERT_TRUE(waitConnected(b));
    EXPECT_FALSE(b.uniqueName().empty());

    bool answeredInside = false;
    std::optional<Reply> reply;
    b.call({kName, kPath, kInterface, "Double", Value::tuple({Value::of(int32_t(21))})},
           [&](Reply r) { reply = std::move(r); });
    // Read before the loop runs again, so a reply present here could only have been delivered from
    // inside call().
    answeredInside = reply.has_value();
    EXPECT_FALSE(answeredInside) << "an answer never comes inside the call";
    // The same callback now gets its turn; 21 goes in and the mock's doubling gives 42.
    loop.runUntil([&] { return reply.has_value(); }, 10s);
    ASSERT_TRUE(reply && reply->ok()) << (reply && reply->error ? reply->error->message : "none");
    EXPECT_EQ(reply->args[0].integer(), 42);

    const Reply unknown = callAndWait(b, {kName, kPath, kInterface, "Missing", {}});
    ASSERT_TRUE(unknown.error);
    EXPECT_EQ(unknown.error->name, Error::unknownMethod);

    // Nothing owns this name, so the failure concerns the service and not the method, unlike the
    // case before.
    const Reply nobody = callAndWait(b, {"org.example.Nobody", kPath, kInterface, "Double", {}});
    ASSERT_TRUE(nobody.error);
    EXPECT_TRUE(nobody.error->missingService()) << nobody.error->name;

    // The bound lies between the 300 ms limit and the 2 s that the method takes: a reply under
    // 1500 ms can only be the time-out, with room for a slow machine.
    const auto begun = Clock::now();
    const Reply slow = callAndWait(b, {kName, kPath, kInterface, "Stall", {}, 300ms});
    ASSERT_TRUE(slow.error);
    EXPECT_EQ(slow.error->name, Error::timeout);
    EXPECT_LT(Clock::now() - begun, 1500ms);

    // An object path must begin with a slash, so this call is invalid from the start. Only the
    // presence of an error is checked, not its name.
    const Reply malformed = callAndWait(b, {kName, "not a path", kInterface, "Double", {}});
    ASSERT_TRUE(malformed.error);
}

TEST_F(BusTest, SignalsMatchByPathOrNamespaceAndStopWithTheirHandle) {
    ASSERT_TRUE(startProbe()) << bus.problem();
    // The mock can emit only from objects it has, so the child path needs one of its own. The
    // empty method list carries its type, as an empty array has none to infer.
    bus.call(kName, kPath, std::string(kMock) + ".AddObject",
             {std::string(kPath) + "/child", kInterface, "{}", "@a(ssss) []"});
    Bus b(loop, BusKind::session, bus.address());
    ASSERT_TRUE(waitConnected(b));

    std::vector<std::string> exact, below;
    // Bound to one path and one member, so it must stay deaf to the child object's signals.
    auto one = b.subscribe({.path = kPath, .interface = kInterface, .member = "Said"},
                           [&](const Signal& s) { exact.push_back(s.args[0].text().value_or("?")); });
    // A path namespace covers the path itself as well as everything below it, and no member is
    // given, so this handler hears both objects.
    auto many = b.subscribe({.pathNamespace = kPath, .interface = kInterface},
                            [&](const Signal& s) { below.push_back(s.path); });
    // Match rules reach the bus asynchronously: wait until one signal comes.
    ASSERT_TRUE(loop.runUntil(
        [&] {
            // A signal sent before the match rule is in force is lost, not queued, so each pass
            // sends a new one and gives it 100 ms to arrive.
            emitProbe(kPath, "Said", "hello");
            loop.runUntil([] { return false; }, 100ms);
            return !exact.empty();
        },
        10s));
    // How many greetings came depends on timing, so both lists start afresh before the exact
    // comparisons.
    exact.clear();
    below.clear();
    emitProbe(std::string(kPath) + "/child", "Said", "child");
    emitProbe(kPath, "Said", "again");
    ASSERT_TRUE(loop.runUntil([&] { return below.size() >= 2 && !exact.empty(); }, 10s));
    EXPECT_EQ(exact, std::vector<std::string>{"again"});
    // Signals of one sender arrive in the order sent, so the child's comes first.
    EXPECT_EQ(below, (std::vector<std::string>{std::string(kPath) + "/child", kPath}));

    // The second subscription stays and acts as the witness: once it has heard the third signal,
    // that signal has reached the connection, and the cancelled handler's unchanged list means
    // something.
    one.cancel();
    emitProbe(kPath, "Said", "unheard");
    ASSERT_TRUE(loop.runUntil([&] { return below.size() >= 3; }, 10s));
    EXPECT_EQ(exact, std::vector<std::string>{"again"});
}

TEST_F(BusTest, AnOwnerIsFollowedAsItComesAndGoes) {
    Bus b(loop, BusKind::session, bus.address());
    ASSERT_TRUE(waitConnected(b));
    std::vector<std::string> owners;
    auto watch = b.watchName(kName, [&](const std::string& owner) { owners.push_back(owner); });
    // The watch reports the present state first, even with no owner, and says so with an empty
    // text.
    ASSERT_TRUE(loop.runUntil([&] { return owners.size() == 1; }, 5s));
    EXPECT_EQ(owners.back(), "");
    ASSERT_TRUE(startProbe()) << bus.problem();
    ASSERT_TRUE(loop.runUntil([&] { return !owners.back().empty(); }, 10s));
    // Unique connection names begin with a colon, so the watch hands out the owner's connection
    // and not the well-known name again.
    EXPECT_EQ(owners.back().front(), ':');
}

TEST_F(BusTest, WithoutABusOrWithASilentOneCallsFailAtOnceAndNothingWaits) {
    // The address is the prefix unix:path= followed by the socket's path; dropping those 10
    // characters leads to the private bus's folder, where the extra sockets go.
    const auto folder = std::filesystem::path(bus.address().substr(std::string("unix:path=").size())).parent_path();
    // A socket that takes connections into its queue and never speaks.
    const std::string silentPath = (folder / "silent").string();
    const int silent = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", silentPath.c_str());
    ASSERT_EQ(::bind(silent, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    // Nothing ever accepts: the kernel completes connections into the queue, so a client gets
    // connected and then waits for a greeting that never comes.
    ASSERT_EQ(::listen(silent, 16), 0);

    // The first address has no socket, so connecting fails; at the second it succeeds but
    // authentication hangs. Both must look the same to a caller.
    for (const std::string& address : {"unix:path=" + (folder / "missing").string(), "unix:path=" + silentPath}) {
        SCOPED_TRACE(address);
        // The clock starts before the constructor, so a Bus that blocked while connecting would
        // break the limit just as a slow call would.
        const auto begun = Clock::now();
        Bus b(loop, BusKind::session, address);
        const Reply reply = callAndWait(b, {kName, kPath, kInterface, "Double", {}});
        EXPECT_LT(Clock::now() - begun, 1s);
        ASSERT_TRUE(reply.error);
        EXPECT_EQ(reply.error->name, Error::notConnected);
        EXPECT_FALSE(b.connected().value());
    }
    ::close(silent);
}

TEST_F(BusTest, ARestartedBusIsJoinedAgainWithEverythingSetUpAgain) {
    ASSERT_TRUE(startProbe()) << bus.problem();
    Bus b(loop, BusKind::session, bus.address());
    ASSERT_TRUE(waitConnected(b));
    std::vector<std::string> heard;
    auto sub = b.subscribe({.interface = kInterface, .member = "Said"},
                           [&](const Signal& s) { heard.push_back(s.args[0].text().value_or("?")); });
    std::vector<std::string> owners;
    auto watch = b.watchName(kName, [&](const std::string& owner) { owners.push_back(owner); });
    // Waits for a real owner first, so that the empty one after the restart is a change and not
    // the watch's opening report.
    ASSERT_TRUE(loop.runUntil([&] { return !owners.empty() && !owners.back().empty(); }, 10s));

    ASSERT_TRUE(bus.restart());
    // The loss must be seen before the return is awaited; otherwise the later wait could be met by
    // the old connection.
    ASSERT_TRUE(waitConnected(b, false));
    EXPECT_EQ(owners.back(), "") << "no owner while the bus is away";
    // The mock lost its connection with the old bus, so it has to be started and given its methods
    // again.
    ASSERT_TRUE(startProbe()) << bus.problem();
    // The longer limit leaves time for the connection to be tried again.
    ASSERT_TRUE(waitConnected(b, true, 20s));
    ASSERT_TRUE(loop.runUntil([&] { return !owners.back().empty(); }, 10s));
    // Neither the subscription nor the watch was made anew by the test, so the owner and the
    // signal that arrive now prove that the Bus set both up again on the new connection.
    ASSERT_TRUE(loop.runUntil(
        [&] {
            emitProbe(kPath, "Said", "back");
            loop.runUntil([] { return false; }, 100ms);
            return !heard.empty();
        },
        10s));
    EXPECT_EQ(heard.front(), "back");
}

TEST_F(BusTest, OwnObjectsAndNamesAnswerOtherClients) {
    Bus b(loop, BusKind::session, bus.address());
    ASSERT_TRUE(waitConnected(b));
    std::optional<bool> owned;
    // The callback tells whether the name was won; it comes later through the loop, hence the
    // optional.
    auto name = b.ownName("org.example.Served", {}, [&](bool ours) { owned = ours; });
    std::vector<std::string> senders;
    // The XML declares what other clients may call: Greet takes and returns a text, Refuse has no
    // arguments. The handler tells them apart by the method's name alone.
    auto object = b.exportObject("/org/example/Served", R"(<node><interface name="org.example.Served">
        <method name="Greet"><arg type="s" direction="in"/><arg type="s" direction="out"/></method>
        <method name="Refuse"/></interface></node>)",
                                 [&](std::shared_ptr<Invocation> call) {
                                     // Each path through the handler ends in reply or fail; an
                                     // invocation left without either would keep its caller
                                     // waiting.
                                     senders.push_back(call->sender());
                                     if (call->method() == "Greet")
                                         call->reply(Value::tuple(
                                             {Value::of("hello " + call->args()[0].text().value_or(""))}));
                                     else
                                         call->fail("org.example.Error.No", "refused");
                                 });
    ASSERT_TRUE(object.isActive());
    ASSERT_TRUE(loop.runUntil([&] { return owned.has_value(); }, 10s));
    EXPECT_TRUE(*owned);

    // Another client calls in; the answer needs the loop, so call from a
    // thread while the loop runs.
    std::string answer, refusal = "unset";
    std::thread other([&] {
        answer = bus.call("org.example.Served", "/org/example/Served", "org.example.Served.Greet", {"ada"});
        refusal = bus.call("org.example.Served", "/org/example/Served", "org.example.Served.Refuse");
    });
    loop.runUntil([&] { return refusal != "unset"; }, 15s);
    other.join();
    EXPECT_NE(answer.find("hello ada"), std::string::npos) << answer;
    // The helper gives back empty text for a call that failed, which is how the refusal shows
    // here.
    EXPECT_EQ(refusal, "") << "an error reply is an error";
    EXPECT_EQ(senders.size(), 2u);

    // The Bus itself stays connected, so the name can only go because its handle was cancelled.
    name.cancel();
    EXPECT_TRUE(bus.waitForOwner("org.example.Served", false));
}

TEST_F(BusTest, AMonitorSeesCallsToOthersAndAnswersNone) {
    ASSERT_TRUE(startProbe()) << bus.problem();
    Bus b(loop, BusKind::session, bus.address());
    ASSERT_TRUE(waitConnected(b));
    std::vector<Signal> seen;
    std::optional<bool> up;
    // The rule takes method calls only, so the reply to Double is not reported. A call seen
    // arrives in the same Signal type that subscriptions use.
    auto monitor = b.monitor({"type='method_call',interface='org.example.Probe',member='Double'"},
                             [&](const Signal& s) { seen.push_back(s); }, [&](bool u) { up = u; });
    // Monitoring starts asynchronously, and a call made before it is up would go unseen.
    ASSERT_TRUE(loop.runUntil([&] { return up.has_value(); }, 10s));
    ASSERT_TRUE(*up);
    std::string answer = "unset";
    std::thread other([&] { answer = bus.call(kName, kPath, "org.example.Probe.Double", {"5"}); });
    loop.runUntil([&] { return !seen.empty() && answer != "unset"; }, 10s);
    other.join();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].member, "Double");
    // The monitor sees the argument 5 while the service answers 10, so watching neither consumed
    // the call nor answered it.
    EXPECT_EQ(seen[0].args[0].integer(), 5);
    EXPECT_NE(answer.find("10"), std::string::npos) << "the service still answers: " << answer;
}

// The CPU time of the whole process (every thread), as /proc keeps it.
double processCpuSeconds() {
    std::ifstream stat("/proc/self/stat");
    std::string line;
    std::getline(stat, line);
    // Fields after the command's name, which ends with the last ')'.
    std::istringstream rest(line.substr(line.rfind(')') + 2));
    // Counting starts at 3 because the process id and the name are fields 1 and 2. Fields 14 and
    // 15 are the user and system time in clock ticks.
    std::string field;
    double ticks = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i)
        if (i == 14 || i == 15) ticks += std::stod(field);
    // With 100 ticks a second, 180 user and 70 system ticks give 2.5 seconds.
    return ticks / double(::sysconf(_SC_CLK_TCK));
}

// A byte-for-byte proxy in front of a bus for one client, which hands the
// client every message naming `splitMarker` in two parts: its first 8 bytes,
// then the rest `hold` later. It keeps the process's CPU time used while it
// held one back.
class SplittingProxy {
public:
    // If the socket can't be bound or listened on, the address stays empty and no thread starts;
    // the caller finds out by checking address(). The thread starts last, when the listener and
    // the address are in place.
    SplittingProxy(const std::string& busAddress, const std::filesystem::path& socket, std::string splitMarker,
                   std::chrono::milliseconds hold)
        : busPath_(busAddress.substr(std::string("unix:path=").size())), marker_(std::move(splitMarker)), hold_(hold) {
        listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const sockaddr_un at = addressOf(socket.string());
        if (::bind(listener_, reinterpret_cast<const sockaddr*>(&at), sizeof at) != 0 || ::listen(listener_, 1) != 0)
            return;
        address_ = "unix:path=" + socket.string();
        thread_ = std::thread([this] { serve(); });
    }
    // The thread must end before the descriptors are closed, since it uses them and their numbers
    // could be given out again. It looks at the stop flag about every 100 ms, or after a hold that
    // is under way.
    ~SplittingProxy() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        for (const int fd : {listener_, client_, bus_})
            if (fd >= 0) ::close(fd);
    }

    const std::string& address() const { return address_; }
    int splits() const { return splits_; }
    double cpuWhileHeld() const { return cpuWhileHeld_; }

private:
    static sockaddr_un addressOf(const std::string& path) {
        sockaddr_un at{};
        at.sun_family = AF_UNIX;
        std::snprintf(at.sun_path, sizeof at.sun_path, "%s", path.c_str());
        return at;
    }

    // Also true when the other end has hung up or failed, since poll reports those without being
    // asked; the next accept or read then shows it.
    bool wait(int fd, int ms) {
        pollfd p{fd, POLLIN, 0};
        return ::poll(&p, 1, ms) > 0;
    }

    // A stream socket may take only part of the data, so the rest is sent in further turns.
    // MSG_NOSIGNAL turns a closed peer into an error; otherwise SIGPIPE would end the whole test
    // process.
    bool sendAll(int fd, const char* data, size_t size) {
        while (size > 0) {
            const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
            if (n <= 0) return false;
            data += n;
            size -= static_cast<size_t>(n);
        }
        return true;
    }

    // Runs on the proxy's own thread: accepts a single client, connects to the real bus for it and
    // copies both ways until either side closes or the proxy is stopped. Only the direction from
    // the bus is cut into messages. The descriptors are left open on return, for the destructor to
    // close.
    void serve() {
        // Waits in slices of 100 ms, so a proxy that no client ever joins can still be stopped.
        while (!stop_ && !wait(listener_, 100)) {
        }
        if (stop_) return;
        client_ = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        bus_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const sockaddr_un at = addressOf(busPath_);
        if (client_ < 0 || ::connect(bus_, reinterpret_cast<const sockaddr*>(&at), sizeof at) != 0) return;
        // Holds what came from the bus and has not been passed on yet, since one read may end in
        // the middle of a message or bring several.
        std::string fromBus;
        bool begun = false;  // past the bus's authentication lines
        char chunk[65536];
        while (!stop_) {
            pollfd both[2] = {{client_, POLLIN, 0}, {bus_, POLLIN, 0}};
            if (::poll(both, 2, 100) <= 0) continue;
            // The client's bytes go on unread. A match rule that names the marker therefore causes
            // no split, as only the bus's bytes are searched.
            if (both[0].revents) {
                const ssize_t n = ::recv(client_, chunk, sizeof chunk, 0);
                if (n <= 0 || !sendAll(bus_, chunk, static_cast<size_t>(n))) return;
            }
            if (!both[1].revents) continue;
            const ssize_t n = ::recv(bus_, chunk, sizeof chunk, 0);
            if (n <= 0) return;
            fromBus.append(chunk, static_cast<size_t>(n));
            // Passes on every complete line or message in the buffer; an incomplete one leaves
            // this loop and waits for the next read.
            while (!fromBus.empty()) {
                // The bus's authentication lines begin with capital letters, while a little-endian
                // message begins with l, so the first byte tells when the lines are over. After
                // that the test is not made again.
                if (!begun && fromBus[0] != 'l') {
                    const size_t end = fromBus.find("\r\n");
                    if (end == std::string::npos) break;
                    if (!sendAll(client_, fromBus.data(), end + 2)) return;
                    fromBus.erase(0, end + 2);
                    continue;
                }
                begun = true;
                // While the length can't be told yet or the message is shorter than it, the bytes
                // stay in the buffer.
                const auto length = messageLength(fromBus);
                if (!length || fromBus.size() < *length) break;
                const std::string message = fromBus.substr(0, *length);
                fromBus.erase(0, *length);
                // The search runs over the raw bytes, so the marker counts in the header as well
                // as in the body.
                if (message.find(marker_) == std::string::npos) {
                    if (!sendAll(client_, message.data(), message.size())) return;
                    continue;
                }
                // The fixed part of a message's header is 16 bytes, so after 8 the reader can't
                // yet know how long the message is and has to wait.
                if (!sendAll(client_, message.data(), 8)) return;
                // The count covers the whole process, and this thread sleeps through the hold, so
                // what is measured is the work of the other threads, the reader's among them.
                const double before = processCpuSeconds();
                std::this_thread::sleep_for(hold_);
                cpuWhileHeld_ = processCpuSeconds() - before;
                // The time and the count are stored before the rest is sent, so a test that has
                // received the message finds both up to date.
                ++splits_;
                if (!sendAll(client_, message.data() + 8, message.size() - 8)) return;
            }
        }
    }

    std::string busPath_;
    std::string marker_;
    std::chrono::milliseconds hold_;
    std::string address_;
    // The value -1 marks a descriptor never opened, which the destructor leaves alone.
    int listener_ = -1;
    int client_ = -1;
    int bus_ = -1;
    // Set by the destroying thread and read by the proxy's; the two results below go the other
    // way, so all three are atomic.
    std::atomic<bool> stop_{false};
    std::atomic<int> splits_{0};
    std::atomic<double> cpuWhileHeld_{0};
    std::thread thread_;
};

// A message whose header comes in two parts waits for the socket: the
// connection that reads it through the caps spends no CPU while it waits,
// and the message arrives whole once the rest comes.
TEST_F(BusTest, ASplitHeaderWaitsForTheSocketWithoutSpinning) {
    const auto folder = std::filesystem::path(bus.address().substr(std::string("unix:path=").size())).parent_path();
    // The marker equals the member name emitted below, which stands in the header of that message
    // alone.
    SplittingProxy proxy(bus.address(), folder / "splitting", "SplitMe", 4s);
    ASSERT_FALSE(proxy.address().empty());
    std::vector<std::string> cuts;
    Bus capped(loop, BusKind::session, proxy.address(), Caps{}, [&](std::string line) { cuts.push_back(line); });
    ASSERT_TRUE(waitConnected(capped));
    std::vector<std::string> heard;
    auto sub = capped.subscribe({.interface = kInterface, .member = "SplitMe"},
                                [&](const Signal& s) { heard.push_back(s.args[0].text().value_or("?")); });
    // The sender joins the real bus directly: the proxy serves one client, and only the receiver's
    // side is to be split.
    Bus sender(loop, BusKind::session, bus.address());
    ASSERT_TRUE(waitConnected(sender));
    // Addressed to one connection, the signal is delivered without a match rule on the bus, so it
    // needs no repeated sending as in the subscription tests.
    sender.emit(capped.uniqueName(), kPath, kInterface, "SplitMe", Value::tuple({Value::of("whole")}));
    // The limit has to exceed the 4 s hold by far.
    ASSERT_TRUE(loop.runUntil([&] { return !heard.empty(); }, 20s));
    EXPECT_EQ(heard, std::vector<std::string>{"whole"});
    ASSERT_EQ(proxy.splits(), 1);
    // Spinning costs a core for the whole hold; waiting costs next to nothing,
    // with room for a loaded machine.
    EXPECT_LT(proxy.cpuWhileHeld(), 1.0);
    // A small message in two parts is merely late, so the caps must not report it as cut.
    EXPECT_TRUE(cuts.empty());
}

long residentMegabytes() {
    // The first two fields are the total and the resident size in pages: 25600 resident pages of
    // 4096 bytes give 100.
    std::ifstream statm("/proc/self/statm");
    long size = 0, resident = 0;
    statm >> size >> resident;
    return resident * ::sysconf(_SC_PAGESIZE) / (1024 * 1024);
}

// The sanitizer's allocator keeps freed blocks in quarantine, so there the
// resident size tells nothing of what a reader kept; the cap is still seen
// in what arrives.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kResidentTells = false;
#else
constexpr bool kResidentTells = true;
#endif

// Any client may send any connection a signal as large as the bus takes:
// 40 MB of pairs, which GIO would make into some hundred megabytes of
// values, is cut before it is parsed on both buses and on a monitor beside
// them, each cut is told, and the connections go on.
TEST_F(BusTest, A40MegabyteSignalToAnyConnectionIsCutBeforeItIsParsed) {
    std::vector<std::string> cuts;
    // Both connections go to the same private bus; they stand for the session and the system bus
    // only by their place here, and each has a unique name of its own.
    Buses buses(loop, bus.address(), bus.address(), [&](std::string line) { cuts.push_back(std::move(line)); });
    ASSERT_TRUE(waitConnected(buses.session));
    ASSERT_TRUE(waitConnected(buses.system));
    std::optional<bool> up;
    size_t copies = 0;
    auto monitor = buses.session.monitor({"type='signal',member='Huge'"}, [&](const Signal&) { ++copies; },
                                         [&](bool u) { up = u; });
    ASSERT_TRUE(loop.runUntil([&] { return up.has_value(); }, 10s));
    // Monitoring must be in force before anything is sent, or its copies would be missing from the
    // counts below.
    ASSERT_TRUE(*up);
    std::vector<size_t> heard;
    // Stores the number of pairs that are left in the first argument, which is compared with the
    // cap further down.
    auto onSession = buses.session.subscribe({.member = "Huge"}, [&](const Signal& s) { heard.push_back(s.args[0].size()); });
    auto onSystem = buses.system.subscribe({.member = "Huge"}, [&](const Signal& s) { heard.push_back(s.args[0].size()); });

    // Taken once all connections are up, so that the difference holds only what the signals cost.
    const long before = residentMegabytes();
    // The list that comes back is one longer than the receivers: 3 for the two here, 2 for the
    // single one in the next test.
    const auto sent = testsupport::sendHugeSignals(bus.address(), 1000000,
                                                   {buses.session.uniqueName(), buses.system.uniqueName()});
    ASSERT_EQ(sent.size(), 3u) << (sent.empty() ? "" : sent.front());
    // Two signals, and the monitor's copies of both.
    ASSERT_TRUE(loop.runUntil([&] { return heard.size() == 2 && copies == 2 && cuts.size() >= 4; }, 60s))
        << heard.size() << " heard, " << copies << " copies, " << cuts.size() << " cuts";
    if (kResidentTells) {
        EXPECT_LT(residentMegabytes() - before, 60);
    }
    // The signals still arrive, but with their array shortened to the cap at most, so a cut does
    // not mean a lost signal.
    for (const size_t kept : heard) EXPECT_LE(kept, Caps{}.arrayElements);
    // The line told about a cut has to contain this word; rewording it breaks this check and the
    // one in the next test.
    EXPECT_NE(cuts.front().find("kesildi"), std::string::npos) << cuts.front();
    // The bus itself answers GetId, so the check needs no service and shows that the connection
    // still carries a call both ways.
    const Reply after = callAndWait(buses.session, {"org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                    "org.freedesktop.DBus", "GetId", {}});
    EXPECT_TRUE(after.ok()) << "the connection goes on";
}

// GIO's shared session connection, which the calendar server's library and
// GSettings open for themselves, reads through the caps as well: a 40 MB
// signal to it is cut before it is parsed, while calls, descriptors and the
// programs we start still see the real bus.
TEST_F(BusTest, GiosSharedSessionConnectionReadsThroughTheCaps) {
    ASSERT_TRUE(startProbe()) << bus.problem();
    // The result type h is a descriptor; the mock opens the file on its side and the answer
    // carries it across.
    bus.call(kName, kPath, std::string(kMock) + ".AddMethod",
             {kInterface, "Open", "", "h", "ret = dbus.types.UnixFd(open('/etc/hostname'))"});
    // GIO finds the session bus through this variable, so it must name the private bus before the
    // cap is put in place.
    testsupport::ScopedEnv session("DBUS_SESSION_BUS_ADDRESS", bus.address());
    std::vector<std::string> cuts;
    // Must come before the first g_bus_get_sync: GIO keeps one shared session connection for the
    // process, and one already open would not go through the caps.
    ASSERT_TRUE(capSharedSessionConnection(loop, Caps{}, [&](std::string line) { cuts.push_back(std::move(line)); }));
    EXPECT_EQ(std::getenv("DBUS_SESSION_BUS_ADDRESS"), bus.address()) << "children are started with the real bus";

    GError* error = nullptr;
    GDBusConnection* shared = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    ASSERT_TRUE(shared) << error->message;
    // This call and the next block the thread that runs the loop, so they can only be answered if
    // the relay works without the loop turning.
    GVariant* id = g_dbus_connection_call_sync(shared, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                               "org.freedesktop.DBus", "GetId", nullptr, nullptr,
                                               G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, &error);
    ASSERT_TRUE(id) << error->message;
    g_variant_unref(id);
    GUnixFDList* fds = nullptr;
    GVariant* opened = g_dbus_connection_call_with_unix_fd_list_sync(
        shared, kName, kPath, kInterface, "Open", nullptr, G_VARIANT_TYPE("(h)"), G_DBUS_CALL_FLAGS_NONE, 10000,
        nullptr, &fds, nullptr, &error);
    ASSERT_TRUE(opened) << error->message;
    ASSERT_TRUE(fds);
    // The list hands out a duplicate, which is closed here on its own; the list keeps and later
    // closes the original.
    const int fd = g_unix_fd_list_get(fds, 0, nullptr);
    struct stat st {};
    // A regular file shows that the descriptor is the one the mock opened and not some socket of
    // the connection.
    EXPECT_TRUE(fd >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) << "the answer's descriptor arrives";
    if (fd >= 0) ::close(fd);
    g_object_unref(fds);
    g_variant_unref(opened);

    struct Heard {
        std::atomic<size_t> signals{0};
        std::atomic<size_t> kept{0};
    } heard;
    // The null sender, interface and path match anything, so the member alone selects the signal.
    const guint subscription = g_dbus_connection_signal_subscribe(
        shared, nullptr, nullptr, "Huge", nullptr, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
        [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* args, gpointer data) {
            auto& h = *static_cast<Heard*>(data);
            // Fetching the child gives a new reference, which has to be released after counting.
            GVariant* pairs = g_variant_get_child_value(args, 0);
            // Stored before the signal count goes up, because the wait below ends on that count
            // and the size is read afterwards.
            h.kept = g_variant_n_children(pairs);
            g_variant_unref(pairs);
            ++h.signals;
        },
        &heard, nullptr);
    const long before = residentMegabytes();
    // Addressed to the shared connection's own unique name, so the signal comes in through the
    // relay.
    const auto sent = testsupport::sendHugeSignals(bus.address(), 1000000, {g_dbus_connection_get_unique_name(shared)});
    ASSERT_EQ(sent.size(), 2u) << (sent.empty() ? "" : sent.front());
    ASSERT_TRUE(loop.runUntil([&] { return heard.signals == 1 && !cuts.empty(); }, 60s))
        << heard.signals << " heard, " << cuts.size() << " cuts";
    if (kResidentTells) {
        EXPECT_LT(residentMegabytes() - before, 60);
    }
    EXPECT_LE(heard.kept, Caps{}.arrayElements);
    EXPECT_NE(cuts.front().find("kesildi"), std::string::npos) << cuts.front();
    EXPECT_FALSE(g_dbus_connection_is_closed(shared)) << "the connection goes on";
    // The handler's data lives on this stack frame, so the subscription ends before the function
    // does; the reference from g_bus_get_sync is given back after it.
    g_dbus_connection_signal_unsubscribe(shared, subscription);
    g_object_unref(shared);
}

// Descriptors in an answer reach the caller through the capped connection,
// as logind's and the portals' do.
TEST_F(BusTest, ACappedConnectionPassesTheDescriptorsOfAnAnswer) {
    ASSERT_TRUE(startProbe()) << bus.problem();
    bus.call(kName, kPath, std::string(kMock) + ".AddMethod",
             {kInterface, "Open", "", "h", "ret = dbus.types.UnixFd(open('/etc/hostname'))"});
    // The kind says system, but the address given is the private bus's, so the machine's own bus
    // is not needed.
    Bus capped(loop, BusKind::system, bus.address(), Caps{}, {});
    ASSERT_TRUE(waitConnected(capped));
    // Three answers on one connection show that descriptors keep arriving after the first.
    for (int round = 0; round < 3; ++round) {
        Reply reply = callAndWait(capped, {kName, kPath, kInterface, "Open", {}});
        ASSERT_TRUE(reply.ok()) << reply.error->name << ": " << reply.error->message;
        ASSERT_TRUE(reply.args.is("(h)")) << reply.args.print();
        // The h value is no descriptor but an index into those sent along with the message. The
        // one taken belongs to the caller, which closes it at the end of the round.
        const int fd = reply.fds.take(size_t(reply.args[0].integer().value_or(-1)));
        ASSERT_GE(fd, 0) << "round " << round;
        struct stat st {};
        EXPECT_EQ(::fstat(fd, &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        ::close(fd);
    }
}

// What a peer sends is read by type: a wrong type reads as nothing.
TEST(BusValue, ReadsCheckTypesAndCapWhatTheyReturn) {
    // The angle brackets make each value a variant, as in the property maps that services send;
    // the reads below see through that wrapping to the value inside.
    const Value props = Value::parse(
        "{'Percentage': <42.5>, 'State': <uint32 2>, 'Name': <'bat0'>, 'Big': <uint64 18446744073709551615>, "
        "'Nested': <{'a': <true>}>, 'List': <['x', 'y']>}");
    ASSERT_TRUE(props.is("a{sv}"));
    EXPECT_EQ(props.member("Percentage").number(), 42.5);
    EXPECT_EQ(props.member("State").integer(), 2);
    EXPECT_EQ(props.member("Name").text(), "bat0");
    // A read of another type gives nothing instead of converting: the text bat0 has no integer,
    // and 42.5 has no text.
    EXPECT_FALSE(props.member("Name").integer());
    EXPECT_FALSE(props.member("Percentage").text());
    // 18446744073709551615 is the largest uint64 and lies beyond int64; a plain cast would turn it
    // into -1.
    EXPECT_FALSE(props.member("Big").integer()) << "a count past int64 is no count";
    EXPECT_FALSE(props.member("Missing"));
    EXPECT_EQ(props.member("List").texts(), (std::vector<std::string>{"x", "y"}));
    EXPECT_FALSE(Value::parse("(1, 2)").member("x")) << "a tuple is no dictionary";

    // The conversion goes down through nested dictionaries and lists, unwrapping the variants on
    // the way.
    const auto json = props.toJson();
    EXPECT_EQ(json["Percentage"], 42.5);
    EXPECT_EQ(json["Nested"]["a"], true);
    EXPECT_EQ(json["List"][1], "y");

    // The text is 100 bytes past the limit and must come back at exactly the limit; with one-byte
    // letters the cut can't fall inside a character.
    const std::string huge(Value::kMaxText + 100, 'a');
    EXPECT_EQ(Value::of(huge).text()->size(), Value::kMaxText);
    // The byte E9 alone is not valid UTF-8, so the replacement character U+FFFD, the bytes EF BF
    // BD, takes its place.
    EXPECT_EQ(Value::of(std::string_view("caf\xE9")).text(), "caf\xEF\xBF\xBD") << "texts sent are UTF-8";

    // Serialised data of a peer, even broken, reads safely.
    EXPECT_FALSE(Value::fromData("not a type(", "abc"));
    // The first four bytes claim 5 bytes of array, but only two follow. The explicit size 6 is
    // needed because the text contains zero bytes, at which a plain literal would end.
    const Value broken = Value::fromData("a{sv}", std::string("\x05\x00\x00\x00zz", 6));
    // Broken contents do not cost the value its type, and converting it must get through without a
    // crash.
    EXPECT_TRUE(broken.is("a{sv}"));
    (void)broken.toJson();
}

}  // namespace
}  // namespace platform::dbus
