/*
 * Checks how microphone modes are read from and written to simulated applications, and how the
 * panel state repeats that reading on a timer. An application's raw keys become a mode, a list of
 * offers and an active flag; setting a mode depends on the same offers and is logged only when a
 * write is tried. The panel tests count simulator reads and published values to show that
 * refreshes come once a second and that an unchanged status is not announced.
 */
#include "devices/MicModes.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/AppTestServices.h"
#include "platform/sim/SimMicrophoneModes.h"
#include "rt/VirtualLoop.h"
#include "support/LogTail.h"

namespace devices {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Mode = MicModes::Mode;
using Status = MicModes::Status;
using Sim = platform::SimMicrophoneModes;
using json = nlohmann::json;

constexpr const char* kApp = "com.example.meet";

// Selectors named in without are removed while their keys stay, which makes an object that holds a
// value but does not answer for it.
Sim::App withKeys(json keys, std::set<std::string> without = {}) {
    Sim::App app;
    app.keys = std::move(keys);
    for (const auto& selector : without) app.selectors.erase(selector);
    return app;
}

class MicModesTest : public testing::Test {
protected:
    apptest::AppTestServices services;
    Sim modes;

    void SetUp() override { services.useTurkish(); }
};

// A bad key falls back alone and never costs the whole status: the mode becomes standard, the
// offers empty, the flag false. Within the offers, unknown numbers are dropped while order and
// duplicates stay, so {2, 9, 0, 2} gives three modes, but one entry that is not a number empties
// the list.
TEST_F(MicModesTest, StatusReadsEachKeyOnItsOwn) {
    struct Row {
        const char* name;
        Sim::App app;
        std::optional<Status> expected;
    };
    const json full = {
        {"microphoneMode", 2}, {"supportedMicrophoneModes", {0, 1, 2}}, {"isActive", true}};
    for (const Row& row : std::vector<Row>{
             {"present", withKeys(full),
              Status{Mode::voiceIsolation,
                     {Mode::standard, Mode::wideSpectrum, Mode::voiceIsolation},
                     true}},
             {"unknownModeIsStandard", withKeys({{"microphoneMode", 7}}),
              Status{Mode::standard, {}, false}},
             {"modeNotANumber", withKeys({{"microphoneMode", "2"}}),
              Status{Mode::standard, {}, false}},
             {"unknownModesDroppedOrderKept",
              withKeys({{"supportedMicrophoneModes", {2, 9, 0, 2}}}),
              Status{Mode::standard,
                     {Mode::voiceIsolation, Mode::standard, Mode::voiceIsolation},
                     false}},
             {"supportedNotAList", withKeys({{"supportedMicrophoneModes", 1}}),
              Status{Mode::standard, {}, false}},
             {"supportedNotAllNumbers",
              withKeys({{"supportedMicrophoneModes", json::array({1, "2"})}}),
              Status{Mode::standard, {}, false}},
             {"activeAsNumber", withKeys({{"isActive", 1}}), Status{Mode::standard, {}, true}},
             {"noActiveFlag", withKeys({{"microphoneMode", 1}}),
              Status{Mode::wideSpectrum, {}, false}},
             // A key the object does not answer for counts as missing.
             {"selectorsMissing", withKeys(full, {"microphoneMode", "isActive"}),
              Status{Mode::standard,
                     {Mode::standard, Mode::wideSpectrum, Mode::voiceIsolation},
                     false}},
         }) {
        SCOPED_TRACE(row.name);
        modes.setApp(kApp, row.app);
        EXPECT_EQ(MicModes::status(modes, kApp), row.expected);
    }
}

TEST_F(MicModesTest, TheModuleAbsentOrPartlyPresent) {
    modes.setApp(kApp, Sim::app(1, {0, 1}));
    EXPECT_TRUE(MicModes::status(modes, kApp));
    EXPECT_EQ(modes.preferredModeReads(), 1);

    // Each failure is switched on alone and undone before the next. Together with the first status
    // call, the three failed ones and the failed set make the five preferred-mode reads expected
    // below.
    EXPECT_FALSE(MicModes::status(modes, "com.example.unknown"));
    modes.setLookupAnswered(false);
    EXPECT_FALSE(MicModes::status(modes, kApp));
    modes.setLookupAnswered(true);
    modes.setClassPresent(false);
    EXPECT_FALSE(MicModes::status(modes, kApp));
    EXPECT_FALSE(MicModes::set(modes, Mode::standard, kApp));
    // The preferred mode is read before every look-up, even a failing one.
    EXPECT_EQ(modes.preferredModeReads(), 5);
    modes.setClassPresent(true);
    auto odd = Sim::app(1, {0, 1});
    odd.answersNonObject = true;
    modes.setApp(kApp, odd);
    EXPECT_FALSE(MicModes::status(modes, kApp));
}

TEST_F(MicModesTest, SettingWritesOnlyOfferedModesAndLogsTheAttempt) {
    // Must exist before the first set, because the messages compared at the end include that one.
    testsupport::LogTail log;
    modes.setApp(kApp, Sim::app(0, {0, 2}));
    EXPECT_TRUE(MicModes::set(modes, Mode::voiceIsolation, kApp));
    EXPECT_EQ(MicModes::status(modes, kApp)->mode, Mode::voiceIsolation);

    // Not offered: no write, no log line.
    EXPECT_FALSE(MicModes::set(modes, Mode::wideSpectrum, kApp));
    // Unknown application: the same.
    EXPECT_FALSE(MicModes::set(modes, Mode::standard, "com.example.unknown"));
    // Not writable: the same.
    auto readOnly = Sim::app(0, {0, 2});
    // The mode can still be read and is offered; only the missing setter stops the write.
    readOnly.selectors.erase("setMicrophoneMode:");
    modes.setApp("com.example.readonly", readOnly);
    EXPECT_FALSE(MicModes::set(modes, Mode::voiceIsolation, "com.example.readonly"));
    // Of the four attempts so far only the first was written, with 2 as the number for voice
    // isolation.
    ASSERT_EQ(modes.writes().size(), 1u);
    EXPECT_EQ(modes.writes()[0].value, 2);

    // A write the system ignores is reported as not made.
    auto stubborn = Sim::app(0, {0, 2});
    // The write is tried, so it is logged, but the mode stays as it was and set returns false.
    stubborn.ignoresWrites = true;
    modes.setApp("com.example.stubborn", stubborn);
    EXPECT_FALSE(MicModes::set(modes, Mode::voiceIsolation, "com.example.stubborn"));

    EXPECT_THAT(log.messages(),
                ElementsAre("mikrofon modu com.example.meet → Ses İzolasyonu: değişti",
                            "mikrofon modu com.example.stubborn → Ses İzolasyonu: değişmedi"));
}

TEST_F(MicModesTest, ModesTitlesAndSymbols) {
    EXPECT_EQ(MicModes::mode(0), Mode::standard);
    EXPECT_EQ(MicModes::mode(2), Mode::voiceIsolation);
    // mode() itself gives nothing for an unknown number; it is status() that turns such a number
    // into standard.
    EXPECT_EQ(MicModes::mode(3), std::nullopt);
    EXPECT_EQ(MicModes::mode(-1), std::nullopt);
    EXPECT_EQ(MicModes::title(Mode::wideSpectrum), "Geniş Spektrum");
    EXPECT_EQ(MicModes::symbol(Mode::voiceIsolation), "person.wave.2.fill");
}

// ---- The panel state -------------------------------------------------------------------

class MicModePanelTest : public MicModesTest {
protected:
    rt::VirtualLoop loop;
    MicModePanelState panel{loop, modes};
    // Must be declared before sub: subscribing delivers the current status at once, so the sink
    // already pushes here while the fixture is being built.
    std::vector<std::optional<Status>> published;
    rt::Subscription sub = panel.status.publisher().sink(
        [this](const std::optional<Status>& s) { published.push_back(s); });
};

TEST_F(MicModePanelTest, RefreshPublishesOnlyChanges) {
    panel.refresh();  // no application: none again
    EXPECT_EQ(published.size(), 1u);
    modes.setApp(kApp, Sim::app(0, {0, 1, 2}));
    panel.bundleID = kApp;
    panel.refresh();
    // The second refresh finds the same status, so published grows by one entry for both calls,
    // from one to two.
    panel.refresh();
    ASSERT_EQ(published.size(), 2u);
    EXPECT_EQ(published.back()->mode, Mode::standard);

    // While frozen, a refresh leaves the status alone even though the application's mode has
    // changed from 0 to 1.
    panel.frozen = true;
    modes.setApp(kApp, Sim::app(1, {0, 1, 2}));
    panel.refresh();
    EXPECT_EQ(published.size(), 2u);
}

TEST_F(MicModePanelTest, StartRefreshesEverySecondWithOneTimer) {
    modes.setApp(kApp, Sim::app(0, {0, 1, 2}));
    panel.bundleID = kApp;
    panel.start();
    panel.start();  // a second opening replaces the timer
    EXPECT_TRUE(panel.isRefreshing());
    // Counted after both starts, so that reads made while starting do not matter. From here one
    // timer adds one read a second; a leftover first timer would add two.
    const int reads = modes.preferredModeReads();
    loop.advance(rt::seconds(1));
    EXPECT_EQ(modes.preferredModeReads(), reads + 1);
    modes.setApp(kApp, Sim::app(2, {0, 1, 2}));
    loop.advance(rt::seconds(1));
    EXPECT_EQ(panel.status->value().mode, Mode::voiceIsolation);

    panel.stop();
    EXPECT_FALSE(panel.isRefreshing());
    // Three more seconds add no read, so the total stays at the two made before stop().
    loop.advance(rt::seconds(3));
    EXPECT_EQ(modes.preferredModeReads(), reads + 2);
}

}  // namespace
}  // namespace devices
