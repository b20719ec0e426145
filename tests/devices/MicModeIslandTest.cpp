/*
 * Drives the island's microphone-mode panel in a rendered scene, with simulated applications
 * behind it. A test reports who uses the microphone, or sets the panel state directly, then shows
 * the expanded activity and looks for texts, frames and pixels or taps a row. A tap either sets a
 * mode on the simulated application or asks for the system's own interface and runs the close
 * callback. Setting frozen keeps the refresh from replacing a status that a test has put in place.
 */
#include "devices/MicModeIsland.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>

#include "IslandForms.h"
#include "app/AppTestServices.h"
#include "platform/sim/SimMicrophoneModes.h"
#include "support/Snapshots.h"
#include "ui/SceneTestSupport.h"

namespace devices {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Mode = MicModes::Mode;
using Status = MicModes::Status;
using Sim = platform::SimMicrophoneModes;
using devicestest::collectKeys;
using devicestest::symbolKey;
using devicestest::textKey;

MicrophoneApp app(const std::string& id, const std::string& name) {
    return {id, name, std::nullopt};
}

// The order of the members matters: panel is built from modes and the loop of the scene base, and
// activity from users, panel and the closes callback. The tests change users and panel later and
// expect the view to follow.
class MicModeIslandTest : public testing::Test, public uitest::SceneFixture {
protected:
    apptest::AppTestServices services;
    Sim modes;
    MicrophoneUseStore users;
    MicModePanelState panel{loop, modes};
    int closes = 0;
    island::IslandActivity activity = MicModeIsland::activity(users, panel, [this] { ++closes; });

    void SetUp() override { services.useTurkish(); }

    // Read by the view function that show() hosts. Setting it to false takes the panel off the
    // screen without hosting a new scene.
    bool panelShown = true;

    // The 158 in the height is the activity's expandedHeight, which ActivityFields checks, so the
    // two change together.
    void show() {
        host(
            [this] {
                return panelShown ? devicestest::expanded(activity) : ui::View(ui::Text("x"));
            },
            {380, 32 + 158 + 48}, {.scale = 2});
        settle();
    }
    bool shows(const std::string& text) const {
        std::set<uint64_t> keys;
        collectKeys(scene->layout()->root(), keys);
        return keys.contains(textKey(text));
    }
    bool showsSymbol(const std::string& name) const {
        std::set<uint64_t> keys;
        collectKeys(scene->layout()->root(), keys);
        return keys.contains(symbolKey(name));
    }
    // Presses and releases at one point near the left edge. The assertion on a missing id leaves
    // only this function; the calling test goes on to its own expectations.
    void tap(const char* id) {
        auto f = frame(id);
        ASSERT_TRUE(f) << id;
        scene->pointer().pressed({f->x + 12, f->midY()});
        scene->pointer().released({f->x + 12, f->midY()});
        settle();
    }
};

TEST_F(MicModeIslandTest, ActivityFields) {
    EXPECT_EQ(activity.id, "mic-modes");
    EXPECT_EQ(activity.priority, 1000);
    EXPECT_EQ(activity.expandedHeight, 158);
    EXPECT_FALSE(activity.action);
    EXPECT_TRUE(activity.minimal.isEmpty());
    EXPECT_TRUE(activity.showsLeadingWhenExpanded);
}

TEST_F(MicModeIslandTest, HeaderAndPickerFollowTheApplicationsUsingTheMicrophone) {
    // Nobody: the symbol and the microphone's name, else "Mikrofon".
    show();
    EXPECT_TRUE(shows("Mikrofon"));
    EXPECT_FALSE(frame("mic-picker"));
    users.report({"Studio Mic", {}});
    settle();
    at(0.1);
    EXPECT_TRUE(shows("Studio Mic"));

    struct Row {
        size_t apps;
        size_t buttons;
    };
    // A single application needs no choice and gets no buttons, three get one each, and six are
    // cut to four. Checking six ids every time also shows that the surplus ones have no button.
    for (const Row& row : {Row{1, 0}, Row{3, 3}, Row{6, 4}}) {
        MicrophoneUse use{"Studio Mic", {}};
        for (size_t i = 0; i < row.apps; ++i)
            use.apps.push_back(
                app("com.example.app" + std::to_string(i), "App " + std::to_string(i)));
        users.report(use);
        show();
        EXPECT_TRUE(shows("App 0"));
        for (size_t i = 0; i < 6; ++i)
            EXPECT_EQ(frame("mic-pick-com.example.app" + std::to_string(i)).has_value(),
                      i < row.buttons)
                << row.apps << " apps, button " << i;
    }
}

TEST_F(MicModeIslandTest, AnApplicationNoLongerListedShowsTheFirstInTheHeader) {
    modes.setApp("com.example.gone", Sim::app(2, {0, 2}));
    panel.bundleID = std::string("com.example.gone");
    // Reads the status of the chosen application, mode 2 or voice isolation. Showing Meet in the
    // header must replace neither that choice nor this status.
    panel.refresh();
    users.report({"Studio Mic", {app("com.example.meet", "Meet")}});
    show();
    EXPECT_TRUE(shows("Meet"));
    EXPECT_EQ(*panel.bundleID, "com.example.gone");
    EXPECT_EQ(panel.status->value().mode, Mode::voiceIsolation);
}

// Without offers, the current mode is selected only while the status is active, every row stays
// enabled, and the caption points to the system's picker. With offers, the current mode is
// selected even when inactive, and just the modes outside the list are disabled.
TEST_F(MicModeIslandTest, RowsAreSelectedAndEnabledByTheStatus) {
    struct Row {
        const char* name;
        std::optional<Status> status;
        std::vector<Mode> selected;  // in row order: standard, voice isolation, wide spectrum
        std::vector<Mode> disabled;
        bool caption;
    };
    for (const Row& row : std::vector<Row>{
             {"noStatus", std::nullopt, {}, {}, true},
             {"activeWithoutOffers",
              Status{Mode::wideSpectrum, {}, true},
              {Mode::wideSpectrum},
              {},
              true},
             {"inactiveWithoutOffers", Status{Mode::wideSpectrum, {}, false}, {}, {}, true},
             {"offersSelectEvenInactive",
              Status{Mode::standard, {Mode::standard, Mode::voiceIsolation}, false},
              {Mode::standard},
              {Mode::wideSpectrum},
              false},
         }) {
        SCOPED_TRACE(row.name);
        for (Mode mode : {Mode::standard, Mode::voiceIsolation, Mode::wideSpectrum}) {
            const bool selected =
                std::find(row.selected.begin(), row.selected.end(), mode) != row.selected.end();
            const bool disabled =
                std::find(row.disabled.begin(), row.disabled.end(), mode) != row.disabled.end();
            EXPECT_EQ(MicModeExpanded::selected(mode, row.status), selected);
            EXPECT_EQ(MicModeExpanded::enabled(mode, row.status), !disabled);
        }
        // Showing the panel starts its refresh, which could otherwise replace the status set on
        // the next line.
        panel.frozen = true;
        panel.status = row.status;
        show();
        EXPECT_EQ(shows("Denetim Merkezi'nde seçilir"), row.caption);
    }
    // The rows stand in their order, and a selected row's circle is filled
    // with the microphone's orange.
    panel.status = Status{Mode::voiceIsolation, {Mode::standard, Mode::voiceIsolation}, true};
    show();
    auto standard = frame("mic-mode-standard");
    auto isolation = frame("mic-mode-voiceIsolation");
    auto wide = frame("mic-mode-wideSpectrum");
    ASSERT_TRUE(standard && isolation && wide);
    EXPECT_LT(standard->y, isolation->y);
    EXPECT_LT(isolation->y, wide->y);
    at(0.5);
    // Samples a point just inside the left edge of the selected row, where the circle is. The
    // limits are wide, so they recognise orange without fixing an exact shade.
    const QColor circle = uitest::pixelAt(scene->image(), isolation->x + 3, isolation->midY());
    EXPECT_GT(circle.red(), 200);
    EXPECT_GT(circle.green(), 110);
    EXPECT_LT(circle.blue(), 60);
}

TEST_F(MicModeIslandTest, TapsSetOfferedModesAndOtherwiseOpenTheSystemPicker) {
    modes.setApp("com.example.meet", Sim::app(0, {0, 2}));
    users.report({"Studio Mic", {app("com.example.meet", "Meet")}});
    show();
    // Shown: the panel takes the listed application and refreshes each second.
    EXPECT_EQ(*panel.bundleID, "com.example.meet");
    EXPECT_TRUE(panel.isRefreshing());

    // Mode 2 is among the offers {0, 2}, so it is set directly and the panel stays open.
    tap("mic-mode-voiceIsolation");
    EXPECT_EQ(panel.status->value().mode, Mode::voiceIsolation);
    EXPECT_EQ(closes, 0);
    EXPECT_THAT(modes.systemInterfacesShown(), IsEmpty());

    tap("mic-mode-wideSpectrum");  // not offered
    // A row outside the offers still takes the tap, but it closes the panel and asks for the
    // system's interface.
    EXPECT_EQ(closes, 1);
    EXPECT_THAT(modes.systemInterfacesShown(),
                ElementsAre(platform::MicrophoneModes::microphoneModesInterface));

    // Nobody uses the microphone: every tap goes to the system.
    users.report({});
    settle();
    at(0.1);
    // Standard was offered to Meet, but with no application listed there is nothing to set it on.
    tap("mic-mode-standard");
    EXPECT_EQ(closes, 2);
    EXPECT_EQ(modes.systemInterfacesShown().size(), 2u);

    // Leaving the screen stops the refresh.
    panelShown = false;
    at(0.2);
    settle();
    EXPECT_FALSE(panel.isRefreshing());
}

TEST_F(MicModeIslandTest, ThePickerSwitchesTheApplication) {
    // Mode 1 is wide spectrum, and Meet has no modes in the simulator, so the status after the tap
    // can come only from Call.
    modes.setApp("com.example.call", Sim::app(1, {0, 1, 2}));
    users.report(
        {"Studio Mic", {app("com.example.meet", "Meet"), app("com.example.call", "Call")}});
    show();
    tap("mic-pick-com.example.call");
    EXPECT_EQ(*panel.bundleID, "com.example.call");
    EXPECT_EQ(panel.status->value().mode, Mode::wideSpectrum);
    at(0.5);
    EXPECT_TRUE(shows("Call"));
}

// ---- Pictures to look at -----------------------------------------------------------

TEST_F(MicModeIslandTest, Snapshots) {
    struct Shot {
        const char* file;
        MicrophoneUse use;
        std::optional<Status> status;
    };
    for (const Shot& shot : std::vector<Shot>{
             {"mic-modes-voice-isolation.png",
              {"MacBook Pro Microphone", {app("com.example.meet", "Meet")}},
              Status{Mode::voiceIsolation, {Mode::standard, Mode::voiceIsolation}, true}},
             {"mic-modes-three-apps.png",
              {"MacBook Pro Microphone",
               {app("com.example.meet", "Meet"), app("com.example.call", "Call"),
                app("com.example.rec", "Recorder")}},
              Status{Mode::standard,
                     {Mode::standard, Mode::voiceIsolation, Mode::wideSpectrum},
                     true}},
             {"mic-modes-control-center.png", {"MacBook Pro Microphone", {}}, std::nullopt},
         }) {
        users.report(shot.use);
        panel.frozen = true;
        panel.bundleID = shot.use.apps.empty()
                             ? std::nullopt
                             : std::optional<std::string>(shot.use.apps[0].bundleID);
        panel.status = shot.status;
        show();
        at(0.5);
        EXPECT_TRUE(testsupport::saveSnapshot(scene->image(), "devices", shot.file)) << shot.file;
    }
}

}  // namespace
}  // namespace devices
