// A plain start's downloads, screenshots and camera are this machine's: the
// running application on an X server, a bus and a home of the test's own,
// whose user-dirs file names the download and pictures folders. The test
// writes into them as browsers and screenshot tools do, and a real process
// holds a video device open in a mount namespace where the kernel's device
// list and /dev show fixtures of the test's own. The island's answers and
// the screen tell what a person would see.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QImage>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>

#include "RunningApp.h"
#include "support/services/PrivateBus.h"
#include "support/screen/PrivateXServer.h"
#include "support/screen/ScreenImage.h"
#include "support/Snapshots.h"
#include "support/TestEnv.h"

namespace {

namespace fs = std::filesystem;
using namespace runningapp;

constexpr int kScreenWidth = 1512;
constexpr int kScreenHeight = 982;

// Real time: the application is another process; a loaded machine may be slow.
constexpr std::chrono::seconds kLimit{20};

// A mount namespace where a folder of the test's is /sys/class and /dev
// shows the machine's nodes with the files of `upper` over them. Every path
// is spelled out before a fork: the child only makes system calls.
struct FixtureNamespace {
    std::string sysClass;
    std::string overlayOptions;
    // /dev's own mounts, held aside while the overlay covers them.
    std::string heldPts, heldShm;

    FixtureNamespace(const fs::path& sysClassFolder, const fs::path& folder, const char* node) {
        const fs::path upper = folder / "upper", work = folder / "work";
        for (const auto& dir : {upper, work, folder / "pts", folder / "shm"}) fs::create_directories(dir);
        sysClass = sysClassFolder.string();
        overlayOptions = "lowerdir=/dev,upperdir=" + upper.string() + ",workdir=" + work.string();
        heldPts = (folder / "pts").string();
        heldShm = (folder / "shm").string();
        // A character device where the test may make one (the null device's
        // numbers, so a process can open it and nothing happens), else a
        // plain file: what is matched is the node's name.
        const std::string path = (upper / node).string();
        if (::mknod(path.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) std::ofstream{path};
    }

    // In a child, before it runs its program.
    bool enter() const {
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount(sysClass.c_str(), "/sys/class", nullptr, MS_BIND, nullptr) != 0)
            return false;
        // The overlay shows /dev's nodes, not the file systems mounted in it.
        const bool pts = ::mount("/dev/pts", heldPts.c_str(), nullptr, MS_BIND | MS_REC, nullptr) == 0;
        const bool shm = ::mount("/dev/shm", heldShm.c_str(), nullptr, MS_BIND | MS_REC, nullptr) == 0;
        if (::mount("overlay", "/dev", "overlay", 0, overlayOptions.c_str()) != 0) return false;
        return (!pts || ::mount(heldPts.c_str(), "/dev/pts", nullptr, MS_MOVE, nullptr) == 0) &&
               (!shm || ::mount(heldShm.c_str(), "/dev/shm", nullptr, MS_MOVE, nullptr) == 0);
    }
};

// Whether this process may make such a namespace (root, or a kernel that
// lets users have one), with `node` openable in it beside /dev/null.
bool mayEnter(const FixtureNamespace& place, const char* node) {
    const std::string path = std::string("/dev/") + node;
    const pid_t pid = ::fork();
    if (pid == 0) {
        endWithTest();
        if (!place.enter()) ::_exit(1);
        const int a = ::open(path.c_str(), O_RDWR | O_CLOEXEC), b = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        ::_exit(a >= 0 && b >= 0 ? 0 : 2);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The executable started plainly for the desktop platform, with its control
// socket for the read-only queries; with `place`, in that namespace.
class PlainStart {
public:
    PlainStart(const fs::path& home, const fs::path& socket, const std::string& display,
               const std::map<std::string, std::string>& env, const FixtureNamespace* place = nullptr) {
        const std::string exe = executable().string();
        pid_ = ::fork();
        if (pid_ != 0) return;
        endWithTest();
        if (place && !place->enter()) ::_exit(126);
        ::setenv("QT_QPA_PLATFORM", "xcb", 1);
        ::setenv("DISPLAY", display.c_str(), 1);
        ::setenv("VELKA_PLATFORM", "desktop", 1);
        ::setenv("VELKA_SIM_CONTROL", socket.c_str(), 1);
        ::setenv("VELKA_LANG", "en", 1);
        ::setenv("HOME", home.c_str(), 1);
        for (const auto& [name, value] : env) ::setenv(name.c_str(), value.c_str(), 1);
        ::execl(exe.c_str(), exe.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ~PlainStart() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }
    pid_t pid() const { return pid_; }
    bool alive() const { return ::waitpid(pid_, nullptr, WNOHANG) == 0; }

private:
    pid_t pid_ = -1;
};

// A process in the mount namespace of `neighbour` that opens `node` and
// keeps it open (as `sleep`) until it is stopped; `sandboxed`, from a mount
// namespace of its own made from that one, as an application in a sandbox
// holds the device.
class DeviceHolder {
public:
    DeviceHolder(pid_t neighbour, const std::string& node, bool sandboxed) {
        const std::string ns = "/proc/" + std::to_string(neighbour) + "/ns/mnt";
        pid_ = ::fork();
        if (pid_ != 0) return;
        endWithTest();
        const int fd = ::open(ns.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0 || ::setns(fd, CLONE_NEWNS) != 0) ::_exit(126);
        if (sandboxed && (::unshare(CLONE_NEWNS) != 0 ||
                          ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0))
            ::_exit(124);
        if (::open(node.c_str(), O_RDWR) < 0) ::_exit(125);
        ::execl("/bin/sleep", "sleep", "600", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ~DeviceHolder() { stop(); }
    void stop() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
    bool alive() const { return pid_ > 0 && ::waitpid(pid_, nullptr, WNOHANG) == 0; }

private:
    pid_t pid_ = -1;
};

// Whether process `pid` holds an inotify watch on `folder`, as the kernel
// lists its descriptors' watches: from then on the application hears of
// every file made there (what was there before its first look never
// counts as new).
bool watchesFolder(pid_t pid, const fs::path& folder) {
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0) return false;
    // The kernel's own encoding of the device: major << 20 | minor.
    char wanted[64];
    std::snprintf(wanted, sizeof wanted, " ino:%llx sdev:%llx ", static_cast<unsigned long long>(st.st_ino),
                  static_cast<unsigned long long>((uint64_t(major(st.st_dev)) << 20) | minor(st.st_dev)));
    std::error_code ec;
    for (fs::directory_iterator it("/proc/" + std::to_string(pid) + "/fdinfo", ec), end; !ec && it != end;
         it.increment(ec)) {
        std::ifstream info(it->path());
        for (std::string line; std::getline(info, line);)
            if (line.starts_with("inotify wd:") && (line + " ").find(wanted) != std::string::npos) return true;
    }
    return false;
}

// The island's panel frame from its answer (points, y up, scale 1 here) in
// X's pixels, y down.
struct Box {
    int left = 0, top = 0, width = 0, height = 0;
};
Box panelBox(const nlohmann::json& state) {
    const auto& f = state["frame"];
    const int width = int(std::lround(double(f[2]))), height = int(std::lround(double(f[3])));
    return {int(std::lround(double(f[0]))), kScreenHeight - int(std::lround(double(f[1]))) - height, width,
            height};
}

bool isBlue(const QColor& c) {  // the download ring
    return c.blue() > 200 && c.red() < 90 && c.green() > 90 && c.green() < 180;
}
bool isGreen(const QColor& c) {  // the camera's colour: its glyph and indicator
    return c.green() > 150 && c.red() < 120 && c.blue() < 140;
}
bool isMagenta(const QColor& c) {  // the test's screenshot
    return c.red() > 200 && c.blue() > 200 && c.green() < 80;
}

class DesktopWatchersStart : public testing::Test {
protected:
    void SetUp() override {
        if (x.display().empty()) GTEST_SKIP() << "Xvfb missing";
        if (!bus.ok()) GTEST_SKIP() << bus.problem();
        // The folders as xdg-user-dirs leaves them in a Turkish session.
        fs::create_directories(home.path() / ".config");
        std::ofstream(home.path() / ".config" / "user-dirs.dirs")
            << "# written by the test\n"
               "XDG_DOWNLOAD_DIR=\"$HOME/İndirilenler\"\n"
               "XDG_PICTURES_DIR=\"$HOME/Resimler\"\n";
        fs::create_directories(downloads);
        fs::create_directories(pictures);
        // Past the first launch: no permission guide over the island.
        const fs::path settings = home.path() / ".config" / "velkanotch";
        fs::create_directories(settings);
        std::ofstream(settings / "app.velkanotch.velkanotch.json") << R"({"fullDiskAccessHelperShown": true})";
    }

    void start(const FixtureNamespace* place = nullptr) {
        app = std::make_unique<PlainStart>(home.path(), socket, x.display(), bus.environment(), place);
        ASSERT_TRUE(firstIslandState(socket)) << "the island never answered on its socket";
    }

    nlohmann::json island() {
        auto state = ask(socket, {{"event", "island"}});
        return state ? *state : nlohmann::json::object();
    }
    static std::string field(const nlohmann::json& state, const char* name) {
        return state.contains(name) && state[name].is_string() ? state[name].get<std::string>() : std::string();
    }

    // The pixels of the island's panel passing `colour`, as the screen shows
    // it with the island in `state`; none when the screen cannot be read.
    std::optional<int> pixels(const nlohmann::json& state, bool (*colour)(const QColor&), QImage* panel = nullptr) {
        if (!state.contains("frame")) return std::nullopt;
        const Box box = panelBox(state);
        const QImage shown = testsupport::rootImage(x.display(), box.left, box.top, box.width, box.height);
        if (shown.isNull()) return std::nullopt;
        if (panel) *panel = shown;
        return testsupport::countPixels(shown, 0, 0, shown.width(), shown.height(), colour);
    }

    // Whether, within the limit, the island comes to a state passing `is`
    // with more than `least` pixels of its panel passing `colour`, the same
    // on two looks in a row (drawn, not in the middle of a change). The
    // panel's last look is kept as `snapshot` when given.
    template <class StateTest>
    bool drawn(StateTest is, int least, bool (*colour)(const QColor&), const std::string& snapshot = {}) {
        QImage panel;
        std::optional<int> count, before;
        const bool seen = within(kLimit, [&] {
            const auto state = island();
            if (!is(state)) return false;
            before = std::exchange(count, pixels(state, colour, &panel));
            return count && *count > least && before == count;
        });
        if (!snapshot.empty() && !panel.isNull()) testsupport::saveSnapshot(panel, "desktop-watchers", snapshot);
        if (!seen) ADD_FAILURE() << count.value_or(-1) << " pixels of the colour; island " << island().dump();
        return seen;
    }
    // The island shows `id`, as its primary activity or its alert.
    static auto showing(const std::string& id) {
        return [id](const nlohmann::json& state) { return field(state, "primary") == id || field(state, "alert") == id; };
    }

    testsupport::PrivateXServer x{kScreenWidth, kScreenHeight};
    testsupport::TempHome home;
    testsupport::PrivateBus bus;
    fs::path socket = home.path() / "run" / "control.sock";
    fs::path downloads = home.path() / "İndirilenler";
    fs::path pictures = home.path() / "Resimler";
    std::unique_ptr<PlainStart> app;
};

// --- Downloads

struct DownloadCase {
    const char* name;
    const char* finalName;
    const char* partialName;
    // An empty file under the final name from the start, as some browsers
    // leave while they write the partial one.
    bool placeholder;
    // Renamed to the final name at the end; removed (cancelled) otherwise.
    bool finishes;
    friend void PrintTo(const DownloadCase& c, std::ostream* os) { *os << c.name; }
};

class DesktopWatchersStartDownload : public DesktopWatchersStart,
                                     public testing::WithParamInterface<DownloadCase> {};

TEST_P(DesktopWatchersStartDownload, AGrowingPartialFileIsShownUntilItEnds) {
    const auto& c = GetParam();
    start();
    ASSERT_NE(field(island(), "primary"), "downloads");
    const fs::path partial = downloads / c.partialName, final = downloads / c.finalName;
    if (c.placeholder) std::ofstream{final};

    std::ofstream out(partial, std::ios::binary);
    const std::string chunk(64 * 1024, 'x');
    for (int step = 0; step < 6; ++step) {
        out << chunk << std::flush;
        // The island shows it from the first bytes on, and keeps it while it grows.
        ASSERT_TRUE(within(kLimit, [&] { return field(island(), "primary") == "downloads"; }))
            << "step " << step << ": " << island().dump();
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    out.close();
    EXPECT_TRUE(drawn(showing("downloads"), 20, isBlue, std::string("download-") + c.name + ".png"));

    const std::string done = std::string("download-done-") + c.finalName;
    std::set<std::string> alerts;
    auto ended = [&] {
        const auto state = island();
        if (const auto alert = field(state, "alert"); !alert.empty()) alerts.insert(alert);
        return !state.empty() && field(state, "primary") != "downloads";
    };
    if (c.finishes) {
        fs::rename(partial, final);
        EXPECT_TRUE(within(kLimit, [&] {
            ended();
            return alerts.contains(done);
        })) << island().dump();
        EXPECT_TRUE(within(kLimit, ended));
        EXPECT_TRUE(drawn(showing(done), 20, isBlue));
    } else {
        fs::remove(partial);
        ASSERT_TRUE(within(kLimit, ended)) << island().dump();
        // A moment more for an alert that would follow the end.
        within(std::chrono::seconds(2), [&] { return !ended(); });
        EXPECT_FALSE(alerts.contains(done)) << "a cancelled download was shown as done";
    }
    EXPECT_TRUE(app->alive());
}

INSTANTIATE_TEST_SUITE_P(
    Browsers, DesktopWatchersStartDownload,
    testing::Values(DownloadCase{"PartBesideAPlaceholder", "kurulum.iso", "kurulum.iso.part", true, true},
                    DownloadCase{"Crdownload", "rapor.pdf", "rapor.pdf.crdownload", false, true},
                    DownloadCase{"CancelledBesideItsPlaceholder", "kurulum.iso", "kurulum.iso.part", true, false}),
    [](const testing::TestParamInfo<DownloadCase>& info) { return std::string(info.param.name); });

// --- Screenshots

struct ScreenshotCase {
    const char* name;
    // The pictures folder's "Screenshots" folder, or the pictures folder.
    bool inScreenshotsFolder;
    const char* file;
    // An ordinary picture saved there first, which is no screenshot.
    const char* bystander;
    friend void PrintTo(const ScreenshotCase& c, std::ostream* os) { *os << c.name; }
};

class DesktopWatchersStartScreenshot : public DesktopWatchersStart,
                                       public testing::WithParamInterface<ScreenshotCase> {};

// A PNG of one colour.
std::string png(int width, int height, QColor colour) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes.toStdString();
}

TEST_P(DesktopWatchersStartScreenshot, AToolsNewFileShowsTheScreenshotIslandWithItsThumbnail) {
    const auto& c = GetParam();
    const fs::path folder = c.inScreenshotsFolder ? pictures / "Screenshots" : pictures;
    fs::create_directories(folder);
    start();
    ASSERT_TRUE(within(kLimit, [&] { return watchesFolder(app->pid(), folder); }))
        << "the application never watched " << folder;

    std::set<std::string> alerts;
    auto seen = [&](const std::string& id) {
        if (const auto alert = field(island(), "alert"); !alert.empty()) alerts.insert(alert);
        return alerts.contains(id);
    };
    if (*c.bystander) {
        std::ofstream(folder / c.bystander, std::ios::binary) << png(400, 300, QColor(20, 160, 60));
        // The watcher had its look at the picture when it settled: no alert.
        within(std::chrono::seconds(3), [&] { return seen(std::string("screenshot-") + c.bystander); });
    }
    // The tool writes its file in place.
    {
        std::ofstream out(folder / c.file, std::ios::binary);
        const std::string bytes = png(1512, 982, QColor(255, 0, 255));
        out << bytes.substr(0, bytes.size() / 2) << std::flush;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        out << bytes.substr(bytes.size() / 2);
    }
    const std::string id = std::string("screenshot-") + c.file;
    EXPECT_TRUE(within(kLimit, [&] { return seen(id); })) << island().dump();
    // The thumbnail on the island is the file's picture.
    EXPECT_TRUE(drawn(showing(id), 200, isMagenta, std::string("screenshot-") + c.name + ".png"));
    if (*c.bystander) {
        EXPECT_FALSE(alerts.contains(std::string("screenshot-") + c.bystander)) << "an ordinary picture was taken";
    }
    EXPECT_TRUE(app->alive());
}

INSTANTIATE_TEST_SUITE_P(
    Tools, DesktopWatchersStartScreenshot,
    testing::Values(ScreenshotCase{"GnomeShell", true, "Screenshot From 2026-12-19 17-30-05.png", ""},
                    ScreenshotCase{"Spectacle", false, "Screenshot_20261219_173005.png", "tatil.png"}),
    [](const testing::TestParamInfo<ScreenshotCase>& info) { return std::string(info.param.name); });

// --- The camera

// Whether the process holding the camera is in a sandbox of its own.
class DesktopWatchersStartCamera : public DesktopWatchersStart, public testing::WithParamInterface<bool> {};

TEST_P(DesktopWatchersStartCamera, AProcessHoldingAVideoDeviceShowsTheCameraIndicator) {
    // The application looks at every process of its user, so the camera of
    // a test running beside this one would count here too: each test has a
    // node number of its own.
    const int number = 100 + ::getpid() % 900000;
    const std::string node = "video" + std::to_string(number);
    const fs::path sysClass = home.path() / "sys" / "class";
    const fs::path camera = sysClass / "video4linux" / node;
    fs::create_directories(camera);
    std::ofstream(camera / "name") << "USB Camera: USB Camera\n";
    std::ofstream(camera / "index") << "0\n";
    // The webcam's metadata node, which is no camera of its own.
    const fs::path metadata = sysClass / "video4linux" / ("video" + std::to_string(number + 1));
    fs::create_directories(metadata);
    std::ofstream(metadata / "index") << "1\n";
    const FixtureNamespace probe(sysClass, home.path() / "ns" / "probe", node.c_str());
    if (!mayEnter(probe, node.c_str()))
        GTEST_SKIP() << "no mount namespace to show the start a video device of its own";
    const FixtureNamespace place(sysClass, home.path() / "ns" / "start", node.c_str());
    start(&place);

    auto hidden = [](const nlohmann::json& state) { return field(state, "presentation") == "hidden"; };
    ASSERT_TRUE(drawn(hidden, -1, isGreen));
    ASSERT_EQ(pixels(island(), isGreen), 0) << "green before the camera runs";

    auto holder = std::make_unique<DeviceHolder>(app->pid(), "/dev/" + node, GetParam());
    // The camera's alert, then its indicator while the island is hidden.
    std::set<std::string> alerts;
    EXPECT_TRUE(within(kLimit, [&] {
        alerts.insert(field(island(), "alert"));
        return alerts.contains("privacy-alert");
    })) << island().dump();
    EXPECT_TRUE(drawn(hidden, 4, isGreen, std::string("camera-indicator") + (GetParam() ? "-sandboxed" : "") + ".png"));
    EXPECT_TRUE(holder->alive()) << "the holder could not open the device";

    // Closed again: the indicator goes.
    holder.reset();
    EXPECT_TRUE(within(kLimit, [&] {
        const auto state = island();
        return hidden(state) && pixels(state, isGreen) == 0;
    })) << island().dump();
    EXPECT_TRUE(app->alive());
}

INSTANTIATE_TEST_SUITE_P(Holders, DesktopWatchersStartCamera, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "Sandboxed" : "InTheSameNamespace");
                         });

}  // namespace
