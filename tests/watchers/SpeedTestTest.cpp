/*
 * Drives SpeedTest with small shell scripts in place of the measuring tool. A script prints fixed
 * JSON, the test runs the virtual loop until the state leaves running, and then the state, the
 * results and the stored file are checked. The parser is tested apart from this, on raw strings. A
 * test that plants its own SpeedTests.json has to write it before the SpeedTest is constructed,
 * because construction is what loads it.
 */
#include "watchers/SpeedTest.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "WatcherTestLog.h"
#include "app/AppTestServices.h"
#include "app/Log.h"
#include "rt/Files.h"
#include "rt/VirtualLoop.h"

namespace watchers {
namespace {

using State = SpeedTest::State;

class SpeedTestTest : public testing::Test {
protected:
    // A stand-in for the system tool that prints `output`.
    std::string tool(const std::string& output) {
        // The counter gives the scripts of one test different names (tool1.sh, tool2.sh), so a
        // later one does not overwrite an earlier one.
        const auto script = services.home.path() / ("tool" + std::to_string(++tools) + ".sh");
        // The quotes around EOF stop the shell from expanding anything in the output, so the JSON
        // comes out as written. Mode 0755 lets the script be started like a program.
        EXPECT_TRUE(
            rt::writeFileAtomic(script, "#!/bin/sh\ncat <<'EOF'\n" + output + "\nEOF\n", 0755));
        return script.string();
    }
    void finish(SpeedTest& s) {
        // ASSERT_TRUE leaves just this helper when it fails. The test body goes on, and its own
        // state checks then fail too.
        ASSERT_TRUE(loop.runUntil([&] { return s.state->kind != State::running; }));
    }

    apptest::AppTestServices services;
    rt::VirtualLoop loop;
    std::filesystem::path dir = services.home.path() / "Velka Notch";
    int tools = 0;
};

TEST(SpeedTestParse, ReadsTheToolsKeys) {
    using P = SpeedTest::Parsed;
    EXPECT_EQ(SpeedTest::parse(
                  R"({"dl_throughput":250000000,"ul_throughput":40000000,"responsiveness":1500})"),
              (P{250e6, 40e6, 1500}));
    // A missing upload reads as 0 and a missing responsiveness as no value.
    EXPECT_EQ(SpeedTest::parse(R"({"dl_throughput":1e6})"), (P{1e6, 0, std::nullopt}));
    // dl_responsiveness is taken when the plain key is absent.
    EXPECT_EQ(SpeedTest::parse(R"({"dl_throughput":1e6,"dl_responsiveness":900})"),
              (P{1e6, 0, 900}));
    // A download of 0 counts as no result, like a missing download, a JSON array or empty text.
    EXPECT_EQ(SpeedTest::parse(R"({"dl_throughput":0})"), std::nullopt);
    EXPECT_EQ(SpeedTest::parse(R"({"ul_throughput":5})"), std::nullopt);
    EXPECT_EQ(SpeedTest::parse("[1]"), std::nullopt);
    EXPECT_EQ(SpeedTest::parse(""), std::nullopt);
}

TEST_F(SpeedTestTest, RunsTheToolOnceAtATimeAndStoresTheResult) {
    SpeedTest speed(
        loop, dir,
        tool(R"({"dl_throughput":250000000,"ul_throughput":40000000,"responsiveness":1500})"));
    speed.run(std::string("wifi:Home"));
    EXPECT_EQ(speed.state->kind, State::running);
    EXPECT_EQ(speed.state->since, loop.wallNow());
    // If this call were taken up, there would be a second result or the one result would name
    // ethernet.
    speed.run(std::string("ethernet"));  // ignored
    finish(speed);
    EXPECT_EQ(speed.state->kind, State::idle);
    ASSERT_EQ(speed.results->size(), 1u);
    EXPECT_EQ(speed.results->front().network, std::optional<std::string>("wifi:Home"));
    EXPECT_EQ(speed.results->front().download, 250e6);
    EXPECT_EQ(speed.latest(std::string("wifi:Home"))->upload, 40e6);
    EXPECT_FALSE(speed.latest(std::nullopt));

    // The second object shares nothing with the first but the folder, so equal results must have
    // come through the file.
    SpeedTest reloaded(loop, dir);
    EXPECT_EQ(reloaded.results.value(), speed.results.value());
}

TEST_F(SpeedTestTest, NoResultFailsWithALogLine) {
    // The mark has to be set before the runs, since text() returns what was logged after it.
    watcherstest::LogSince log;
    SpeedTest speed(loop, dir, tool(R"({"dl_throughput":0})"));
    speed.run(std::nullopt);
    finish(speed);
    EXPECT_EQ(speed.state->kind, State::failed);
    // A program that cannot be started must also end in failed; if it stayed in running, finish()
    // would not succeed.
    SpeedTest missing(loop, dir, (services.home.path() / "no-such-tool").string());
    missing.run(std::nullopt);
    finish(missing);
    EXPECT_EQ(missing.state->kind, State::failed);
    EXPECT_THAT(log.text(), testing::HasSubstr("hız ölçümü sonuç vermedi"));
}

TEST_F(SpeedTestTest, KeepsNinetyDaysAndAHundredResultsAndTrimsOnlyOnAdd) {
    std::vector<SpeedTest::Result> stored;
    const auto now = loop.wallNow();
    // One result is 91 days old and has no network; the other hundred follow from 100 minutes ago
    // to 1 minute ago, so the list runs from oldest to newest.
    stored.push_back({now - std::chrono::hours(24 * 91), std::nullopt, 1, 0, std::nullopt});
    for (int i = 0; i < 100; ++i)
        stored.push_back({now - std::chrono::minutes(100 - i), std::string("ethernet"), 2, 0, {}});
    std::filesystem::create_directories(dir);
    ASSERT_TRUE(rt::writeFileAtomic(dir / "SpeedTests.json", SpeedTest::encode(stored)));
    SpeedTest speed(loop, dir, tool(R"({"dl_throughput":3})"));
    EXPECT_EQ(speed.results->size(), 101u) << "loading trims nothing";
    EXPECT_EQ(speed.latest(std::nullopt)->download, 1);
    // The new result makes 102. The age limit removes stored[0], leaving 101, and the limit of a
    // hundred removes stored[1], so stored[2] comes to the front.
    speed.run(std::nullopt);
    finish(speed);
    ASSERT_EQ(speed.results->size(), 100u);
    EXPECT_EQ(speed.results->back().download, 3);
    EXPECT_EQ(speed.results->front().date, stored[2].date)
        << "the 91-day-old one and then the oldest went";
    EXPECT_EQ(speed.latest(std::nullopt)->download, 3)
        << "an absent id finds only results without a network";

    speed.clear();
    EXPECT_TRUE(speed.results->empty());
    EXPECT_FALSE(std::filesystem::exists(speed.file()));
    speed.clear();  // no file: no complaint
}

TEST_F(SpeedTestTest, ADamagedFileKeepsItsGoodResultsAndACopy) {
    std::filesystem::create_directories(dir);
    // Of the five entries the first and last are good. A text as date and the dates of 1e300 and
    // -1e300 are dropped one by one, while null values and the unknown key "extra" do no harm.
    const std::string file =
        R"([{"date":700000000,"network":"wifi","download":5,"upload":1},{"date":"soon","download":1,"upload":0},)"
        R"({"date":1e300,"download":1,"upload":0},{"date":-1e300,"download":1,"upload":0},)"
        R"({"date":700000001,"network":null,"download":6,"upload":2,"responsiveness":null,"extra":true}])";
    ASSERT_TRUE(rt::writeFileAtomic(dir / "SpeedTests.json", file));
    SpeedTest speed(loop, dir);
    ASSERT_EQ(speed.results->size(), 2u);
    EXPECT_EQ(speed.results->back().network, std::nullopt);
    // The copy equals the original text byte for byte, so the dropped entries can still be
    // recovered from it.
    EXPECT_EQ(rt::readFile(dir / "SpeedTests-unreadable.json"), file);
}

// A FIFO in the file's place once blocked the main thread for good at start.
TEST_F(SpeedTestTest, AFileThatIsNoRegularFileReadsAsAbsent) {
    std::filesystem::create_directories(dir);
    // Opening a FIFO for reading normally waits for a writer, and none comes here, so a plain open
    // would hang the constructor.
    ASSERT_EQ(::mkfifo((dir / "SpeedTests.json").c_str(), 0600), 0);
    SpeedTest speed(loop, dir);
    EXPECT_TRUE(speed.results->empty());
}

}  // namespace
}  // namespace watchers
