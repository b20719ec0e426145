// The points a StatusNotifierItem host tells with its clicks, read from the
// session bus: the application's own item's, and no other program's item at
// the same path.
#include "platform/desktop/tray/StatusNotifierClicks.h"

#include <gtest/gtest.h>

#include <thread>

#include "rt/QtMainLoop.h"
#include "support/CoreApp.h"
#include "support/services/PrivateBus.h"

namespace platform {
namespace {

using namespace std::chrono_literals;

constexpr const char* kPath = "/StatusNotifierItem";
constexpr const char* kInterface = "org.kde.StatusNotifierItem";
constexpr const char* kItemXml = R"(<node><interface name="org.kde.StatusNotifierItem">
  <method name="Activate"><arg type="i" direction="in"/><arg type="i" direction="in"/></method>
  <method name="ContextMenu"><arg type="i" direction="in"/><arg type="i" direction="in"/></method>
  <method name="SecondaryActivate"><arg type="i" direction="in"/><arg type="i" direction="in"/></method>
  <method name="Scroll"><arg type="i" direction="in"/><arg type="s" direction="in"/></method>
</interface></node>)";

// A host's clicks on this process's item and on another program's: only
// this process's points come out, in order, each as told; a scroll and a
// call on the other item are not clicks here.
TEST(StatusNotifierClicks, OnlyThisProcesssItemsClicksAreTold) {
    testsupport::ScopedCoreApp app;
    rt::QtMainLoop loop;
    testsupport::PrivateBus bus;
    if (!bus.ok()) GTEST_SKIP() << bus.problem();
    // Another program's item, served from its own process.
    ASSERT_TRUE(bus.startMock("org.example.OtherItem", kPath, kInterface)) << bus.problem();
    for (const char* method : {"Activate", "ContextMenu"})
        bus.call("org.example.OtherItem", kPath, "org.freedesktop.DBus.Mock.AddMethod",
                 {kInterface, method, "ii", "", ""});

    dbus::Bus session(loop, dbus::BusKind::session, bus.address());
    ASSERT_TRUE(loop.runUntil([&] { return session.connected().value(); }, 10s));
    // This process's item, on a connection of its own as the toolkit's is.
    dbus::Bus toolkit(loop, dbus::BusKind::session, bus.address());
    ASSERT_TRUE(loop.runUntil([&] { return toolkit.connected().value(); }, 10s));
    auto item = toolkit.exportObject(kPath, kItemXml, [](std::shared_ptr<dbus::Invocation> call) { call->reply({}); });

    StatusNotifierClicks clicks(session);
    std::vector<rt::Point> told;
    auto sink = clicks.clicks().sink([&](const rt::Point& p) { told.push_back(p); });
    // The monitor takes a moment to be in force: a first click repeated
    // until it is heard.
    const std::string ours = toolkit.uniqueName();
    bool heard = false;
    for (int attempt = 0; attempt < 20 && !heard; ++attempt) {
        std::thread host([&] { bus.call(ours, kPath, std::string(kInterface) + ".Activate", {"1", "2"}); });
        heard = loop.runUntil([&] { return !told.empty(); }, 500ms);
        host.join();
    }
    ASSERT_TRUE(heard) << "no click heard";
    loop.runUntil([] { return false; }, 500ms);
    told.clear();

    std::thread host([&] {
        bus.call("org.example.OtherItem", kPath, std::string(kInterface) + ".Activate", {"30", "40"});
        bus.call(ours, kPath, std::string(kInterface) + ".Scroll", {"3", "'vertical'"});
        bus.call(ours, kPath, std::string(kInterface) + ".ContextMenu", {"1900", "1070"});
        bus.call("org.example.OtherItem", kPath, std::string(kInterface) + ".ContextMenu", {"50", "60"});
        bus.call(ours, kPath, std::string(kInterface) + ".SecondaryActivate", {"0", "7"});
    });
    loop.runUntil([&] { return told.size() >= 2; }, 15s);
    host.join();
    // Whatever else was still on its way.
    loop.runUntil([] { return false; }, 500ms);
    ASSERT_EQ(told.size(), 2u);
    EXPECT_EQ(told[0].x, 1900);
    EXPECT_EQ(told[0].y, 1070);
    EXPECT_EQ(told[1].x, 0);
    EXPECT_EQ(told[1].y, 7);
}

}  // namespace
}  // namespace platform
