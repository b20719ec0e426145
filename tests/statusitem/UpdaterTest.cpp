/*
 * Drives the updater with a simulated update framework and checks both what reaches the flow and
 * which answers go back. A reported step becomes a phase, a version, items or byte counts in the
 * flow, and the user's choice returns through the flow's reply into the framework's list of
 * answers. The updater must be started first, and starts only from a bundle that looks installed
 * and names its key. A report made on the test's own thread shows at once, while one from another
 * thread waits until the virtual loop runs. Checks that end by themselves do so when a test
 * advances that loop.
 */
#include "statusitem/Updater.h"

#include <gtest/gtest.h>

#include <thread>

#include "app/AppTestServices.h"
#include "platform/sim/SimBundle.h"
#include "platform/sim/SimDefaults.h"
#include "platform/sim/SimSoftwareUpdate.h"
#include "rt/VirtualLoop.h"
#include "statusitem/UpdateCardView.h"
#include "support/LogTail.h"

namespace statusitem {
namespace {

using Kind = UpdateFlow::Kind;
using platform::FoundUpdate;

// Two items in the form the notes parser accepts: a symbol attribute, a bold title, an em dash and
// the detail. Notes without such list items give an empty list.
constexpr const char* kNotes =
    "<ul><li data-symbol=\"star\"><b>Lyrics</b> — Lines follow the song.</li>"
    "<li data-symbol=\"bolt\"><b>Faster</b> — Opens at once.</li></ul>";

struct UpdaterTest : ::testing::Test {
    // The members, the updater included, are built before this body runs. Filling in the bundle
    // here still works because its information is read at start(), not on construction.
    UpdaterTest() {
        services.useTurkish();
        bundle.layout().information = {{platform::SoftwareUpdate::kPublicKeyKey, "key"},
                                       {platform::SoftwareUpdate::kFeedURLKey, "https://x/feed.xml"}};
    }
    // Runs the loop once after starting, so that work queued by the start is done before a test
    // looks. Calling it again on a running updater makes no second one.
    Updater& started() {
        updater.start();
        loop.runPending();
        return updater;
    }
    UpdateFlow& flow() { return updater.flow(); }

    // The order of the members matters: the updater is handed the loop, the framework, the bundle
    // and the defaults, so it is declared last, built last and destroyed first.
    apptest::AppTestServices services;
    rt::VirtualLoop loop;
    platform::SimBundle bundle;
    platform::SimSoftwareUpdate framework{&services.defaults};
    Updater updater{{loop, framework, bundle, services.defaults.standard()}};
};

TEST_F(UpdaterTest, StartsOnlyInsideAnInstalledApplicationThatNamesItsKey) {
    platform::SimBundle folder;
    folder.layout().bundlePath = "/home/me/build";
    // The same information as the installed bundle, so that the path alone is the reason for the
    // refusal.
    folder.layout().information = bundle.layout().information;
    Updater fromFolder({loop, framework, folder, services.defaults.standard()});
    fromFolder.start();
    platform::SimBundle keyless;
    Updater withoutKey({loop, framework, keyless, services.defaults.standard()});
    withoutKey.start();
    // Both refusals come before the framework is asked for anything, so they leave no half-made
    // updater behind.
    EXPECT_EQ(framework.updatersMade(), 0);
    EXPECT_EQ(fromFolder.updater(), nullptr);
    EXPECT_FALSE(*fromFolder.canCheck());

    testsupport::LogTail log;
    // The failure counts for one start: the later started() succeeds without clearing it.
    framework.startFailure = "no network";
    updater.start();
    EXPECT_EQ(updater.updater(), nullptr);
    EXPECT_EQ(log.messages(), std::vector<std::string>{"güncelleyici başlamadı: no network"});
    // A later start tries again; a running one is not made twice.
    started();
    started();
    // One for the attempt that failed and one for the start that worked; the third start found an
    // updater running and added none.
    EXPECT_EQ(framework.updatersMade(), 2);
    ASSERT_NE(updater.updater(), nullptr);
    EXPECT_TRUE(*updater.canCheck());
    framework.setCanCheck(false);
    EXPECT_FALSE(*updater.canCheck());
    // The framework leaves this key in the defaults, where the what's-new code takes it as a sign
    // of an earlier launch.
    EXPECT_TRUE(services.defaults.standard().contains(platform::SoftwareUpdate::kLaunchedBeforeKey));
}

TEST_F(UpdaterTest, MirrorsAutomaticChecksAndAnswersTheFeedQuestion) {
    // Set before the start, to show that the mirrored value is taken from the framework and is not
    // a default of the updater's own. The setter below covers the opposite direction.
    framework.setAutomaticallyChecks(false);
    started();
    EXPECT_FALSE(*updater.automaticallyChecks());
    updater.setAutomaticallyChecks(true);
    EXPECT_TRUE(framework.automaticChecks());

    EXPECT_EQ(framework.feedURL(), "https://x/feed.xml");
    // The override is looked up each time the framework asks for the feed, so setting or removing
    // it takes effect without a new start.
    services.defaults.standard().set(Updater::kDebugFeedURLKey, "https://localhost/test.xml");
    EXPECT_EQ(framework.feedURL(), "https://localhost/test.xml");
    services.defaults.standard().remove(Updater::kDebugFeedURLKey);
    EXPECT_EQ(framework.feedURL(), "https://x/feed.xml");

    updater.updater()->checkForUpdates();
    EXPECT_EQ(*flow().phase, Kind::checking);
    EXPECT_TRUE(flow().userInitiated);
}

// Each row: the reports so far take the flow to a phase the card names so.
TEST_F(UpdaterTest, ReportsMoveThePhaseAndTheCardsTexts) {
    started();
    struct Row {
        const char* name;
        std::function<void()> report;
        Kind phase;
        std::string title;
        std::optional<std::string> subtitle;
    };
    // The rows build on one another and must keep their order. Version 2.1 stays in the titles
    // through idle and up to date until the second find replaces it, and an error keeps 2.2. Each
    // report may also add an answer: "ready" gives "install", while "installed", "none" and
    // "error" give an "ok" each.
    const Row rows[] = {
        {"check", [&] { framework.userCheckStarted(); }, Kind::checking,
         "Güncellemeler denetleniyor…", std::nullopt},
        {"found", [&] { framework.found({"2.1", "210", kNotes}, true); }, Kind::found,
         "Velka Notch 2.1 hazır", "Bu sürümde yeni:"},
        {"download", [&] { framework.downloadStarted(); }, Kind::downloading,
         "Velka Notch 2.1 indiriliyor", std::nullopt},
        {"extract", [&] { framework.extractionStarted(); }, Kind::preparing,
         "Velka Notch 2.1 hazırlanıyor", std::nullopt},
        {"ready", [&] { framework.readyToInstall(); }, Kind::installing,
         "Velka Notch 2.1 kuruluyor", "Biraz sonra yeniden açılacak"},
        {"installing", [&] { framework.installing(); }, Kind::installing,
         "Velka Notch 2.1 kuruluyor", "Biraz sonra yeniden açılacak"},
        {"installed", [&] { framework.installedAndRelaunched(); }, Kind::idle,
         "Velka Notch 2.1 hazır", std::nullopt},
        {"none", [&] { framework.noUpdate(); }, Kind::upToDate, "Velka Notch 2.1 hazır",
         std::nullopt},
        {"found without notes", [&] { framework.found({"2.2", "220", "<p>Fixes</p>"}, false); },
         Kind::found, "Velka Notch 2.2 hazır", "Güncellemek için tıkla"},
        {"error", [&] { framework.error("The feed is broken."); }, Kind::failed,
         "Velka Notch 2.2 hazır", std::nullopt},
    };
    for (const Row& row : rows) {
        row.report();
        EXPECT_EQ(flow().phase->kind, row.phase) << row.name;
        EXPECT_EQ(UpdateCardView::title(flow()), row.title) << row.name;
        EXPECT_EQ(UpdateCardView::subtitle(flow()), row.subtitle) << row.name;
    }
    // The loop compares kinds alone; this also checks that the framework's message is kept in the
    // phase.
    EXPECT_EQ(*flow().phase, UpdateFlow::Phase::failed("The feed is broken."));
    // The second find was reported as not started by the user, which overwrites the flag of the
    // first. Its notes hold a paragraph but no list items, so the first find's items are gone as
    // well.
    EXPECT_FALSE(flow().userInitiated);
    EXPECT_TRUE(flow().items->empty());
    // Ready-to-install is answered "install" and acknowledgements are given
    // at once; the first find's question was never answered by the user, so
    // the second find dismissed it.
    EXPECT_EQ(framework.answers(),
              (std::vector<std::string>{"install", "ok", "ok", "dismiss", "ok"}));
}

TEST_F(UpdaterTest, AFoundUpdateWaitsForTheUsersChoice) {
    started();
    framework.found({"2.1", "210", kNotes}, true);
    // Must stop the test on a wrong count, since the next line indexes the list.
    ASSERT_EQ(flow().items->size(), 2u);
    EXPECT_EQ((*flow().items)[0], (WhatsNewItem{"star", "Lyrics", "Lines follow the song.", ""}));
    EXPECT_TRUE(framework.answers().empty());

    // A newer find dismisses the earlier question before it takes its place.
    framework.found({"2.2", "220", ""}, false);
    EXPECT_EQ(framework.answers(), std::vector<std::string>{"dismiss"});
    EXPECT_EQ(*flow().version, "2.2");
    // The first call uses up the reply. The second must not reach the framework, which would
    // otherwise receive two answers to one question.
    flow().install();
    flow().install();  // nothing pending any more
    EXPECT_EQ(framework.answers(), (std::vector<std::string>{"dismiss", "install"}));
    // Installing does not move the phase by itself; the framework's following reports do.
    EXPECT_EQ(*flow().phase, Kind::found);

    framework.found({"2.3", "230", ""}, true);
    flow().later();
    EXPECT_EQ(*flow().phase, Kind::idle);
    EXPECT_EQ(framework.answers().back(), "dismiss");
    flow().later();  // nothing pending: only the phase
    // "dismiss", "install" and "dismiss" so far: the second later() added nothing.
    EXPECT_EQ(framework.answers().size(), 3u);

    // An error or a dismissal drops the question unanswered.
    framework.found({"2.4", "240", ""}, true);
    testsupport::LogTail log;
    framework.error("Signature invalid");
    EXPECT_FALSE(flow().reply);
    EXPECT_EQ(log.messages(), std::vector<std::string>{"güncelleme hatası: Signature invalid"});
    framework.found({"2.4", "240", ""}, true);
    framework.dismissInstallation();
    EXPECT_FALSE(flow().reply);
    EXPECT_EQ(*flow().phase, Kind::idle);
    // The three answers from before plus one "ok". The two questions dropped by the error and by
    // the dismissal added none.
    EXPECT_EQ(framework.answers().size(), 4u);  // + the error's acknowledgement
}

// A dismissal takes a found update back to idle, as the test above shows, but up to date and
// failed stay. The framework may dismiss right after reporting them, and the message would vanish
// before anyone could read it.
TEST_F(UpdaterTest, DismissalKeepsAMessageStillToBeShown) {
    started();
    framework.noUpdate();
    framework.dismissInstallation();
    EXPECT_EQ(*flow().phase, Kind::upToDate);
    framework.error("x");
    framework.dismissInstallation();
    EXPECT_EQ(*flow().phase, UpdateFlow::Phase::failed("x"));
}

TEST_F(UpdaterTest, DownloadProgressCountsBytes) {
    started();
    framework.downloadStarted();
    // Until a length is known there is no fraction to show, so the text is an ellipsis rather than
    // 0 percent.
    EXPECT_FALSE(flow().progress());
    EXPECT_EQ(UpdateCardView::percentText(flow()), "…");
    framework.expectedLength(800);
    framework.dataReceived(100);
    // 100 of 800 bytes is 0.125, or 12.5 percent, which the text rounds up to 13.
    EXPECT_DOUBLE_EQ(*flow().progress(), 0.125);
    EXPECT_EQ(UpdateCardView::percentText(flow()), "%13");  // halves away from zero
    // Now 1000 bytes have come of an expected 800; the fraction stops at 1.
    framework.dataReceived(900);
    EXPECT_DOUBLE_EQ(*flow().progress(), 1.0);
    // A new length starts the count again.
    framework.expectedLength(50);
    EXPECT_EQ(*flow().received, 0u);
}

// Reports from the framework's own threads reach the flow on the main loop,
// in order; acknowledgements do not wait for the loop.
TEST_F(UpdaterTest, ReportsFromOtherThreadsArriveOnTheLoopInOrder) {
    started();
    std::thread worker([&] {
        framework.downloadStarted();
        framework.expectedLength(100);
        framework.dataReceived(40);
        framework.noUpdate();
    });
    // The join comes before any look at the flow, so the checks do not depend on the timing of the
    // thread.
    worker.join();
    // All four reports are still queued. The "ok" for noUpdate is there already because it was
    // given on the worker's thread.
    EXPECT_EQ(*flow().phase, Kind::idle);
    EXPECT_EQ(framework.answers(), std::vector<std::string>{"ok"});
    loop.runPending();
    EXPECT_EQ(*flow().phase, Kind::upToDate);
    // This also proves the order: a length resets the count, so had it been handled after the
    // data, this would be 0.
    EXPECT_EQ(*flow().received, 40u);
    EXPECT_EQ(*flow().expected, 100u);
}

TEST_F(UpdaterTest, PermissionQuestionGoesToTheFrameworksWindow) {
    started();
    std::optional<bool> answer;
    framework.permissionAnswer = false;
    // A second driver on the same flow, called directly to ask the question. The answer is checked
    // without running the loop, so the reply must come before permissionRequest() returns.
    UpdateDriver driver(flow(), framework, loop);
    driver.permissionRequest([&](bool automatic) { answer = automatic; });
    EXPECT_EQ(framework.permissionQuestions(), 1);
    EXPECT_EQ(answer, false);
}

}  // namespace
}  // namespace statusitem

namespace statusitem {
namespace {

// With a loop, the simulated framework ends a user check by itself after
// its short check, with the result it was set to; no other check starts
// meanwhile, and a step reported from outside takes the answer's place.
struct SelfAnsweringCase {
    // Becomes part of the test's name, so it may hold letters, digits and underscores but no
    // spaces.
    const char* name;
    platform::SimSoftwareUpdate::CheckResult result;
    Kind ends;
};

// Keeps the fixture's services, loop and bundle. The parameter comes from WithParamInterface
// because the fixture already derives from Test.
class SelfAnsweringCheck : public UpdaterTest, public ::testing::WithParamInterface<SelfAnsweringCase> {};

TEST_P(SelfAnsweringCheck, EndsWithTheResultItWasSetTo) {
    // Has the loop that the fixture's framework lacks, which is what lets it end a check by
    // itself. It is declared before its updater, so it outlives it.
    platform::SimSoftwareUpdate answering{&services.defaults, &loop};
    answering.result = GetParam().result;
    Updater host{{loop, answering, bundle, services.defaults.standard()}};
    host.start();
    loop.runPending();
    ASSERT_NE(host.updater(), nullptr);
    host.updater()->checkForUpdates();
    EXPECT_EQ(*host.flow().phase, Kind::checking);
    EXPECT_FALSE(*host.canCheck());
    host.updater()->checkForUpdates();
    EXPECT_EQ(answering.userChecks(), 1);
    // Stops 100 ms short of the end; the next step of 200 ms lands 100 ms past it. The pair pins
    // the duration from both sides.
    loop.advance(platform::SimSoftwareUpdate::checkDuration - std::chrono::milliseconds(100));
    EXPECT_EQ(*host.flow().phase, Kind::checking);
    loop.advance(std::chrono::milliseconds(200));
    EXPECT_EQ(host.flow().phase->kind, GetParam().ends);
    EXPECT_TRUE(*host.canCheck());
    // The next check runs again.
    host.updater()->checkForUpdates();
    EXPECT_EQ(answering.userChecks(), 2);
}

// The empty braces in the first row leave the result at its default, so that row checks the
// default itself.
INSTANTIATE_TEST_SUITE_P(
    Results, SelfAnsweringCheck,
    ::testing::Values(
        SelfAnsweringCase{"UpToDateByDefault", {}, Kind::upToDate},
        SelfAnsweringCase{"Found",
                          {platform::SimSoftwareUpdate::CheckResult::Kind::found, {"2.0", "200", kNotes}, ""},
                          Kind::found},
        SelfAnsweringCase{
            "Error", {platform::SimSoftwareUpdate::CheckResult::Kind::error, {}, "The feed is gone."}, Kind::failed}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(UpdaterTest, AStepReportedDuringTheCheckTakesTheAnswersPlace) {
    platform::SimSoftwareUpdate answering{&services.defaults, &loop};
    Updater host{{loop, answering, bundle, services.defaults.standard()}};
    host.start();
    loop.runPending();
    host.updater()->checkForUpdates();
    // The default result is up to date. If the check's own answer were still waiting, the five
    // seconds below would turn the phase from found to up to date.
    answering.found({"3.0", "300", ""}, true);
    EXPECT_EQ(*host.flow().phase, Kind::found);
    loop.advance(std::chrono::seconds(5));
    EXPECT_EQ(*host.flow().phase, Kind::found);
    EXPECT_TRUE(*host.canCheck());

    // Set to wait, a check ends only with a reported step.
    answering.result.kind = platform::SimSoftwareUpdate::CheckResult::Kind::none;
    // Answers the open question and returns to idle, so that the phase seen at the end comes from
    // the new check.
    host.flow().later();
    host.updater()->checkForUpdates();
    loop.advance(std::chrono::seconds(30));
    EXPECT_EQ(*host.flow().phase, Kind::checking);
}

}  // namespace
}  // namespace statusitem
