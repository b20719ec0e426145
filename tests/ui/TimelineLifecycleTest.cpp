// Timelines, lifecycle handlers and view-local state on the virtual clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "SceneTestSupport.h"
#include "ui/controls/ControlSupport.h"
#include "ui/core/State.h"
#include "ui/drawing/Shape.h"
#include "ui/drawing/Text.h"
#include "ui/motion/Timeline.h"
#include "ui/motion/Transaction.h"
#include "ui/stacks/Stack.h"

using namespace ui;

namespace {

class TimelineTest : public ::testing::Test, public uitest::SceneFixture {
protected:
    // How many frames the scene draws while the clock moves `seconds`.
    uint64_t framesOver(double seconds) {
        const auto before = scene->frameCount();
        loop.advance(rt::seconds(seconds));
        return scene->frameCount() - before;
    }
};

TEST_F(TimelineTest, PeriodicEntriesWakeOnlyAtTheirDates) {
    std::vector<rt::WallTime> dates;
    const rt::WallTime from = loop.wallNow() - rt::seconds(0.4);
    host([&] {
        return TimelineView(TimelineSchedule::periodic(from, 1), [&](const TimelineContext& c) {
            dates.push_back(c.date);
            return Text("tick");
        });
    });
    EXPECT_EQ(dates.back(), from);
    EXPECT_EQ(framesOver(0.59), 0u);  // next entry at from + 1
    EXPECT_EQ(framesOver(0.02), 1u);
    EXPECT_EQ(dates.back(), from + rt::seconds(1));
    EXPECT_EQ(framesOver(10), 10u);
    EXPECT_EQ(dates.back(), from + rt::seconds(11));
}

TEST_F(TimelineTest, EveryQuarterSecondAndEveryFifteen) {
    for (double interval : {0.25, 15.0}) {
        SCOPED_TRACE(interval);
        host([&] {
            return TimelineView(TimelineSchedule::every(interval),
                                [](const TimelineContext&) { return Text("x"); });
        });
        EXPECT_EQ(framesOver(interval * 8), 8u);
    }
}

TEST_F(TimelineTest, AnimationScheduleHonoursItsMinimumIntervalAndPause) {
    bool paused = false;
    int builds = 0;
    host([&] {
        return TimelineView(TimelineSchedule::animation(1.0 / 30, paused),
                            [&](const TimelineContext&) {
                                ++builds;
                                return Circle().fill(Color::white).frame(10, 10);
                            });
    });
    EXPECT_EQ(framesOver(1.0), 30u);
    // Paused: nothing is scheduled and the clock moves without a frame.
    paused = true;
    scene->setNeedsRender();
    settle();
    EXPECT_FALSE(scene->hasScheduledFrame());
    EXPECT_EQ(framesOver(60), 0u);
    paused = false;
    scene->setNeedsRender();
    settle();
    EXPECT_EQ(framesOver(0.5), 15u);
}

// Two scenes of one window (a glow behind, the island with its bars in
// front), made at different moments and moving at 60 and 30 frames a
// second: their frames fall on the same moments of the loop, so that one
// display frame carries both and the window sends it once.
TEST_F(TimelineTest, ScenesMadeApartDrawOnTheSameDisplayFrames) {
    const auto timeline = [](double interval) {
        return [interval] {
            return TimelineView(TimelineSchedule::animation(interval), [](const TimelineContext& c) {
                const double x = std::fmod(rt::toSeconds(c.date.time_since_epoch()), 1.0) * 100;
                return Circle().fill(Color::white).frame(10, 10).offset(x, 0);
            });
        };
    };
    std::vector<rt::MonoTime> glowFrames, barFrames;
    host(timeline(1.0 / 60));
    scene->onFrame = [&] { glowFrames.push_back(loop.now()); };
    loop.advance(rt::seconds(0.0071));
    ui::Scene bars(loop, timeline(1.0 / 30), {200, 100}, {.scale = 1, .presenter = &presenter});
    bars.renderNow();
    bars.onFrame = [&] { barFrames.push_back(loop.now()); };
    loop.advance(rt::seconds(1));
    EXPECT_NEAR(double(glowFrames.size()), 60, 1);
    EXPECT_NEAR(double(barFrames.size()), 30, 1);
    size_t apart = 0;
    for (const rt::MonoTime t : barFrames)
        apart += std::find(glowFrames.begin(), glowFrames.end(), t) == glowFrames.end();
    EXPECT_EQ(apart, 0u) << "bar frames off the glow's display frames";
}

TEST_F(TimelineTest, HiddenScenesDrawNothingAndCatchUpWhenShown) {
    host([&] {
        return TimelineView(TimelineSchedule::animation(),
                            [](const TimelineContext&) { return Text("frame"); });
    });
    EXPECT_EQ(framesOver(1.0), 60u);
    scene->setVisible(false);
    EXPECT_EQ(framesOver(5), 0u);
    scene->setVisible(true);
    EXPECT_EQ(framesOver(0.1), 7u);  // the catch-up frame, then display rate
}

TEST_F(TimelineTest, AnEntryBuildsAndDrawsOnlyItsTimeline) {
    int bodies = 0;
    int appeared = 0;
    host([&] {
        ++bodies;
        return HStack(
            {.spacing = 0},
            {Rectangle().fill(Color::white).frame(20, 20).onAppear([&] { ++appeared; }),
             TimelineView(TimelineSchedule::periodic(loop.wallNow(), 0.5),
                          [&, from = loop.wallNow()](const TimelineContext& c) {
                              const bool odd = (c.date - from) / rt::seconds(0.5) % 2 == 1;
                              return Rectangle()
                                  .fill(odd ? Color(1, 0, 0) : Color(0, 0, 1))
                                  .frame(20, 20)
                                  .id("tick");
                          })});
    }, {100, 40});
    settle();
    const uint64_t frames = scene->frameCount();
    loop.advance(rt::seconds(1.5));
    settle();
    EXPECT_EQ(scene->frameCount() - frames, 3u);
    EXPECT_EQ(bodies, 1);
    EXPECT_EQ(appeared, 1);
    // What the timeline shows now is drawn, and only where it is.
    const Rect tick = *frame("tick");
    EXPECT_EQ(uitest::pixelAt(scene->image(), tick.center().x, tick.center().y, 1),
              QColor(255, 0, 0));
    EXPECT_EQ(uitest::pixelAt(scene->image(), tick.x - 10, tick.center().y, 1), QColor(Qt::white));
    EXPECT_LE(scene->damage().width(), int(tick.width) + 2 * 8 + 2);
}

TEST_F(TimelineTest, AnEntryGivingTheSameViewAgainDrawsNothing) {
    // A body keeping its view while its input stays put (a level between
    // two readings): those entries draw and send nothing; the next reading
    // draws as usual.
    double level = 0.2;
    auto kept = std::make_shared<std::pair<double, View>>(-1, View());
    int inner = 0;
    const auto ticking = std::make_shared<View>(
        TimelineView(TimelineSchedule::animation(), [&](const TimelineContext&) {
            ++inner;
            return Rectangle().frame(10, 10);
        }));
    host(
        [&] {
            // Far enough apart that what the inner one draws (with room for its
            // overhang) stays off the level.
            return HStack(
                {.spacing = 40},
                {TimelineView(
                     TimelineSchedule::animation(),
                     [&, kept](const TimelineContext&) {
                         if (kept->first != level)
                             *kept = {
                                 level,
                                 Rectangle().fill(Color(level, 0, 0)).frame(20, 20).id("level")};
                         return kept->second;
                     }),
                 // The same view again, but with a timeline inside that
                 // waits: built anew, so the inner one keeps ticking.
                 TimelineView(TimelineSchedule::animation(),
                              [ticking](const TimelineContext&) { return *ticking; })});
        },
        {100, 40});
    loop.advance(rt::seconds(0.5));
    const Rect r = *frame("level");
    const QRect levelPixels(int(r.x), int(r.y), int(r.width), int(r.height));
    QRegion drawn;
    scene->onFrame = [&] { drawn += scene->damageRegion(); };
    const uint64_t frames = scene->frameCount();
    inner = 0;
    loop.advance(rt::seconds(0.5));
    EXPECT_GE(scene->frameCount() - frames, 29u);
    EXPECT_GE(inner, 29);
    EXPECT_FALSE(drawn.isEmpty());
    EXPECT_FALSE(drawn.intersects(levelPixels));
    level = 0.8;
    loop.advance(rt::seconds(0.1));
    EXPECT_TRUE(drawn.intersects(levelPixels));
    EXPECT_EQ(uitest::pixelAt(scene->image(), r.center().x, r.center().y, 1).red(), 204);
    scene->onFrame = nullptr;
}

TEST_F(TimelineTest, AnEntryThatOnlyFadesItsViewDrawsItAgainWithoutBuildingIt) {
    // A glow breathing between two steps of its outlines: the body gives its
    // view again with a new fade and says so; the view is drawn with the
    // fade but not built. Not saying so draws nothing.
    auto fade = std::make_shared<double>(0.2);
    uint64_t drawn = 1;
    int builds = 0;
    const View faded = WithContext([&](const BuildContext&) {
                           ++builds;
                           return Rectangle().fill(Color::red).frame(20, 20).id("faded");
                       }).opacity(std::shared_ptr<const double>(fade));
    host(
        [&] {
            return TimelineView(TimelineSchedule::animation(),
                                [&, faded](const TimelineContext& t) {
                                    t.drawn = drawn;
                                    return faded;
                                });
        },
        {100, 40});
    loop.advance(rt::seconds(0.5));
    const Rect r = *frame("faded");
    const auto alpha = [&] {
        return uitest::pixelAt(scene->image(), r.center().x, r.center().y, 1).alpha();
    };
    EXPECT_NEAR(alpha(), 51, 1);
    builds = 0;
    QRegion damage;
    scene->onFrame = [&] { damage += scene->damageRegion(); };
    *fade = 0.8;
    EXPECT_GE(framesOver(0.2), 11u);
    EXPECT_TRUE(damage.isEmpty()) << "a view given again was drawn without being asked";
    EXPECT_NEAR(alpha(), 51, 1);
    drawn = 2;
    framesOver(1.0 / 30);
    EXPECT_FALSE(damage.isEmpty());
    EXPECT_NEAR(alpha(), 204, 1);
    EXPECT_EQ(builds, 0);
    scene->onFrame = nullptr;
}

TEST_F(TimelineTest, AnEntryThatChangesSizeLaysOutTheWholeTree) {
    const rt::WallTime from = loop.wallNow();
    host([&] {
        return HStack({.spacing = 0},
                      {TimelineView(TimelineSchedule::periodic(from, 1),
                                    [&](const TimelineContext& c) {
                                        const double grown = c.date > from ? 30 : 10;
                                        return Rectangle().frame(grown, 10);
                                    }),
                       Rectangle().frame(10, 10).id("after")});
    }, {100, 40});
    const double before = frame("after")->x;
    const uint64_t frames = scene->frameCount();
    loop.advance(rt::seconds(1));
    EXPECT_EQ(scene->frameCount(), frames + 1);
    EXPECT_EQ(frame("after")->x, before + 10);
}

class LifecycleTest : public ::testing::Test, public uitest::SceneFixture {};

TEST_F(LifecycleTest, AppearDisappearAndChangeAfterTheFrame) {
    bool shown = true;
    int value = 1;
    std::vector<std::string> events;
    host([&] {
        return VStack(
            {when(shown, Text("row").onAppear([&] { events.push_back("appear"); }).onDisappear([&] {
                 events.push_back("disappear");
             })),
             Text("value").onChange(value, [&](const EquatableValue& a, const EquatableValue& b) {
                 events.push_back("change " + std::to_string(*a.get<int>()) + "->" +
                                  std::to_string(*b.get<int>()));
             })});
    });
    EXPECT_TRUE(events.empty());  // posted, not run inside the frame
    settle();
    EXPECT_EQ(events, (std::vector<std::string>{"appear"}));
    value = 2;
    scene->setNeedsRender();
    settle();
    shown = false;
    scene->setNeedsRender();
    settle();
    scene->setNeedsRender();
    settle();
    EXPECT_EQ(events, (std::vector<std::string>{"appear", "change 1->2", "disappear"}));
}

TEST_F(LifecycleTest, StateLivesWithItsViewAndAnimatesWhenSetInABlock) {
    bool shown = true;
    host([&] {
        return VStack(
            {when(shown, WithState<double>(0, [&](State<double> width) {
                      return Fill(Color::black).frame(width.get(), 10).id("bar").onAppear([width] {
                          withAnimation(Animation::linear(1), [&] { width.set(100); });
                      });
                  }))});
    });
    EXPECT_EQ(frame("bar")->width, 0);
    settle();  // the appear handler sets the state in an animation
    at(0.5);
    EXPECT_NEAR(frame("bar")->width, 50, 1e-6);
    at(1.1);
    EXPECT_EQ(frame("bar")->width, 100);
    // Gone and back: the state starts over.
    shown = false;
    scene->setNeedsRender();
    settle();
    shown = true;
    scene->setNeedsRender();
    loop.runPending();
    EXPECT_EQ(frame("bar")->width, 0);
}

struct StepKey {
    using Value = int;
    static Value defaultValue() { return -1; }
    static void reduce(Value& v, const Value& n) { v = std::max(v, n); }
};

// A frame that builds only the timeline still tells the observers round it
// and inside it what its entries now give; one outside it is not asked.
TEST_F(TimelineTest, ObserversRoundAndInsideATimelineHearItsSteps) {
    std::vector<int> round, inside, beside;
    host([&] {
        return VStack({TimelineView(TimelineSchedule::every(0.5),
                                    [&](const TimelineContext&) {
                                        const int step = static_cast<int>(
                                            std::lround((loop.now() - start) / rt::seconds(0.5)));
                                        return Rectangle()
                                            .fill(Color::blue)
                                            .frame(10, 10)
                                            .preference<StepKey>(step)
                                            .onPreferenceChange<StepKey>(
                                                [&](int v) { inside.push_back(v); });
                                    })
                           .onPreferenceChange<StepKey>([&](int v) { round.push_back(v); }),
                       Rectangle()
                           .fill(Color::red)
                           .frame(10, 10)
                           .preference<StepKey>(7)
                           .onPreferenceChange<StepKey>([&](int v) { beside.push_back(v); })});
    });
    loop.advance(rt::seconds(1.6));
    EXPECT_EQ(round, (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(inside, (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(beside, (std::vector<int>{7}));
}

}  // namespace
