// The simulated network quality tool answers the speed test's arguments as
// the real tool does: its JSON keys, its exit status and its time.
#include "platform/sim/SimNetworkQuality.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace platform {
namespace {

// Figures go in through setAnswer, run() turns them into output, and runs() records the arguments
// and the seconds spent on each call. Reading the figures back from the parsed JSON checks the
// keys as well as the values.
TEST(SimNetworkQuality, AnswersTheSpeedTestsArgumentsWithTheToolsJson) {
    SimNetworkQuality tool;
    // With pacing on, the 31 seconds set below would be spent in real time.
    tool.setPaced(false);
    SimNetworkQuality::Answer answer;
    answer.download = 250e6;
    answer.upload = 40e6;
    answer.responsiveness = 1500;
    answer.seconds = 31;
    tool.setAnswer(answer);
    const auto ran = tool.run({"-c", "-M", "25"});
    ASSERT_TRUE(ran.launched);
    EXPECT_TRUE(ran.status.success());
    const auto json = nlohmann::json::parse(ran.out);
    EXPECT_EQ(json.at("dl_throughput").get<double>(), 250e6);
    EXPECT_EQ(json.at("ul_throughput").get<double>(), 40e6);
    EXPECT_EQ(json.at("responsiveness").get<double>(), 1500);
    EXPECT_TRUE(json.at("base_rtt").is_number());
    EXPECT_TRUE(json.at("interface_name").is_string());
    // "-M 25" cuts a 31-second measurement to 25 seconds.
    ASSERT_EQ(tool.runs().size(), 1u);
    // The shorter of the two times is recorded: min(31, 25) = 25.
    EXPECT_EQ(tool.runs()[0].seconds, 25);
    EXPECT_EQ(tool.runs()[0].arguments, (std::vector<std::string>{"-c", "-M", "25"}));

    // Without "-c" the summary a person reads.
    const auto summary = tool.run({});
    EXPECT_TRUE(summary.status.success());
    // The throughput is set in bits per second and printed in megabits: 250e6 / 1e6 gives 250.000.
    EXPECT_NE(summary.out.find("Downlink capacity: 250.000 Mbps"), std::string::npos) << summary.out;
    EXPECT_NE(summary.out.find("Responsiveness: High (1500 RPM)"), std::string::npos);
    // No "-M" was passed to this second run, so the full 31 seconds stand.
    EXPECT_EQ(tool.runs()[1].seconds, 31);
}

TEST(SimNetworkQuality, FailuresAnswerAsTheRealToolDoes) {
    SimNetworkQuality tool;
    tool.setPaced(false);
    SimNetworkQuality::Answer answer;
    answer.failure = SimNetworkQuality::Answer::Failure::offline;
    tool.setAnswer(answer);
    // Offline, the tool still starts and still prints JSON. The failure shows in the exit status
    // and in the absent throughput key, so a caller has to check for both.
    const auto offline = tool.run({"-c", "-M", "25"});
    ASSERT_TRUE(offline.launched);
    EXPECT_EQ(offline.status.code, 1);
    EXPECT_FALSE(nlohmann::json::parse(offline.out).contains("dl_throughput"));

    answer.failure = SimNetworkQuality::Answer::Failure::missing;
    tool.setAnswer(answer);
    // A missing tool is told apart from a failing one by launched, not by an exit status.
    EXPECT_FALSE(tool.run({"-c"}).launched);

    answer.failure = SimNetworkQuality::Answer::Failure::none;
    tool.setAnswer(answer);
    // The failure is cleared first, so the status 64 comes from the arguments alone: an unknown
    // option, then a limit that is no number.
    EXPECT_EQ(tool.run({"--bogus"}).status.code, 64);
    EXPECT_EQ(tool.run({"-M", "zero"}).status.code, 64);
}

// Paced, a measurement takes its time unless the caller's limit is shorter;
// a tool that goes away ends the measurement in progress.
TEST(SimNetworkQuality, APacedMeasurementStopsAtTheCallersLimit) {
    SimNetworkQuality tool;
    SimNetworkQuality::Answer answer;
    answer.seconds = 20;
    tool.setAnswer(answer);
    // Pacing stays on here. The 20-second measurement meets a limit of 1 ms, so the run reports a
    // timeout instead of a success.
    const auto ran = tool.run({"-c"}, std::chrono::milliseconds(1));
    EXPECT_TRUE(ran.timedOut);
    EXPECT_FALSE(ran.status.success());
}

TEST(SimNetworkQuality, TheControlEventSetsFiguresAndRefusesBadOnes) {
    SimNetworkQuality tool;
    tool.setPaced(false);
    auto events = tool.controlEvents();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].name, "networkQuality");
    // Zero is accepted for both the upload and the seconds; it is the lower edge of the range, as
    // the refused -1 below shows for the download.
    events[0].handler({{"download", 9e7}, {"upload", 0}, {"seconds", 0}});
    EXPECT_EQ(tool.answer().download, 9e7);
    EXPECT_EQ(tool.answer().upload, 0);
    const auto json = nlohmann::json::parse(tool.run({"-c", "-M", "25"}).out);
    // An upload of 0 leaves its key out of the JSON rather than reporting 0.
    EXPECT_FALSE(json.contains("ul_throughput"));
    for (const auto& bad : {nlohmann::json{{"download", -1}}, nlohmann::json{{"seconds", 1e9}},
                            nlohmann::json{{"failure", "sometimes"}}, nlohmann::json{{"upload", "fast"}}})
        EXPECT_THROW(events[0].handler(bad), SimControl::BadRequest) << bad.dump();
    EXPECT_EQ(tool.answer().download, 9e7);
}

}  // namespace
}  // namespace platform
