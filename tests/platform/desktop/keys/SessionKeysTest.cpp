// The Wayland desktops' key services: KDE's kglobalaccel and the
// GlobalShortcuts portal against python3-dbusmock stand-ins on a private
// bus, GNOME's custom shortcuts in a private dconf, and the hot keys over
// them.
#include <gio/gio.h>
#include <signal.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "platform/desktop/keys/DesktopHotKeys.h"
#include "platform/desktop/keys/GnomeCustomKeys.h"
#include "platform/desktop/keys/KGlobalAccelKeys.h"
#include "platform/desktop/keys/PortalShortcutKeys.h"
#include "rt/Process.h"
#include "rt/QtMainLoop.h"
#include "rt/VirtualLoop.h"
#include "support/CoreApp.h"
#include "support/services/PrivateBus.h"
#include "support/TestEnv.h"

namespace platform {
namespace {

using namespace HotKeyModifier;
using Purpose = HotKeyPurpose;
// The interface through which the tests steer a mocked service: AddMethod gives it methods,
// EmitSignal makes it send signals and GetMethodCalls tells what it was asked.
constexpr const char* kMock = "org.freedesktop.DBus.Mock";

// One key combination in the three notations the desktops use. The Qt form is one number, the
// other two are text.
struct ChordCase {
    const char* name;
    Purpose purpose;
    uint32_t modifiers;
    int qt;
    const char* gnome;
    const char* portal;
};

class ChordTable : public testing::TestWithParam<ChordCase> {};

TEST_P(ChordTable, EachDesktopWritesTheCombinationItsWay) {
    const ChordCase& c = GetParam();
    EXPECT_EQ(chords::qtKey(c.purpose, c.modifiers), c.qt);
    EXPECT_EQ(chords::gnomeAccelerator(c.purpose, c.modifiers), c.gnome);
    EXPECT_EQ(chords::portalTrigger(c.purpose, c.modifiers), c.portal);
}

// The Qt number is the modifier bits joined with the key code. Control 0x04000000 and Alt
// 0x08000000 with space 0x20 give 0x0C000020; Shift 0x02000000 and Meta 0x10000000 give the
// 0x12000000 of the other rows. Letters use the upper-case code there (0x56 for V), while the two
// text forms write a small v.
INSTANTIATE_TEST_SUITE_P(
    Chords, ChordTable,
    testing::Values(ChordCase{"ControlAltSpace", Purpose::search, control | option, 0x0C000020, "<Control><Alt>space",
                              "CTRL+ALT+space"},
                    ChordCase{"ShiftSuperSpace", Purpose::search, shift | command, 0x12000020, "<Shift><Super>space",
                              "SHIFT+LOGO+space"},
                    ChordCase{"ShiftSuperV", Purpose::clipboardPicker, shift | command, 0x12000056, "<Shift><Super>v",
                              "SHIFT+LOGO+v"},
                    ChordCase{"ControlAltV", Purpose::clipboardPicker, control | option, 0x0C000056, "<Control><Alt>v",
                              "CTRL+ALT+v"},
                    ChordCase{"AltSpace", Purpose::search, option, 0x08000020, "<Alt>space", "ALT+space"}),
    [](const testing::TestParamInfo<ChordCase>& info) { return std::string(info.param.name); });

// The desktop name may be a colon-separated list, so ubuntu:GNOME has to match by one of its
// parts. On X the answer is none whatever the desktop is called.
TEST(SessionChoice, TheSessionsDesktopNamesItsKeyService) {
    using Service = DesktopHotKeys::Service;
    struct Case {
        bool wayland;
        const char* desktop;
        Service service;
    };
    for (const Case& c : {Case{true, "KDE", Service::kglobalaccel}, Case{true, "GNOME", Service::gnomeCustom},
                          Case{true, "ubuntu:GNOME", Service::gnomeCustom}, Case{true, "sway:wlroots", Service::none},
                          Case{true, "", Service::none}, Case{false, "KDE", Service::none},
                          Case{false, "GNOME", Service::none}}) {
        SCOPED_TRACE(std::string(c.desktop) + (c.wayland ? " on Wayland" : " on X"));
        EXPECT_EQ(DesktopHotKeys::serviceFor({.wayland = c.wayland, .currentDesktop = c.desktop}), c.service);
    }
}

// A service that reports every press twice, as a grab and a service that
// both saw one press would.
class EchoKeys : public SessionKeys {
public:
    // Binding a purpose again overwrites its entry, so the map shows what a service with one key
    // for each purpose would hold.
    void bind(Purpose purpose, uint32_t modifiers) override { bound[purpose] = modifiers; }
    void unbind(Purpose purpose) override { bound.erase(purpose); }
    std::map<Purpose, uint32_t> bound;
};

TEST(DesktopHotKeysPresses, OnePressReportedTwiceCountsOnceAndAClearedKeyLeavesTheService) {
    rt::VirtualLoop loop;
    auto service = std::make_unique<EchoKeys>();
    // Taken before the service is moved into `hotKeys`, which owns it from then on. The pointer is
    // good only as long as `hotKeys` lives.
    EchoKeys* keys = service.get();
    DesktopHotKeys hotKeys(loop, nullptr, std::move(service), true);
    std::vector<uint32_t> fired;
    hotKeys.setHandler([&](uint32_t id) { fired.push_back(id); });

    // The first argument is the id that the handler is given on a press. The service never sees
    // it: only purpose and modifiers reach `bound`.
    EXPECT_TRUE(hotKeys.registerHotKeyFor(7, 49, control | option, Purpose::search));
    EXPECT_TRUE(hotKeys.registerHotKeyFor(8, 9, shift | command, Purpose::clipboardPicker));
    // Without an X server a key for no purpose has nowhere to go.
    EXPECT_FALSE(hotKeys.registerHotKeyFor(9, 12, control, Purpose::other));
    EXPECT_EQ(keys->bound, (std::map<Purpose, uint32_t>{{Purpose::search, control | option},
                                                        {Purpose::clipboardPicker, shift | command}}));

    // The second press comes at the same virtual moment and is dropped; the one after kSamePress
    // plus 1 ms counts. The clipboard press shares its moment with a search press and still fires,
    // so repeats are judged for each purpose on its own: 7, 7, 8.
    keys->pressed(Purpose::search);
    keys->pressed(Purpose::search);
    loop.advance(DesktopHotKeys::kSamePress + std::chrono::milliseconds(1));
    keys->pressed(Purpose::search);
    keys->pressed(Purpose::clipboardPicker);
    EXPECT_EQ(fired, (std::vector<uint32_t>{7, 7, 8}));

    // Registered again under a new id (a new choice in the settings): the
    // service holds one binding for the purpose, and presses name the new id.
    EXPECT_TRUE(hotKeys.registerHotKeyFor(10, 49, shift | command, Purpose::search));
    EXPECT_EQ(keys->bound.at(Purpose::search), shift | command);
    // Moves past kSamePress, or this press would be folded into the last search press above.
    loop.advance(DesktopHotKeys::kSamePress + std::chrono::milliseconds(1));
    keys->pressed(Purpose::search);
    EXPECT_EQ(fired.back(), 10u);

    // Unregistering goes by id, and the hot keys have to find the purpose behind id 10 to release
    // it at the service.
    hotKeys.unregisterHotKey(10);
    EXPECT_FALSE(keys->bound.contains(Purpose::search));
    fired.clear();
    keys->pressed(Purpose::search);
    EXPECT_TRUE(fired.empty());
}

class BusKeysTest : public testing::Test {
protected:
    // Where no private bus can be started the tests are skipped rather than failed.
    void SetUp() override {
        if (!bus.ok()) GTEST_SKIP() << bus.problem();
        // One private bus plays both the session and the system bus, so no call reaches the
        // services of the desktop the tests run on.
        buses = std::make_unique<dbus::Buses>(loop, bus.address(), bus.address());
    }
    bool waitFor(const std::function<bool()>& done) { return loop.runUntil(done, std::chrono::seconds(15)); }
    // The mock's call log comes back as text, so the tests search it for fragments instead of
    // comparing it whole.
    std::string calls(const char* name, const char* path, const char* method) {
        return bus.call(name, path, std::string(kMock) + ".GetMethodCalls", {method});
    }

    testsupport::TempHome home;
    // The order of these members matters: the bus has to exist before the two environment entries
    // that carry its address, and those are set before the application object is made. `buses`
    // comes last and is destroyed first, while the loop it uses still exists.
    testsupport::PrivateBus bus;
    testsupport::ScopedEnv session{"DBUS_SESSION_BUS_ADDRESS", bus.address()};
    testsupport::ScopedEnv system{"DBUS_SYSTEM_BUS_ADDRESS", bus.address()};
    testsupport::ScopedCoreApp app;
    rt::QtMainLoop loop;
    std::unique_ptr<dbus::Buses> buses;
};

constexpr const char* kAccel = KGlobalAccelKeys::kService;

// The service's methods as KWin answers them; `setShortcut` answers with the
// keys it took (`taken`, Python).
bool startAccel(testsupport::PrivateBus& bus, const std::string& taken = "args[1]") {
    // A false return means the mock could not be started, and callers skip the test on it.
    if (!bus.startMock(kAccel, "/kglobalaccel", "org.kde.KGlobalAccel")) return false;
    const std::string add = std::string(kMock) + ".AddMethod";
    // AddMethod takes the interface, the method name, the input and output signatures, and the
    // Python code to run. An empty output signature means the reply carries nothing.
    bus.call(kAccel, "/kglobalaccel", add, {"org.kde.KGlobalAccel", "doRegister", "as", "", ""});
    // The value given to `ret` becomes the reply. The default args[1] hands back the keys that
    // were asked for, which is a full grant.
    bus.call(kAccel, "/kglobalaccel", add,
             {"org.kde.KGlobalAccel", "setShortcut", "asaiu", "ai", "ret = dbus.Array(" + taken + ", signature='i')"});
    bus.call(kAccel, "/kglobalaccel", add, {"org.kde.KGlobalAccel", "unregister", "ss", "b", "ret = True"});
    bus.call(kAccel, "/kglobalaccel", add, {"org.kde.KGlobalAccel", "setInactive", "as", "", ""});
    return true;
}

// The signal's arguments are written as GVariant text, an array of variants that matches the
// signature ssx. Component and action are quoted into it as they are, so they must not contain an
// apostrophe.
void pressAccel(testsupport::PrivateBus& bus, const std::string& component, const std::string& action) {
    bus.call(kAccel, "/kglobalaccel", std::string(kMock) + ".EmitSignal",
             {"org.kde.kglobalaccel.Component", "globalShortcutPressed", "ssx",
              "[<'" + component + "'>, <'" + action + "'>, <int64 12>]"});
}

TEST_F(BusKeysTest, KdeTakesTheChosenKeysReportsTheirPressesAndLetsGoOfAClearedOne) {
    if (!startAccel(bus)) GTEST_SKIP() << bus.problem();
    KGlobalAccelKeys keys(buses->session);
    std::vector<Purpose> pressed;
    keys.pressed = [&](Purpose p) { pressed.push_back(p); };
    bool refused = false;
    keys.refused = [&](Purpose) { refused = true; };

    keys.bind(Purpose::search, control | option);
    // The log shows the key as a decimal number: 0x0C000020 is searched for as 201326624.
    const std::string key = std::to_string(chords::qtKey(Purpose::search, control | option));
    ASSERT_TRUE(waitFor([&] { return calls(kAccel, "/kglobalaccel", "setShortcut").find(key) != std::string::npos; }));
    // Read without a further wait: once setShortcut is in the log, the registration that has to
    // precede it must be there too.
    const std::string registered = calls(kAccel, "/kglobalaccel", "doRegister");
    EXPECT_NE(registered.find("'velkanotch', 'search'"), std::string::npos) << registered;

    // Another component's press, and one of an action never bound, are not
    // ours; then our own.
    pressAccel(bus, "someone-else", "search");
    pressAccel(bus, "velkanotch", "clipboard-picker");
    // Sent last on purpose. Signals from one sender arrive in order, so when this press is seen
    // the two before it have already been judged, and a result of exactly one press shows they
    // were ignored.
    pressAccel(bus, "velkanotch", "search");
    ASSERT_TRUE(waitFor([&] { return !pressed.empty(); }));
    EXPECT_EQ(pressed, std::vector<Purpose>{Purpose::search});

    keys.unbind(Purpose::search);
    ASSERT_TRUE(waitFor([&] {
        return calls(kAccel, "/kglobalaccel", "unregister").find("<'velkanotch'>, <'search'>") != std::string::npos;
    })) << calls(kAccel, "/kglobalaccel", "unregister");
    // `@ai []` is GVariant text for an empty array of integers: unbinding also asks for no keys,
    // besides unregistering the action.
    EXPECT_NE(calls(kAccel, "/kglobalaccel", "setShortcut").find("@ai []"), std::string::npos);
    pressAccel(bus, "velkanotch", "search");
    // A press that must not arrive gives nothing to wait for, so the loop runs for a fixed 300 ms.
    loop.runUntil([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_EQ(pressed.size(), 1u);
    // The reply to the empty key list is empty as well, and that must not be read as a refusal.
    EXPECT_FALSE(refused);
}

// The service's owner sending presses by the thousand is obeyed as a person
// pressing as fast as a person can; a press after the burst still counts.
TEST_F(BusKeysTest, PressesFasterThanAPersonsAreFolded) {
    if (!startAccel(bus)) GTEST_SKIP() << bus.problem();
    // The mock sends the burst itself from within one call. A bus call for each press would be far
    // too slow to outrun the limit.
    bus.call(kAccel, "/kglobalaccel", std::string(kMock) + ".AddMethod",
             {"org.kde.KGlobalAccel", "Burst", "i", "",
              "for _ in range(args[0]): self.EmitSignal('org.kde.kglobalaccel.Component', "
              "'globalShortcutPressed', 'ssx', ['velkanotch', 'search', 12])"});
    KGlobalAccelKeys keys(buses->session);
    std::vector<Purpose> pressed;
    keys.pressed = [&](Purpose p) { pressed.push_back(p); };
    keys.bind(Purpose::search, control | option);
    ASSERT_TRUE(waitFor([&] { return calls(kAccel, "/kglobalaccel", "setShortcut").find("velkanotch") != std::string::npos; }));
    // A single press first shows that the signals are being heard. It is taken off again when the
    // obeyed presses are counted.
    pressAccel(bus, "velkanotch", "search");
    ASSERT_TRUE(waitFor([&] { return pressed.size() == 1; }));

    constexpr int kBurst = 10000;
    const auto begun = std::chrono::steady_clock::now();
    std::optional<dbus::Reply> burst;
    // The call may take 60 s and the loop waits for 90 s, so a slow burst ends with the call's own
    // error and not with an unexplained timeout of the test.
    buses->session.call({.destination = kAccel, .path = "/kglobalaccel", .interface = "org.kde.KGlobalAccel",
                         .method = "Burst", .args = dbus::Value::tuple({dbus::Value::of(int32_t(kBurst))}),
                         .timeout = std::chrono::seconds(60)},
                        [&](dbus::Reply r) { burst = std::move(r); });
    ASSERT_TRUE(loop.runUntil([&] { return burst.has_value(); }, std::chrono::seconds(90)));
    ASSERT_TRUE(burst->ok()) << burst->error->message;
    // The signals sent before the reply arrive before it; let the last of
    // them be read.
    loop.runUntil([] { return false; }, std::chrono::milliseconds(200));
    const auto took = std::chrono::steady_clock::now() - begun;
    const size_t obeyed = pressed.size() - 1;
    EXPECT_GE(obeyed, 1u);
    // Dividing the durations gives the whole gaps that fit into the time; n gaps leave room for n
    // + 1 presses, and one more is allowed as slack. With a gap of 100 ms and a run of 1 s the
    // bound would be 12. It grows with the measured time, so a slow machine does not fail the
    // test.
    EXPECT_LE(obeyed, size_t(2 + took / KGlobalAccelKeys::kShortestPressGap))
        << obeyed << " of " << kBurst << " presses in " << std::chrono::duration<double>(took).count() << " s";

    // Two full gaps of quiet, so that the next press cannot fall within the gap after the last
    // obeyed one.
    loop.runUntil([] { return false; }, 2 * KGlobalAccelKeys::kShortestPressGap);
    const size_t before = pressed.size();
    pressAccel(bus, "velkanotch", "search");
    EXPECT_TRUE(waitFor([&] { return pressed.size() == before + 1; }));
}

TEST_F(BusKeysTest, AKeyKdeKeepsForAnotherProgramIsRefused) {
    // The mock answers `[0]` whatever was asked. The reply lacks the requested key, and this is
    // how a refusal is recognised.
    if (!startAccel(bus, "[0]")) GTEST_SKIP() << bus.problem();
    KGlobalAccelKeys keys(buses->session);
    std::optional<Purpose> refused;
    keys.refused = [&](Purpose p) { refused = p; };
    keys.bind(Purpose::clipboardPicker, shift | command);
    ASSERT_TRUE(waitFor([&] { return refused.has_value(); }));
    EXPECT_EQ(*refused, Purpose::clipboardPicker);
}

constexpr const char* kPortal = PortalShortcutKeys::kService;
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";

// A portal whose requests answer at once; BindShortcuts answers with
// `boundList` (Python, a list of (id, dict)).
bool startPortal(testsupport::PrivateBus& bus, const std::string& sender, const std::string& boundList) {
    if (!bus.startMock(kPortal, kPortalPath, "org.freedesktop.portal.GlobalShortcuts")) return false;
    // The request path contains the caller's unique name without its colon and with underscores
    // for dots: :1.42 becomes 1_42. A client can thus work out the path from its own name and
    // token before the call is answered.
    std::string own = sender.substr(1);
    for (char& c : own)
        if (c == '.') c = '_';
    // The shared tail of both methods, which have to set `opts` and `results` before it. The
    // Response signal goes out before the method returns its path, so a client that began to
    // listen only after the reply would miss it. Response code 0 means success.
    const std::string respond =
        "path = '/org/freedesktop/portal/desktop/request/" + own + "/' + opts['handle_token']\n"
        "self.AddObject(path, 'org.freedesktop.portal.Request', {}, [])\n"
        "objects[path].EmitSignal('org.freedesktop.portal.Request', 'Response', 'ua{sv}', [dbus.UInt32(0), results])\n"
        "ret = dbus.ObjectPath(path)";
    const std::string add = std::string(kMock) + ".AddMethod";
    // The options, which carry the handle token, are the only argument here. BindShortcuts has
    // them fourth, after the session, the shortcuts and the parent window.
    bus.call(kPortal, kPortalPath, add,
             {"org.freedesktop.portal.GlobalShortcuts", "CreateSession", "a{sv}", "o",
              "opts = args[0]\nresults = {'session_handle': '/org/freedesktop/portal/desktop/session/" + own +
                  "/' + args[0]['session_handle_token']}\n" + respond});
    bus.call(kPortal, kPortalPath, add,
             {"org.freedesktop.portal.GlobalShortcuts", "BindShortcuts", "oa(sa{sv})sa{sv}", "o",
              "opts = args[3]\nresults = {'shortcuts': dbus.Array(" + boundList + ", signature='(sa{sv})')}\n" +
                  respond});
    return true;
}

TEST_F(BusKeysTest, APortalThatBindsNothingCountsAsAbsentAndTheDesktopsServiceTakesOver) {
    // The bus gives out the unique name on connecting, and startPortal needs it to build the
    // request paths.
    ASSERT_TRUE(waitFor([&] { return buses->session.connected().value(); }));
    // The empty list is still a successful answer, so the fallback has to look at what was bound
    // and not only at the response code.
    if (!startPortal(bus, buses->session.uniqueName(), "[]") || !startAccel(bus)) GTEST_SKIP() << bus.problem();
    auto hotKeys = DesktopHotKeys::forSession(loop, buses->session, nullptr, {.wayland = true, .currentDesktop = "KDE"});
    EXPECT_TRUE(hotKeys->registerHotKeyFor(3, 49, control | option, Purpose::search));
    const std::string key = std::to_string(chords::qtKey(Purpose::search, control | option));
    ASSERT_TRUE(waitFor([&] { return calls(kAccel, "/kglobalaccel", "setShortcut").find(key) != std::string::npos; }));
    // Shows that the portal was really asked before the KDE service took over, with the
    // combination in the portal's own notation.
    EXPECT_NE(calls(kPortal, kPortalPath, "BindShortcuts").find("CTRL+ALT+space"), std::string::npos);
    std::vector<uint32_t> fired;
    hotKeys->setHandler([&](uint32_t id) { fired.push_back(id); });
    pressAccel(bus, "velkanotch", "search");
    ASSERT_TRUE(waitFor([&] { return !fired.empty(); }));
    // The id survives the change of service: a press reported by the KDE mock still comes out as
    // the 3 that was registered.
    EXPECT_EQ(fired, std::vector<uint32_t>{3});
    EXPECT_TRUE(hotKeys->takesKeysEverywhere());
}

TEST_F(BusKeysTest, APortalThatBindsTheKeysReportsOurSessionsPresses) {
    ASSERT_TRUE(waitFor([&] { return buses->session.connected().value(); }));
    if (!startPortal(bus, buses->session.uniqueName(), "[('search', {'trigger_description': 'Ctrl+Alt+Space'})]"))
        GTEST_SKIP() << bus.problem();
    PortalShortcutKeys keys(loop, buses->session);
    bool absent = false;
    keys.absent = [&] { absent = true; };
    std::vector<Purpose> pressed;
    keys.pressed = [&](Purpose p) { pressed.push_back(p); };
    keys.bind(Purpose::search, control | option);
    // `binds()` turns true only with the portal's answer, which arrives through the loop.
    ASSERT_TRUE(waitFor([&] { return keys.binds(); }));
    const std::string bound = calls(kPortal, kPortalPath, "BindShortcuts");
    // The session path contains a token chosen by the client, so the test cuts it out of the
    // logged call, from the fixed prefix up to the closing quote.
    const size_t at = bound.find("/org/freedesktop/portal/desktop/session/");
    ASSERT_NE(at, std::string::npos) << bound;
    const std::string session = bound.substr(at, bound.find('\'', at) - at);

    auto activate = [&](const std::string& sessionPath, const std::string& id) {
        bus.call(kPortal, kPortalPath, std::string(kMock) + ".EmitSignal",
                 {"org.freedesktop.portal.GlobalShortcuts", "Activated", "osta{sv}",
                  "[<objectpath '" + sessionPath + "'>, <'" + id + "'>, <uint64 5>, <@a{sv} {}>]"});
    };
    // Another session's press comes first, then an action this session never bound, then the real
    // one. As the order is kept, the arrival of the last shows that the first two were passed
    // over.
    activate("/org/freedesktop/portal/desktop/session/1_1/someone", "search");
    activate(session, "clipboard-picker");
    activate(session, "search");
    ASSERT_TRUE(waitFor([&] { return !pressed.empty(); }));
    EXPECT_EQ(pressed, std::vector<Purpose>{Purpose::search});
    EXPECT_FALSE(absent);
}

TEST_F(BusKeysTest, WithNoPortalAndNoServiceOnlyXWindowsKeysAreSeen) {
    // Neither mock is started here, and sway names no key service of its own, so nothing is left
    // that could take keys from every window.
    auto hotKeys =
        DesktopHotKeys::forSession(loop, buses->session, nullptr, {.wayland = true, .currentDesktop = "sway"});
    EXPECT_FALSE(hotKeys->takesKeysEverywhere());
}

// GNOME's settings of a private dconf, read as another process (gsettings)
// reads them.
class GnomeKeysTest : public BusKeysTest {
protected:
    // The tools and schemas are checked before the base set-up runs. A skip returns from this
    // function, so `buses` stays empty in that case.
    void SetUp() override {
        if (!std::filesystem::exists("/usr/bin/gsettings") || !std::filesystem::exists("/usr/libexec/dconf-service"))
            GTEST_SKIP() << "gsettings or dconf-service missing";
        if (!std::filesystem::exists("/usr/share/glib-2.0/schemas/org.gnome.settings-daemon.plugins.media-keys.gschema.xml"))
            GTEST_SKIP() << "GNOME's settings daemon schemas missing (gnome-settings-daemon-common)";
        BusKeysTest::SetUp();
    }
    // A separate process sees only what has reached dconf, not values still held in memory by the
    // writer. Only the standard output is returned, so a failing command shows up as a mismatch in
    // the text.
    std::string gsettings(std::vector<std::string> args) {
        return rt::run({"/usr/bin/gsettings", std::move(args)}, {.timeout = std::chrono::seconds(10)}).out;
    }
    // The entries share one schema that has no fixed path, so gsettings needs the path after a
    // colon.
    std::string entry(Purpose purpose, const std::string& key) {
        return gsettings({"get", std::string(GnomeCustomKeys::kEntrySchema) + ":" + GnomeCustomKeys::entryPath(purpose),
                          key});
    }
    // Names dconf explicitly, since GLib may otherwise choose another backend that a second
    // process cannot read.
    testsupport::ScopedEnv backend{"GSETTINGS_BACKEND", std::string("dconf")};
};

TEST_F(GnomeKeysTest, TheChosenKeysBecomeCustomShortcutsBesideTheUsersOwnAndGoWhenCleared) {
    const std::string users = "/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/custom0/";
    // The user's own shortcut is put in first, so that the later checks can show it keeps its
    // place while entries are added and removed.
    gsettings({"set", GnomeCustomKeys::kSchema, "custom-keybindings", "['" + users + "']"});
    // A path GNOME's parser would split, or run more than one command from.
    const std::filesystem::path executable = home.path() / "my apps" / "it's; rm -rf ~" / "velkanotch";
    GnomeCustomKeys keys(loop, {.executable = executable});
    int writes = 0;
    keys.written = [&] { ++writes; };

    keys.bind(Purpose::search, control | option);
    keys.bind(Purpose::clipboardPicker, shift | command);
    // `written` is called once for each bind or unbind. Waiting for the count matters because
    // gsettings would otherwise read the settings before the change is in.
    ASSERT_TRUE(waitFor([&] { return writes == 2; }));
    const std::string search = GnomeCustomKeys::entryPath(Purpose::search);
    const std::string picker = GnomeCustomKeys::entryPath(Purpose::clipboardPicker);
    EXPECT_EQ(gsettings({"get", GnomeCustomKeys::kSchema, "custom-keybindings"}),
              "['" + users + "', '" + search + "', '" + picker + "']\n");
    EXPECT_EQ(entry(Purpose::search, "binding"), "'<Control><Alt>space'\n");
    EXPECT_EQ(entry(Purpose::clipboardPicker, "binding"), "'<Shift><Super>v'\n");
    EXPECT_EQ(entry(Purpose::search, "name"), "'VelkaNotch search'\n");

    // GNOME parses the command as a shell would, and runs what it parsed.
    const auto run = GnomeCustomKeys::command(executable, Purpose::clipboardPicker);
    gint argc = 0;
    gchar** argv = nullptr;
    // The spaces, the apostrophe and the semicolon in the path all have to come out as part of one
    // argument. Any slip in the quoting would change the count of two or end the parse with an
    // error.
    ASSERT_TRUE(g_shell_parse_argv(run.c_str(), &argc, &argv, nullptr));
    ASSERT_EQ(argc, 2);
    EXPECT_EQ(std::string(argv[0]), executable.string());
    EXPECT_EQ(std::string(argv[1]), "--clipboard");
    // g_shell_parse_argv allocates the vector and leaves it to the caller to free.
    g_strfreev(argv);
    EXPECT_NE(entry(Purpose::clipboardPicker, "command").find("--clipboard"), std::string::npos);

    // Binding again changes the existing search entry and adds no second one. These two changes
    // bring the count of writes from 2 to 4.
    keys.bind(Purpose::search, shift | command);
    keys.unbind(Purpose::clipboardPicker);
    ASSERT_TRUE(waitFor([&] { return writes == 4; }));
    EXPECT_EQ(gsettings({"get", GnomeCustomKeys::kSchema, "custom-keybindings"}), "['" + users + "', '" + search + "']\n");
    EXPECT_EQ(entry(Purpose::search, "binding"), "'<Shift><Super>space'\n");
    // Unbinding takes the path off the list and also empties the entry's values. They can still be
    // read, because the path is given to gsettings directly.
    EXPECT_EQ(entry(Purpose::clipboardPicker, "binding"), "''\n");
    EXPECT_EQ(entry(Purpose::clipboardPicker, "command"), "''\n");
    // dconf's own connection outlives the private bus, and its loss raises
    // SIGTERM (which the application turns into its quit): not the test's.
    ::signal(SIGTERM, SIG_IGN);
}

}  // namespace
}  // namespace platform
