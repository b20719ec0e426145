/*
 * Checks how an audio output is turned into a symbol, a compact view and an expanded view with a
 * volume slider. Most view tests publish an output on a monitor without audio, host a view in a
 * test scene, and then look for text and symbol keys in the layout or for colours in the drawn
 * image. The slider test replaces that monitor with one over simulated audio, so a pointer drag
 * runs all the way to the device's volume and back. The last test only saves pictures for a person
 * to look at.
 */
#include "devices/VolumeIsland.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "IslandForms.h"
#include "app/AppTestServices.h"
#include "platform/sim/SimAudio.h"
#include "platform/sim/SimWorkspace.h"
#include "support/Snapshots.h"
#include "ui/SceneTestSupport.h"
#include "ui/drawing/Shape.h"
#include "ui/drawing/Symbols.h"
#include "ui/drawing/Text.h"
#include "ui/stacks/Stack.h"

namespace devices {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using OutputKind = VolumeMonitor::DeviceKind;
using Output = VolumeMonitor::Output;

// ---- The symbol of an output ---------------------------------------------------

struct SymbolCase {
    // Becomes the end of the generated test's name, so it must be unique and made of letters,
    // digits or underscores.
    const char* name;
    Output output;
    const char* symbol;
};

class SymbolFor : public testing::TestWithParam<SymbolCase> {};

TEST_P(SymbolFor, FirstMatchingRule) {
    EXPECT_EQ(VolumeIsland::symbol(GetParam().output), GetParam().symbol);
}

// The cases pin the order of the rules. Mute wins over kind and name, a headphone jack ignores the
// name, and "max" is looked for before "pro", so "AirPods PRO MAX" gives airpods.max. Names match
// in either letter case. For speakers the steps lie at zero, between 0.33 and 0.34, and at or just
// below 0.67; an unknown volume shows the fullest symbol.
INSTANTIATE_TEST_SUITE_P(
    Volume, SymbolFor,
    testing::Values(
        SymbolCase{"mutedWhateverTheKind",
                   {"AirPods Max", OutputKind::airpods, 0.5f, true},
                   "speaker.slash.fill"},
        SymbolCase{"mutedDisplay", {"TV", OutputKind::display, std::nullopt, true}, "speaker.slash.fill"},
        SymbolCase{"jackHeadphones", {"Speakers", OutputKind::headphones, 0.5f, false}, "headphones"},
        SymbolCase{"airPodsMax", {"Ayşe's AirPods Max", OutputKind::airpods, 0.5f, false}, "airpods.max"},
        SymbolCase{"maxBeatsPro", {"AirPods PRO MAX", OutputKind::airpods, 0.5f, false}, "airpods.max"},
        SymbolCase{"airPodsPro", {"AirPods Pro", OutputKind::airpods, 0.5f, false}, "airpods.pro"},
        SymbolCase{"plainAirPods", {"AirPods", OutputKind::airpods, 0.5f, false}, "airpods"},
        SymbolCase{"bluetoothSpeaker",
                   {"Living Room SPEAKER", OutputKind::bluetooth, 0.5f, false},
                   "hifispeaker.fill"},
        SymbolCase{"bluetoothHoparlor",
                   {"Salon HOPARLÖR", OutputKind::bluetooth, 0.5f, false},
                   "hifispeaker.fill"},
        SymbolCase{"bluetoothOther", {"Headset", OutputKind::bluetooth, 0.5f, false}, "headphones"},
        SymbolCase{"display", {"TV", OutputKind::display, 0.5f, false}, "tv"},
        SymbolCase{"airPlay", {"Kitchen", OutputKind::airplay, 0.5f, false}, "airplayaudio"},
        SymbolCase{
            "speakersNoVolume", {"S", OutputKind::speakers, std::nullopt, false}, "speaker.wave.3.fill"},
        SymbolCase{"speakersZero", {"S", OutputKind::speakers, 0.0f, false}, "speaker.fill"},
        SymbolCase{"speakersLow", {"S", OutputKind::speakers, 0.33f, false}, "speaker.wave.1.fill"},
        SymbolCase{
            "speakersMiddleFrom034", {"S", OutputKind::speakers, 0.34f, false}, "speaker.wave.2.fill"},
        SymbolCase{
            "speakersHighFrom067", {"S", OutputKind::speakers, 0.67f, false}, "speaker.wave.3.fill"},
        SymbolCase{"otherLikeSpeakers", {"USB", OutputKind::other, 0.1f, false}, "speaker.wave.1.fill"}),
    [](const auto& info) { return std::string(info.param.name); });

// The list is kept by hand, so a symbol newly returned by the island has to be added here too. It
// also holds the undotted spellings airpodsmax and airpodspro, which the table above never
// expects.
TEST(VolumeSymbols, EverySymbolTheIslandNamesExists) {
    for (const char* name :
         {"speaker.slash.fill", "headphones", "airpods.max", "airpodsmax", "airpods.pro",
          "airpodspro", "airpods", "hifispeaker.fill", "tv", "airplayaudio", "speaker.fill",
          "speaker.wave.1.fill", "speaker.wave.2.fill", "speaker.wave.3.fill"})
        EXPECT_TRUE(ui::symbolExists(name)) << name;
}

// ---- The activity and its views -------------------------------------------------

using devicestest::collectKeys;
using devicestest::compact;
using devicestest::expanded;
using devicestest::symbolKey;
using devicestest::textKey;

// The scene fixture is a base class, so its loop already exists when the monitor below is built
// from it.
class VolumeIslandTest : public testing::Test, public uitest::SceneFixture {
protected:
    apptest::AppTestServices services;
    platform::SimWorkspace workspace;
    island::SliderDragState sliders;
    // Without an audio system behind it, this monitor shows just what a test publishes.
    VolumeMonitor monitor{loop, nullptr};
    // Declared after the monitor, slider state and workspace because its initializer uses all
    // three.
    island::IslandActivity activity = VolumeIsland::activity(monitor, sliders, workspace);

    // The expected texts are Turkish unless a test switches the language, for example "%50" with
    // the sign in front.
    void SetUp() override { services.useTurkish(); }

    // Publishes the output together with a device list of one entry that has the same name and
    // kind, so the two agree.
    void show(const Output& output) { monitor.override(output, {{41, output.name, output.kind}}); }

    // Collects the keys of the whole layout tree. Being a set, it tells whether something is shown
    // but not how often.
    std::set<uint64_t> shownKeys() const {
        std::set<uint64_t> keys;
        collectKeys(scene->layout()->root(), keys);
        return keys;
    }
};

TEST_F(VolumeIslandTest, ActivityFields) {
    EXPECT_EQ(activity.id, "volume");
    EXPECT_EQ(activity.priority, 0);
    // The expanded views below are hosted at this same height of 34, so a change here has to be
    // carried over to them.
    EXPECT_EQ(activity.expandedHeight, 34);
    EXPECT_EQ(activity.indicator, std::nullopt);
    EXPECT_TRUE(activity.showsLeadingWhenExpanded);
    EXPECT_FALSE(activity.bubbleOnLeading);
    // Stops the test if no action is set, since calling an empty function would throw. The
    // simulated workspace records the call, which is how the opened address can be compared.
    ASSERT_TRUE(activity.action);
    activity.action();
    EXPECT_THAT(workspace.calls(),
                ElementsAre(platform::SimWorkspace::Call{
                    platform::SimWorkspace::Action::openURL,
                    {"x-apple.systempreferences:com.apple.Sound-Settings.extension"}}));
}

TEST_F(VolumeIslandTest, CompactViewsShowSymbolAndValue) {
    // Each row pairs one output and language with the text and symbol that must both appear.
    struct Row {
        const char* name;
        Output output;
        bool english;
        const char* text;
        const char* symbol;
    };
    // The rounding rows work on whole percentages: 0.125 is exact in binary, so it gives a true
    // tie at 12.5, which must go up to 13, where rounding halves to even would give 12. The value
    // 0.124 gives 12.4 and goes down to 12. Mute replaces the number with a word, and a missing
    // volume shows a dash.
    for (const Row& row : {
             Row{"halfTurkish",
                 {"S", OutputKind::speakers, 0.5f, false},
                 false,
                 "%50",
                 "speaker.wave.2.fill"},
             Row{"halfEnglish",
                 {"S", OutputKind::speakers, 0.5f, false},
                 true,
                 "50%",
                 "speaker.wave.2.fill"},
             Row{"halvesAwayFromZero",
                 {"S", OutputKind::speakers, 0.125f, false},
                 false,
                 "%13",
                 "speaker.wave.1.fill"},
             Row{"belowHalfDown",
                 {"S", OutputKind::speakers, 0.124f, false},
                 false,
                 "%12",
                 "speaker.wave.1.fill"},
             Row{"mutedTurkish",
                 {"S", OutputKind::display, 0.5f, true},
                 false,
                 "Sessiz",
                 "speaker.slash.fill"},
             Row{"mutedEnglish",
                 {"S", OutputKind::speakers, 0.5f, true},
                 true,
                 "Muted",
                 "speaker.slash.fill"},
             Row{"noVolume", {"TV", OutputKind::display, std::nullopt, false}, false, "—", "tv"},
         }) {
        SCOPED_TRACE(row.name);
        // The language is set for every row, before the view is built, because the choice made by
        // the row before would otherwise remain.
        row.english ? services.useEnglish() : services.useTurkish();
        show(row.output);
        host([this] { return compact(activity); }, {320, 40});
        auto keys = shownKeys();
        EXPECT_TRUE(keys.contains(textKey(row.text)));
        EXPECT_TRUE(keys.contains(symbolKey(row.symbol)));
    }
}

TEST_F(VolumeIslandTest, MutedIsRedAndTheIconIsAtLeast22PointsWide) {
    show({"S", OutputKind::speakers, 0.5f, true});
    host([this] { return compact(activity); }, {320, 40}, {.scale = 2});
    auto leading = frame("leading");
    ASSERT_TRUE(leading);
    // The icon starts 14 points into the leading part, as the pixel scan below also assumes, so
    // the whole must be at least 36 wide.
    EXPECT_GE(leading->width, 14 + 22);
    // Somewhere in the icon there is a red pixel; never a white one.
    bool red = false, white = false;
    // Half-point steps visit each pixel of the image, which is drawn at scale 2.
    for (double x = leading->x + 14; x < leading->maxX(); x += 0.5) {
        for (double y = leading->y; y < leading->maxY(); y += 0.5) {
            QColor c = uitest::pixelAt(scene->image(), x, y);
            // Loose limits, because the edges of the symbol blend with what lies behind them; some
            // pixel inside the shape still has to be clearly red.
            red = red || (c.red() > 200 && c.green() < 90 && c.blue() < 90);
            white = white || (c.red() > 200 && c.green() > 200 && c.blue() > 200);
        }
    }
    EXPECT_TRUE(red);
    EXPECT_FALSE(white);
}

TEST_F(VolumeIslandTest, ShownViewsFollowEveryPublishedOutput) {
    show({"S", OutputKind::speakers, 0.5f, false});
    host([this] { return compact(activity); }, {320, 40});
    ASSERT_TRUE(shownKeys().contains(textKey("%50")));

    // Published without an event (as in the quiet period): the host redraws.
    auto frames = scene->frameCount();
    // Assigned directly instead of through show(), so the redraw must come from observing the
    // output itself and not from a change event.
    monitor.output = Output{"S", OutputKind::speakers, 0.2f, false};
    settle();
    EXPECT_GT(scene->frameCount(), frames);
    auto keys = shownKeys();
    EXPECT_TRUE(keys.contains(textKey("%20")));
    EXPECT_TRUE(keys.contains(symbolKey("speaker.wave.1.fill")));

    // The views subscribe while shown only: a host without them redraws nothing.
    host([] { return ui::Text("x"); }, {40, 20});
    // Counted after the new host has been drawn, so its own first frame is not mistaken for a
    // redraw caused by the monitor.
    frames = scene->frameCount();
    monitor.output = Output{"S", OutputKind::speakers, 0.9f, false};
    settle();
    // Exact equality: a subscription left over from the replaced view would add a frame here.
    EXPECT_EQ(scene->frameCount(), frames);
}

TEST_F(VolumeIslandTest, ExpandedShowsTheDeviceNameAndAFullWidthSlider) {
    show({"MacBook Pro Speakers", OutputKind::speakers, 0.5f, false});
    // Drawn at scale 2 because the test reads single pixels; the sizes below are still in points.
    host([this] { return activity.expanded.frame(300, 34).id("body"); }, {300, 34}, {.scale = 2});
    auto slider = frame("volume-alert");
    ASSERT_TRUE(slider);
    EXPECT_EQ(slider->x, 0);
    EXPECT_EQ(slider->width, 300);
    EXPECT_EQ(slider->height, 18);
    // With a height of 18 the slider begins near 16, which leaves the upper part of the 34 points
    // to the device name.
    EXPECT_NEAR(slider->maxY(), 34, 1);
    EXPECT_TRUE(shownKeys().contains(textKey("MacBook Pro Speakers")));

    // Knob at 0.5 of the usable 280 points: centre x = 150. Filled part white
    // to its left, the bare track (white at 18 %) to its right.
    const double trackY = slider->midY();
    // Both samples keep well away from the knob at 150: 60 lies on the filled side and 250 on the
    // empty side.
    QColor filled = uitest::pixelAt(scene->image(), 60, trackY);
    QColor bare = uitest::pixelAt(scene->image(), 250, trackY);
    EXPECT_GT(filled.alpha(), 240);
    EXPECT_NEAR(bare.alpha(), 0.18 * 255, 8);
    EXPECT_GT(uitest::pixelAt(scene->image(), 150, trackY - 5).alpha(), 240);  // the knob

    // Muted: the same position with a dimmed fill.
    show({"MacBook Pro Speakers", OutputKind::speakers, 0.5f, true});
    settle();
    at(2);
    // The dimmed fill is 35 % white over the 18 % track: 0.35 + 0.18 * 0.65 = 0.467, an alpha of
    // about 119 out of 255.
    EXPECT_NEAR(uitest::pixelAt(scene->image(), 60, trackY).alpha(), (0.35 + 0.18 * 0.65) * 255,
                10);
    // The knob stays opaque when muted; only the fill is dimmed.
    EXPECT_GT(uitest::pixelAt(scene->image(), 150, trackY - 5).alpha(), 240);
}

TEST_F(VolumeIslandTest, ExpandedWithoutVolumeSaysItCannotBeAdjusted) {
    show({"Conference Room TV", OutputKind::display, std::nullopt, false});
    host([this] { return activity.expanded.frame(300, 34); }, {300, 34});
    // Without a volume there is no slider at all, not a disabled one, and the message takes its
    // place.
    EXPECT_FALSE(frame("volume-alert"));
    EXPECT_TRUE(shownKeys().contains(textKey("Bu cihazda ses düzeyi ayarlanamıyor")));
}

TEST_F(VolumeIslandTest, DraggingTheSliderSetsTheVolumeAndRaisesNoEvent) {
    platform::SimAudio audio(loop);
    auto speakers = audio.addDevice(platform::SimAudio::Preset::builtInSpeakers);
    audio.setDefaultOutput(speakers);
    // A separate monitor, because the fixture's own has no audio system to pass a new volume on
    // to.
    VolumeMonitor live(loop, &audio);
    std::vector<VolumeMonitor::Change> events;
    // Subscribed before start() and kept until the end of the test, so an event raised by starting
    // would be caught as well as one raised by the drag.
    auto sub = live.changes.sink([&](VolumeMonitor::Change c) { events.push_back(c); });
    live.start();
    auto liveActivity = VolumeIsland::activity(live, sliders, workspace);
    host([&] { return liveActivity.expanded.frame(300, 34); }, {300, 34});
    auto slider = frame("volume-alert");
    ASSERT_TRUE(slider);

    // The knob's centre travels over 280 of the 300 points, with 10 left free at each end. From
    // the slider's left edge, 0.25 lies at 80 and 0.75 at 220.
    scene->pointer().pressed({slider->x + 10 + 0.25 * 280, slider->midY()});
    scene->pointer().moved({slider->x + 10 + 0.75 * 280, slider->midY()});
    scene->pointer().released({slider->x + 10 + 0.75 * 280, slider->midY()});
    settle();
    // 0.75 is exact as a float, so the device must receive precisely the released position,
    // without rounding or a step left over from the press at 0.25.
    EXPECT_EQ(audio.volume(speakers), 0.75f);
    // The monitor must also report the new value, or the slider would show something other than
    // the device's volume.
    EXPECT_EQ(live.output->volume, 0.75f);
    // Releasing the pointer has to clear the shared drag state, since the same object is handed to
    // the fixture's own activity too.
    EXPECT_FALSE(sliders.active->has_value());
    EXPECT_THAT(events, IsEmpty());
}

// ---- Pictures to look at -----------------------------------------------------------

TEST_F(VolumeIslandTest, Snapshots) {
    // `expandedForm` chooses which of the two hosts below draws the output.
    struct Shot {
        const char* file;
        Output output;
        bool expandedForm;
    };
    for (const Shot& shot : {
             Shot{"volume-compact.png",
                  {"MacBook Pro Speakers", OutputKind::speakers, 0.62f, false},
                  false},
             Shot{"volume-compact-muted.png",
                  {"MacBook Pro Speakers", OutputKind::speakers, 0.62f, true},
                  false},
             Shot{
                 "volume-compact-airpods.png", {"AirPods Pro", OutputKind::airpods, 0.44f, false}, false},
             Shot{"volume-expanded.png",
                  {"MacBook Pro Speakers", OutputKind::speakers, 0.62f, false},
                  true},
             Shot{"volume-expanded-muted.png",
                  {"MacBook Pro Speakers", OutputKind::speakers, 0.62f, true},
                  true},
             Shot{"volume-expanded-no-volume.png",
                  {"Conference Room TV", OutputKind::display, std::nullopt, false},
                  true},
         }) {
        show(shot.output);
        if (shot.expandedForm) {
            // The middle 34 of the 114 points is the activity's expanded height.
            host([this] { return expanded(activity); }, {380, 32 + 34 + 48}, {.scale = 2});
        } else {
            host([this] { return compact(activity); }, {320, 40}, {.scale = 2});
        }
        // Passes when the picture could be saved. Nothing is compared with an earlier picture, so
        // a change in looks does not fail here.
        EXPECT_TRUE(testsupport::saveSnapshot(scene->image(), "island", shot.file)) << shot.file;
    }
}

}  // namespace
}  // namespace devices
