// Keep-awake on Linux: idle inhibitors taken from a mock login manager on a
// private bus, and released by closing their descriptor; without a bus or a
// login manager, creation fails and says why.
#include "platform/desktop/LogindPowerAssertions.h"

#include <gtest/gtest.h>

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

#include "support/CoreApp.h"
#include "support/TestEnv.h"

namespace platform {
namespace {

// Used both to check that the interpreter exists and to start the mock, so the two cannot drift
// apart.
constexpr const char* kPython = "/usr/bin/python3";

// A private bus with the mock login manager on it; skipped where the tools
// are missing.
class LogindPowerAssertionsTest : public testing::Test {
protected:
    // The order is fixed: the daemon must have its socket before the mock can connect, and the
    // mock must own its name before any test talks to it. Missing tools skip the test, while a bus
    // that is present but does not come up fails it.
    void SetUp() override {
        if (!std::filesystem::exists("/usr/bin/dbus-daemon") || !std::filesystem::exists(kPython))
            GTEST_SKIP() << "dbus-daemon or python3 missing";
        address = "unix:path=" + (home.path() / "bus").string();
        bus.setProgram("/usr/bin/dbus-daemon");
        // --nofork keeps the daemon as the direct child of this QProcess; a daemon that forked
        // away would not be reached by terminate() in TearDown.
        bus.setArguments({"--session", "--nofork", "--nopidfile",
                          QString::fromStdString("--address=" + address)});
        bus.start();
        ASSERT_TRUE(bus.waitForStarted(5000));
        // waitForStarted only says that the process is running. The socket file appears a little
        // later, and the mock needs it.
        ASSERT_TRUE(waitUntil([&] { return std::filesystem::exists(home.path() / "bus"); }));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The template serves the system bus: this one stands in for it.
        env.insert("DBUS_SYSTEM_BUS_ADDRESS", QString::fromStdString(address));
        mock.setProcessEnvironment(env);
        mock.setProgram(kPython);
        mock.setArguments({"-m", "dbusmock", "--template", "logind"});
        mock.start();
        ASSERT_TRUE(mock.waitForStarted(5000));
        // The connection name must match the one given to disconnectFromBus in TearDown, since Qt
        // keeps named connections in a table of its own.
        probe = QDBusConnection::connectToBus(QString::fromStdString(address), "velka-test-probe");
        ASSERT_TRUE(probe.isConnected());
        // A Python without the dbusmock module still starts and then exits, so waitForStarted
        // cannot notice it. The service name on the bus is the reliable sign, and its absence
        // leads to a skip.
        const bool up = waitUntil([&] {
            return probe.interface()->isServiceRegistered("org.freedesktop.login1").value();
        });
        if (!up) GTEST_SKIP() << "the mock login manager did not start (python3-dbusmock missing?)";
    }

    // googletest also runs this after a skip or a failed assertion in SetUp, so either process may
    // never have been started; the state check covers that.
    void TearDown() override {
        QDBusConnection::disconnectFromBus("velka-test-probe");
        // The mock goes first, while the bus it is connected to still exists.
        for (QProcess* p : {&mock, &bus}) {
            if (p->state() == QProcess::NotRunning) continue;
            p->terminate();
            // Asks politely, waits up to three seconds, then kills. The wait after that collects
            // the killed process before its QProcess is destroyed.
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
        // One last look after the deadline, so a condition that came true during the final sleep
        // still counts.
        return done();
    }

    // The mock's inhibitors as (what, who, why, mode).
    std::vector<std::vector<std::string>> inhibitors() {
        QDBusMessage call = QDBusMessage::createMethodCall(
            "org.freedesktop.login1", "/org/freedesktop/login1", "org.freedesktop.login1.Manager",
            "ListInhibitors");
        const QDBusMessage reply = probe.call(call, QDBus::Block, 3000);
        std::vector<std::vector<std::string>> out;
        // An error reply or one without arguments gives an empty list, the same as no inhibitors
        // at all.
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return out;
        const auto arg = qvariant_cast<QDBusArgument>(reply.arguments().front());
        arg.beginArray();
        while (!arg.atEnd()) {
            QString what, who, why, mode;
            uint uid = 0, pid = 0;
            arg.beginStructure();
            // The fields have to be read in the order the reply carries them. uid and pid are read
            // only to get past them and are then dropped, as they differ from run to run.
            arg >> what >> who >> why >> mode >> uid >> pid;
            arg.endStructure();
            out.push_back({what.toStdString(), who.toStdString(), why.toStdString(),
                           mode.toStdString()});
        }
        arg.endArray();
        return out;
    }

    // Declared first and so destroyed last, because the processes and the connection below are Qt
    // objects that rely on the application object.
    testsupport::ScopedCoreApp app;
    testsupport::TempHome home;
    std::string address;
    QProcess bus;
    QProcess mock;
    // QDBusConnection has no default constructor, so it starts with the name of a connection
    // nobody opened until SetUp assigns the real one.
    QDBusConnection probe{"unset"};
};

TEST_F(LogindPowerAssertionsTest, TakesAnIdleInhibitorAndReleasesItByClosing) {
    LogindPowerAssertions power(address);
    const auto id = power.create(PowerAssertions::preventUserIdleDisplaySleep,
                                 "Velka Notch: Uyanık tut");
    ASSERT_TRUE(id) << power.lastError();
    const auto held = inhibitors();
    ASSERT_EQ(held.size(), 1u);
    // The reason text passes through unchanged, including its non-ASCII letter. The "who" is the
    // program's own name, which create was not given.
    EXPECT_EQ(held[0], (std::vector<std::string>{"idle", "VelkaNotch", "Velka Notch: Uyanık tut",
                                                 "block"}));
    const auto second = power.create(PowerAssertions::preventUserIdleDisplaySleep, "second");
    ASSERT_TRUE(second);
    // Two inhibitors of the same kind are held side by side under different ids, so each can be
    // released on its own.
    EXPECT_NE(*id, *second);
    EXPECT_EQ(inhibitors().size(), 2u);

    power.release(*id);
    power.release(*id);  // not held any more: nothing
    // Closing the descriptor gets no reply, and the mock notices it in its own time, hence the
    // polling. Exactly one must be left, so the repeated release may not take the second inhibitor
    // with it.
    EXPECT_TRUE(waitUntil([&] { return inhibitors().size() == 1; }));
    power.release(*second);
    EXPECT_TRUE(waitUntil([&] { return inhibitors().empty(); }));
}

TEST_F(LogindPowerAssertionsTest, GoingAwayReleasesWhatItHeld) {
    {
        LogindPowerAssertions power(address);
        ASSERT_TRUE(power.create(PowerAssertions::preventUserIdleDisplaySleep, "x"));
    }
    EXPECT_TRUE(waitUntil([&] { return inhibitors().empty(); }));
}

// A plain test without the fixture, so it also runs on machines that lack the D-Bus tools.
TEST(LogindPowerAssertionsUnavailable, SaysWhyWithoutABusOrALoginManager) {
    testsupport::ScopedCoreApp app;
    testsupport::TempHome home;
    // No bus listens there.
    LogindPowerAssertions nobody("unix:path=" + (home.path() / "none").string());
    EXPECT_FALSE(nobody.create(PowerAssertions::preventUserIdleDisplaySleep, "x"));
    // Read after the failed create, which is what fills in the reason.
    EXPECT_FALSE(nobody.lastError().empty());
}

}  // namespace
}  // namespace platform
