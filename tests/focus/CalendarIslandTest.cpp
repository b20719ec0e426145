/*
 * Checks what the calendar island shows for an event: its texts, its countdown ring, the activity
 * it hands to the island, and pictures of each form. The text and fraction tests call plain
 * functions with the time passed in, so they need no scene. The fixture tests put a view into the
 * scene, which runs on a virtual clock, then look for the keys of drawn texts and symbols or press
 * buttons by tag. What a press opens is read from the calls a simulated workspace has recorded.
 */
#include "focus/CalendarIsland.h"

#include <gtest/gtest.h>

#include "app/AppTestServices.h"
#include "app/Fmt.h"
#include "focus/FocusForms.h"
#include "platform/sim/SimWorkspace.h"
#include "support/Snapshots.h"
#include "support/TestEnv.h"

namespace focus {
namespace {

using namespace std::chrono_literals;

// The event lasts one hour, so the expected end follows from the start alone. The id comes from
// eventID and so changes with the start, while eventIdentifier stays "ev". Meeting and location
// are absent unless a test asks for them.
CalendarMonitor::Event sample(rt::WallTime start,
                              std::optional<CalendarMonitor::Meeting> meeting = std::nullopt,
                              std::optional<std::string> location = std::nullopt) {
    CalendarMonitor::Event e;
    e.eventIdentifier = "ev";
    e.id = CalendarMonitor::eventID("ev", start);
    e.title = "Haftalık planlama";
    e.start = start;
    e.end = start + 1h;
    e.color = ui::Color::orange;
    e.meeting = std::move(meeting);
    e.location = std::move(location);
    return e;
}

const CalendarMonitor::Meeting kZoom{"Zoom", "https://zoom.us/j/1"};

// The language is set before the rows are built, because their expected texts go through Fmt and L
// at that moment.
TEST(CalendarIslandTexts, CountdownRelativeStartAndDetail) {
    apptest::AppTestServices services;
    services.useTurkish();
    const auto now = rt::VirtualLoop::defaultWallStart();
    struct Row {
        const char* name;
        rt::Duration left;
        std::string shortText;
        std::string relative;
    };
    // A begun minute counts as a whole one: 30 s and 59 s both read as duration(1). From zero on
    // there is no countdown left, so the start itself and five minutes later give the same two
    // words.
    const Row rows[] = {
        {"30 s is a minute", 30s, app::Fmt::duration(1),
         app::L("%@ sonra", {app::Fmt::duration(1)})},
        {"59 s", 59s, app::Fmt::duration(1), app::L("%@ sonra", {app::Fmt::duration(1)})},
        {"90 minutes", 90min, app::Fmt::duration(90), app::L("%@ sonra", {app::Fmt::duration(90)})},
        {"at the start", 0s, "Şimdi", "Başladı"},
        {"after the start", -5min, "Şimdi", "Başladı"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(CalendarIsland::shortText(now + row.left, now), row.shortText) << row.name;
        EXPECT_EQ(CalendarIsland::relative(sample(now + row.left), now), row.relative) << row.name;
    }
    // The rows compare against Fmt itself and would agree with it even if it were wrong, so the
    // wording is fixed once here: 90 minutes are 1 hour and 30 minutes.
    EXPECT_EQ(app::Fmt::duration(90), "1 sa 30 dk");

    const auto start = now + 10min;
    const auto range = CalendarIsland::timeRange(sample(start));
    const auto head = CalendarIsland::relative(sample(start), now) + " · " + range;
    EXPECT_EQ(CalendarExpanded{sample(start)}.detail(now), head);
    EXPECT_EQ(CalendarExpanded{sample(start, std::nullopt, "Salon 3")}.detail(now),
              head + " · Salon 3");
    // With both a meeting and a location, the service name takes the location's place; the two are
    // not shown together.
    EXPECT_EQ(CalendarExpanded{sample(start, kZoom, "Salon 3")}.detail(now), head + " · Zoom");
}

TEST(CalendarIslandTexts, TimeRangeFollowsTheInterfaceLanguage) {
    apptest::AppTestServices services;
    // The range is written in local time, so the zone is fixed; otherwise 14:00 UTC would read
    // differently on a machine in another zone.
    testsupport::ScopedEnv zone("TZ", "UTC");
    const auto start = rt::WallTime(std::chrono::seconds(1767621600));  // 2026-01-05 14:00 UTC
    services.useEnglish();
    // ICU puts a narrow no-break space before the day period.
    EXPECT_EQ(CalendarIsland::timeRange(sample(start)), "2:00\u202FPM–3:00\u202FPM");
    // The same event is formatted again after the switch, so the text has to follow the language
    // at the time of the call.
    services.useTurkish();
    EXPECT_EQ(CalendarIsland::timeRange(sample(start)), "14:00–15:00");
}

TEST(CalendarIslandTexts, RingFraction) {
    struct Row {
        double left, lead, fraction;
    };
    for (const Row& row : {Row{300, 600, 0.5}, Row{900, 600, 1}, Row{30, 0, 0.5}, Row{30, 45, 0.5},
                           Row{0, 600, 0}, Row{-20, 600, 0}})
        EXPECT_DOUBLE_EQ(CalendarRing::fraction(row.left, row.lead), row.fraction)
            << row.left << " left, lead " << row.lead;
}

class CalendarIslandTest : public testing::Test, public uitest::SceneFixture {
protected:
    // The tests look buttons up by their Turkish text, such as "Katıl", so the language must be
    // set before a view is hosted.
    void SetUp() override { services.useTurkish(); }
    apptest::AppTestServices services;
    platform::SimWorkspace workspace;
};

TEST_F(CalendarIslandTest, ActivityFieldsAndButtons) {
    const auto event = sample(loop.wallNow() + 10min, kZoom);
    int dismissed = 0;
    const auto ongoing = CalendarIsland::activity(
        event, false, 300, [&] { ++dismissed; }, workspace);
    const auto alert = CalendarIsland::activity(
        event, true, 300, [&] { ++dismissed; }, workspace);
    EXPECT_EQ(ongoing.id, "calendar");
    EXPECT_EQ(alert.id, "calendar-alert");
    // Both forms are made from the same event, and apart from the id these fields must not depend
    // on the alert flag.
    for (const auto* a : {&ongoing, &alert}) {
        EXPECT_EQ(a->priority, 4);
        EXPECT_EQ(a->expandedHeight, 54);
        EXPECT_TRUE(a->showsLeadingWhenExpanded);
        EXPECT_FALSE(a->bubbleOnLeading);
        EXPECT_FALSE(a->indicator);
    }
    // A press on the island itself opens the event in the calendar, found by its eventIdentifier
    // and not by the id that includes the start.
    ongoing.action();
    ASSERT_EQ(workspace.calls().size(), 1u);
    EXPECT_EQ(workspace.calls()[0].arguments[0], CalendarMonitor::showURL("ev"));
    // Cleared so that the count after the button presses covers those presses alone.
    workspace.clearCalls();

    // The expanded view: join opens the link, the cross runs dismiss.
    using namespace ui;
    host([&] { return ongoing.expanded.frame(320, 54); }, {320, 54});
    std::set<uint64_t> keys;
    devicestest::collectKeys(scene->layout()->root(), keys);
    EXPECT_TRUE(keys.count(devicestest::textKey("Katıl")));
    EXPECT_TRUE(keys.count(devicestest::symbolKey("xmark")));
    // Each button is looked up anew, after the previous press has settled, and pressed at its
    // centre.
    for (const char* tag : {"calendar-join", "calendar-hide"}) {
        const auto button = frame(tag);
        ASSERT_TRUE(button) << tag;
        scene->pointer().pressed({button->midX(), button->midY()});
        scene->pointer().released({button->midX(), button->midY()});
        settle();
    }
    // Two presses leave one call and one dismissal: joining does not dismiss, and hiding opens
    // nothing.
    ASSERT_EQ(workspace.calls().size(), 1u);
    EXPECT_EQ(workspace.calls()[0].arguments[0], kZoom.url);
    EXPECT_EQ(dismissed, 1);

    // Without a meeting and without dismiss: neither button.
    const auto plain =
        CalendarIsland::activity(sample(loop.wallNow() + 10min), false, 300, nullptr, workspace);
    host([&] { return plain.expanded.frame(320, 54); }, {320, 54});
    // Emptied first, since both keys were found in the earlier view and would fail the checks for
    // their absence.
    keys.clear();
    devicestest::collectKeys(scene->layout()->root(), keys);
    EXPECT_FALSE(keys.count(devicestest::textKey("Katıl")));
    EXPECT_FALSE(keys.count(devicestest::symbolKey("xmark")));
}

// With 59 s left the ring shows "1", the begun minute. The view is not hosted again before the
// second check, so it has to follow the clock by itself.
TEST_F(CalendarIslandTest, RingCountsDownAndShowsTheSymbolFromTheStart) {
    const auto event = sample(loop.wallNow() + 59s, kZoom);
    host([&] { return ui::View(CalendarRing{event, 300, 20}); }, {20, 20});
    std::set<uint64_t> keys;
    devicestest::collectKeys(scene->layout()->root(), keys);
    EXPECT_TRUE(keys.count(devicestest::textKey("1")));
    // One second past the start, when the number must give way to the symbol.
    at(60);
    keys.clear();
    devicestest::collectKeys(scene->layout()->root(), keys);
    EXPECT_FALSE(keys.count(devicestest::textKey("1")));
    EXPECT_TRUE(keys.count(devicestest::symbolKey("video.fill")));
}

TEST_F(CalendarIslandTest, Snapshots) {
    const auto now = loop.wallNow();
    struct Shot {
        const char* file;
        CalendarMonitor::Event event;
        bool alert;
        const char* form;
    };
    // Starts before now give the look of an event under way. The 95 minutes make a countdown of
    // more than an hour, and the two expanded rows show a meeting and a location in the detail
    // line.
    const Shot shots[] = {
        {"calendar-compact.png", sample(now + 7min, kZoom), false, "compact"},
        {"calendar-compact-now.png", sample(now - 1min), false, "compact"},
        {"calendar-minimal.png", sample(now + 2min, kZoom), false, "minimal"},
        {"calendar-minimal-started.png", sample(now - 1min, kZoom), false, "minimal"},
        {"calendar-expanded-meeting.png", sample(now + 7min, kZoom, "Salon 3"), true, "expanded"},
        {"calendar-expanded-location.png", sample(now + 95min, std::nullopt, "Salon 3"), false,
         "expanded"},
    };
    for (const auto& shot : shots) {
        const auto a = CalendarIsland::activity(
            shot.event, shot.alert, 300, [] {}, workspace);
        // Held as a string so that the comparisons below compare text and not pointers.
        const std::string form = shot.form;
        if (form == "compact")
            host([a] { return focustest::compact(a); }, {320, 40}, {.scale = 2});
        else if (form == "minimal")
            host([a] { return focustest::minimal(a); }, {275, 40}, {.scale = 2});
        else
            host([a] { return focustest::expanded(a); },
                 {focustest::kExpandedWidth, focustest::expandedHeight(a)}, {.scale = 2});
        // A picture that fails to save is reported by name, and the remaining ones are still made.
        EXPECT_TRUE(testsupport::saveSnapshot(scene->image(), "focus", shot.file)) << shot.file;
    }
}

}  // namespace
}  // namespace focus
