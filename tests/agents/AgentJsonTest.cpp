// Parsing of JSON from outside: a nesting cap before anything recurses.
#include "agents/AgentJson.h"

#include <gtest/gtest.h>

namespace {

TEST(AgentJsonTest, NestingIsCapped) {
    using agents::kMaxJsonDepth;
    using agents::parseJson;
    auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    EXPECT_TRUE(parseJson(nested(kMaxJsonDepth)));
    EXPECT_FALSE(parseJson(nested(kMaxJsonDepth + 1)));
    EXPECT_FALSE(parseJson(std::string(2'000'000, '{')));
    // Brackets inside strings do not count.
    EXPECT_TRUE(parseJson("[\"" + std::string(1000, '[') + "\\\"\"]"));
    EXPECT_FALSE(parseJson("{\"a\":1"));
    EXPECT_FALSE(parseJson(""));
    EXPECT_FALSE(agents::dumpCompact(agents::Json("\xff")));
}

}  // namespace
