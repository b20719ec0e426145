// The teleprompter's hub page and running view: what shows in which state, a
// few pixel probes, and pictures of every state for people to look at.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "PrompterTestEnv.h"
#include "creator/HubPrompterPage.h"
#include "creator/PrompterView.h"
#include "platform/sim/SimDefaults.h"
#include "platform/sim/SimMicrophoneAudio.h"
#include "platform/sim/SimSpeechRecognition.h"
#include "support/Snapshots.h"
#include "ui/hosting/PointerDispatcher.h"
#include "ui/SceneTestSupport.h"

namespace {

using namespace std::chrono_literals;
using creator::PrompterRecording;

// Renders the teleprompter's hub page and running view into a simulated scene with Turkish text,
// then checks which tagged controls exist, where they sit and what colour some pixels have. A test
// sets the model and the recording state directly, then hosts a view through page() or running(),
// which settle, render and save a picture. The frame and pixel probes read that last rendering, so
// they must come after it. The views get the recording state through a closure over one fixture
// member. Time comes from the fixture's virtual loop, so scrolling, tooltips and springs advance
// only when a test moves it.
constexpr const char* kViewsScript =
    "Merhaba, bugün size yeni projemizi anlatmak istiyorum. Üç ay boyunca küçük bir ekip "
    "olarak çalıştık ve sonunda ilk sürümü hazırladık. Önce neden başladığımızı, sonra "
    "neler öğrendiğimizi anlatacağım.";

class PrompterViewsTest : public testing::Test, public uitest::SceneFixture {
public:
    PrompterViewsTest() { promptertest::useLanguage("tr"); }

    // Stands in for the island around the view: both views are drawn in the dark scheme with white
    // text on black, and the brightness thresholds in the tests count on that.
    static ui::View onIsland(ui::View v) {
        return v.colorScheme(ui::ColorScheme::dark).foregroundStyle(ui::Color::white);
    }
    // Hosts the page anew, so changes made to the model or the recording since the last call show
    // without any change signal. The builder dereferences `shown`, which lets a test swap in
    // another model beforehand.
    void page(const std::string& name) {
        host([this] {
            return onIsland(creator::HubPrompterPage::body(
                                *shown, {.read = [this] { return recording; }}, [] {},
                                [this](bool record) { started.push_back(record); })
                                .padding(16)
                                .frame(400, 220, ui::Alignment::top)
                                .background(ui::Color::black));
        },
             {400, 220}, {.scale = 2});
        settle();
        scene->renderNow();
        EXPECT_TRUE(testsupport::saveSnapshot(scene->image(), "creator", name)) << name;
    }
    // Works like page() for the running view, but draws the fixture's own model and ignores
    // `shown`. The view is 380 by 228 points, so its middle is at (190, 114).
    void running(const std::string& name) {
        host([this] {
            return onIsland(creator::PrompterView::body(model, {.read = [this] { return recording; }})
                                .frame(380, 228)
                                .background(ui::Color::black));
        },
             {380, 228}, {.scale = 2});
        settle();
        scene->renderNow();
        EXPECT_TRUE(testsupport::saveSnapshot(scene->image(), "creator", name)) << name;
    }
    // Samples the last rendered image at a fraction of the tagged control's frame. Frames are in
    // points and the image has two pixels per point, hence the doubling. A tag that is not on
    // screen gives a default QColor, which reads as black.
    QColor pixel(std::string_view tag, double fx = 0.5, double fy = 0.5) const {
        auto f = frame(tag);
        if (!f) return {};
        return scene->image().pixelColor(int((f->x + f->width * fx) * 2),
                                         int((f->y + f->height * fy) * 2));
    }

    // The settings and simulated services come before the model that works on them, so they are
    // built first and destroyed last.
    platform::SimDefaults defaults;
    platform::SimSpeechRecognition speech;
    platform::SimMicrophoneAudio microphone{loop};
    creator::PrompterModel model{loop, defaults.standard(),
                                 creator::VoiceFollower::Services{loop, speech, microphone, "TR"}};
    // The model the hub page shows.
    creator::PrompterModel* shown = &model;
    PrompterRecording recording;
    std::vector<bool> started;
};

TEST_F(PrompterViewsTest, HubPage) {
    page("prompter-page-empty.png");
    EXPECT_TRUE(frame("prompter-placeholder"));
    EXPECT_TRUE(frame("prompter-speed"));
    // "Başlat" is dimmed and takes no clicks.
    EXPECT_LT(pixel("prompter-start", 0.5, 0.15).lightness(), 100);

    model.text = "   ";
    page("prompter-page-blank.png");
    EXPECT_FALSE(frame("prompter-placeholder"));
    EXPECT_LT(pixel("prompter-start", 0.5, 0.15).lightness(), 100);

    model.text = kViewsScript;
    page("prompter-page-script.png");
    EXPECT_GT(pixel("prompter-start", 0.5, 0.15).lightness(), 200);
    // Kept from the rendering where the speed stepper still stands beside the size stepper, to
    // compare with its place once voice following removes the speed.
    const auto sizeAlone = frame("prompter-size");

    model.followsVoice = true;
    page("prompter-page-voice.png");
    EXPECT_FALSE(frame("prompter-speed"));
    ASSERT_TRUE(frame("prompter-size") && sizeAlone);
    EXPECT_LT(frame("prompter-size")->x, sizeAlone->x);  // moves left into the speed's place
    EXPECT_GT(pixel("prompter-voice-toggle", 0.5, 0.15).lightness(), 200);

    // Steps taken close to an end of the range stop at that end: 10 and 90 for the speed, 14 and
    // 28 for the font size.
    EXPECT_EQ(creator::HubPrompterPage::slower(12), 10);
    EXPECT_EQ(creator::HubPrompterPage::faster(88), 90);
    EXPECT_EQ(creator::HubPrompterPage::smaller(15), 14);
    EXPECT_EQ(creator::HubPrompterPage::larger(27), 28);
}

// Numbers a damaged settings file holds: the page still shows its steppers,
// inside the page, and each step lands within its range.
TEST_F(PrompterViewsTest, HubPageStepsNumbersOfADamagedSettingsFile) {
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    defaults.standard().set("prompterSpeed", nan);
    defaults.standard().set("prompterFontSize", 1e308);
    // The fixture's model was constructed before these values were set, so a second one is built
    // to read them. It should come up with the default speed of 28 and the largest font size, 28.
    creator::PrompterModel stored{loop, defaults.standard(),
                                  creator::VoiceFollower::Services{loop, speech, microphone, "TR"}};
    shown = &stored;
    page("prompter-page-damaged-settings.png");
    for (const char* tag : {"prompter-speed-minus", "prompter-speed-value", "prompter-speed-plus",
                            "prompter-size-minus", "prompter-size-value", "prompter-size-plus"}) {
        SCOPED_TRACE(tag);
        const auto f = frame(tag);
        ASSERT_TRUE(f);
        // A value written out unclamped could fail here: 1e308 has 309 digits, far too wide for a
        // page of 400 points.
        EXPECT_TRUE(std::isfinite(f->width) && f->width > 0);
        EXPECT_GE(f->x, 0);
        EXPECT_LE(f->x + f->width, 400);
    }
    using Page = creator::HubPrompterPage;
    // Calls the step functions directly, without the model's own clamping in between. One step
    // inwards from 1e308 is still 1e308 in a double, so only clamping brings it into range. A NaN
    // that got through would fail both comparisons.
    for (const double step : {Page::slower(nan), Page::faster(nan), Page::slower(1e308), Page::faster(-1e308)})
        EXPECT_TRUE(step >= creator::PrompterModel::minSpeed && step <= creator::PrompterModel::maxSpeed) << step;
    for (const double step : {Page::smaller(nan), Page::larger(nan), Page::smaller(1e308), Page::larger(-1e308)})
        EXPECT_TRUE(step >= creator::PrompterModel::minFontSize && step <= creator::PrompterModel::maxFontSize)
            << step;
}

// The page promises that the running island stays out of screen
// recordings only where recordings can leave it out, on the button that
// starts it: resting on the editor or the steppers shows nothing.
TEST_F(PrompterViewsTest, HubPagePromisesHidingOnlyWhereRecordingsCan) {
    model.text = kViewsScript;
    for (const bool hides : {true, false}) {
        SCOPED_TRACE(hides ? "windows left out" : "whole screen recorded");
        recording.hidesIsland = hides;
        page(hides ? "prompter-page-hidden.png" : "prompter-page-recorded.png");
        std::optional<ui::PointerDispatcher::Tooltip> tip;
        // Only a shown tooltip is stored; its disappearance is ignored. An empty `tip` therefore
        // means that none has appeared so far in this pass, which is why the start button has to
        // be visited last.
        scene->pointer().onTooltip = [&](const std::optional<ui::PointerDispatcher::Tooltip>& t) {
            if (t) tip = t;
        };
        for (const char* elsewhere : {"prompter-editor", "prompter-size"}) {
            const auto f = frame(elsewhere);
            ASSERT_TRUE(f) << elsewhere;
            scene->pointer().moved({f->midX(), f->midY()});
            // Long enough for a tooltip to appear, as the same wait over the start button shows
            // below.
            loop.advance(rt::seconds(1.1));
            EXPECT_FALSE(tip) << elsewhere;
        }
        const auto start = frame("prompter-start");
        ASSERT_TRUE(start);
        scene->pointer().moved({start->midX(), start->midY()});
        loop.advance(rt::seconds(1.1));
        if (!hides) {
            EXPECT_FALSE(tip);
            continue;
        }
        ASSERT_TRUE(tip);
        EXPECT_EQ(tip->text, "Akarken ada Velka Notch'un kendi ekran kayıtlarında görünmez.");
        // The tooltip must be anchored to the button itself, not to the pointer or the whole page.
        EXPECT_EQ(tip->control, *start);
    }
}

TEST_F(PrompterViewsTest, RunningView) {
    model.text = kViewsScript;
    model.fontSize = 20;
    model.start();
    // Runs before the view is hosted, while the content height is still unmeasured and the scroll
    // cannot finish: 1.5 s at the default speed of 28 gives 42 points.
    loop.advance(1500ms);
    running("prompter-scrolling.png");
    EXPECT_FALSE(frame("prompter-controls"));  // neither hovered nor held
    // The view reports its own size and the height of the laid-out script back to the model, which
    // needs them to find the end and to place lines.
    EXPECT_EQ(model.viewSize.width, 380);
    EXPECT_GT(model.contentHeight, 60);

    model.pause();
    running("prompter-paused.png");
    EXPECT_TRUE(frame("prompter-controls"));
    EXPECT_TRUE(frame("prompter-slower"));

    // Resumes from the held position, so the countdown is drawn over a script that is not paused.
    model.togglePause();
    recording.phase = PrompterRecording::Phase::countdown;
    recording.secondsLeft = 3;
    running("prompter-countdown.png");
    // The button already offers to end the recording while the countdown is still running.
    EXPECT_EQ(creator::PrompterView::recordHelp(recording), "Kaydı bitir");

    recording.phase = PrompterRecording::Phase::recording;
    recording.since = loop.wallNow() - 75s;
    // Set by hand: no voice follower runs in this test, only the display of its note is checked.
    model.voiceNote = creator::PrompterModel::note(creator::VoiceFollower::Failure::language);
    running("prompter-recording.png");
    EXPECT_TRUE(frame("prompter-time"));
    EXPECT_TRUE(frame("prompter-note"));
    // The record button shows the red square.
    EXPECT_GT(pixel("prompter-record").red(), 150);

    // Back to the idle state, so that the help text names what a click would start.
    recording = {};
    recording.screenKind = true;
    EXPECT_EQ(creator::PrompterView::recordHelp(recording), "Kaydet (Ekran)");
}

// The countdown's digits and the record button come and go on the state's
// spring: 50 ms after a change they are still on their way.
TEST_F(PrompterViewsTest, TheRecordersStateChangesOnItsSpring) {
    // The view is hosted only once here, so this signal is what tells it to read `recording`
    // again. The state has to be changed before the signal is sent.
    rt::Subject<rt::Unit> changed;
    host([this, &changed] {
        return onIsland(creator::PrompterView::body(model, {.read = [this] { return recording; },
                                                            .changes = {changed.publisher()}})
                            .frame(380, 228)
                            .background(ui::Color::black));
    },
         {380, 228}, {.scale = 2});
    settle();
    scene->renderNow();
    // Taken while idle and reused for the later probes, so that all images are compared over the
    // same area. The dot reaches 6.5 points from the centre and the square 5, which puts a probe
    // at 6 between the two edges.
    const auto button = *frame("prompter-record");
    // Inside the idle dot (13 points) but outside the square (10 points).
    auto dotRim = [&] { return uitest::pixelAt(scene->image(), button.midX() + 6, button.midY()).red(); };
    // How far the button's red differs from `other`.
    auto redChange = [&](const QImage& other) {
        long sum = 0;
        // Half a point is one pixel of the image at scale 2, so the whole button is compared pixel
        // by pixel.
        for (double y = button.y; y < button.maxY(); y += 0.5)
            for (double x = button.x; x < button.maxX(); x += 0.5)
                sum += std::abs(uitest::pixelAt(scene->image(), x, y).red() -
                                uitest::pixelAt(other, x, y).red());
        return sum;
    };
    // How much of the middle the countdown's digit covers.
    auto digitInk = [&] {
        int n = 0;
        // Covers 80 by 90 points around the middle, one sample per point. The model has no script
        // in this test, so no scrolling white text is counted with the digit.
        for (double y = 114 - 45; y < 114 + 45; y += 1)
            for (double x = 190 - 40; x < 190 + 40; x += 1)
                n += uitest::pixelAt(scene->image(), x, y).lightness() > 200;
        return n;
    };
    EXPECT_GT(dotRim(), 150);
    EXPECT_EQ(digitInk(), 0);

    recording.phase = PrompterRecording::Phase::countdown;
    recording.secondsLeft = 3;
    // The present moment as seconds since the scene's start, taken before the signal so that any
    // time settle() uses counts towards the 50 ms.
    const double t0 = rt::toSeconds(loop.now() - start);
    changed.send();
    settle();
    at(t0 + 0.05);
    // A deep copy, because the scene is rendered again below. The digit is counted now for the
    // same reason, as digitInk() reads the current image.
    const QImage moving = scene->image().copy();
    const int inkMoving = digitInk();
    at(t0 + 2);
    EXPECT_LT(dotRim(), 60) << "the dot has gone";
    // Compares the settled picture with the one at 50 ms. Had the change been immediate, the two
    // would be nearly equal and the sum close to zero.
    EXPECT_GT(redChange(moving), 2000) << "the dot and the square are still on their way";
    EXPECT_GT(digitInk(), 200);
    EXPECT_LT(inkMoving, digitInk() * 0.8) << "the digit fades in";
}

// While the recogniser gets ready the controls say so, then that it listens.
TEST_F(PrompterViewsTest, VoiceFollowingSaysWhileItGetsReady) {
    model.text = kViewsScript;
    model.start();
    // Hovering brings up the controls, which stay hidden on a run that is neither hovered nor
    // paused. The voice flags are set by hand too, since followsVoice is off and start() begins no
    // listening.
    model.hovering = true;
    model.listening = true;
    model.gettingReady = true;
    running("prompter-getting-ready.png");
    const auto ready = frame("prompter-voice");
    model.gettingReady = false;
    running("prompter-listening.png");
    const auto listening = frame("prompter-voice");
    ASSERT_TRUE(ready && listening);
    EXPECT_GT(ready->width, listening->width + 20);  // "Hazırlanıyor…", then "Dinliyor"
    // The speed buttons give way to the voice status while the model listens.
    EXPECT_FALSE(frame("prompter-slower"));
}

// Only the difference between the two times counts. Part seconds are dropped (500 ms is still
// 0:00), minutes run on past an hour (3900 s is 65:00), and a present earlier than the start gives
// 0:00 rather than a negative time.
TEST_F(PrompterViewsTest, RecordingTimeHasNoHours) {
    const rt::WallTime since{};
    EXPECT_EQ(creator::RecordingTime::text(since, since + 500ms), "0:00");
    EXPECT_EQ(creator::RecordingTime::text(since, since + 75s), "1:15");
    EXPECT_EQ(creator::RecordingTime::text(since, since + 600s), "10:00");
    EXPECT_EQ(creator::RecordingTime::text(since, since + 3900s), "65:00");
    EXPECT_EQ(creator::RecordingTime::text(since, since - 5s), "0:00");
}

}  // namespace
