/*
 * Exercises the rt reactive types by recording what sinks receive in local vectors and comparing
 * the whole sequence. A Published hands its current value to a new sink at once and each assigned
 * value before storing it, while a Subject passes on just what is sent after subscribing.
 * Operators are chained onto a publisher and end in a sink. The timing tests use a VirtualLoop, so
 * delayed and posted work runs when the test advances or drains the loop.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rt/Published.h"
#include "rt/VirtualLoop.h"

using namespace std::chrono_literals;

namespace {

TEST(Published, ReplaysCurrentThenEveryAssignmentBeforeStore) {
    rt::Published<int> value(1);
    std::vector<std::pair<int, int>> seen;  // (delivered, stored at delivery)
    auto sub = value.sink([&](int v) { seen.push_back({v, value.value()}); });
    // The sink gets 2 while value() still reads 1, which gives the pair {2, 1}. A sink that needs
    // the new state has to use its argument.
    value = 2;
    value = 2;  // equal values are delivered too
    EXPECT_EQ(seen, (std::vector<std::pair<int, int>>{{1, 1}, {2, 1}, {2, 2}}));
    EXPECT_EQ(*value, 2);
}

TEST(Published, CancelStopsDeliveryEvenMidSend) {
    rt::Published<int> value(0);
    std::vector<std::string> seen;
    // Declared ahead of the first sink because that lambda captures it by reference. The replay of
    // 0 reaches the lambda before second is assigned, and the v == 1 test leaves it alone then.
    rt::Subscription second;
    auto first = value.sink([&](int v) {
        seen.push_back("first" + std::to_string(v));
        if (v == 1) second.cancel();
    });
    second = value.sink([&](int v) { seen.push_back("second" + std::to_string(v)); });
    // first is served before second and cancels it while 1 is still being sent, so "second1" never
    // appears.
    value = 1;
    value = 2;
    EXPECT_EQ(seen, (std::vector<std::string>{"first0", "second0", "first1", "first2"}));
    first.cancel();
    value = 3;
    EXPECT_EQ(seen.size(), 4u);
}

TEST(Published, SubscriptionOutlivingOwnerIsHarmless) {
    rt::Subscription sub;
    {
        rt::Published<int> value(0);
        sub = value.sink([](int) {});
    }
    sub.cancel();
    SUCCEED();
}

TEST(Published, WillChangeFiresBeforeValueDelivery) {
    rt::Published<int> value(0);
    std::vector<std::string> order;
    auto a = value.objectWillChange().sink([&](rt::Unit) { order.push_back("will"); });
    // dropFirst swallows the replayed 0, so the only "value" entry comes from the assignment of 5.
    auto b = value.publisher().dropFirst().sink([&](int) { order.push_back("value"); });
    value = 5;
    EXPECT_EQ(order, (std::vector<std::string>{"will", "value"}));
}

TEST(Subject, DeliversOnlyLaterEvents) {
    rt::Subject<std::string> events;
    events.send("before");
    std::vector<std::string> seen;
    auto sub = events.sink([&](const std::string& s) { seen.push_back(s); });
    events.send("after");
    EXPECT_EQ(seen, (std::vector<std::string>{"after"}));
}

TEST(Operators, MapDedupDropFirstKeepStatePerSubscription) {
    rt::Published<int> value(1);
    // For a, the replayed 1 maps to 0 and is dropped, 5 maps to 0 again, and 12 maps to 1 and gets
    // through. Duplicates are removed before dropFirst, so the dropped 0 still counts as the last
    // value seen.
    auto pipeline = value.publisher().map([](int v) { return v / 10; }).removeDuplicates().dropFirst();
    std::vector<int> a, b;
    auto sa = pipeline.sink([&](int v) { a.push_back(v); });
    value = 5;   // 0 again: deduplicated
    value = 12;  // 1
    auto sb = pipeline.sink([&](int v) { b.push_back(v); });  // its own first (1) dropped
    value = 13;  // 1: dup for both
    value = 25;  // 2
    EXPECT_EQ(a, (std::vector<int>{1, 2}));
    EXPECT_EQ(b, (std::vector<int>{2}));
}

TEST(Operators, MergeAndCombineLatest) {
    rt::Subject<int> x;
    rt::Published<std::string> y("a");
    std::vector<std::string> merged;
    auto sm = x.publisher().map([](int v) { return std::to_string(v); }).merge(y.publisher()).sink(
        [&](const std::string& s) { merged.push_back(s); });
    std::vector<std::pair<int, std::string>> combined;
    auto sc = rt::combineLatest(x.publisher(), y.publisher()).sink([&](const auto& p) { combined.push_back(p); });
    y = "b";  // x has no value yet: nothing combined
    // The first value of x completes a pair with the latest y, so the replaced "a" never shows up
    // in combined.
    x.send(1);
    y = "c";
    EXPECT_EQ(merged, (std::vector<std::string>{"a", "b", "1", "c"}));
    EXPECT_EQ(combined, (std::vector<std::pair<int, std::string>>{{1, "b"}, {1, "c"}}));
    // toUnit discards the int and string payloads, which lets sources of different types share one
    // list.
    auto all = rt::merge<rt::Unit>({x.publisher().toUnit(), y.publisher().toUnit()});
    int triggers = 0;
    auto st = all.sink([&](rt::Unit) { ++triggers; });
    EXPECT_EQ(triggers, 1);  // the published source replays
    x.send(2);
    EXPECT_EQ(triggers, 2);
}

TEST(Operators, DebounceOnLoopClock) {
    rt::VirtualLoop loop;
    rt::Subject<int> input;
    std::vector<int> out;
    auto sub = input.publisher().debounce(loop, 1s).sink([&](int v) { out.push_back(v); });
    input.send(1);
    loop.advance(500ms);
    // Restarts the one-second wait at 500ms: 1 is discarded and 2 falls due at 1500ms. The
    // emptiness check happens at 1400ms, and the last 100ms bring the delivery.
    input.send(2);
    loop.advance(900ms);
    EXPECT_TRUE(out.empty());
    loop.advance(100ms);
    EXPECT_EQ(out, (std::vector<int>{2}));
    input.send(3);
    sub.cancel();
    loop.advance(5s);
    EXPECT_EQ(out, (std::vector<int>{2}));
}

TEST(Operators, ReceiveOnHopsToNextPassAndRespectsCancel) {
    rt::VirtualLoop loop;
    rt::Published<int> value(0);
    std::vector<std::string> order;
    auto hopped = value.publisher().receiveOn(loop).sink([&](int v) { order.push_back("hop" + std::to_string(v)); });
    auto direct = value.publisher().dropFirst().sink([&](int v) {
        loop.post([&order, v] { order.push_back("queue" + std::to_string(v)); });
    });
    EXPECT_TRUE(order.empty());  // even the replayed value is not delivered inline
    value = 1;
    loop.runPending();
    // hop0 was requested first yet runs after queue1, because a hop waits for the pass after the
    // one that runs plain posts.
    EXPECT_EQ(order, (std::vector<std::string>{"queue1", "hop0", "hop1"}));
    value = 2;
    // The hop for 2 is already waiting at this point. Hops run after posts, so it would be the
    // last entry if cancelling did not drop it.
    hopped.cancel();
    loop.runPending();
    EXPECT_EQ(order.back(), "queue2");
}

TEST(Lifetime, GuardedWorkDoesNothingOnceOwnerIsGone) {
    rt::VirtualLoop loop;
    int runs = 0;
    struct Owner {
        rt::Lifetime life;
    };
    auto owner = std::make_unique<Owner>();
    auto a = loop.after(1s, owner->life.guard([&] { ++runs; }));
    auto b = loop.after(2s, owner->life.guard([&] { ++runs; }));
    loop.advance(1s);
    // Ends the Lifetime between the two timers. The second still falls due at 2s, but its guarded
    // body does nothing and runs stays at 1.
    owner.reset();
    loop.advance(1s);
    EXPECT_EQ(runs, 1);
}

}  // namespace
