// Parsing of JSON from outside: a nesting cap before anything recurses.
#include "agents/AgentJson.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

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

TEST(AgentJsonTest, NumbersThatWouldChangeWhenWrittenBack) {
    struct Case {
        const char* text;
        std::optional<std::string> inexact;
    };
    const Case cases[] = {
        {R"({"a": 1, "b": -2, "c": 0.5, "d": 1e2, "e": -0.0, "f": 0})", std::nullopt},
        {"[18446744073709551615, -9223372036854775808]", std::nullopt},
        {"[1e20, 100000000000000000000, 1.7976931348623157e308]", std::nullopt},
        {"[0.1, 0.30000000000000004, 2.5E-3, 1.50, 0e5]", std::nullopt},
        {"[123456789012345678901234567890]", "123456789012345678901234567890"},
        {"[18446744073709551616]", "18446744073709551616"},
        {"[-9223372036854775809]", "-9223372036854775809"},
        {"[1e-400]", "1e-400"},
        {"[0.1, 0.10000000000000000001]", "0.10000000000000000001"},
        {"[4.9e-324]", "4.9e-324"},
        // Digits inside strings are no numbers.
        {R"({"123456789012345678901234567890": "1e-400"})", std::nullopt},
        {R"(["\"", 1e-400])", "1e-400"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        ASSERT_TRUE(agents::parseJson(c.text));
        EXPECT_EQ(agents::inexactNumber(c.text), c.inexact);
    }
}

}  // namespace
