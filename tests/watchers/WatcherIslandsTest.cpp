/*
 * Draws the download, privacy and screenshot activities in a test scene and looks into the
 * resulting layout: texts and symbols are found by their keys, rows and buttons by the frames of
 * their names, and pictures are saved along the way. The fixtures share a base that hosts an
 * activity in its compact or expanded form, and simulated platform services feed the monitors
 * behind it. The tests at the end need no scene. They read thumbnails from real files and check
 * how ScreenshotThumbnails passes work between a worker thread and the test's loop.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QPainter>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

#include "app/AppTestServices.h"
#include "app/Fmt.h"
#include "devices/IslandForms.h"
#include "platform/sim/SimAudio.h"
#include "platform/sim/SimCameras.h"
#include "platform/sim/SimFileProgress.h"
#include "platform/sim/SimWorkspace.h"
#include "rt/VirtualLoop.h"
#include "support/Snapshots.h"
#include "support/TestEnv.h"
#include "ui/SceneTestSupport.h"
#include "watchers/DownloadIsland.h"
#include "watchers/PrivacyIsland.h"
#include "watchers/ScreenshotIsland.h"

namespace watchers {
namespace {

using devicestest::collectKeys;
using devicestest::compact;
using devicestest::expanded;
using devicestest::minimal;
using devicestest::symbolKey;
using devicestest::textKey;
using Download = DownloadMonitor::Download;

class WatcherIslandsTest : public testing::Test, public uitest::SceneFixture {
protected:
    // The expected texts are Turkish literals, so the language must be set before an activity is
    // drawn.
    void SetUp() override { services.useTurkish(); }

    // The keys are gathered anew from the present layout on every call, so a check sees what was
    // laid out last. A view must have been hosted first, as the scene is read without a check.
    std::set<uint64_t> shown() const {
        std::set<uint64_t> keys;
        collectKeys(scene->layout()->root(), keys);
        return keys;
    }
    bool showsText(const std::string& t) const { return shown().count(textKey(t)) > 0; }
    bool showsSymbol(const std::string& s) const { return shown().count(symbolKey(s)) > 0; }
    void snap(const std::string& name) {
        EXPECT_TRUE(testsupport::saveSnapshot(scene->image(), "watchers", name));
    }
    // As the island view draws its content: dark, white by default.
    static ui::View onIsland(const ui::View& v) {
        return v.colorScheme(ui::ColorScheme::dark).foregroundStyle(ui::Color::white);
    }
    void showCompact(const island::IslandActivity& a) {
        // The activity is captured by copy because callers may pass a temporary, which the hosted
        // function could outlive.
        host([a] { return onIsland(compact(a)); }, {320, 40}, {.scale = 2});
    }
    void showExpanded(const island::IslandActivity& a) {
        // The scene grows with the activity: an expandedHeight of 58 gives 32 + 58 + 48 = 138.
        host([a] { return onIsland(expanded(a)); }, {380, 32 + a.expandedHeight + 48},
             {.scale = 2});
    }

    apptest::AppTestServices services;
    platform::SimWorkspace workspace;
};

// ---- Downloads -------------------------------------------------------------

class DownloadIslandTest : public WatcherIslandsTest {
protected:
    // Publishes a file's progress inside the watched folder and runs the loop before returning, so
    // that work posted by the publishing is done when the test goes on. The returned progress is
    // what setCompleted() takes to move the download forward.
    std::shared_ptr<platform::Progress> publish(const std::string& name,
                                                platform::SimFileProgress::Options o) {
        auto p = progress.publish(folder / name, o);
        loop.runPending();
        return p;
    }
    platform::SimFileProgress progress;
    std::filesystem::path folder = "/Users/ayse/Downloads";
    // Members are initialised in the order they are declared, so progress has to stand before the
    // monitor that refers to it, and the monitor before the activity built from it.
    DownloadMonitor monitor{loop, progress};
    // Made once, before there is a download. The same activity later shows new downloads, so its
    // views must read the monitor when they are drawn and not when the activity is made.
    island::IslandActivity activity = DownloadIsland::activity(monitor, workspace);
};

TEST_F(DownloadIslandTest, PercentAndStatusTexts) {
    // The percentage is rounded to the nearest whole number with halves going up: 0.125 is 12.5
    // and gives 13, 0.995 is 99.5 and gives 100, and 0.004 is 0.4 and gives 0.
    const std::pair<double, long> percents[] = {{0.125, 13}, {0.995, 100}, {0.004, 0}, {0.5, 50}};
    for (auto [f, p] : percents) {
        Download d;
        d.fraction = f;
        EXPECT_EQ(DownloadIsland::percent(&d), p) << f;
    }
    // No download at all is allowed and reads as 0, which the compact view relies on while the
    // list is empty.
    EXPECT_EQ(DownloadIsland::percent(nullptr), 0);

    struct Case {
        int64_t total;
        bool airDrop;
        std::string text;
    };
    // A total of -1 or 0 means the size is not known, so the text leaves the amounts out even
    // though 500'000 bytes are done. With a known total both amounts appear, and AirDrop changes
    // the wording in either case.
    const Case cases[] = {
        {-1, false, "İndiriliyor…"},
        {0, true, "AirDrop ile alınıyor…"},
        {2'000'000, false, "500 KB / 2 MB"},
        {2'000'000, true, "AirDrop · 500 KB / 2 MB"},
    };
    for (const auto& c : cases) {
        Download d;
        d.total = c.total;
        d.completed = 500'000;
        d.airDrop = c.airDrop;
        EXPECT_EQ(DownloadIsland::status(d), c.text);
    }
    // The system's file-style count, not the island's whole units.
    Download d;
    // Megabytes are counted in millions and cut to one decimal: 10'485'760 bytes are 10.49 million
    // and show as 10,5 MB, and 1'310'720 show as 1,3 MB. Units of 1024 would give 10 MB and 1,3
    // MB.
    d.total = 10'485'760;
    d.completed = 1'310'720;
    EXPECT_EQ(DownloadIsland::status(d), "1,3 MB / 10,5 MB");
}

TEST_F(DownloadIslandTest, ActivityFollowsTheOldestDownloadAndCountsTheOthers) {
    EXPECT_EQ(activity.id, "downloads");
    EXPECT_EQ(activity.priority, 4);
    EXPECT_EQ(activity.expandedHeight, 58);
    EXPECT_FALSE(activity.action);
    EXPECT_TRUE(activity.showsLeadingWhenExpanded);

    monitor.start(folder);
    showCompact(activity);
    EXPECT_TRUE(showsSymbol("arrow.down")) << "an empty list shows the plain arrow";
    EXPECT_TRUE(showsText(app::Fmt::percent(0)));

    // The oldest download leads the display. One of eight million bytes is 12.5 percent, shown as
    // 13, and the two published after it appear just as a count of 2 in the expanded view. The
    // .crdownload ending is removed from the name shown.
    auto first = publish("Quarterly Report.pdf.crdownload", {.total = 8'000'000});
    progress.setCompleted(first, 1'000'000);
    publish("photo.heic", {.kind = platform::FileOperationKind::receiving});
    publish("movie.mkv.part", {.total = -1});
    // The compact view hosted at the start is still the one in the scene. It has to follow the
    // monitor by itself, so the test lets it settle and renders again without hosting it anew.
    settle();
    scene->renderNow();
    EXPECT_TRUE(showsText(app::Fmt::percent(13)));
    snap("download-compact.png");

    showExpanded(activity);
    EXPECT_TRUE(showsText("Quarterly Report.pdf"));
    EXPECT_TRUE(showsText(app::L("+%@ daha", {"2"})));
    snap("download-expanded.png");
}

TEST_F(DownloadIslandTest, FinishedAlertNamesTheFileAndItsActions) {
    int opened = 0, revealed = 0;
    // The id is built from the file name without its folder. The first callback opens the file and
    // is also what a click on the activity runs; the second belongs to the reveal button.
    auto done = DownloadIsland::doneActivity(folder / "Report.pdf", false,
                                             {[&] { ++opened; }, [&] { ++revealed; }}, workspace);
    EXPECT_EQ(done.id, "download-done-Report.pdf");
    EXPECT_EQ(done.priority, 6);
    EXPECT_EQ(done.expandedHeight, 58);
    done.action();
    EXPECT_EQ(opened, 1);
    showExpanded(done);
    EXPECT_TRUE(showsSymbol("arrow.down.circle.fill"));
    EXPECT_TRUE(showsSymbol("checkmark.circle.fill"));
    EXPECT_TRUE(showsText("İndirildi"));
    EXPECT_TRUE(showsText("Report.pdf"));
    EXPECT_TRUE(frame("reveal") && frame("open"));
    snap("download-done.png");

    // The flag for AirDrop changes the symbol and the heading.
    auto airDrop =
        DownloadIsland::doneActivity(folder / "IMG_0042.heic", true, {[] {}, [] {}}, workspace);
    showExpanded(airDrop);
    EXPECT_TRUE(showsSymbol("dot.radiowaves.up.forward"));
    EXPECT_TRUE(showsText("AirDrop ile geldi"));
    snap("download-done-airdrop.png");
}

// ---- Privacy ---------------------------------------------------------------

class PrivacyIslandTest : public WatcherIslandsTest {
protected:
    platform::SimAudio audio{loop};
    platform::SimCameras cameras;
    // The tests set monitor.state directly and do not start the monitor, so the simulated camera
    // and audio devices merely satisfy its constructor.
    PrivacyMonitor monitor{loop,
                           {cameras, audio, workspace, services.system, std::nullopt, nullptr}};

    // The id given here is also the name under which the application's icon is found in the
    // layout.
    static PrivacyMonitor::AppInfo app(const std::string& id, const std::string& name) {
        return {id, name, platform::Icon{"/Applications/" + name + ".app", {}}};
    }
};

TEST_F(PrivacyIslandTest, HeightIndicatorAndPaneFollowWhatIsInUse) {
    monitor.state = PrivacyMonitor::State{
        "FaceTime HD Camera", "MacBook Pro Microphone", {app("us.zoom.xos", "Zoom")}};
    auto both = PrivacyIsland::activity(monitor, false, workspace);
    EXPECT_EQ(both.id, "privacy");
    EXPECT_EQ(both.priority, 3);
    EXPECT_EQ(both.expandedHeight, 78);
    // With both devices in use the camera takes precedence, for the indicator as well as for the
    // settings pane that the action opens.
    EXPECT_EQ(both.indicator, PrivacyIsland::camera());
    both.action();
    // The simulated workspace records the request instead of opening anything, so the address can
    // be read back from its arguments.
    ASSERT_EQ(workspace.calls().size(), 1u);
    EXPECT_THAT(workspace.calls()[0].arguments.at(0), testing::EndsWith("?Privacy_Camera"));
    showExpanded(both);
    EXPECT_TRUE(showsText("Kamera kullanımda"));
    EXPECT_TRUE(showsText("Mikrofon kullanımda"));
    ASSERT_TRUE(frame("camera-row") && frame("microphone-row"));
    EXPECT_LT(frame("camera-row")->y, frame("microphone-row")->y);
    snap("privacy-expanded-both.png");
    showCompact(both);
    snap("privacy-compact-both.png");

    // With the camera gone one row is left, so the height falls from 78 to 44, and indicator and
    // pane change to the microphone. The activity is made anew after the state is set, this time
    // as an alert, which gives it an id of its own.
    monitor.state = PrivacyMonitor::State{std::nullopt, "MacBook Pro Microphone", {}};
    auto mic = PrivacyIsland::activity(monitor, true, workspace);
    EXPECT_EQ(mic.id, "privacy-alert");
    EXPECT_EQ(mic.expandedHeight, 44);
    EXPECT_EQ(mic.indicator, PrivacyIsland::microphone());
    mic.action();
    EXPECT_THAT(workspace.calls().back().arguments.at(0), testing::EndsWith("?Privacy_Microphone"));
    showExpanded(mic);
    EXPECT_TRUE(showsText("MacBook Pro Microphone")) << "without applications the device is named";
    snap("privacy-expanded-microphone.png");
}

TEST_F(PrivacyIslandTest, FiveRecordersAreAllNamedAndThreeIconsShown) {
    // The text and the icons have different limits: the detail line joins all five names in their
    // order, while the row draws icons for the first three, so Discord as the fourth has no frame.
    PrivacyMonitor::State s{std::nullopt, "Mic", {}};
    for (const char* name : {"Zoom", "Teams", "Slack", "Discord", "FaceTime"})
        s.microphoneApps.push_back(app(std::string("id.") + name, name));
    EXPECT_EQ(PrivacyIsland::microphoneDetail(s), "Zoom, Teams, Slack, Discord, FaceTime");
    monitor.state = s;
    showExpanded(PrivacyIsland::activity(monitor, false, workspace));
    EXPECT_TRUE(frame("id.Zoom") && frame("id.Teams") && frame("id.Slack"));
    EXPECT_FALSE(frame("id.Discord"));
}

// ---- Screenshots -----------------------------------------------------------

TEST_F(WatcherIslandsTest, ScreenshotAndRecordingAlerts) {
    int opened = 0;
    // The last of the five actions opens the file and is the one that the activity's own action
    // runs.
    ScreenshotIsland::Actions actions{[] {}, [] {}, [] {}, [] {}, [&] { ++opened; }};
    QImage image(384, 240, QImage::Format_ARGB32);
    image.fill(QColor(40, 90, 160));
    {
        // The painter gets its own scope because it must be finished before the image is handed
        // on.
        QPainter p(&image);
        p.fillRect(40, 40, 200, 120, QColor(240, 200, 60));
    }
    auto shot = ScreenshotIsland::activity({"/Users/ayse/Desktop/Shot 1.png"}, image, actions);
    EXPECT_EQ(shot.id, "screenshot-Shot 1.png");
    EXPECT_EQ(shot.priority, 6);
    EXPECT_EQ(shot.expandedHeight, 78);
    shot.action();
    EXPECT_EQ(opened, 1);
    showExpanded(shot);
    EXPECT_TRUE(showsSymbol("camera.viewfinder"));
    EXPECT_TRUE(showsText("Görüntü"));
    EXPECT_TRUE(showsText("Ekran görüntüsü"));
    EXPECT_TRUE(frame("copy") && frame("shelve") && frame("reveal") && frame("trash"));
    EXPECT_EQ(frame("preview")->width, 96);
    snap("screenshot-expanded.png");

    auto recording =
        ScreenshotIsland::activity({"/Users/ayse/Desktop/Clip.MOV"}, std::nullopt, actions);
    showExpanded(recording);
    EXPECT_TRUE(showsSymbol("record.circle"));
    EXPECT_TRUE(showsSymbol("film")) << "no thumbnail: the film symbol";
    EXPECT_TRUE(showsText("Kayıt"));
    EXPECT_TRUE(showsText("Ekran kaydı"));
    snap("screenshot-recording-expanded.png");
    showCompact(recording);
    snap("screenshot-recording-compact.png");

    // Moving a file to the trash can fail, and this alert then names the file without its folder.
    showExpanded(ScreenshotIsland::notTrashedActivity("/Volumes/Stick/Shot 1.png"));
    EXPECT_TRUE(showsText("Çöp Sepeti'ne taşınamadı"));
    EXPECT_TRUE(showsText("Shot 1.png"));
    EXPECT_TRUE(showsSymbol("exclamationmark.triangle.fill"));
    snap("screenshot-not-trashed-expanded.png");
}

// The screenshot's folder is anyone's to fill: what is no regular file gives
// no thumbnail, at once.
TEST(ScreenshotThumbnailTest, IsMadeOnlyFromARegularImageFile) {
    testsupport::TempHome home;
    const auto shot = home.path() / "Shot.png";
    QImage image(800, 500, QImage::Format_RGB32);
    image.fill(Qt::red);
    ASSERT_TRUE(image.save(QString::fromStdString(shot.string()), "PNG"));
    // The picture is scaled with its proportions kept: 800 by 500 times 0.48 is 384 by 240.
    auto thumbnail = ScreenshotIsland::thumbnail(shot);
    ASSERT_TRUE(thumbnail);
    EXPECT_EQ(thumbnail->size(), QSize(384, 240));

    const auto fifo = home.path() / "Waiting.png";
    // The name ends like a picture's, so a check of the name alone would let the FIFO through to
    // an open that waits for a writer.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_FALSE(ScreenshotIsland::thumbnail(fifo)) << "returned only because it did not wait";
    EXPECT_FALSE(ScreenshotIsland::thumbnail(home.path() / "Missing.png"));
}

// Screenshots that come in a burst (six large ones at once, then one more)
// get their alerts in the order they came: one thumbnail at a time, and of
// those waiting only the newest, so the last shot's alert never comes
// before an earlier one's and the ones it overtook are never read.
TEST(ScreenshotThumbnailsTest, ABurstShowsItsShotsInOrderAndSkipsTheOvertaken) {
    rt::VirtualLoop loop;
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> made;
    bool released = false;
    // Runs on the worker thread, so made and released are touched under the mutex. The wait gives
    // the mutex up while it sleeps; without that the test thread could neither look at made nor
    // set released.
    auto make = [&](const std::filesystem::path& file) -> std::optional<QImage> {
        std::unique_lock lock(mutex);
        made.push_back(file.filename().string());
        changed.notify_all();
        // The first shot is a large one: its thumbnail takes until released.
        if (made.size() == 1) changed.wait(lock, [&] { return released; });
        QImage image(4, 4, QImage::Format_RGB32);
        image.fill(Qt::red);
        return image;
    };
    std::vector<std::string> shown;
    ScreenshotThumbnails thumbnails(
        loop,
        [&](const std::filesystem::path& file, std::optional<QImage> thumbnail) {
            EXPECT_TRUE(thumbnail);
            shown.push_back(file.filename().string());
        },
        make);

    thumbnails.add("/shots/1.png");
    {
        std::unique_lock lock(mutex);
        // The first shot must be in the worker's hands before others are added, or it could be
        // overtaken itself while still waiting. The condition is checked before sleeping, so a
        // notification that came early is not missed.
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(30), [&] { return !made.empty(); }));
    }
    // While the worker is held by 1.png, 3.png takes the waiting place of 2.png, and plain.png
    // takes that of 3.png.
    for (const char* name : {"/shots/2.png", "/shots/3.png", "/shots/plain.png"}) thumbnails.add(name);
    {
        // Setting the flag under the mutex keeps it from changing between the worker's check and
        // its sleep, where the wake-up would be lost.
        std::lock_guard lock(mutex);
        released = true;
    }
    changed.notify_all();
    ASSERT_TRUE(loop.runUntil([&] { return shown.size() == 2; }, std::chrono::seconds(30)));
    EXPECT_EQ(shown, (std::vector<std::string>{"1.png", "plain.png"}));
    std::lock_guard lock(mutex);
    EXPECT_EQ(made, (std::vector<std::string>{"1.png", "plain.png"})) << "the overtaken are not read";
}

TEST(ScreenshotThumbnailsTest, NothingArrivesOnceTheMakerIsGone) {
    rt::VirtualLoop loop;
    std::atomic<bool> started{false}, release{false};
    // Held by the maker's worker until its last post is made.
    auto held = std::make_shared<int>(0);
    // The lambda below takes over the strong reference, so this weak one expires once the last
    // copy of the lambda is destroyed. It tells the test that the worker is done without keeping
    // anything alive.
    const std::weak_ptr<int> worker = held;
    int shown = 0;
    {
        // The scope ends while the worker is still spinning in the lambda, and release is set
        // after that. The destructor must therefore not wait for the worker, or the test would
        // hang here.
        ScreenshotThumbnails thumbnails(
            loop, [&](const std::filesystem::path&, std::optional<QImage>) { ++shown; },
            [&, held = std::move(held)](const std::filesystem::path&) -> std::optional<QImage> {
                started = true;
                while (!release) std::this_thread::yield();
                return std::nullopt;
            });
        thumbnails.add("/shots/1.png");
        // Without this wait the object could be gone before the worker took up the file, and a
        // late result would not be tested.
        ASSERT_TRUE(loop.runUntil([&] { return started.load(); }, std::chrono::seconds(30)));
    }
    release = true;
    ASSERT_TRUE(loop.runUntil([&] { return worker.expired(); }, std::chrono::seconds(30)));
    // By now a result the worker posted would be in the loop. Running it once more gives that post
    // its chance, so a count of 0 means the result was dropped and not merely delayed.
    loop.runPending();
    EXPECT_EQ(shown, 0);
}

}  // namespace
}  // namespace watchers
