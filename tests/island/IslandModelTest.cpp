/*
 * Drives the island's model directly, without any view, on a loop whose time moves only when a
 * test advances it. Activities enter through the ongoing list or through the alert, hub, request
 * and fallback slots. From these, together with hover, pin, quiet and lock state, the model
 * derives the primary and secondary activity, the presentation, the size and the animation key.
 * Two tables check those choices case by case, each on a fresh model. The remaining tests follow
 * the order of the list, the change announcements and the life of an alert's timer.
 */
#include "island/IslandModel.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "rt/VirtualLoop.h"

namespace island {
namespace {

using Presentation = IslandModel::Presentation;

// Sets only what the model's decisions depend on here; the views stay at their defaults, since
// nothing is drawn.
IslandActivity activity(std::string id, int priority = 0, std::optional<ui::Color> indicator = std::nullopt,
                        double expandedHeight = 0) {
    IslandActivity a;
    a.id = std::move(id);
    a.priority = priority;
    a.indicator = indicator;
    a.expandedHeight = expandedHeight;
    return a;
}

std::vector<std::string> ids(const std::vector<IslandActivity>& list) {
    std::vector<std::string> out;
    for (const auto& a : list) out.push_back(a.id);
    return out;
}

// "-" stands for an empty slot, the same mark that animationKey() uses, so the tables and the key
// read alike.
std::string idOf(const std::optional<IslandActivity>& a) { return a ? a->id : "-"; }

class IslandModelTest : public testing::Test {
protected:
    // Declared before the model, which is built on it. Members are destroyed in reverse order, so
    // the loop outlives the model.
    rt::VirtualLoop loop;
    IslandModel model{loop};
};

// Higher priorities come first and equal ones keep the order in which they were started. Starting
// an id again replaces its entry instead of adding a second one, and the new entry goes behind
// those of equal priority: b, a, c becomes b, c, a.
TEST_F(IslandModelTest, OngoingIsOrderedByPriorityAndRestartsMoveBehindTheirPeers) {
    int announcements = 0;
    auto sub = model.ongoing.sink([&](const auto&) { ++announcements; });
    model.start(activity("a", 5));
    model.start(activity("b", 10));
    model.start(activity("c", 5));
    EXPECT_EQ(ids(model.ongoing), (std::vector<std::string>{"b", "a", "c"}));
    model.start(activity("a", 5));
    EXPECT_EQ(ids(model.ongoing), (std::vector<std::string>{"b", "c", "a"}));
    EXPECT_EQ(announcements, 1 + 4);  // the current value, then one per start
}

TEST_F(IslandModelTest, AnnouncesEveryPublishedAssignmentBeforeItLands) {
    std::vector<size_t> ongoingSeen;
    int announcements = 0;
    // Unlike the sink on ongoing, this one is not called on subscribing, so the four statements
    // below give exactly four calls. showAlert() counts for one of them.
    auto sub = model.objectWillChange().sink([&](rt::Unit) {
        ++announcements;
        ongoingSeen.push_back(model.ongoing->size());
    });
    model.start(activity("a"));
    model.isHovering = false;  // equal values are announced too
    model.dragOffset = 4;
    model.showAlert(activity("volume"));
    EXPECT_EQ(announcements, 4);
    EXPECT_EQ(ongoingSeen.front(), 0u);  // heard before the list changed
}

// The preferred id stands before the sorted rest, so d with priority 100 only reaches second
// place. Ending c drops both its preference and its quiet mark, so neither would return with a
// later activity of the same id.
TEST_F(IslandModelTest, PreferredActivityStaysFirstUntilItEnds) {
    model.start(activity("a", 5));
    model.start(activity("b", 10));
    model.start(activity("c", 5));
    model.start(activity("a", 5));
    model.prefer("c");
    EXPECT_EQ(ids(model.ongoing), (std::vector<std::string>{"c", "b", "a"}));
    model.start(activity("d", 100));
    EXPECT_EQ(ids(model.ongoing), (std::vector<std::string>{"c", "d", "b", "a"}));
    model.setQuiet("c", true);
    model.end("c");
    EXPECT_FALSE(model.preferredID);
    EXPECT_FALSE(model.quiet->contains("c"));
    // Another start puts the list in order again, now by priority alone: 100, 10, 5, 1.
    model.start(activity("e", 1));
    EXPECT_EQ(ids(model.ongoing), (std::vector<std::string>{"d", "b", "a", "e"}));
}

// A preference may name an id that is not ongoing. It is kept without touching the list and takes
// effect once that id starts, here placing -3 before 50.
TEST_F(IslandModelTest, StartingThePreferredIdPutsItFirstWhateverItsPriority) {
    model.start(activity("high", 50));
    model.prefer("low");  // not ongoing yet
    EXPECT_EQ(ids(model.ongoing), (std::vector<std::string>{"high"}));
    model.start(activity("low", -3));
    EXPECT_EQ(ids(model.ongoing), (std::vector<std::string>{"low", "high"}));
}

// Ending an activity acts on the ongoing list only. An alert with the same id is a separate entry
// and stays until it expires or is cleared.
TEST_F(IslandModelTest, EndLeavesTheSlotsAlone) {
    model.start(activity("volume"));
    model.showAlert(activity("volume"));
    model.end("volume");
    EXPECT_TRUE(model.ongoing->empty());
    EXPECT_EQ(idOf(model.alert.value()), "volume");
}

// One row of the slot table: setUp brings a new model into a state, and the other fields say what
// it must then show. "-" means that the slot is empty.
struct SlotCase {
    // Becomes part of the test's name, so it has to be unique and made of letters and digits only.
    const char* name;
    std::function<void(IslandModel&)> setUp;
    const char* primary;
    const char* secondary;
    Presentation presentation;
    bool bubble;
};

class SlotRules : public IslandModelTest, public testing::WithParamInterface<SlotCase> {};

// In the rows of this table the bubble shows exactly when the island is compact and has a
// secondary activity. An expanded island may still have a secondary, but no bubble.
TEST_P(SlotRules, PickPrimarySecondaryAndPresentation) {
    const SlotCase& c = GetParam();
    c.setUp(model);
    EXPECT_EQ(idOf(model.primary()), c.primary);
    EXPECT_EQ(idOf(model.secondary()), c.secondary);
    EXPECT_EQ(model.presentation(), c.presentation);
    EXPECT_EQ(model.showsBubble(), c.bubble);
}

// Distinct falling priorities make the order x, y, z certain, so a row can tell which rank filled
// a slot.
void xyz(IslandModel& m) {
    m.start(activity("x", 3));
    m.start(activity("y", 2));
    m.start(activity("z", 1));
}

// Matched against the start of an id: "battery-" lets "battery-fallback" through, while "agents"
// and "agent-request" match nothing.
const std::vector<std::string> lockPrefixes{"now-playing", "timer", "stopwatch", "battery-", "volume", "brightness"};

INSTANTIATE_TEST_SUITE_P(
    IslandModel, SlotRules,
    testing::Values(
        SlotCase{"empty", [](IslandModel&) {}, "-", "-", Presentation::hidden, false},
        SlotCase{"ongoingWithBubble", xyz, "x", "y", Presentation::compact, true},
        SlotCase{"singleOngoingNoBubble", [](IslandModel& m) { m.start(activity("x")); }, "x", "-",
                 Presentation::compact, false},
        SlotCase{"hubBeatsAlert",
                 [](IslandModel& m) {
                     // The hub takes the primary slot without being ongoing, so the secondary is
                     // x, the best of the list, and not y.
                     xyz(m);
                     m.hub = activity("hub");
                     m.showAlert(activity("volume"));
                 },
                 "hub", "x", Presentation::expanded, false},
        SlotCase{"requestBeatsAlertAndTakesTheBestOngoingToTheBubble",
                 [](IslandModel& m) {
                     xyz(m);
                     m.request = activity("agent-request");
                 },
                 "agent-request", "x", Presentation::expanded, false},
        SlotCase{"alertWithNothingOngoing", [](IslandModel& m) { m.showAlert(activity("volume")); }, "volume", "-",
                 Presentation::expanded, false},
        SlotCase{"hoverExpands",
                 [](IslandModel& m) {
                     xyz(m);
                     m.isHovering = true;
                 },
                 "x", "y", Presentation::expanded, false},
        SlotCase{"quietOnesStayOffTheIsland",
                 [](IslandModel& m) {
                     // A quiet activity stays in the list but is passed over, so y and z each move
                     // up one place.
                     xyz(m);
                     m.setQuiet("x", true);
                 },
                 "y", "z", Presentation::compact, true},
        SlotCase{"allQuietHides",
                 [](IslandModel& m) {
                     xyz(m);
                     for (auto id : {"x", "y", "z"}) m.setQuiet(id, true);
                 },
                 "-", "-", Presentation::hidden, false},
        SlotCase{"allQuietUnderHoverShowsTheFirstOngoing",
                 [](IslandModel& m) {
                     // Under the pointer the first ongoing activity is shown although it is quiet.
                     // The secondary stays empty, so the exception does not extend to y.
                     xyz(m);
                     for (auto id : {"x", "y", "z"}) m.setQuiet(id, true);
                     m.isHovering = true;
                 },
                 "x", "-", Presentation::expanded, false},
        SlotCase{"fallbackUnderHover",
                 [](IslandModel& m) {
                     // The fallback needs a reason to show. Either hovering or pinning is enough,
                     // as this row and the next show; with neither the island stays hidden.
                     m.fallback = activity("battery-fallback");
                     m.isHovering = true;
                 },
                 "battery-fallback", "-", Presentation::expanded, false},
        SlotCase{"fallbackWhenPinned",
                 [](IslandModel& m) {
                     m.fallback = activity("battery-fallback");
                     m.isPinned = true;
                 },
                 "battery-fallback", "-", Presentation::expanded, false},
        SlotCase{"fallbackNeedsHoverOrPin", [](IslandModel& m) { m.fallback = activity("battery-fallback"); }, "-",
                 "-", Presentation::hidden, false},
        SlotCase{"noFallbackStaysHiddenUnderThePointer", [](IslandModel& m) { m.isHovering = true; }, "-", "-",
                 Presentation::hidden, false},
        SlotCase{"lockedIgnoresHubAndRequest",
                 [](IslandModel& m) {
                     // "agents" has the higher priority but is not on the lock list, so
                     // "now-playing" is chosen. The hub and the request, which would otherwise
                     // come first, are left out altogether.
                     m.start(activity("agents", 9));
                     m.start(activity("now-playing", 1));
                     m.hub = activity("hub");
                     m.request = activity("agent-request");
                     m.lockScreen = lockPrefixes;
                 },
                 "now-playing", "-", Presentation::compact, false},
        SlotCase{"lockedAllowedAlertHoldsOpen",
                 [](IslandModel& m) {
                     // The filter applies to both slots: the alert passes as primary, and the
                     // secondary is "now-playing" instead of the better ranked "agents".
                     m.start(activity("agents", 9));
                     m.start(activity("now-playing", 1));
                     m.lockScreen = lockPrefixes;
                     m.showAlert(activity("volume"));
                 },
                 "volume", "now-playing", Presentation::expanded, false},
        SlotCase{"lockedOtherAlertDoesNotShow",
                 [](IslandModel& m) {
                     // An alert that is not on the list does not open the island either; it stays
                     // compact as if no alert had been set.
                     m.start(activity("now-playing", 1));
                     m.lockScreen = lockPrefixes;
                     m.showAlert(activity("agent-request"));
                 },
                 "now-playing", "-", Presentation::compact, false},
        SlotCase{"lockedWithEmptyListLetsNothingThrough",
                 [](IslandModel& m) {
                     m.start(activity("now-playing"));
                     m.fallback = activity("battery-fallback");
                     m.isHovering = true;
                     // An empty list still means locked and matches no id, so even the fallback
                     // under the pointer is held back. That differs from the rows that leave
                     // lockScreen unset, where nothing is filtered.
                     m.lockScreen = std::vector<std::string>{};
                 },
                 "-", "-", Presentation::hidden, false},
        SlotCase{"lockedFallbackPassesTheFilter",
                 [](IslandModel& m) {
                     // The ongoing activity is filtered out first, which leaves room for the
                     // fallback. Its id then has to match the list as well.
                     m.start(activity("agents"));
                     m.fallback = activity("battery-fallback");
                     m.isPinned = true;
                     m.lockScreen = lockPrefixes;
                 },
                 "battery-fallback", "-", Presentation::expanded, false}),
    [](const testing::TestParamInfo<SlotCase>& info) { return std::string(info.param.name); });

// Dots follow the order of the ongoing list, 5 before -2. "plain" has no indicator colour and so
// adds no dot, although it is quiet too.
TEST_F(IslandModelTest, QuietActivitiesShowAsDotsOnTheHiddenIsland) {
    model.start(activity("privacy", 5, ui::Color::orange));
    model.start(activity("update-pending", -2, ui::Color::green));
    model.start(activity("plain", -5));
    for (auto id : {"privacy", "update-pending", "plain"}) model.setQuiet(id, true);
    const auto dots = model.indicators();
    ASSERT_EQ(dots.size(), 2u);
    EXPECT_EQ(dots[0], ui::Color::orange);
    EXPECT_EQ(dots[1], ui::Color::green);
    // The key holds the presentation, the primary id, the secondary id, the size and the number of
    // dots, in this order.
    EXPECT_EQ(model.animationKey(), (std::vector<std::string>{"hidden", "-", "-", "(181.0, 30.0)", "2"}));

    model.isHovering = true;  // the island is no longer hidden
    EXPECT_TRUE(model.indicators().empty());
}

// One row of the size table: island is the size in the state that setUp makes, maximum the largest
// size for that notch, whatever is shown.
struct SizeCase {
    const char* name;
    ui::Size notch;
    std::function<void(IslandModel&)> setUp;
    ui::Size island;
    ui::Size maximum;
};

class Sizes : public IslandModelTest, public testing::WithParamInterface<SizeCase> {};

// Hidden is the notch less 4 by 2 points, never below 0. Compact adds 128 to the notch's width and
// keeps its height. Expanded is 248 wider than the notch, counting the notch as at least 185, and
// adds the activity's height up to 228: 185 by 32 with a height of 34 gives 433 by 66, and with
// 500 it gives 433 by 260.
TEST_P(Sizes, FollowThePresentation) {
    const SizeCase& c = GetParam();
    model.notchSize = c.notch;
    c.setUp(model);
    EXPECT_EQ(model.islandSize(), c.island);
    EXPECT_EQ(model.maximumSize(), c.maximum);
}

INSTANTIATE_TEST_SUITE_P(
    IslandModel, Sizes,
    testing::Values(
        SizeCase{"hidden", {185, 32}, [](IslandModel&) {}, {181, 30}, {433, 260}},
        SizeCase{"compact", {185, 32}, [](IslandModel& m) { m.start(activity("x")); }, {313, 32}, {433, 260}},
        SizeCase{"expanded", {185, 32}, [](IslandModel& m) { m.showAlert(activity("volume", 0, {}, 34)); },
                 {433, 66}, {433, 260}},
        SizeCase{"expandedGrowsAtMost228", {185, 32},
                 [](IslandModel& m) { m.showAlert(activity("big", 0, {}, 500)); }, {433, 260}, {433, 260}},
        SizeCase{"floatingCompact", {0, 30}, [](IslandModel& m) { m.start(activity("x")); }, {128, 30}, {433, 258}},
        // Without a notch the expanded island is as wide as under the
        // standard one, so that what it shows is laid out as there.
        SizeCase{"floatingExpandedKeepsTheNotchedWidth", {0, 30},
                 [](IslandModel& m) { m.showAlert(activity("hub", 0, {}, 228)); }, {433, 258}, {433, 258}},
        SizeCase{"wideNotchWidensTheExpandedIsland", {250, 32},
                 [](IslandModel& m) { m.showAlert(activity("volume", 0, {}, 34)); }, {498, 66}, {498, 260}},
        SizeCase{"tinyNotchNeverNegative", {3, 1}, [](IslandModel&) {}, {0, 0}, {433, 229}},
        SizeCase{"tallNotchWidensForBubbles", {100, 120}, [](IslandModel& m) { m.start(activity("x")); },
                 {228, 120}, {480, 348}}),
    [](const testing::TestParamInfo<SizeCase>& info) { return std::string(info.param.name); });

// The size in the key keeps one decimal, so a notch half a point wider changes it from 313.0 to
// 313.5 while the activities stay the same.
TEST_F(IslandModelTest, AnimationKeyNamesWhatIsShown) {
    xyz(model);
    EXPECT_EQ(model.animationKey(), (std::vector<std::string>{"compact", "x", "y", "(313.0, 32.0)", "0"}));
    model.notchSize = ui::Size{185.5, 32};
    EXPECT_EQ(model.animationKey()[3], "(313.5, 32.0)");
}

// Each pair of steps stops just before the end and then exactly on it, so the alert must be gone
// at the full duration and not earlier.
TEST_F(IslandModelTest, AlertExpiresAfterItsDuration) {
    model.showAlert(activity("volume"));  // no duration: alertDuration, 3 s
    loop.advance(rt::seconds(2.9));
    EXPECT_TRUE(model.alert.value());
    loop.advance(rt::seconds(0.1));
    EXPECT_FALSE(model.alert.value());

    model.alertDuration = 1;
    model.showAlert(activity("volume"));
    loop.advance(rt::seconds(1));
    EXPECT_FALSE(model.alert.value());

    // A duration passed with the alert wins over alertDuration, which is 1 at this point.
    model.showAlert(activity("volume"), 5);
    loop.advance(rt::seconds(4.9));
    EXPECT_TRUE(model.alert.value());
    loop.advance(rt::seconds(0.1));
    EXPECT_FALSE(model.alert.value());
}

// When the time runs out under the pointer, the alert stays and only alertExpired is set. The
// change of isHovering from true to false then clears both.
TEST_F(IslandModelTest, AlertThatRunsOutUnderThePointerWaitsForItToLeave) {
    model.isHovering = true;
    model.showAlert(activity("volume"), 5);
    loop.advance(rt::seconds(10));
    EXPECT_TRUE(model.alert.value());
    EXPECT_TRUE(model.alertExpired);

    model.isHovering = true;  // assigning the same value changes nothing
    EXPECT_TRUE(model.alert.value());

    model.isHovering = false;
    EXPECT_FALSE(model.alert.value());
    EXPECT_FALSE(model.alertExpired);
}

// The first alert has run out at 6 s and waits for the pointer to leave. Showing another one must
// lower the flag, or leaving would remove the new alert at once. Its own 5 s count from when it
// was shown, so it ends at 11 s.
TEST_F(IslandModelTest, NewAlertStartsAFreshTimerAndResetsTheExpiredFlag) {
    model.isHovering = true;
    model.showAlert(activity("volume"), 5);
    loop.advance(rt::seconds(6));
    ASSERT_TRUE(model.alertExpired);

    model.showAlert(activity("brightness"), 5);
    EXPECT_FALSE(model.alertExpired);
    model.isHovering = false;  // the new alert has not run out
    EXPECT_EQ(idOf(model.alert.value()), "brightness");
    loop.advance(rt::seconds(4.9));
    EXPECT_TRUE(model.alert.value());
    loop.advance(rt::seconds(0.1));
    EXPECT_FALSE(model.alert.value());
}

// Only the pointer holds back an expiry; a pinned island loses its alert on time.
TEST_F(IslandModelTest, PinningDoesNotDeferTheExpiry) {
    model.isPinned = true;
    model.showAlert(activity("volume"), 2);
    loop.advance(rt::seconds(2));
    EXPECT_FALSE(model.alert.value());
}

TEST_F(IslandModelTest, ClearingCancelsThePendingExpiry) {
    model.showAlert(activity("volume"), 2);
    // Copied before the alert is cleared, so that the old work item can still be asked afterwards
    // whether it was cancelled.
    rt::WorkItem pending = model.alertWork;
    model.clearAlert();
    EXPECT_TRUE(pending.isCancelled());
    EXPECT_FALSE(model.alert.value());
    model.showAlert(activity("brightness"), 5);
    // This reaches the time at which the first alert would have expired, while the second still
    // has 3 s to go.
    loop.advance(rt::seconds(2));  // the cancelled expiry does not clear the new alert
    EXPECT_TRUE(model.alert.value());
}

// The model is made on the heap, outside the fixture, so that it can be destroyed while the loop
// lives on. The expiry is due at 1 s and the loop passes it after the model is gone; the test
// passes if advancing returns normally.
TEST(IslandModelLifetime, ExpiryOfAReleasedModelRunsHarmlessly) {
    rt::VirtualLoop loop;
    auto model = std::make_unique<IslandModel>(loop);
    model->showAlert(activity("volume"), 1);
    model.reset();
    loop.advance(rt::seconds(2));
    SUCCEED();
}

}  // namespace
}  // namespace island
