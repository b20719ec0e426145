// The session's lock as python3-dbusmock's logind tells it, on a bus of the
// test's own: the LockedHint property and the Lock and Unlock signals.
#include "platform/desktop/session/LogindSession.h"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "rt/QtMainLoop.h"
#include "support/CoreApp.h"
#include "support/services/PrivateBus.h"

namespace platform {
namespace {

using namespace std::chrono_literals;

// Checks which lock states LogindSession reports, and which of them reach onChange, against a
// mocked logind on a private bus. The fixture starts the mock and adds session c1. The tests open
// their own bus connection to the same address and run the loop until settled() is true before
// judging the state. Later changes are made by calling methods on the mock's session object.
constexpr const char* kService = "org.freedesktop.login1";
constexpr const char* kLogindMock = "org.freedesktop.DBus.Mock";
constexpr const char* kSessionPath = "/org/freedesktop/login1/session/c1";

class LogindSessionTest : public testing::Test {
protected:
    // A machine that cannot start the bus or the mock skips the tests instead of failing them.
    // AddSession must come before any session() call, since it creates the object at kSessionPath.
    void SetUp() override {
        if (!bus.ok()) GTEST_SKIP() << bus.problem();
        if (!bus.startTemplate("logind", kService)) GTEST_SKIP() << bus.problem();
        bus.call(kService, "/org/freedesktop/login1", std::string(kLogindMock) + ".AddSession",
                 {"c1", "seat0", "1000", "someone", "true"});
    }
    void session(const std::string& method, const std::vector<std::string>& args = {}) {
        bus.call(kService, kSessionPath, std::string("org.freedesktop.login1.Session.") + method,
                 args);
    }

    testsupport::ScopedCoreApp app;
    rt::QtMainLoop loop;
    testsupport::PrivateBus bus;
};

TEST_F(LogindSessionTest, FollowsTheLockedHintAndTheLockSignals) {
    dbus::Bus system(loop, dbus::BusKind::system, bus.address());
    LogindSession lock(loop, system, "c1");
    std::vector<bool> told;
    lock.onChange = [&](bool locked) { told.push_back(locked); };
    ASSERT_TRUE(loop.runUntil([&] { return lock.settled().value(); }, 10s));
    EXPECT_EQ(lock.sessionPath(), kSessionPath);
    EXPECT_EQ(lock.locked().value(), std::optional<bool>(false));
    EXPECT_TRUE(told.empty()) << "an unlocked start is nothing new";

    session("SetLockedHint", {"true"});
    ASSERT_TRUE(loop.runUntil([&] { return lock.locked().value() == true; }, 10s));
    session("SetLockedHint", {"false"});
    // locked() holds an optional, and an empty one equals neither true nor false, so a state that
    // became unknown would not end this wait.
    ASSERT_TRUE(loop.runUntil([&] { return lock.locked().value() == false; }, 10s));
    session("Lock");
    ASSERT_TRUE(loop.runUntil([&] { return lock.locked().value() == true; }, 10s));
    session("Lock");  // again: nothing new
    session("Unlock");
    ASSERT_TRUE(loop.runUntil([&] { return lock.locked().value() == false; }, 10s));
    // Five calls give four entries: the repeated Lock must add none.
    EXPECT_EQ(told, (std::vector<bool>{true, false, true, false}));
}

TEST_F(LogindSessionTest, ALockedStartIsTold) {
    session("SetLockedHint", {"true"});
    dbus::Bus system(loop, dbus::BusKind::system, bus.address());
    LogindSession lock(loop, system, "c1");
    std::vector<bool> told;
    // Set after construction and still told of the locked start, so the first report has to come
    // from the loop, not from the constructor.
    lock.onChange = [&](bool locked) { told.push_back(locked); };
    ASSERT_TRUE(loop.runUntil([&] { return lock.settled().value(); }, 10s));
    EXPECT_EQ(lock.locked().value(), std::optional<bool>(true));
    EXPECT_EQ(told, std::vector<bool>{true});
}

// A session logind does not know, or an id that is no session id: unknown,
// and nothing is told.
TEST_F(LogindSessionTest, NoSessionOfOursIsUnknown) {
    dbus::Bus system(loop, dbus::BusKind::system, bus.address());
    for (const char* id : {"c9", "../c1", "c1'; x"}) {
        SCOPED_TRACE(id);
        LogindSession lock(loop, system, id);
        bool told = false;
        lock.onChange = [&](bool) { told = true; };
        ASSERT_TRUE(loop.runUntil([&] { return lock.settled().value(); }, 10s));
        // This asks for an empty optional. A session known to be unlocked holds false, which
        // counts as a value and would fail here.
        EXPECT_FALSE(lock.locked().value());
        EXPECT_FALSE(told);
    }
}

}  // namespace
}  // namespace platform
