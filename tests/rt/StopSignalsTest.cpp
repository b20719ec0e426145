/*
 * Raises SIGTERM and SIGINT in the test process and checks that StopSignals passes them to its
 * callback through the loop, in order, and puts the earlier SIGTERM handler back when it is
 * destroyed.
 */
#include "rt/StopSignals.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <vector>

#include "rt/VirtualLoop.h"

namespace {

TEST(StopSignals, TermAndIntArriveOnTheLoopAndTheOldHandlersReturn) {
    rt::VirtualLoop loop;
    std::vector<int> heard;
    struct sigaction before {};
    // With a null new action sigaction only reads the current one, kept here for the comparison
    // after the scope ends.
    ASSERT_EQ(::sigaction(SIGTERM, nullptr, &before), 0);
    {
        rt::StopSignals signals(loop, [&](int s) { heard.push_back(s); });
        ASSERT_TRUE(signals.isActive());
        // Only one instance handles them.
        rt::StopSignals second(loop, [&](int) { heard.push_back(-1); });
        EXPECT_FALSE(second.isActive());

        ASSERT_EQ(::raise(SIGTERM), 0);
        ASSERT_EQ(::raise(SIGINT), 0);
        EXPECT_TRUE(heard.empty());  // never inside the handler
        EXPECT_TRUE(loop.runUntil([&] { return heard.size() == 2; }));
        EXPECT_EQ(heard, (std::vector<int>{SIGTERM, SIGINT}));
    }
    struct sigaction now {};
    ASSERT_EQ(::sigaction(SIGTERM, nullptr, &now), 0);
    EXPECT_EQ(now.sa_handler, before.sa_handler);
}

}  // namespace
