// The text caches keep what frames keep asking for and let go of what
// passed through once, within two generations.
#include <gtest/gtest.h>

#include <string>

#include "ui/drawing/RecentCache.h"

using ui::RecentCache;

TEST(RecentCache, WhatIsUsedEveryGenerationStaysAndWhatPassedThroughGoes) {
    RecentCache<int, std::string> cache(4);
    cache.emplace(0, "kept");
    const std::string* kept = cache.find(0);
    ASSERT_NE(kept, nullptr);
    // A stream of texts shown once, the kept one asked for between them as
    // a frame would: it never leaves, and never moves.
    for (int i = 1; i <= 40; ++i) {
        cache.emplace(i, std::to_string(i));
        if (i % 3 == 0) {
            const std::string* again = cache.find(0);
            ASSERT_NE(again, nullptr) << "after " << i;
            EXPECT_EQ(again, kept) << "after " << i;
            EXPECT_EQ(*again, "kept");
        }
        EXPECT_LE(cache.size(), 2 * cache.generation()) << "after " << i;
    }
    // The last additions are there; those of more than two generations ago
    // are not.
    EXPECT_NE(cache.find(40), nullptr);
    EXPECT_NE(cache.find(38), nullptr);
    EXPECT_EQ(cache.find(1), nullptr);
    EXPECT_EQ(cache.find(20), nullptr);
}

TEST(RecentCache, AnEntryLastsAGenerationOfAdditionsAfterItsLastUse) {
    struct Case {
        const char* name;
        int laterAdditions;
        bool kept;
    };
    // Generation 4, the entry used last in a full current generation: the
    // next addition turns it into the previous one, the turnover after
    // that drops it. A generation of additions later it is still there,
    // two generations later gone.
    for (const Case& c : {Case{"none", 0, true}, Case{"one", 1, true},
                          Case{"a generation", 4, true}, Case{"two generations", 8, false}}) {
        RecentCache<int, int> cache(4);
        for (int i = 100; i < 103; ++i) cache.emplace(i, i);
        cache.emplace(1, 1);  // fills the current generation
        ASSERT_NE(cache.find(1), nullptr) << c.name;
        for (int i = 0; i < c.laterAdditions; ++i) cache.emplace(200 + i, i);
        EXPECT_EQ(cache.find(1) != nullptr, c.kept) << c.name;
    }
}

TEST(RecentCache, AddingAKeyAgainReplacesItInEitherGeneration) {
    RecentCache<int, int> cache(2);
    cache.emplace(1, 10);
    cache.emplace(2, 20);
    cache.emplace(3, 30);  // 1 and 2 are now the previous generation
    cache.emplace(1, 11);
    ASSERT_NE(cache.find(1), nullptr);
    EXPECT_EQ(*cache.find(1), 11);
    EXPECT_EQ(cache.size(), 3u);
}
