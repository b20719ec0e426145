// Event monitors of the simulated pointer, and its events for the
// simulation control.
#include "platform/sim/SimEventMonitors.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/sim/SimControl.h"
#include "rt/VirtualLoop.h"

namespace platform {
namespace {

using namespace std::chrono_literals;

// Short names keep the expected logs readable. A type without a case falls out of the switch and
// gives "?".
const char* nameOf(EventType type) {
    switch (type) {
        case EventType::leftMouseDown:
            return "leftDown";
        case EventType::leftMouseUp:
            return "leftUp";
        case EventType::rightMouseDown:
            return "rightDown";
        case EventType::rightMouseUp:
            return "rightUp";
        case EventType::mouseMoved:
            return "moved";
        case EventType::leftMouseDragged:
            return "dragged";
        case EventType::scrollWheel:
            return "scroll";
    }
    return "?";
}

class SimEventMonitorsTest : public ::testing::Test {
protected:
    // "<monitor>:<type>" for every event a monitor saw.
    EventMonitors::GlobalHandler recordGlobal(std::string name) {
        // The handler runs long after this call, so it keeps its own copy of the name.
        return [this, name](const Event& e) { seen.push_back(name + ":" + nameOf(e.type)); };
    }

    rt::VirtualLoop loop;
    SimEventMonitors monitors{loop};
    std::vector<std::string> seen;
};

TEST_F(SimEventMonitorsTest, GlobalMonitorsRunInOrderAndSeeOnlyTheirMask) {
    auto a = monitors.addGlobalMonitor(kMouseMonitorMask, recordGlobal("a"));
    // The two masks share only mouseMoved: a move reaches both monitors, a right press only "a"
    // and a scroll only "b".
    auto b = monitors.addGlobalMonitor(
        maskOf(EventType::scrollWheel) | maskOf(EventType::mouseMoved), recordGlobal("b"));
    // Accepts every event type, so a missing "local" in the log proves that injectGlobal bypasses
    // the local monitors.
    auto local = monitors.addLocalMonitor(~EventMask{0}, [this](const Event& e) {
        seen.push_back("local");
        return std::optional<Event>(e);
    });
    monitors.injectGlobal(monitors.moveEvent({1, 2}));
    for (const Event& e : monitors.clickEvents({3, 4}, /*right=*/true)) monitors.injectGlobal(e);
    monitors.injectGlobal(monitors.scrollEvent({5, 6}, 0, 1, false));
    // rightMouseUp is in neither mask: the island never asked for it.
    EXPECT_EQ(seen, (std::vector<std::string>{"a:moved", "b:moved", "a:rightDown", "b:scroll"}));
    // The last injected event was the scroll at {5, 6}, so scrolling places the pointer just as
    // moving does.
    EXPECT_EQ(monitors.mouseLocation(), (rt::Point{5, 6}));
}

TEST_F(SimEventMonitorsTest, LocalMonitorsChainTheirResultsAndADropEndsTheChain) {
    std::vector<std::string> order;
    auto moveIt = monitors.addLocalMonitor(kMouseMonitorMask, [&](const Event& e) {
        order.push_back("moveIt");
        Event changed = e;
        // Only the copy changes. Returning it makes it the input of the next monitor whose mask
        // matches.
        changed.location = {100, 100};
        return std::optional<Event>(changed);
    });
    auto scrollOnly = monitors.addLocalMonitor(maskOf(EventType::scrollWheel), [&](const Event& e) {
        order.push_back("scrollOnly");
        return std::optional<Event>(e);
    });
    bool dropDrags = true;
    auto dropper =
        monitors.addLocalMonitor(kMouseMonitorMask, [&](const Event& e) -> std::optional<Event> {
            // Logs the x it was handed, which tells whether the change made by moveIt arrived: 100
            // if so, 7 or 9 if not.
            order.push_back("dropper@" + std::to_string(int(e.location.x)));
            if (dropDrags && e.type == EventType::leftMouseDragged) return std::nullopt;
            return e;
        });
    auto last = monitors.addLocalMonitor(kMouseMonitorMask, [&](const Event& e) {
        order.push_back("last");
        return std::optional<Event>(e);
    });

    // The drag passes moveIt, skips scrollOnly because of its mask and is dropped by dropper. So
    // "last" never runs and the caller gets no event.
    EXPECT_EQ(monitors.injectLocal(monitors.dragEvent({7, 8})), std::nullopt);
    EXPECT_EQ(order, (std::vector<std::string>{"moveIt", "dropper@100"}));
    // The pointer is where the event happened, not where a monitor moved it.
    EXPECT_EQ(monitors.mouseLocation(), (rt::Point{7, 8}));

    order.clear();
    auto delivered = monitors.injectLocal(monitors.moveEvent({9, 9}));
    ASSERT_TRUE(delivered);
    // The caller receives the event as the chain left it, not the one it injected at {9, 9}.
    EXPECT_EQ(delivered->location, (rt::Point{100, 100}));
    EXPECT_EQ(order, (std::vector<std::string>{"moveIt", "dropper@100", "last"}));

    order.clear();
    // The scroll type lies outside kMouseMonitorMask, so the other three monitors are skipped, and
    // being skipped does not count as a drop.
    EXPECT_TRUE(monitors.injectLocal(monitors.scrollEvent({1, 1}, 0, -3, true, phaseBegan)));
    EXPECT_EQ(order, (std::vector<std::string>{"scrollOnly"}));
}

TEST_F(SimEventMonitorsTest, DroppingATokenRemovesTheMonitorEvenInsideAHandler) {
    // Declared before the handlers because the first one captures all three by reference and
    // resets or assigns them while it runs.
    EventMonitors::Token once, later, added;
    once = monitors.addGlobalMonitor(kMouseMonitorMask, [&](const Event& e) {
        seen.push_back(std::string("once:") + nameOf(e.type));
        // The handler goes on using its captures after this line, so the monitors must keep the
        // callable alive until it returns, even though its registration is gone.
        once.reset();   // itself
        later.reset();  // one that has not run yet for this event
        if (!added) added = monitors.addGlobalMonitor(kMouseMonitorMask, recordGlobal("added"));
    });
    later = monitors.addGlobalMonitor(kMouseMonitorMask, recordGlobal("later"));
    auto stays = monitors.addGlobalMonitor(kMouseMonitorMask, recordGlobal("stays"));

    // The first move runs "once", which removes itself and "later" and adds "added", and then
    // "stays". The second move runs "stays" and "added", in order of registration.
    monitors.injectGlobal(monitors.moveEvent({0, 0}));
    monitors.injectGlobal(monitors.moveEvent({1, 0}));
    // Added during a run: first sees the next event.
    EXPECT_EQ(seen, (std::vector<std::string>{"once:moved", "stays:moved", "stays:moved",
                                              "added:moved"}));

    seen.clear();
    // The handler shares ownership of its own token, so it can reset it from inside. The captured
    // pointer is const in the lambda, but the token it points to is not.
    auto localOnce = std::make_shared<EventMonitors::Token>();
    *localOnce = monitors.addLocalMonitor(kMouseMonitorMask, [&, localOnce](const Event& e) {
        seen.push_back("localOnce");
        localOnce->reset();
        return std::optional<Event>(e);
    });
    // The event survives even though its monitor removed itself while handling it. The second call
    // finds no local monitor left and still returns the event.
    EXPECT_TRUE(monitors.injectLocal(monitors.moveEvent({2, 0})));
    EXPECT_TRUE(monitors.injectLocal(monitors.moveEvent({3, 0})));
    EXPECT_EQ(seen, (std::vector<std::string>{"localOnce"}));
}

TEST_F(SimEventMonitorsTest, TokensMayOutliveTheMonitors) {
    EventMonitors::Token token;
    {
        // Destroyed at the closing brace while the outer token still refers to a monitor
        // registered with it.
        SimEventMonitors shortLived(loop);
        token = shortLived.addGlobalMonitor(kMouseMonitorMask, [](const Event&) {});
    }
    token.reset();  // nothing left to remove from: no crash
}

TEST_F(SimEventMonitorsTest, MadeEventsCopyTheirModelOrAreRefused) {
    // An explicit time of 12.5 makes a copied timestamp distinguishable from one freshly read off
    // the loop clock.
    Event like = monitors.mouseEvent(EventType::leftMouseDragged, {10, 20}, 12.5);
    like.modifierFlags = 0x100000;
    like.windowNumber = 42;
    like.clickCount = 2;
    // Type and location come from the arguments. Time, modifier flags, window number, event number
    // and click count come from the model, while the pressure of the release is expected to be 0.
    auto made = monitors.makeMouseEvent(like, EventType::leftMouseUp, {-10000, -10000});
    ASSERT_TRUE(made);
    EXPECT_EQ(made->type, EventType::leftMouseUp);
    EXPECT_EQ(made->location, (rt::Point{-10000, -10000}));
    EXPECT_EQ(made->timestamp, 12.5);
    EXPECT_EQ(made->modifierFlags, 0x100000u);
    EXPECT_EQ(made->windowNumber, 42);
    EXPECT_EQ(made->eventNumber, like.eventNumber);
    EXPECT_EQ(made->clickCount, 2);
    EXPECT_EQ(made->pressure, 0);

    // With this switch on, the same call yields nullopt, which lets callers exercise their path
    // for an event that could not be made.
    monitors.setRefusesToMakeEvents(true);
    EXPECT_EQ(monitors.makeMouseEvent(like, EventType::leftMouseUp, {0, 0}), std::nullopt);
}

TEST_F(SimEventMonitorsTest, EventsAreStampedOnTheLoopClock) {
    const double t0 = monitors.now();
    // Moves virtual time only, without a real wait. The stamp grows by 0.25, so event times are in
    // seconds.
    loop.advance(250ms);
    Event e = monitors.moveEvent({0, 0});
    EXPECT_NEAR(e.timestamp - t0, 0.25, 1e-9);
    // Event numbers rise even between events made at the same instant.
    EXPECT_GT(monitors.moveEvent({0, 0}).eventNumber, e.eventNumber);
}

// ---- the control's pointer events ----

class PointerControlTest : public SimEventMonitorsTest {
protected:
    // Both monitors take every type and write to one list, so the list shows the route of each
    // event as well as the order across routes. The local one returns the event unchanged and thus
    // never drops anything.
    void SetUp() override {
        monitors.addControlEvents(control);
        global = monitors.addGlobalMonitor(~EventMask{0}, [this](const Event& e) {
            events.push_back({"global", e});
        });
        local = monitors.addLocalMonitor(~EventMask{0}, [this](const Event& e) {
            events.push_back({"local", e});
            return std::optional<Event>(e);
        });
    }

    nlohmann::json send(const std::string& line) {
        return nlohmann::json::parse(control.handle(line));
    }

    // Holds a copy of the event, because the handler only gets a reference to it.
    struct Seen {
        std::string route;
        Event event;
    };
    SimControl control{loop};
    // Derived members are destroyed before those of the base class, so these tokens go while the
    // monitors they belong to still exist.
    EventMonitors::Token global, local;
    std::vector<Seen> events;
};

TEST_F(PointerControlTest, EventsGoToTheGlobalMonitorsUnlessLocal) {
    struct Row {
        const char* name;
        const char* line;
        std::vector<std::pair<std::string, EventType>> expected;
        rt::Point pointer;
    };
    // Without "local" a request goes to the global monitors, and without "button" a click is a
    // left click. One click request becomes a press and a release at the same point.
    const Row rows[] = {
        {"pointer",
         R"({"event":"pointer","x":10,"y":700})",
         {{"global", EventType::mouseMoved}},
         {10, 700}},
        {"local pointer",
         R"({"event":"pointer","x":11,"y":701,"local":true})",
         {{"local", EventType::mouseMoved}},
         {11, 701}},
        {"left click",
         R"({"event":"click","x":5,"y":6})",
         {{"global", EventType::leftMouseDown}, {"global", EventType::leftMouseUp}},
         {5, 6}},
        {"right click on our window",
         R"({"event":"click","x":5,"y":6,"button":"right","local":true})",
         {{"local", EventType::rightMouseDown}, {"local", EventType::rightMouseUp}},
         {5, 6}},
        {"scroll",
         R"({"event":"scroll","x":1,"y":2,"dy":-3})",
         {{"global", EventType::scrollWheel}},
         {1, 2}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The rows share one fixture, so the events of the previous row have to go first.
        events.clear();
        EXPECT_EQ(send(row.line), (nlohmann::json{{"ok", true}}));
        // Must stop on a mismatch, since the loop below indexes both lists by the same i.
        ASSERT_EQ(events.size(), row.expected.size());
        for (size_t i = 0; i < events.size(); ++i) {
            EXPECT_EQ(events[i].route, row.expected[i].first);
            EXPECT_EQ(events[i].event.type, row.expected[i].second);
        }
        // The pointer moves on either route, so a local request updates it too.
        EXPECT_EQ(monitors.mouseLocation(), row.pointer);
    }
}

TEST_F(PointerControlTest, BadFieldsAreRefusedBeforeAnythingHappens) {
    // A known position away from every coordinate in the requests, so a request that moved the
    // pointer before being refused would be noticed.
    monitors.setMouseLocation({1, 1});
    // Covers missing coordinates, wrong JSON types, unknown words for button and phase, a
    // fractional step count and a negative duration. 1e400 is a well-formed JSON number but too
    // large for a double.
    const char* lines[] = {
        R"({"event":"pointer","x":10})",
        R"({"event":"pointer","x":"10","y":1})",
        R"({"event":"pointer","x":1e400,"y":1})",
        R"({"event":"click","x":1,"y":2,"button":"middle"})",
        R"({"event":"click","x":1,"y":2,"local":"yes"})",
        R"({"event":"drag","x":1,"y":2,"toX":3})",
        R"({"event":"drag","x":1,"y":2,"toX":3,"toY":4,"steps":2.5})",
        R"({"event":"drag","x":1,"y":2,"toX":3,"toY":4,"seconds":-1})",
        R"({"event":"scroll","x":1,"y":2,"phase":"begun"})",
        R"({"event":"scroll","x":1,"y":2,"precise":1})",
    };
    for (const char* line : lines) {
        SCOPED_TRACE(line);
        auto reply = send(line);
        EXPECT_EQ(reply["ok"], false);
        EXPECT_TRUE(reply["error"].is_string());
    }
    // The list is not cleared between the lines, so one check at the end covers them all.
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(monitors.mouseLocation(), (rt::Point{1, 1}));
}

// Four steps over 0.08 seconds and 40 points give one drag every 0.02 seconds, 10 points further
// each time: the second is at y 520, stamped t0 + 0.04. Code that derives speed from stamps would
// see 500 points per second.
TEST_F(PointerControlTest, DragIsStampedOverItsDurationForSpeed) {
    const double t0 = monitors.now();
    ASSERT_EQ(
        send(
            R"({"event":"drag","x":100,"y":500,"toX":100,"toY":540,"steps":4,"seconds":0.08,"local":true})")
            ["ok"],
        true);
    // One press, four drags and one release. The indexing below relies on this count.
    ASSERT_EQ(events.size(), 6u);
    EXPECT_EQ(events.front().event.type, EventType::leftMouseDown);
    EXPECT_EQ(events.front().event.location, (rt::Point{100, 500}));
    for (int i = 1; i <= 4; ++i) {
        EXPECT_EQ(events[i].event.type, EventType::leftMouseDragged);
        EXPECT_DOUBLE_EQ(events[i].event.location.y, 500 + 10 * i);
        EXPECT_NEAR(events[i].event.timestamp - t0, 0.02 * i, 1e-9);
    }
    EXPECT_EQ(events.back().event.type, EventType::leftMouseUp);
    EXPECT_EQ(monitors.mouseLocation(), (rt::Point{100, 540}));
}

TEST_F(PointerControlTest, ScrollCarriesDeltasAndPhases) {
    ASSERT_EQ(
        send(
            R"({"event":"scroll","x":1,"y":2,"dx":4,"dy":-6.5,"precise":true,"phase":"mayBegin","momentum":"ended"})")
            ["ok"],
        true);
    ASSERT_EQ(events.size(), 1u);
    const Event& e = events[0].event;
    EXPECT_TRUE(e.hasPreciseScrollingDeltas);
    EXPECT_EQ(e.scrollingDeltaX, 4);
    EXPECT_EQ(e.scrollingDeltaY, -6.5);
    // The request gives phase and momentum different values, so swapping the two fields would fail
    // here.
    EXPECT_EQ(e.phase, phaseMayBegin);
    EXPECT_EQ(e.momentumPhase, phaseEnded);
}

TEST_F(PointerControlTest, EventsOfAGonePointerAreRefused) {
    SimControl other(loop);
    {
        // Lives only in the inner scope, while the control it registered with stays. The request
        // must then get an error reply instead of reaching the destroyed monitors.
        SimEventMonitors gone(loop);
        gone.addControlEvents(other);
    }
    auto reply = nlohmann::json::parse(other.handle(R"({"event":"pointer","x":1,"y":2})"));
    EXPECT_EQ(reply["ok"], false);
}

}  // namespace
}  // namespace platform
