// Bluetooth devices and the microphone on the island: the alerts of
// connections and departures, the application's own microphone use, and the
// microphone-mode panel in the hub's place.
#include <gmock/gmock.h>

#include "IslandControllerFixture.h"
#include "devices/MicModes.h"
#include "devices/MicrophoneUsers.h"

namespace islandtest {
namespace {

using platform::SimBluetoothDevices;

island::IslandActivity activityNamed(std::string id) {
    island::IslandActivity a;
    a.id = std::move(id);
    a.expandedHeight = 40;
    return a;
}

class IslandBluetoothTest : public IslandControllerTest {
protected:
    void finishRead() {
        // A failed ASSERT returns from this helper only; the calling test carries on.
        ASSERT_TRUE(loop.runUntil([this] { return !controller->bluetooth().isScanning(); }));
    }
    // The first read is finished before the test goes on, so devices already connected count as
    // present and only later changes are announced.
    void start() {
        make();
        finishRead();
    }
    // Moves on, letting a read that starts on the way finish.
    void wait(double seconds) {
        advance(seconds);
        finishRead();
    }
    std::optional<std::string> alertID() {
        if (!model().alert->has_value()) return std::nullopt;
        return model().alert->value().id;
    }
    devices::MicrophoneUseStore& microphone() {
        // The accessor's type does not offer what the tests need, so it is cast down to reach
        // report(). The cast is unchecked and holds only while the controller's object really is a
        // MicrophoneUseStore.
        return static_cast<devices::MicrophoneUseStore&>(controller->microphoneUsers());
    }
};

TEST_F(IslandBluetoothTest, ConnectionsShowAtLeast4SecondsAndDeparturesAtMost2) {
    struct Row {
        double duration, connected, disconnected;
    };
    // A connection shows for the larger of the setting and 4 seconds, a departure for the smaller
    // of the setting and 2. A setting of 3 thus gives 4 and 2, and a setting of 1 gives 4 and 1.
    for (const Row& row : {Row{3, 4, 2}, Row{10, 10, 2}, Row{1, 4, 1}}) {
        SCOPED_TRACE(row.duration);
        setStyle([&](app::StatusStyle& s) { s.islandDuration = row.duration; });
        start();
        bluetooth.connect(*SimBluetoothDevices::preset("airpods-pro"));
        wait(0.8);
        EXPECT_EQ(alertID(), "bluetooth-5C-52-30-A1-B2-C3-true");
        // The alert is checked 0.05 s before its expected end and again 0.05 s after it. With 4
        // seconds that is 3.95 and 4.05 after the first wait, so the alert must begin close to the
        // end of that wait.
        wait(row.connected - 0.05);
        EXPECT_TRUE(alertID());
        wait(0.1);
        EXPECT_EQ(alertID(), std::nullopt);

        wait(5);
        bluetooth.disconnect("AirPods Pro");
        wait(0.8);
        EXPECT_EQ(alertID(), "bluetooth-5C-52-30-A1-B2-C3-false");
        wait(row.disconnected - 0.05);
        EXPECT_TRUE(alertID());
        wait(0.1);
        EXPECT_EQ(alertID(), std::nullopt);
        // The controller goes before the next row changes the duration, so each row starts a new
        // one with the AirPods disconnected.
        controller.reset();
    }
}

TEST_F(IslandBluetoothTest, HidDevicesAndTheSwitch) {
    bluetooth.connect(*SimBluetoothDevices::preset("mouse"));
    start();
    // Present at start: listed, not announced.
    EXPECT_EQ(controller->bluetooth().connected->size(), 1u);
    EXPECT_EQ(alertID(), std::nullopt);

    bluetooth.connect(*SimBluetoothDevices::preset("gamepad"));  // Bluetooth Low Energy
    wait(0.8);
    EXPECT_EQ(alertID(), "bluetooth-A0-AB-51-5D-6E-7F-true");

    setStyle([](app::StatusStyle& s) { s.islandBluetooth = false; });
    // The gamepad's alert would still be up after the 0.8 s below, as connections show for at
    // least 4, and would be mistaken for one about the mouse.
    model().alert = std::nullopt;
    // Mouse and gamepad are both listed by now, so this departure brings the count to 1.
    bluetooth.disconnect("Magic Mouse");
    wait(0.8);
    EXPECT_EQ(alertID(), std::nullopt);
    // The monitor keeps its list whatever the switch says.
    EXPECT_EQ(controller->bluetooth().connected->size(), 1u);
}

class IslandMicPanelTest : public IslandBluetoothTest {
protected:
    void SetUp() override {
        IslandBluetoothTest::SetUp();
        prepare();
    }
    void prepare() {
        // Runs again after each row of the last test, so it must rebuild everything: the old
        // controller goes first, and the microphone report and the activity wait for start(), as
        // both go to the new controller.
        controller.reset();
        setStyle([](app::StatusStyle& s) { s.islandPrivacy = true; });
        start();
        microphoneModes.setApp("com.example.meet", platform::SimMicrophoneModes::app(0, {0, 2}));
        microphone().report({"MacBook Pro Microphone",
                             {{"com.example.meet", "Meet", {}}, {"com.example.call", "Call", {}}}});
        model().start(activityNamed("privacy"));
    }
    rt::Point islandCentre() const {
        const ui::Size s = controller->model().islandSize();
        // The y axis points up, so half the island's height is subtracted from the top of the
        // screen. The size is read afresh because it changes with what the island shows.
        return {controller->centerX(), controller->screenTop() - s.height / 2};
    }
    void rightClick() {
        const rt::Point p = islandCentre();
        // The pointer is placed before the click is injected, so position and events agree; the
        // loop then runs briefly to let the click be handled.
        events.setMouseLocation(p);
        for (const auto& e : events.clickEvents(p, true)) events.injectGlobal(e);
        loop.advance(std::chrono::milliseconds(1));
    }
};

TEST_F(IslandMicPanelTest, ARightClickOnTheMicrophoneIndicatorOpensThePanel) {
    EXPECT_TRUE(controller->isMicrophoneTarget(islandCentre()));
    rightClick();
    ASSERT_TRUE(model().hub->has_value());
    EXPECT_EQ(model().hub->value().id, "mic-modes");
    EXPECT_EQ(controller->hubKind(), island::IslandController::HubKind::microphone);
    // Two applications are using the microphone. The panel takes the first reported, which is also
    // the one given microphone modes in prepare().
    EXPECT_EQ(*controller->micPanel().bundleID, "com.example.meet");
    ASSERT_TRUE(controller->micPanel().status->has_value());
    EXPECT_EQ(controller->micPanel().status->value().mode, devices::MicModes::Mode::standard);

    // The panel's close action dismisses it and stops its refresh.
    controller->micPanel().start();
    // The refresh was started just above; without that, finding it stopped afterwards would prove
    // little.
    controller->closeHub();
    EXPECT_FALSE(model().hub->has_value());
    EXPECT_FALSE(controller->micPanel().isRefreshing());
}

TEST_F(IslandMicPanelTest, NoPanelWithoutMicrophoneOrPrivacySwitchOrIndicator) {
    struct Row {
        const char* name;
        std::function<void()> change;
    };
    // Each row removes one condition and leaves the other two: a user of the microphone, the
    // privacy switch, or the privacy activity on the island.
    for (const Row& row : std::vector<Row>{
             {"cameraOnly", [&] { microphone().report({}); }},
             {"switchOff", [&] { setStyle([](app::StatusStyle& s) { s.islandPrivacy = false; }); }},
             {"anotherActivity",
              [&] {
                  model().end("privacy");
                  model().start(activityNamed("timer"));
              }},
         }) {
        SCOPED_TRACE(row.name);
        row.change();
        EXPECT_FALSE(controller->isMicrophoneTarget(islandCentre()));
        rightClick();
        // The right click may still open something else in the hub, so only the microphone kind is
        // ruled out.
        EXPECT_NE(controller->hubKind(), island::IslandController::HubKind::microphone);
        prepare();
    }
}

}  // namespace
}  // namespace islandtest
