/*
 * Checks how the controller turns what its watchers report into alerts and ongoing activities, and
 * how settings start and stop those watchers. Simulated services supply downloads, cameras, file
 * attributes and the pasteboard, while screenshots are real files in a temporary home. Timed
 * behaviour is checked with advance(); work that finishes outside the virtual clock, such as
 * decoding an image, is awaited with runUntil(). Folders and their settings are prepared before
 * make(), because the controller chooses what to watch as it starts.
 */
#include <gmock/gmock.h>

#include <QImage>
#include <fstream>

#include "IslandControllerFixture.h"
#include "tools/ShelfStore.h"
#include "watchers/DownloadMonitor.h"
#include "watchers/NetworkUsageMonitor.h"
#include "watchers/PrivacyMonitor.h"
#include "watchers/ScreenshotWatcher.h"
#include "watchers/WeatherMonitor.h"

namespace islandtest {
namespace {

using Action = platform::SimWorkspace::Action;

class IslandWatchersTest : public IslandControllerTest {
protected:
    // Empty when no alert is up, so the tests can use the result as a plain yes or no as well as
    // compare the id.
    std::optional<std::string> alertID() {
        const auto& alert = *model().alert;
        return alert ? std::optional<std::string>(alert->id) : std::nullopt;
    }
    bool ongoing(const std::string& id) {
        for (const auto& a : *model().ongoing)
            if (a.id == id) return true;
        return false;
    }
    // The screenshot tool's location, moved out of the protected places.
    std::filesystem::path shotsFolder(const std::string& name = "Shots") {
        // Called before make() it sets the folder watched from the start; called again later with
        // another name it plays the user moving the location.
        const auto folder = home.path() / "Pictures" / name;
        std::filesystem::create_directories(folder);
        defaults.suite("com.apple.screencapture")->set("location", folder.string());
        return folder;
    }
};

TEST_F(IslandWatchersTest, DownloadsShowWhileRunningAndAFinishedOneAsAFiveSecondAlert) {
    make();
    const auto downloads = folders.downloads();
    auto p = fileProgress.publish(downloads / "Report.pdf.download", {.total = 100});
    advance(0.01);
    EXPECT_TRUE(ongoing("downloads"));
    fileProgress.finish(p);
    fileProgress.unpublish(p);
    // The activity has gone and the alert has come by now. Its id and the file it opens carry the
    // name without the ".download" ending: Report.pdf.download becomes Report.pdf.
    advance(0.61);
    EXPECT_FALSE(ongoing("downloads"));
    EXPECT_EQ(alertID(), std::optional<std::string>("download-done-Report.pdf"));
    // 4.8 s is past the 3 s island duration wherever in the last 0.61 s the alert appeared, so its
    // longer time must be its own.
    advance(4.8);
    EXPECT_TRUE(alertID()) << "at least 5 s, longer than the 3 s island duration";
    model().alert->value().action();
    EXPECT_FALSE(alertID()) << "opening clears the alert";
    EXPECT_EQ(
        workspace.calls().back(),
        (platform::SimWorkspace::Call{Action::openFile, {(downloads / "Report.pdf").string()}}));

    setStyle([](app::StatusStyle& s) { s.islandDownloads = false; });
    EXPECT_FALSE(controller->downloads().isRunning());
    // Published after the setting went off: a stopped monitor must not bring the activity back.
    fileProgress.publish(downloads / "b.zip.part", {});
    advance(0.01);
    EXPECT_FALSE(ongoing("downloads"));
}

TEST_F(IslandWatchersTest, CameraUseIsAQuietOngoingActivityWithAnAlertWhenItStarts) {
    make();
    cameras.setRunning(cameras.addCamera(std::string("FaceTime HD Camera")), true);
    advance(0.01);
    EXPECT_EQ(alertID(), std::optional<std::string>("privacy-alert"));
    EXPECT_TRUE(ongoing("privacy"));
    // Starting the camera gives two things: an alert that draws attention, and an ongoing entry
    // marked as quiet that stands for the use itself.
    EXPECT_TRUE(model().quiet->count("privacy"));

    setStyle([](app::StatusStyle& s) { s.islandPrivacy = false; });
    EXPECT_FALSE(ongoing("privacy"));
    EXPECT_FALSE(alertID()) << "the privacy alert goes with it";
}

TEST_F(IslandWatchersTest, OwnMicrophoneUseIsReleasedTwoSecondsAfterItStops) {
    make();
    controller->ignoreOwnMicrophone("song", true);
    EXPECT_EQ(controller->privacy().ignoredMicrophone(), std::set<std::string>{"song"});
    controller->ignoreOwnMicrophone("song", false);
    // Still inside the 2 s of grace. Taking the microphone again at 1.5 s must cancel the pending
    // release, or it would fire 0.5 s into the 3 s that follow.
    advance(1.5);
    controller->ignoreOwnMicrophone("song", true);
    advance(3);
    EXPECT_EQ(controller->privacy().ignoredMicrophone(), std::set<std::string>{"song"})
        << "never released";
    controller->ignoreOwnMicrophone("song", false);
    advance(2.01);
    EXPECT_TRUE(controller->privacy().ignoredMicrophone().empty());
}

TEST_F(IslandWatchersTest, AProtectedScreenshotFolderWaitsForApproval) {
    // No screenshot location is set in this test, so the Desktop is the folder the watcher falls
    // back to.
    std::filesystem::create_directories(home.path() / "Desktop");
    make();
    EXPECT_TRUE(controller->screenshotFolderNeedsApproval())
        << "the Desktop without Full Disk Access";
    EXPECT_FALSE(controller->screenshots().isWatching());
    // Approval starts the watching on the running controller; it need not be made again.
    setStyle([](app::StatusStyle& s) { s.screenshotFolderApproved = true; });
    EXPECT_TRUE(controller->screenshots().isWatching());
    EXPECT_EQ(controller->screenshots().folder(), home.path() / "Desktop");
}

// A Linux desktop keeps no folder from the application: whatever folder the
// screenshots land in is watched at once, and no access is asked for.
TEST_F(IslandWatchersTest, ADesktopThatGuardsNoFolderWatchesWithoutAsking) {
    std::filesystem::create_directories(home.path() / "Desktop");
    // The services are changed before the controller is built from them, so the folder is already
    // unguarded when the watcher first decides.
    make([](island::IslandController::Services& s) { s.userFoldersGuarded = false; });
    EXPECT_FALSE(controller->screenshotFolderNeedsApproval());
    EXPECT_TRUE(controller->screenshots().isWatching());
    EXPECT_EQ(controller->screenshots().folder(), home.path() / "Desktop");
}

TEST_F(IslandWatchersTest, ScreenshotsShowForSixSecondsAndTheFolderCheckFollowsAMove) {
    const auto folder = shotsFolder();
    make();
    ASSERT_EQ(controller->screenshots().folder(), folder);
    const auto file = folder / "Shot 1.png";
    // The mark is set before the file exists, so the watcher finds it there whenever it notices
    // the new file.
    attributes.set(file, watchers::ScreenshotWatcher::captureAttribute, "1");
    QImage image(64, 40, QImage::Format_RGB32);
    image.fill(Qt::red);
    ASSERT_TRUE(image.save(QString::fromStdString(file.string()), "PNG"));
    // The image is really written to the disk, so the test waits for the alert to come rather than
    // for a fixed time.
    ASSERT_TRUE(loop.runUntil([&] { return alertID().has_value(); }));
    EXPECT_EQ(alertID(), std::optional<std::string>("screenshot-Shot 1.png"));
    advance(5.9);
    EXPECT_TRUE(alertID());
    model().alert->value().action();
    EXPECT_FALSE(alertID());
    EXPECT_EQ(workspace.calls().back(),
              (platform::SimWorkspace::Call{Action::openFile, {file.string()}}));

    const auto moved = shotsFolder("Elsewhere");
    // The controller is not told of the new location; it finds it by looking again, which it has
    // done by the end of this minute.
    advance(60);
    EXPECT_EQ(controller->screenshots().folder(), moved);
}

TEST_F(IslandWatchersTest, DataUsageAndWeatherFollowTheirSettings) {
    make();
    EXPECT_TRUE(controller->network().isStarted());
    setStyle([](app::StatusStyle& s) { s.networkUsage = false; });
    EXPECT_FALSE(controller->network().isStarted());

    EXPECT_FALSE(controller->weather().isRunning());
    advance(1);
    EXPECT_TRUE(controller->weather().isRunning()) << "1 s after launch";
    setStyle([](app::StatusStyle& s) { s.islandWeather = false; });
    advance(0.5);
    EXPECT_TRUE(controller->weather().isRunning()) << "the pair must rest for 1 s";
    // 0.5 + 0.6 = 1.1 s after the change, so the 1 s of rest is over and the weather stops. Data
    // usage, by contrast, stopped with its setting.
    advance(0.6);
    EXPECT_FALSE(controller->weather().isRunning());
}

}  // namespace
}  // namespace islandtest

namespace islandtest {
namespace {

// Where the workspace cannot move a shot to the trash (here it has none),
// the click does not just close the island: it says so, and the file stays.
TEST_F(IslandWatchersTest, AShotThatCannotBeTrashedSaysSoAndStays) {
    make();
    const auto shot = home.path() / "Shot.png";
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // controller is asked to trash it.
    std::ofstream(shot) << "png";
    controller->trashScreenshot(shot);
    EXPECT_EQ(alertID(), std::optional<std::string>("screenshot-not-trashed"));
    // The request did reach the workspace; it is its failure that the alert reports.
    EXPECT_EQ(workspace.calls().back(),
              (platform::SimWorkspace::Call{Action::recycle, {shot.string()}}));
    EXPECT_TRUE(std::filesystem::exists(shot));
    advance(3.5);
    EXPECT_FALSE(alertID());
}

TEST_F(IslandWatchersTest, AScreenshotIsCopiedAsItsImageAndShelvedAsItsFile) {
    make();
    const auto shot = home.path() / "Shot.png";
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::red);
    ASSERT_TRUE(image.save(QString::fromStdString(shot.string()), "PNG"));
    controller->copyScreenshot(shot);
    // The image is decoded off the main thread: nothing changes until its
    // result comes back through the loop.
    EXPECT_FALSE(pasteboard.pngData().has_value());
    EXPECT_NE(alertID(), std::optional<std::string>("clipboard-copied"));
    ASSERT_TRUE(loop.runUntil([&] { return pasteboard.pngData().has_value(); }));
    EXPECT_EQ(alertID(), std::optional<std::string>("clipboard-copied"));
    QImage copied;
    // Compares the decoded picture and not the bytes, since a PNG of the same image may be encoded
    // differently.
    ASSERT_TRUE(copied.loadFromData(QByteArray::fromStdString(*pasteboard.pngData()), "PNG"));
    EXPECT_EQ(copied.size(), QSize(8, 8));
    EXPECT_EQ(copied.pixelColor(4, 4), QColor(Qt::red));

    // A recording (or an image that does not load) goes as its file.
    const auto movie = home.path() / "Recording.mov";
    std::ofstream(movie) << "moov";
    // A movie needs no decoding, so its file is on the pasteboard as soon as the call returns.
    controller->copyScreenshot(movie);
    EXPECT_EQ(pasteboard.fileURLs(), std::vector<std::string>{movie.string()});
    const auto broken = home.path() / "Broken.png";
    std::ofstream(broken) << "not an image";
    // The ending promises an image, so decoding is tried first and the file is written once that
    // has failed; hence the wait.
    controller->copyScreenshot(broken);
    ASSERT_TRUE(loop.runUntil([&] {
        return pasteboard.fileURLs() == std::vector<std::string>{broken.string()};
    }));
    // The picture copied earlier must be gone too, or a paste could still yield it beside the new
    // file.
    EXPECT_FALSE(pasteboard.pngData().has_value());

    // Copied again and again, the last one asked for stays, however the
    // decodes finish.
    controller->copyScreenshot(shot);
    // The movie is written at once while the shot's decode is still under way; when that result
    // arrives it is out of date and must be dropped.
    controller->copyScreenshot(movie);
    EXPECT_EQ(pasteboard.fileURLs(), std::vector<std::string>{movie.string()});
    // The count would reveal a late write even if the file list were put back afterwards.
    const long changes = pasteboard.changeCount();
    // The condition is never met, so this simply runs the loop for 300 ms to give the earlier
    // decode time to come back.
    loop.runUntil([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_EQ(pasteboard.changeCount(), changes) << "the earlier image's decode was written";
    EXPECT_EQ(pasteboard.fileURLs(), std::vector<std::string>{movie.string()});

    controller->shelveFile(shot);
    ASSERT_EQ(controller->shelf().items()->size(), 1u);
}

}  // namespace
}  // namespace islandtest
