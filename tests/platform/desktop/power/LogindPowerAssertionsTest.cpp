// Keep-awake on Linux: idle inhibitors taken from a mock login manager on a
// private bus, and released by closing their descriptor; without a bus that
// answers, creation fails within its time and says why, and the main thread
// never waits for the bus.
#include "platform/desktop/power/LogindPowerAssertions.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDeadlineTimer>
#include <QProcess>
#include <QThread>
#include <filesystem>
#include <functional>
#include <thread>
#include <vector>

#include "rt/QtMainLoop.h"
#include "support/CoreApp.h"
#include "support/TestEnv.h"

namespace platform {
namespace {

constexpr const char* kPython = "/usr/bin/python3";

using Clock = std::chrono::steady_clock;
using Unavailable = PowerAssertions::Unavailable;

// Asks for an assertion and waits on the main loop for the answer; the call
// itself must come back at once, whatever the bus does.
struct Asked {
    std::optional<PowerAssertions::Outcome> outcome;
    Clock::duration call{};
};
Asked ask(rt::QtMainLoop& loop, PowerAssertions& power, std::string_view name = "x",
          std::chrono::milliseconds wait = std::chrono::milliseconds(LogindPowerAssertions::kTimeoutMs) +
                                           std::chrono::seconds(3)) {
    Asked asked;
    auto answer = std::make_shared<std::optional<PowerAssertions::Outcome>>();
    const auto begun = Clock::now();
    power.create(PowerAssertions::preventUserIdleDisplaySleep, name,
                 [answer](PowerAssertions::Outcome o) { *answer = std::move(o); });
    asked.call = Clock::now() - begun;
    loop.runUntil([&] { return answer->has_value(); }, wait);
    asked.outcome = *answer;
    return asked;
}

// The longest a call may take that only starts a thread, on a loaded machine.
constexpr auto kAtOnce = std::chrono::milliseconds(300);

// A private bus with the mock login manager on it; skipped where the tools
// are missing.
class LogindPowerAssertionsTest : public testing::Test {
protected:
    void SetUp() override {
        if (!std::filesystem::exists("/usr/bin/dbus-daemon") || !std::filesystem::exists(kPython))
            GTEST_SKIP() << "dbus-daemon or python3 missing";
        address = "unix:path=" + (home.path() / "bus").string();
        bus.setProgram("/usr/bin/dbus-daemon");
        bus.setArguments({"--session", "--nofork", "--nopidfile",
                          QString::fromStdString("--address=" + address)});
        bus.start();
        ASSERT_TRUE(bus.waitForStarted(5000));
        ASSERT_TRUE(waitUntil([&] { return std::filesystem::exists(home.path() / "bus"); }));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The template serves the system bus: this one stands in for it.
        env.insert("DBUS_SYSTEM_BUS_ADDRESS", QString::fromStdString(address));
        mock.setProcessEnvironment(env);
        mock.setProgram(kPython);
        mock.setArguments({"-m", "dbusmock", "--template", "logind"});
        mock.start();
        ASSERT_TRUE(mock.waitForStarted(5000));
        probe = QDBusConnection::connectToBus(QString::fromStdString(address), "velka-test-probe");
        ASSERT_TRUE(probe.isConnected());
        const bool up = waitUntil([&] {
            return probe.interface()->isServiceRegistered("org.freedesktop.login1").value();
        });
        if (!up) GTEST_SKIP() << "the mock login manager did not start (python3-dbusmock missing?)";
    }

    void TearDown() override {
        QDBusConnection::disconnectFromBus("velka-test-probe");
        for (QProcess* p : {&mock, &bus}) {
            if (p->state() == QProcess::NotRunning) continue;
            p->terminate();
            if (!p->waitForFinished(3000)) p->kill();
            p->waitForFinished(3000);
        }
    }

    // Polls for real: the mock is another process.
    static bool waitUntil(const std::function<bool()>& done) {
        QDeadlineTimer deadline(10000);
        while (!deadline.hasExpired()) {
            if (done()) return true;
            QThread::msleep(20);
        }
        return done();
    }

    // The mock's inhibitors as (what, who, why, mode).
    std::vector<std::vector<std::string>> inhibitors() {
        QDBusMessage call = QDBusMessage::createMethodCall(
            "org.freedesktop.login1", "/org/freedesktop/login1", "org.freedesktop.login1.Manager",
            "ListInhibitors");
        const QDBusMessage reply = probe.call(call, QDBus::Block, 3000);
        std::vector<std::vector<std::string>> out;
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return out;
        const auto arg = qvariant_cast<QDBusArgument>(reply.arguments().front());
        arg.beginArray();
        while (!arg.atEnd()) {
            QString what, who, why, mode;
            uint uid = 0, pid = 0;
            arg.beginStructure();
            arg >> what >> who >> why >> mode >> uid >> pid;
            arg.endStructure();
            out.push_back({what.toStdString(), who.toStdString(), why.toStdString(),
                           mode.toStdString()});
        }
        arg.endArray();
        return out;
    }

    testsupport::ScopedCoreApp app;
    testsupport::TempHome home;
    std::string address;
    QProcess bus;
    QProcess mock;
    QDBusConnection probe{"unset"};
};

TEST_F(LogindPowerAssertionsTest, TakesAnIdleInhibitorAndReleasesItByClosing) {
    rt::QtMainLoop loop;
    dbus::Bus system(loop, dbus::BusKind::system, address);
    LogindPowerAssertions power(loop, system);
    const auto first = ask(loop, power, "Velka Notch: Keep Awake");
    ASSERT_TRUE(first.outcome && first.outcome->id) << (first.outcome ? first.outcome->detail : "no answer");
    EXPECT_LT(first.call, kAtOnce);
    const auto held = inhibitors();
    ASSERT_EQ(held.size(), 1u);
    EXPECT_EQ(held[0], (std::vector<std::string>{"idle", "VelkaNotch", "Velka Notch: Keep Awake",
                                                 "block"}));
    const auto second = ask(loop, power, "second");
    ASSERT_TRUE(second.outcome && second.outcome->id);
    const uint32_t id = *first.outcome->id;
    EXPECT_NE(id, *second.outcome->id);
    EXPECT_EQ(inhibitors().size(), 2u);

    power.release(id);
    power.release(id);  // not held any more: nothing
    EXPECT_TRUE(waitUntil([&] { return inhibitors().size() == 1; }));
    power.release(*second.outcome->id);
    EXPECT_TRUE(waitUntil([&] { return inhibitors().empty(); }));
}

TEST_F(LogindPowerAssertionsTest, GoingAwayReleasesWhatItHeldAndWhatWasStillComing) {
    rt::QtMainLoop loop;
    {
        dbus::Bus system(loop, dbus::BusKind::system, address);
    LogindPowerAssertions power(loop, system);
        const auto held = ask(loop, power);
        ASSERT_TRUE(held.outcome && held.outcome->id);
        // Asked, and gone before the answer is looked at.
        bool answered = false;
        power.create(PowerAssertions::preventUserIdleDisplaySleep, "late",
                     [&](PowerAssertions::Outcome) { answered = true; });
        QThread::msleep(300);
        EXPECT_FALSE(answered);
    }
    loop.runUntil([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_TRUE(waitUntil([&] { return inhibitors().empty(); }));
}

// A bus without the login manager on it.
TEST_F(LogindPowerAssertionsTest, WithoutTheLoginManagerItSaysSo) {
    mock.terminate();
    ASSERT_TRUE(mock.waitForFinished(5000));
    ASSERT_TRUE(waitUntil([&] {
        return !probe.interface()->isServiceRegistered("org.freedesktop.login1").value();
    }));
    rt::QtMainLoop loop;
    dbus::Bus system(loop, dbus::BusKind::system, address);
    LogindPowerAssertions power(loop, system);
    const auto asked = ask(loop, power);
    ASSERT_TRUE(asked.outcome);
    EXPECT_FALSE(asked.outcome->id);
    EXPECT_EQ(asked.outcome->reason, Unavailable::noLoginManager) << asked.outcome->detail;
}

// A Unix socket standing where the system bus should be, which never gets
// as far as answering a call.
class BusThatNeverAnswers {
public:
    enum class Kind {
        nothing,         // no socket: the connection is refused at once
        silent,          // takes connections into its queue and says nothing
        handshakeOnly,   // lets the client in, then answers no call
        neverLetsIn,     // its queue of new connections is full
    };

    BusThatNeverAnswers(const std::filesystem::path& path, Kind kind) : path_(path) {
        if (kind == Kind::nothing) return;
        listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address = where();
        EXPECT_EQ(::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        EXPECT_EQ(::listen(listener_, kind == Kind::neverLetsIn ? 0 : 16), 0);
        if (kind == Kind::neverLetsIn) {
            // One waiting connection fills a queue of none: the next connect blocks.
            filler_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            EXPECT_EQ(::connect(filler_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        }
        if (kind == Kind::handshakeOnly) server_ = std::thread([this] { shakeHands(); });
    }
    ~BusThatNeverAnswers() {
        // Wakes the accepting thread and whoever still waits to connect.
        if (listener_ >= 0) ::shutdown(listener_, SHUT_RDWR);
        if (server_.joinable()) server_.join();
        for (int fd : {listener_, filler_}) if (fd >= 0) ::close(fd);
        for (int fd : accepted_) ::close(fd);
    }

    std::string address() const { return "unix:path=" + path_.string(); }

private:
    sockaddr_un where() const {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path_.c_str());
        return address;
    }

    // The bus's side of the authentication, line by line; calls that follow
    // are read and left unanswered.
    void shakeHands() {
        while (true) {
            const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) return;
            accepted_.push_back(client);
            std::string input;
            char buffer[512];
            bool begun = false;
            while (!begun) {
                const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
                if (n <= 0) break;
                input.append(buffer, size_t(n));
                for (size_t end; !begun && (end = input.find("\r\n")) != std::string::npos;) {
                    std::string line = input.substr(0, end);
                    // The client's first byte is a NUL before its first line.
                    if (!line.empty() && line.front() == '\0') line.erase(0, 1);
                    input.erase(0, end + 2);
                    std::string answer;
                    // A bare AUTH asks for the mechanisms.
                    if (line == "AUTH")
                        answer = "REJECTED EXTERNAL\r\n";
                    else if (line.find("AUTH") != std::string::npos)
                        answer = "OK 0123456789abcdef0123456789abcdef\r\n";
                    else if (line == "NEGOTIATE_UNIX_FD")
                        answer = "AGREE_UNIX_FD\r\n";
                    else if (line == "BEGIN")
                        begun = true;
                    if (!answer.empty()) ::send(client, answer.data(), answer.size(), MSG_NOSIGNAL);
                }
            }
        }
    }

    std::filesystem::path path_;
    int listener_ = -1;
    int filler_ = -1;
    std::vector<int> accepted_;
    std::thread server_;
};

// Whatever stands where the bus should be, the call comes back at once and
// keep-awake fails with its reason within the promised time, also when asked
// again while the bus still has not answered.
TEST(LogindPowerAssertionsUnavailable, AnswersWithAReasonWithinItsTimeWhenTheBusDoesNotAnswer) {
    using Kind = BusThatNeverAnswers::Kind;
    const struct {
        const char* name;
        Kind kind;
        Unavailable reason;
    } rows[] = {{"NothingListens", Kind::nothing, Unavailable::noSystemBus},
                {"SilentSocket", Kind::silent, Unavailable::noAnswer},
                {"HandshakeOnly", Kind::handshakeOnly, Unavailable::noAnswer},
                {"NeverLetsIn", Kind::neverLetsIn, Unavailable::noAnswer}};
    testsupport::ScopedCoreApp app;
    // Room for a loaded machine's scheduling on top of the promised time.
    const auto limit = std::chrono::milliseconds(LogindPowerAssertions::kTimeoutMs) + std::chrono::seconds(2);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        testsupport::TempHome home;
        BusThatNeverAnswers bus(home.path() / "bus", row.kind);
        rt::QtMainLoop loop;
        dbus::Bus system(loop, dbus::BusKind::system, bus.address());
        LogindPowerAssertions power(loop, system);
        for (int attempt = 0; attempt < 2; ++attempt) {
            const auto begun = Clock::now();
            const auto asked = ask(loop, power);
            EXPECT_LT(asked.call, kAtOnce) << "attempt " << attempt << ": the call waited for the bus";
            ASSERT_TRUE(asked.outcome) << "attempt " << attempt << ": no answer";
            EXPECT_LT(Clock::now() - begun, limit) << "attempt " << attempt;
            EXPECT_FALSE(asked.outcome->id);
            EXPECT_EQ(asked.outcome->reason, row.reason) << asked.outcome->detail;
            EXPECT_FALSE(asked.outcome->detail.empty());
        }
    }
}

}  // namespace
}  // namespace platform
