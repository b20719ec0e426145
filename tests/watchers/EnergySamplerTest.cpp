/*
 * Checks how process power readings become a short list of applications. The text output is
 * parsed, each process is assigned to an application by its bundle path or by what the platform
 * says, and the shares are summed, sorted and cut to the highest few. The fixture feeds this chain
 * a fixed output and a fixed table of process paths, so the sums can be worked out by hand. The
 * last test puts the same sampling behind a monitor that repeats it on a timer and calls back when
 * the list changes.
 */
#include "watchers/EnergySampler.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/AppTestServices.h"
#include "platform/sim/SimProcessSampler.h"
#include "rt/VirtualLoop.h"

namespace watchers {
namespace {

using testing::ElementsAre;

// Two samples as top prints them; only the second counts.
constexpr const char* kTopOutput = R"(Processes: 512 total
PID    POWER
100    99.0
101    50.0

Processes: 512 total, 3 running
PID    POWER
100    0.6
110    0.3
111    0.2
200    0.0
300    5.0
400    2.5
500    bogus
oops
7777   3.0
600    1.0
601    1.0
602    1.0
603    1.0
604    1.0
605    9.0
)";

// Holds the paths behind the process numbers in the sample output. Between them they cover helpers
// of one application, programs outside a bundle, an idle application, a tie for the last places
// and this application's own process.
class EnergySamplerTest : public testing::Test {
protected:
    void SetUp() override {
        services.useEnglish();
        auto app = [this](int pid, const std::string& path) { processes.setPath(pid, path); };
        app(100, "/Applications/Editor.app/Contents/MacOS/Editor");
        // The helper is a bundle within the editor's bundle, so it must be counted for the editor
        // and not as an application of its own.
        app(110, "/Applications/Editor.app/Contents/Frameworks/Helper.app/Contents/MacOS/Helper");
        app(111, "/Applications/Editor.app/Contents/MacOS/Renderer");
        app(200, "/Applications/Idle.app/Contents/MacOS/Idle");
        // This and the next path lie in no bundle, so their 5.0 and 2.5 must not show up, although
        // both exceed the editor's sum.
        app(300, "/usr/libexec/daemon");
        app(400, "/opt/tools/cli");
        app(7777, "/Applications/Velka Notch.app/Contents/MacOS/VelkaNotch");
        app(600, "/Applications/A.app/Contents/MacOS/A");
        app(601, "/Applications/B.app/Contents/MacOS/B");
        app(602, "/Applications/C.app/Contents/MacOS/C");
        app(603, "/Applications/D.app/Contents/MacOS/D");
        app(604, "/Applications/E.app/Contents/MacOS/E");
        app(605, "/Applications/Fast/Browser.app/Contents/MacOS/Browser");
        processes.setOutput(kTopOutput);
    }

    apptest::AppTestServices services;
    platform::SimProcessSampler processes;
    // 7000 stands for this application, and the function leads process 7777 back to it. Without
    // that step its 3.0 would take second place in the list.
    EnergySampler::Context context{processes, 7000,
                                   [](int pid) { return pid == 7777 ? 7000 : pid; }};
};

TEST(EnergyParse, LastSampleOnlyAndBadLinesSkipped) {
    // The header, a process that is no number and a line without a value are skipped, while words
    // after the value do no harm.
    EXPECT_THAT(EnergySampler::parse("PID POWER\n1 2.5\nx 1\n2\n3 4 extra\n"),
                ElementsAre(std::pair<int32_t, double>{1, 2.5}, std::pair<int32_t, double>{3, 4}));
    EXPECT_TRUE(EnergySampler::parse("").empty());
    EXPECT_TRUE(EnergySampler::parse("PID POWER\n").empty());
}

TEST(EnergyAppPath, OutermostBundleAndSystemProgramsLeftOut) {
    // The first .app in the path wins, so the simulator counts for Xcode. System locations give
    // nothing even when the path holds a bundle, and a tool outside a bundle gives nothing
    // wherever it lies.
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"/Applications/Mail.app/Contents/MacOS/Mail", "/Applications/Mail.app"},
        {"/Applications/Xcode.app/Contents/Developer/Sim.app/Contents/MacOS/Sim",
         "/Applications/Xcode.app"},
        {"/System/Library/CoreServices/Finder.app/Contents/MacOS/Finder", std::nullopt},
        {"/usr/bin/top", std::nullopt},
        {"/Library/Apple/x.app/y", std::nullopt},
        {"/opt/bin/tool", std::nullopt},
    };
    for (const auto& [path, expected] : cases)
        EXPECT_EQ(EnergySampler::appPath(path), expected) << path;
    EXPECT_EQ(EnergySampler::displayName("/Applications/Mail.app"), "Mail");
    // A name without the .app ending is kept as it is.
    EXPECT_EQ(EnergySampler::displayName("/Applications/Odd"), "Odd");
}

TEST_F(EnergySamplerTest, SumsPerApplicationKeepsTheFiveHighestAndReportsThemExactly) {
    const auto apps = EnergySampler::sample(context, 5, 1);
    ASSERT_EQ(apps.size(), 5u);
    EXPECT_EQ(apps[0], (EnergyApp{"/Applications/Fast/Browser.app", "Browser", 9.0}));
    EXPECT_EQ(apps[1].path, "/Applications/Editor.app");
    // 0.6 + 0.3 + 0.2 from processes 100, 110 and 111 of the second sample. Had the first sample
    // counted too, its 99.0 and 50.0 would show here.
    EXPECT_DOUBLE_EQ(apps[1].impact, 1.1);
    // A to E tie at 1.0 with three places left, so A, B and C stay and D and E drop out.
    EXPECT_EQ(EnergySampler::report(apps),
              "Browser — 9.0 — /Applications/Fast/Browser.app\n"
              "Editor — 1.1 — /Applications/Editor.app\n"
              "A — 1.0 — /Applications/A.app\n"
              "B — 1.0 — /Applications/B.app\n"
              "C — 1.0 — /Applications/C.app\n");
    // No output at all, as when the program could not be run, gives an empty list.
    processes.setOutput(std::nullopt);
    EXPECT_TRUE(EnergySampler::sample(context, 5, 1).empty());
    EXPECT_EQ(EnergySampler::report({}), "");
}

// A desktop names its applications itself (their entries); the bundle rule
// of the executable no longer applies, and processes of no application
// (daemons, tools) stay out.
TEST_F(EnergySamplerTest, ThePlatformsApplicationsReplaceBundlesWhereItNamesThem) {
    // Records which processes the platform is asked about, for the check on this application
    // below.
    std::vector<int> asked;
    context.application = [&](int pid) -> std::optional<EnergySampler::Application> {
        asked.push_back(pid);
        // The three processes share one entry and are summed under it, whatever their paths say.
        if (pid == 100 || pid == 110 || pid == 111)
            return EnergySampler::Application{"/usr/share/applications/org.example.Editor.desktop",
                                              "Text Editor"};
        if (pid == 400) return EnergySampler::Application{"/home/u/.local/share/applications/cli.desktop", "CLI"};
        return std::nullopt;
    };
    // The browser's 9.0 led the list in the bundle test; the platform names no application for it,
    // so it is gone here.
    const auto apps = EnergySampler::sample(context, 5, 1);
    ASSERT_EQ(apps.size(), 2u);
    const std::vector<EnergyApp> expected{{"/home/u/.local/share/applications/cli.desktop", "CLI", 2.5},
                                          {"/usr/share/applications/org.example.Editor.desktop", "Text Editor", 1.1}};
    for (size_t i = 0; i < expected.size(); ++i) {
        // The shares are sums of the processes' own, exact only to rounding.
        EXPECT_EQ(apps[i].path, expected[i].path);
        EXPECT_EQ(apps[i].name, expected[i].name);
        EXPECT_NEAR(apps[i].impact, expected[i].impact, 1e-9);
    }
    // Process 7777 is led back to 7000 and dropped before the question is put.
    EXPECT_EQ(std::count(asked.begin(), asked.end(), 7000), 0) << "this application is left out first";
    EXPECT_EQ(processes.runs(), 1);
}

TEST_F(EnergySamplerTest, MonitorSamplesInTheBackgroundAndReportsOnlyChanges) {
    rt::VirtualLoop loop;
    // The monitor is given the sampling as a function, so the run counter of the simulated sampler
    // shows how often it really sampled.
    EnergyMonitor monitor(loop, [this] { return EnergySampler::sample(context, 5, 1); });
    int changes = 0;
    monitor.onChange = [&] { ++changes; };
    monitor.start();
    monitor.start();  // a second menu opening while the first sample runs
    EXPECT_TRUE(monitor.isSampling());
    // The sample ends outside this call, so the test waits for the state to change and does not
    // count on a fixed time.
    ASSERT_TRUE(loop.runUntil([&] { return !monitor.isSampling(); }));
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(monitor.apps()->size(), 5u);
    EXPECT_EQ(processes.runs(), 1) << "no second sample while one runs";
    // Long enough for the next timed sample. Had the double start left two timers, the counter
    // would go past two.
    loop.advance(rt::seconds(10));
    ASSERT_TRUE(loop.runUntil([&] { return !monitor.isSampling(); }));
    EXPECT_EQ(processes.runs(), 2) << "exactly one timer";
    EXPECT_EQ(changes, 1) << "the same list calls no one";
}

}  // namespace
}  // namespace watchers
