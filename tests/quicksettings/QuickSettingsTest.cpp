// The quick-settings model on a simulated Mac: every switch read and
// changed through the simulated services, their failures, the Wi-Fi list
// and joins, the Bluetooth report and connections, and keep-awake on the
// virtual clock.
#include "quicksettings/QuickSettings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <tuple>

#include "app/L10n.h"
#include "platform/WiFi.h"
#include "platform/sim/SimAudio.h"
#include "platform/sim/SimBluetoothDevices.h"
#include "platform/sim/SimDefaults.h"
#include "platform/sim/SimPowerAssertions.h"
#include "platform/sim/SimScriptRunner.h"
#include "platform/sim/SimSystemControls.h"
#include "platform/sim/SimWiFi.h"
#include "rt/VirtualLoop.h"
#include "support/LogTail.h"

namespace quicksettings {

// GoogleTest finds this printer through argument-dependent lookup, which searches the namespace of
// the printed type. It therefore has to stand in quicksettings itself; moved into the unnamed
// namespace below, it would not be found and a failed comparison would not show the fields in this
// form.
void PrintTo(const QuickSettings::Network& n, std::ostream* os) {
    *os << n.ssid << " " << n.rssi << (n.secure ? " secure" : " open")
        << (n.known ? " known" : "");
}

namespace {

using Network = QuickSettings::Network;
using Device = QuickSettings::Device;
using platform::WiFiScanEntry;

// Builds one model on simulated services for each test. The tests act through the model or change
// a service behind its back, then compare what the model shows with what the service recorded.
// Much of the work finishes on the loop, so a check of a final result comes after one of the
// waiting helpers.
class QuickSettingsTest : public testing::Test {
protected:
    void SetUp() override {
        testsupport::installServicesOnce();
        mic = platform::SimSystemControls::addMicrophone(audio);
        // An appearance script is carried out by the simulated system controls, so their dark and
        // appearanceScriptable fields decide what a toggle of dark mode leads to.
        scripts.appearance = [this](bool dark) { return controls.runAppearanceScript(dark); };
        // The model is made last, when each service it is handed is already set up.
        quick = std::make_unique<QuickSettings>(QuickSettings::Platform{
            loop, wifi, controls, audio, bluetooth, scripts, power, defaults.standard()});
        // Records each request for the keyboard in order, so a test can tell one opening and one
        // closing from repeated calls.
        quick->keyboard = [this](bool on) { keyboardRequests.push_back(on); };
    }

    // The assertion leaves only this helper when the condition is not reached; the test that
    // called it goes on, with the failure recorded.
    void waitFor(const std::function<bool()>& done) { ASSERT_TRUE(loop.runUntil(done)); }
    // The model's queue is serial: a round trip through it means everything
    // queued before has been applied.
    void drainQueue() {
        // The Bluetooth refresh serves as the marker at the end of the queue. Subscribing after
        // asking for it works because the answer arrives through the loop, not during the call.
        // The subscription refers to the local flag and ends with this function.
        bool done = false;
        quick->refreshBluetooth();
        auto sub = quick->devices.objectWillChange().sink([&](rt::Unit) { done = true; });
        waitFor([&] { return done; });
        loop.runPending();
    }
    // The wait ends when scanning is false, so it relies on scan() having set the flag before it
    // returns. Where no scan starts, it ends at once.
    void scanNow() {
        quick->scan();
        waitFor([&] { return !*quick->scanning; });
    }
    // Asks the simulated device and not the model, so a test sees what was really written. The
    // property arrives as raw bytes and is copied into a float; the microphone must still have its
    // input volume property.
    float micVolume() {
        const auto bytes = audio.data(mic, {platform::audio::volumeScalar, platform::audio::scopeInput});
        float v = -1;
        std::memcpy(&v, bytes->data(), 4);
        return v;
    }

    testsupport::LogTail log;
    // Members are built from top to bottom and destroyed in reverse. The loop comes before the
    // services that are given it, and has to stay there.
    rt::VirtualLoop loop;
    platform::SimDefaults defaults;
    platform::SimWiFi wifi;
    platform::SimAudio audio{loop};
    platform::SimBluetoothDevices bluetooth{&audio};
    platform::SimSystemControls controls{loop, bluetooth, defaults};
    platform::SimScriptRunner scripts{loop};
    platform::SimPowerAssertions power;
    platform::AudioObjectID mic = 0;
    std::vector<bool> keyboardRequests;
    // Last on purpose: the model is destroyed first, while the loop and the services it was given
    // still exist.
    std::unique_ptr<QuickSettings> quick;
};

// ---------------------------------------------------------------- Wi-Fi list

struct SummaryCase {
    const char* name;
    std::vector<WiFiScanEntry> scan;
    std::vector<std::string> known;
    std::vector<Network> networks;
    // Expected to be true only when the scan found something and none of it had a name; an empty
    // scan hides nothing.
    bool namesHidden;
    // Without this, GoogleTest would print a failing parameter as a dump of its bytes.
    friend void PrintTo(const SummaryCase& c, std::ostream* os) { *os << c.name; }
};

class Summaries : public testing::TestWithParam<SummaryCase> {};

// Signal strengths are negative, and the one nearer zero is the stronger. Entries with the same
// name become one network that carries the strength and security of the entry that was kept.
TEST_P(Summaries, KeepTheStrongestPerName) {
    const auto& c = GetParam();
    const auto summary = QuickSettings::summarize(c.scan, c.known);
    EXPECT_EQ(summary.networks, c.networks);
    EXPECT_EQ(summary.namesHidden, c.namesHidden);
}

// The third value of a scan entry is the opposite of the network's secure field. In the first row
// -50 beats the earlier -70, and its false becomes secure. In the second both are -60, so the
// first entry stays and its true becomes an open network; the known list then sets the last field.
// A missing name and an empty one count alike.
INSTANTIATE_TEST_SUITE_P(
    Table, Summaries,
    testing::Values(
        SummaryCase{"StrongerLaterWins", {{"Ev", -70, false}, {"Ev", -50, false}}, {},
                    {{"Ev", -50, true, false}}, false},
        SummaryCase{"FirstOfEqualsStays", {{"Ev", -60, true}, {"Ev", -60, false}}, {"Ev"},
                    {{"Ev", -60, false, true}}, false},
        SummaryCase{"NamelessAreHidden", {{std::nullopt, -40, true}, {"", -50, true}}, {}, {}, true},
        SummaryCase{"EmptyScanHidesNothing", {}, {}, {}, false},
        SummaryCase{"NamelessBesideNamed", {{std::nullopt, -40, true}, {"Kafe", -70, true}}, {},
                    {{"Kafe", -70, false, false}}, false}),
    [](const auto& info) { return std::string(info.param.name); });

struct SortCase {
    const char* name;
    std::vector<Network> list;
    std::optional<std::string> current;
    std::vector<std::string> order;
    friend void PrintTo(const SortCase& c, std::ostream* os) { *os << c.name; }
};

class Sorting : public testing::TestWithParam<SortCase> {};

// Only the order of the names is compared. The joined network comes first whatever its strength,
// then known ones, and strength decides only among networks that are equal so far.
TEST_P(Sorting, CurrentThenKnownThenStronger) {
    const auto& c = GetParam();
    std::vector<std::string> order;
    for (const auto& n : QuickSettings::sorted(c.list, c.current)) order.push_back(n.ssid);
    EXPECT_EQ(order, c.order);
}

// In the second row B at -85 goes before A at -40 because it is known. In the last row both are at
// -60 and the current name matches neither, so the sort has to be a stable one to keep A before B.
INSTANTIATE_TEST_SUITE_P(
    Table, Sorting,
    testing::Values(
        SortCase{"CurrentBeforeStronger",
                 {{"Yabancı", -40, true, false}, {"Ev", -80, true, true}}, "Ev", {"Ev", "Yabancı"}},
        SortCase{"KnownBeforeStronger",
                 {{"A", -40, true, false}, {"B", -85, true, true}}, std::nullopt, {"B", "A"}},
        SortCase{"StrongerFirst",
                 {{"A", -80, true, false}, {"B", -50, true, false}}, std::nullopt, {"B", "A"}},
        SortCase{"TiesKeepTheirOrder",
                 {{"A", -60, true, false}, {"B", -60, true, false}}, "C", {"A", "B"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(QuickSettingsTest, ScanListsTheNetworksAround) {
    // The joined network is read first, since the list puts it at the front.
    quick->refreshWiFi();
    scanNow();
    ASSERT_EQ(quick->networks->size(), 4u);
    EXPECT_EQ(quick->networks->front().ssid, "Ev");  // joined
    EXPECT_TRUE(quick->networks->front().known);
    EXPECT_FALSE(*quick->namesHidden);

    // A scan that fails leaves an empty list, not the old one, and must not be mistaken for a
    // system that withholds the names.
    wifi.failScans(true);
    scanNow();
    EXPECT_TRUE(quick->networks->empty());
    EXPECT_FALSE(*quick->namesHidden);

    wifi.failScans(false);
    // Now the scan succeeds, but its single entry has no name, which is the case the hidden-names
    // flag stands for.
    wifi.setNetworks({{std::nullopt, -50, true, "x"}});
    scanNow();
    EXPECT_TRUE(*quick->namesHidden);
}

TEST_F(QuickSettingsTest, SwitchingWiFiOffEmptiesTheListEvenWhenRefused) {
    quick->refreshWiFi();
    scanNow();
    // From here the simulated radio answers each change of power with this reason, until the
    // refusal is lifted by passing no value.
    wifi.refusePower(std::string("busy"));
    quick->toggleWiFi();
    // The list is gone although the radio stayed on: emptying it does not wait for the outcome,
    // while the switch shows the state the system really has.
    EXPECT_TRUE(quick->networks->empty());
    EXPECT_TRUE(quick->wifi->on);
    wifi.refusePower(std::nullopt);
    quick->toggleWiFi();
    EXPECT_FALSE(quick->wifi->on);
    EXPECT_EQ(quick->wifi->ssid, std::nullopt);
    quick->toggleWiFi();
    EXPECT_TRUE(quick->wifi->on);
    bool logged = false;
    // The whole line is compared, with the system's own reason at its end, so a change of the
    // wording has to be made here too.
    for (const auto& m : log.messages()) logged |= m == "Wi-Fi açılamadı/kapatılamadı: busy";
    EXPECT_TRUE(logged);
}

// The Wi-Fi device goes (unplugged, or its service gone) while its networks
// are listed: the list goes with it, and comes back by a scan of its own as
// soon as the device is back on, for a page still open would say no network
// is near. The radio switched off and on by hand scans nothing, and a
// device that went with nothing listed brings no scan back.
TEST_F(QuickSettingsTest, NetworksThatWentWithTheDeviceComeBackWithIt) {
    quick->refreshWiFi();
    scanNow();
    ASSERT_EQ(quick->networks->size(), 4u);
    // The checks below compare against this count, so they see only scans the model starts by
    // itself.
    const int scanned = wifi.scans();

    wifi.setInterface(false);
    quick->refreshWiFi();
    EXPECT_TRUE(quick->networks->empty());
    EXPECT_FALSE(quick->wifi->on);
    // A second refresh with the device still away must neither scan nor forget that a list was
    // lost; the scan after its return depends on that.
    quick->refreshWiFi();
    EXPECT_EQ(wifi.scans(), scanned) << "a scan while the device is away";

    wifi.setInterface(true);
    // No call to scan() here: the refresh notices that the device is back and starts the one extra
    // scan.
    quick->refreshWiFi();
    waitFor([&] { return !*quick->scanning; });
    EXPECT_EQ(wifi.scans(), scanned + 1);
    EXPECT_EQ(quick->networks->size(), 4u);
    // The lost list has been made good, so a further refresh finds nothing left to bring back.
    quick->refreshWiFi();
    waitFor([&] { return !*quick->scanning; });
    EXPECT_EQ(wifi.scans(), scanned + 1) << "scanned again without a reason";

    // The list is emptied by the user's switch this time, not by the device going away, and this
    // must not count as a lost list.
    quick->toggleWiFi();
    EXPECT_TRUE(quick->networks->empty());
    quick->toggleWiFi();
    quick->refreshWiFi();
    EXPECT_EQ(wifi.scans(), scanned + 1) << "switching the radio on scanned";
    EXPECT_TRUE(quick->networks->empty());

    // The list is still empty from the switch above when the device goes, so its return has
    // nothing to restore and the count stays at one more than at the start.
    wifi.setInterface(false);
    quick->refreshWiFi();
    wifi.setInterface(true);
    quick->refreshWiFi();
    EXPECT_EQ(wifi.scans(), scanned + 1) << "a device that took no list brought a scan back";
}

// ---------------------------------------------------------------- joins

TEST_F(QuickSettingsTest, JoiningAKnownNetworkTakesItsPasswordFromTheKeychain) {
    // Starts with no network joined and a password saved for one of those in range, so the join
    // can run without asking.
    wifi.setJoined(std::nullopt);
    wifi.remember("Komşu 5G", std::string("komsu"));
    quick->refreshWiFi();
    scanNow();
    const Network target{"Komşu 5G", -74, true, true};
    quick->join(target);
    // The name is set within the call itself, before anything has run on the loop, so the page can
    // show the attempt at once.
    EXPECT_EQ(quick->joining.value(), "Komşu 5G");
    quick->join({"Ofis", -81, true, false});  // one join at a time
    // Waits for the joined name, not for the end of the attempt, since a failed join would end the
    // attempt as well.
    waitFor([&] { return quick->wifi->ssid == std::optional<std::string>("Komşu 5G"); });
    EXPECT_EQ(quick->joining.value(), std::nullopt);
    EXPECT_EQ(quick->askingPassword.value(), std::nullopt);
    // The list follows the join: the network moves to the front although its signal is only -74.
    EXPECT_EQ(quick->networks->front().ssid, "Komşu 5G");
    // One entry proves that the second request, made while the first was running, was dropped and
    // not kept for later.
    EXPECT_EQ(wifi.joins(), std::vector<std::string>{"Komşu 5G"});
}

TEST_F(QuickSettingsTest, AnUnknownNetworkAsksForItsPasswordAndJoinsWithIt) {
    quick->refreshWiFi();
    scanNow();
    // Secure and not known, so no join starts yet; the prompt opens and the keyboard is asked for.
    quick->join({"Ofis", -81, true, false});
    EXPECT_EQ(quick->askingPassword.value(), "Ofis");
    EXPECT_EQ(keyboardRequests, std::vector<bool>{true});
    quick->submitPassword();  // empty: stays open, starts nothing
    EXPECT_EQ(quick->askingPassword.value(), "Ofis");
    quick->password = std::string("ofis");
    quick->submitPassword();
    EXPECT_EQ(quick->askingPassword.value(), std::nullopt);
    // The typed password is cleared as soon as it is handed over, before the result of the join is
    // known.
    EXPECT_EQ(*quick->password, "");
    waitFor([&] { return !quick->joining->has_value(); });
    EXPECT_EQ(quick->wifi->ssid, std::optional<std::string>("Ofis"));
    // One request for the keyboard and one to give it back. The empty submission in between must
    // not have added any.
    EXPECT_EQ(keyboardRequests, (std::vector<bool>{true, false}));
}

TEST_F(QuickSettingsTest, AWrongPasswordReopensTheEmptyPromptWithTheMessageAndIsNeverLogged) {
    quick->refreshWiFi();
    scanNow();
    quick->join({"Ofis", -81, true, false});
    quick->password = std::string("yanlis-sifre-123");
    quick->submitPassword();
    waitFor([&] { return !quick->joining->has_value(); });
    // Lets what is still waiting on the loop run before the prompt is looked at.
    loop.runPending();
    EXPECT_EQ(quick->askingPassword.value(), "Ofis");
    EXPECT_EQ(*quick->password, "");
    EXPECT_EQ(quick->joinError.value(), app::L("Bağlanılamadı; şifreyi kontrol et."));
    // The failed attempt leaves the earlier connection in place.
    EXPECT_EQ(quick->wifi->ssid, std::optional<std::string>("Ev"));
    // Looks through every logged line for the typed text, so a new log message that includes the
    // password fails here whatever its wording.
    for (const auto& m : log.messages()) EXPECT_EQ(m.find("yanlis-sifre-123"), std::string::npos) << m;
    quick->closePassword();
    EXPECT_EQ(quick->askingPassword.value(), std::nullopt);
}

TEST_F(QuickSettingsTest, KnownNetworkWithoutASavedPasswordPrompts) {
    // Known to the system, but with no password saved. The model has to find this out from the
    // keychain before it can turn to the user.
    wifi.remember("Ofis", std::nullopt);
    wifi.keychainStatus(-25293);
    quick->refreshWiFi();
    scanNow();
    quick->join({"Ofis", -81, true, true});
    waitFor([&] { return quick->askingPassword->has_value(); });
    // Nothing has been tried with a password yet, so the prompt opens without an error, unlike
    // after a wrong one.
    EXPECT_EQ(quick->joinError.value(), std::nullopt);
    // Both keychain domains answered the odd status.
    int lines = 0;
    for (const auto& m : log.messages())
        lines += m == "Wi-Fi şifresi anahtar zincirinden alınamadı: -25293";
    EXPECT_EQ(lines, 2);
}

TEST_F(QuickSettingsTest, JoinsThatCannotStartDoNothing) {
    quick->refreshWiFi();
    scanNow();
    quick->join({"Ev", -52, true, true});  // already joined
    quick->join({"Uzak", -50, false, false});  // not in the last scan
    EXPECT_EQ(quick->joining.value(), std::nullopt);
    EXPECT_EQ(quick->askingPassword.value(), std::nullopt);
    // A join would reach the service through the queue. Checking without draining it first could
    // pass merely because a wrongly started join had not arrived yet.
    drainQueue();
    EXPECT_TRUE(wifi.joins().empty());
}

// ---------------------------------------------------------------- Bluetooth

struct SymbolCase {
    const char* kind;
    const char* symbol;
};

// The order in which kinds are tested matters: "Headphones" contains "phone" as well, and
// "Headphone Phone" must still give headphones. A kind that says nothing falls back to the general
// wireless symbol.
TEST(QuickSettingsSymbols, FollowTheKind) {
    const SymbolCase table[] = {{"Headphones", "headphones"},
                                {"Headset", "headphones"},
                                {"Keyboard", "keyboard.fill"},
                                {"Mouse", "computermouse.fill"},
                                {"Trackpad", "rectangle.and.hand.point.up.left.fill"},
                                {"Speaker", "hifispeaker.fill"},
                                {"Gamepad", "gamecontroller.fill"},
                                {"Game Controller", "gamecontroller.fill"},
                                {"Phone", "iphone"},
                                {"Headphone Phone", "headphones"},
                                {"", "dot.radiowaves.left.and.right"}};
    for (const auto& c : table) EXPECT_EQ(QuickSettings::symbolFor(c.kind), c.symbol) << c.kind;
}

// Of the five entries three are kept. "NoAddress" has no address and "Odd" has a number where text
// is needed, so both are skipped without spoiling the rest. B and C come before A because they are
// connected, and C, which states no kind, gets an empty one.
TEST(QuickSettingsReport, ReadsPowerAndDevicesConnectedFirst) {
    const auto report = QuickSettings::bluetooth(R"({"SPBluetoothDataType":[{
        "controller_properties":{"controller_state":"attrib_on"},
        "device_connected":[{"B":{"device_address":"0B","device_minorType":"Mouse"}},
                            {"C":{"device_address":"0C"}}],
        "device_not_connected":[{"A":{"device_address":"0A","device_minorType":"Headphones"},
                                 "NoAddress":{"device_minorType":"Keyboard"},
                                 "Odd":{"device_address":7}}]}]})");
    ASSERT_TRUE(report);
    EXPECT_EQ(report->on, std::optional<bool>(true));
    ASSERT_EQ(report->devices.size(), 3u);
    EXPECT_EQ(report->devices[0], (Device{"0B", "B", "Mouse", true}));
    EXPECT_EQ(report->devices[1], (Device{"0C", "C", "", true}));
    EXPECT_EQ(report->devices[2], (Device{"0A", "A", "Headphones", false}));
    EXPECT_EQ(report->devices[1].symbol(), "dot.radiowaves.left.and.right");
}

TEST(QuickSettingsReport, OffUnknownAndUnreadable) {
    const auto off = QuickSettings::bluetooth(
        R"({"SPBluetoothDataType":[{"controller_properties":{"controller_state":"attrib_off"},
            "device_not_connected":[{"X":{"device_address":"1"}},{"Y":{"device_address":"2"}}]}]})");
    ASSERT_TRUE(off);
    EXPECT_EQ(off->on, std::optional<bool>(false));
    EXPECT_EQ(off->devices.size(), 2u);
    // An entry without controller properties still gives a report, with the power unknown. That
    // differs from being off, and from the unreadable texts below, which give no report at all.
    const auto unknown = QuickSettings::bluetooth(R"({"SPBluetoothDataType":[{}]})");
    ASSERT_TRUE(unknown);
    EXPECT_EQ(unknown->on, std::nullopt);
    // Covers empty text, the wrong outer type, a missing key, an empty list, an object in place of
    // the list, and JSON that breaks off.
    for (const char* bad : {"", "[]", "{}", R"({"SPBluetoothDataType":[]})",
                            R"({"SPBluetoothDataType":{}})", "{\"SPBluetoothDataType\":[[["})
        EXPECT_FALSE(QuickSettings::bluetooth(bad)) << bad;
}

TEST_F(QuickSettingsTest, DevicesConnectOneAtATimeAndFailuresAreLogged) {
    bluetooth.connect(*platform::SimBluetoothDevices::preset("mouse"));
    quick->refreshBluetooth();
    waitFor([&] { return quick->devices->size() == 2; });
    EXPECT_EQ(quick->bluetoothOn.value(), std::optional<bool>(true));
    // A copy, since the list changes while the connection is made. Connected devices come first,
    // so the speaker, which is not connected, is the last.
    const Device speaker = quick->devices->back();
    ASSERT_EQ(speaker.name, "Old Speaker");
    ASSERT_FALSE(speaker.connected);
    quick->toggleDevice(speaker);
    EXPECT_EQ(quick->busyDevice.value(), speaker.address);
    // The mouse is connected, so taking this request would disconnect it; the wait below needs
    // both devices connected and would then not succeed.
    quick->toggleDevice(quick->devices->front());  // busy: ignored
    waitFor([&] {
        return !quick->busyDevice->has_value() && quick->devices->size() == 2 &&
               quick->devices->front().connected && quick->devices->back().connected;
    });

    // Connection changes now fail with this status, which has to appear unchanged in the log line.
    controls.failConnections(-536870212);
    const Device first = quick->devices->front();
    // The first device is connected, so the toggle tries to disconnect it and the message for that
    // direction is expected. The busy mark must be cleared after a failure too, or no device could
    // be toggled again.
    quick->toggleDevice(first);
    waitFor([&] { return !quick->busyDevice->has_value(); });
    bool logged = false;
    for (const auto& m : log.messages()) logged |= m == "Bluetooth cihazı ayrılamadı: -536870212";
    EXPECT_TRUE(logged);
}

TEST_F(QuickSettingsTest, BluetoothPowerFlipsAtOnceAndReadsBackAfterTheLastToggle) {
    // Nothing has been read yet, so there is no state to flip and the controller must be left
    // alone.
    quick->toggleBluetooth();  // unknown: nothing
    EXPECT_EQ(bluetooth.controllerState(), "attrib_on");
    quick->refreshBluetooth();
    waitFor([&] { return quick->bluetoothOn->has_value(); });
    quick->toggleBluetooth();
    EXPECT_EQ(quick->bluetoothOn.value(), std::optional<bool>(false));
    loop.advance(rt::seconds(1));
    quick->toggleBluetooth();  // the second request wins
    EXPECT_EQ(quick->bluetoothOn.value(), std::optional<bool>(true));
    EXPECT_EQ(bluetooth.controllerState(), "attrib_on");
    // The earlier re-read was dropped; the last one reads the system.
    bluetooth.setControllerState("attrib_off");
    // Two seconds after the first toggle and one after the second, the model still shows its own
    // value although the system now says off. A re-read left over from the first toggle would have
    // shown up as false.
    loop.advance(rt::seconds(1));
    EXPECT_EQ(quick->bluetoothOn.value(), std::optional<bool>(true));
    // This makes 1.6 seconds since the last toggle. The re-read gets its answer through the loop,
    // hence the wait and not a direct check.
    loop.advance(rt::seconds(0.6));
    waitFor([&] { return quick->bluetoothOn.value() == std::optional<bool>(false); });

    // Without the system's power function the switch has to keep its value instead of showing a
    // change that did not happen.
    controls.bluetoothPowerFunction = false;
    quick->toggleBluetooth();
    EXPECT_EQ(quick->bluetoothOn.value(), std::optional<bool>(false));
}

// ---------------------------------------------------------------- keep awake

TEST_F(QuickSettingsTest, KeepAwakeForAWhileEndsOnTheClock) {
    quick->keepAwake(30);
    ASSERT_EQ(power.held().size(), 1u);
    EXPECT_EQ(power.held().begin()->second.name, app::L("Velka Notch: Uyanık tut"));
    EXPECT_EQ(power.held().begin()->second.type, "PreventUserIdleDisplaySleep");
    // The virtual clock stands still between the calls, so the end can be compared exactly.
    EXPECT_EQ(quick->awakeUntil.value(), loop.wallNow() + std::chrono::minutes(30));
    // After 29 minutes it still holds, and the next minute completes the 30, at which both the
    // shown end and the system's assertion must go.
    loop.advance(std::chrono::minutes(29));
    EXPECT_TRUE(quick->awakeUntil->has_value());
    loop.advance(std::chrono::minutes(1));
    EXPECT_FALSE(quick->awakeUntil->has_value());
    EXPECT_TRUE(power.held().empty());
}

TEST_F(QuickSettingsTest, KeepAwakeUntilOffReplacesATimedOne) {
    quick->keepAwake(30);
    // No value means without an end, shown as the distant future. One assertion is held
    // afterwards, so the timed request was replaced and not added to.
    quick->keepAwake(std::nullopt);
    EXPECT_EQ(power.held().size(), 1u);
    EXPECT_EQ(quick->awakeUntil.value(), QuickSettings::distantFuture());
    loop.advance(std::chrono::hours(2));  // the first timer is gone
    EXPECT_EQ(quick->awakeUntil.value(), QuickSettings::distantFuture());
    // Zero minutes turns keep-awake off and gives the assertion back.
    quick->keepAwake(0);
    EXPECT_TRUE(power.held().empty());
    EXPECT_FALSE(quick->awakeUntil->has_value());

    power.refuse = "no login manager";
    quick->keepAwake(60);
    EXPECT_FALSE(quick->awakeUntil->has_value());
    EXPECT_TRUE(power.held().empty());
}

// A system that answers when the test says so, as the system bus does.
class AnsweringLater : public platform::PowerAssertions {
public:
    // Only stores the callback and returns, so the model stays in its waiting state until the test
    // calls answer().
    void create(std::string_view, std::string_view, Done done) override { asked.push_back(std::move(done)); }
    void release(uint32_t id) override { released.push_back(id); }
    // Answers the oldest open request. The callback is taken out of the list before it runs,
    // because it may lead to another create() call, which would change the list being used.
    void answer(Outcome outcome) {
        ASSERT_FALSE(asked.empty());
        auto done = std::move(asked.front());
        asked.erase(asked.begin());
        done(std::move(outcome));
    }
    std::vector<Done> asked;
    std::vector<uint32_t> released;
};

// The switch shows keep-awake on only once the system granted it; requests
// made meanwhile ask nothing more and the answer applies the latest one; a
// refusal says why until keep-awake works again.
TEST_F(QuickSettingsTest, KeepAwakeShowsTheSystemsAnswerWhenItComes) {
    using Unavailable = platform::PowerAssertions::Unavailable;
    // Declared before the model so that it outlives it; the model in the fixture keeps the
    // ordinary simulated assertions and takes no part here.
    AnsweringLater later;
    QuickSettings model({loop, wifi, controls, audio, bluetooth, scripts, later, defaults.standard()});

    model.keepAwake(30);
    EXPECT_FALSE(model.awakeUntil->has_value());
    model.keepAwake(std::nullopt);
    // The second request changed what is wanted but asked the system nothing, so a single answer
    // settles both.
    EXPECT_EQ(later.asked.size(), 1u);
    later.answer({.id = 7});
    // The grant was asked for when 30 minutes were wanted, yet the end is that of the later
    // request.
    EXPECT_EQ(model.awakeUntil.value(), QuickSettings::distantFuture());
    model.keepAwake(0);
    EXPECT_EQ(later.released, std::vector<uint32_t>{7});

    // Turned off before the answer: what comes is given back.
    model.keepAwake(60);
    model.keepAwake(0);
    later.answer({.id = 8});
    EXPECT_FALSE(model.awakeUntil->has_value());
    EXPECT_EQ(later.released, (std::vector<uint32_t>{7, 8}));

    model.keepAwake(60);
    // An outcome without an id is a refusal. The reason chooses the text the user sees, and the
    // detail goes into the log.
    later.answer({.id = std::nullopt, .reason = Unavailable::noLoginManager, .detail = "no logind"});
    EXPECT_FALSE(model.awakeUntil->has_value());
    EXPECT_EQ(model.awakeUnavailable.value(),
              app::L("Uyanık tutulamıyor: oturum yöneticisi (logind) yok."));
    const auto logged = log.messages();
    EXPECT_NE(std::find(logged.begin(), logged.end(), "uyanık tutma kullanılamıyor: no logind"), logged.end());

    // Asking again after a refusal has to be possible; the grant that follows clears the message.
    model.keepAwake(60);
    later.answer({.id = 9});
    EXPECT_EQ(model.awakeUntil.value(), loop.wallNow() + std::chrono::minutes(60));
    EXPECT_FALSE(model.awakeUnavailable->has_value());
}

// ---------------------------------------------------------------- the rest

TEST_F(QuickSettingsTest, MicrophoneMutesByItsMuteOrByItsVolume) {
    quick->toggleMic();
    EXPECT_TRUE(*quick->micMuted);
    EXPECT_FLOAT_EQ(micVolume(), 0.6f);  // the mute property did it
    quick->toggleMic();
    EXPECT_FALSE(*quick->micMuted);

    // Without a usable mute: the volume, saved and restored.
    audio.removeProperty(mic, {platform::audio::mute, platform::audio::scopeInput});
    // The same toggle now has only the volume to work with: 0.6 is stored in the defaults, then
    // the device is set to 0.
    quick->toggleMic();
    EXPECT_TRUE(*quick->micMuted);
    EXPECT_FLOAT_EQ(micVolume(), 0.0f);
    // The volume was a float before it was stored as a double. 0.6f widened is not the double 0.6,
    // and this comparison is close enough to tell them apart.
    EXPECT_DOUBLE_EQ(defaults.standard().doubleValue(QuickSettings::kMicVolumeKey).value_or(0),
                     double(0.6f));
    quick->toggleMic();
    EXPECT_FLOAT_EQ(micVolume(), 0.6f);

    // A nearly silent volume is not saved; with nothing worth restoring the
    // microphone comes back at 0.75.
    defaults.standard().set(QuickSettings::kMicVolumeKey, platform::DefaultsValue(0.01));
    // Calls the static function directly, so the outcome depends on the stored value alone and not
    // on what the model last showed.
    QuickSettings::setMicMuted(audio, defaults.standard(), false);
    EXPECT_FLOAT_EQ(micVolume(), 0.75f);

    // A hand-edited settings file: never beyond full volume, never NaN.
    const std::tuple<const char*, platform::DefaultsValue, float> stored[] = {
        {"huge", 1e308, 1.0f},
        {"infinite", std::numeric_limits<double>::infinity(), 1.0f},
        {"hugeNegative", -1e308, 0.75f},
        {"notANumber", std::numeric_limits<double>::quiet_NaN(), 0.75f},
        {"hugeInteger", std::numeric_limits<std::int64_t>::max(), 1.0f},
        {"text", "loud", 0.75f},
    };
    // Too large a value is cut to full volume, so 1e308 gives 1. A negative one, NaN and text
    // offer nothing to restore and give 0.75. NaN needs care because every ordered comparison with
    // it is false, so a plain range check can let it through.
    for (const auto& [name, value, restored] : stored) {
        defaults.standard().set(QuickSettings::kMicVolumeKey, value);
        QuickSettings::setMicMuted(audio, defaults.standard(), false);
        EXPECT_FLOAT_EQ(micVolume(), restored) << name;
    }
}

TEST_F(QuickSettingsTest, DarkModeFollowsTheScriptAndTheLastOfTwoToggles) {
    quick->toggleDarkMode();
    // The switch changes before the script has run; the simulated system follows only when the
    // loop does.
    EXPECT_TRUE(*quick->darkMode);
    loop.runPending();
    EXPECT_TRUE(controls.dark);
    EXPECT_TRUE(*quick->darkMode);

    controls.appearanceScriptable = false;
    quick->toggleDarkMode();
    EXPECT_FALSE(*quick->darkMode);
    loop.runPending();
    EXPECT_TRUE(*quick->darkMode);  // refused: back as it was

    // Two toggles in flight: the first one's late failure does not undo the
    // second.
    controls.appearanceScriptable = true;
    // Holds back the scripts' answers so that the test can choose their order.
    scripts.hold(true);
    quick->toggleDarkMode();  // to light
    quick->toggleDarkMode();  // back to dark
    EXPECT_TRUE(*quick->darkMode);
    // The second script is answered before the first. The first answer then arrives last and must
    // not overwrite the state the user chose after it.
    scripts.release(1);
    loop.runPending();
    scripts.release(0);
    loop.runPending();
    EXPECT_TRUE(*quick->darkMode);
    EXPECT_TRUE(controls.dark);
}

TEST_F(QuickSettingsTest, DesktopIconsGoThroughTheToolsAndReadBackAfterTheLastToggle) {
    quick->toggleDesktopIcons();
    quick->toggleDesktopIcons();
    quick->toggleDesktopIcons();
    EXPECT_TRUE(*quick->desktopIconsHidden);
    // The tools run on the queue, so their runs can be counted only after it is drained.
    drainQueue();
    EXPECT_TRUE(*quick->desktopIconsHidden);
    const auto runs = controls.toolRuns();
    // Three toggles with two commands each. The last pair, at 4 and 5, has to leave the icons
    // hidden, which is the preference set to false. Finder is ended after each write because it
    // reads the preference when it starts.
    ASSERT_EQ(runs.size(), 6u);
    EXPECT_EQ(runs[4], "/usr/bin/defaults write com.apple.finder CreateDesktop -bool false");
    EXPECT_EQ(runs[5], "/usr/bin/killall Finder");
    EXPECT_EQ(controls.createDesktopPreference(), std::optional<bool>(false));
}

TEST_F(QuickSettingsTest, NightShiftAndTheLockOnlyWhenTheSystemHasThem) {
    quick->toggleNightShift();  // unknown until read
    EXPECT_EQ(controls.nightShift, std::optional<bool>(false));
    quick->refresh();
    EXPECT_EQ(quick->nightShift.value(), std::optional<bool>(false));
    quick->toggleNightShift();
    EXPECT_EQ(quick->nightShift.value(), std::optional<bool>(true));
    // Stands for a system without Night Shift: the next refresh must take the earlier value away,
    // not keep it.
    controls.nightShift = std::nullopt;
    quick->refresh();
    EXPECT_EQ(quick->nightShift.value(), std::nullopt);

    quick->lockScreen();
    controls.lockFunction = false;
    quick->lockScreen();
    // Only the first call locked; the second found no lock function and did nothing.
    EXPECT_EQ(controls.locks(), 1);
}

TEST_F(QuickSettingsTest, APreviewReadsNothing) {
    // Has to be set before the refresh, which would otherwise replace the sample network with the
    // simulated one.
    quick->previewing = true;
    quick->wifi = QuickSettings::WiFi{true, std::string("Örnek"), -40};
    quick->refresh();
    quick->scan();
    EXPECT_EQ(quick->wifi->ssid, std::optional<std::string>("Örnek"));
    EXPECT_FALSE(*quick->scanning);
    EXPECT_EQ(wifi.scans(), 0);
}

}  // namespace
}  // namespace quicksettings
