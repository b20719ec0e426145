// A plain desktop start hands files to the desktop as a person asks: a
// search result opened with Return goes to the desktop's opener (xdg-open,
// here a stand-in first on the PATH that writes down what it was given), an
// application installed meanwhile is found with its icon, and a
// screenshot's trash button moves the file into the freedesktop trash of
// the home. Real X input throughout; the words on screen are read back.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

// Qt's headers before Xlib's, whose macros (Bool, Status) would reach them.
#include "support/screen/ScreenText.h"
#include "support/Snapshots.h"

#include <X11/keysym.h>

#include "RunningApp.h"
#include "support/services/PrivateBus.h"
#include "support/screen/PrivateXServer.h"
#include "rt/Files.h"
#include "support/TestEnv.h"

namespace {

namespace fs = std::filesystem;
using namespace runningapp;
using namespace std::chrono_literals;

constexpr int kWidth = 1512;
constexpr int kHeight = 982;

std::string readAll(const fs::path& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class DesktopWorkspaceStart : public testing::Test {
protected:
    void SetUp() override {
        if (!bus.ok()) GTEST_SKIP() << bus.problem();
        if (!testsupport::hasTextReader()) GTEST_SKIP() << "no text reader (tesseract)";
        if (x.display().empty()) GTEST_SKIP() << "no Xvfb";
        // Past the first launch: no permission guide over the desktop.
        const fs::path settings = home.path() / ".config" / "velkanotch";
        fs::create_directories(settings);
        std::ofstream(settings / "app.velkanotch.velkanotch.json") << R"({"fullDiskAccessHelperShown": true})";
        // The desktop's opener, found first on the PATH.
        const fs::path bin = home.path() / "bin";
        fs::create_directories(bin);
        std::ofstream(bin / "xdg-open") << "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" << opened.string() << "'\n";
        fs::permissions(bin / "xdg-open", fs::perms::owner_all);
        const char* path = std::getenv("PATH");
        env = {{"VELKA_PLATFORM", "desktop"}, {"PATH", bin.string() + ":" + (path ? path : "/usr/bin:/bin")}};
        for (const auto& [name, value] : bus.environment()) env.emplace_back(name, value);
    }
    void launch() {
        app = std::make_unique<RunningApplication>(home.path(), socket, x.display(), env);
        ASSERT_TRUE(firstIslandState(socket)) << "no control socket";
    }
    nlohmann::json island() { return ask(socket, {{"event", "island"}}).value_or(nlohmann::json::object()); }
    std::string hub() {
        const auto id = island()["hub"];
        return id.is_string() ? id.get<std::string>() : std::string();
    }
    // The island's panel as the screen shows it.
    QImage panel() {
        const auto state = island();
        if (!state.contains("frame")) return {};
        // Its frame counts from the screen's bottom, in points of this
        // unscaled screen.
        const auto& f = state["frame"];
        const int h = int(f[3].get<double>());
        return testsupport::screenImage(x.display(), int(f[0].get<double>()), kHeight - int(f[1].get<double>()) - h,
                                        int(f[2].get<double>()), h);
    }

    testsupport::TempHome home;
    testsupport::PrivateBus bus;
    testsupport::PrivateXServer x{kWidth, kHeight};
    fs::path opened = home.path() / "opened.txt";
    fs::path socket = home.path() / "run" / "control.sock";
    std::vector<std::pair<std::string, std::string>> env;
    std::unique_ptr<RunningApplication> app;
};

// The search key, the file's name typed, Return: the desktop's opener gets
// the file by its absolute path, and nothing else.
TEST_F(DesktopWorkspaceStart, ASearchResultOpensThroughTheDesktopsOpener) {
    const fs::path file = home.path() / "Documents" / "quokkaledger.txt";
    fs::create_directories(file.parent_path());
    std::ofstream(file) << "the ledger\n";
    launch();
    Keyboard keyboard(x.display());
    ASSERT_TRUE(keyboard);
    ASSERT_TRUE(within(20s, [&] {
        if (hub() == "search") return true;
        keyboard.press(XK_space, {XK_Control_L, XK_Alt_L});
        return within(3s, [&] { return hub() == "search"; });
    })) << "Ctrl+Alt+Space opened no search";
    keyboard.type("quokkaledger");
    // The file's row is listed once the search of the home has answered.
    std::string text;
    EXPECT_TRUE(within(20s, [&] {
        text = testsupport::readText(panel());
        return testsupport::readsAs(text, "quokkaledger.txt");
    })) << text;
    testsupport::saveSnapshot(panel(), "desktop-workspace", "search-result.png");
    keyboard.press(XK_Return);
    EXPECT_TRUE(within(20s, [&] { return fs::exists(opened); })) << "the opener was not run";
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(readAll(opened), file.string() + "\n");
    EXPECT_TRUE(within(10s, [&] { return hub().empty(); })) << "the search stayed open";
    EXPECT_TRUE(fs::exists(file));
    EXPECT_TRUE(app->alive());
}

// An application installed while the application runs (its entry and its
// icon put in the home's folders, as a per-user install does) is found by
// the search once the catalogue has read the folder again, and its row
// shows the installed icon. A search opened before that reads lists it the
// next time it is opened, as a person who did not find it tries again.
TEST_F(DesktopWorkspaceStart, AnApplicationInstalledAfterTheStartIsFoundWithItsIcon) {
    const fs::path apps = home.path() / ".local" / "share" / "applications";
    fs::create_directories(apps);
    launch();
    const fs::path icon = home.path() / ".local" / "share" / "icons" / "hicolor" / "48x48" / "apps" / "quokka-notes.png";
    fs::create_directories(icon.parent_path());
    QImage picture(48, 48, QImage::Format_ARGB32);
    picture.fill(QColor(0x2a, 0x7a, 0xd0));
    ASSERT_TRUE(picture.save(QString::fromStdString(icon.string()), "PNG"));
    std::ofstream(apps / ".quokka-notes.tmp")
        << "[Desktop Entry]\nType=Application\nName=Quokka Notes\nExec=/bin/true\nIcon=quokka-notes\n";
    fs::rename(apps / ".quokka-notes.tmp", apps / "quokka-notes.desktop");

    Keyboard keyboard(x.display());
    ASSERT_TRUE(keyboard);
    nlohmann::json row;
    auto listed = [&] {
        const auto answer = ask(socket, {{"event", "search"}}).value_or(nlohmann::json::object());
        for (const auto& r : answer.value("results", nlohmann::json::array()))
            if (r.value("title", "") == "Quokka Notes") {
                row = r;
                return true;
            }
        return false;
    };
    EXPECT_TRUE(within(60s, [&] {
        if (hub() != "search") {
            keyboard.press(XK_space, {XK_Control_L, XK_Alt_L});
            if (!within(5s, [&] { return hub() == "search"; })) return false;
            keyboard.type("quokka");
        }
        if (within(2s, listed)) return true;
        keyboard.press(XK_Escape);
        (void)within(5s, [&] { return hub().empty(); });
        return false;
    })) << "not found by the search " << rt::readFile(home.path() / ".local/state/VelkaNotch.log").value_or("(no log)");
    EXPECT_EQ(row.value("icon", nlohmann::json()), nlohmann::json(icon.string())) << row.dump();
    EXPECT_TRUE(app->alive());
}

// A new screenshot in the pictures folder comes up on the island; its trash
// button, clicked, moves the file into the home's trash with its record (as
// the desktop's own trash lists and restores it), and out of its folder.
TEST_F(DesktopWorkspaceStart, AScreenshotsTrashButtonMovesItIntoTheHomesTrash) {
    const fs::path pictures = home.path() / "Pictures";
    fs::create_directories(pictures);
    launch();
    // Saved whole, under the name a screenshot tool gives.
    const std::string name = "Screenshot_20261219_101112.png";
    const fs::path shot = pictures / name;
    QImage picture(640, 400, QImage::Format_RGB32);
    picture.fill(QColor(0x2a, 0x7a, 0xd0));
    ASSERT_TRUE(picture.save(QString::fromStdString((home.path() / name).string()), "PNG"));
    fs::rename(home.path() / name, shot);
    std::string alert;
    ASSERT_TRUE(within(20s, [&] {
        const auto a = island()["alert"];
        alert = a.is_string() ? a.get<std::string>() : std::string();
        return alert == "screenshot-" + name;
    })) << alert;
    testsupport::saveSnapshot(panel(), "desktop-workspace", "screenshot-alert.png");
    const auto state = island();
    const auto& f = state["frame"];
    const int left = int(f[0].get<double>());
    const int top = kHeight - int(f[1].get<double>()) - int(f[3].get<double>());
    // The trash button ends the row of actions beside the thumbnail, under
    // the title (where the island's layout puts it at this size). The alert
    // stays its 6 s: the pointer goes there at once, rests until the help
    // tip shows what the button does (a light box under it), and clicks;
    // the tip's words are read afterwards.
    const int buttonX = left + 411, buttonY = top + 72;
    Pointer pointer(x.display());
    ASSERT_TRUE(pointer);
    pointer.glide(left + 200, top + 150, buttonX, buttonY, 10);
    auto tipRegion = [&] {
        return testsupport::screenImage(x.display(), buttonX - 150, buttonY, 300, 60);
    };
    QImage tip;
    const bool tipShown = within(3s, [&] {
        tip = tipRegion();
        int light = 0;
        for (int j = 0; j < tip.height(); ++j)
            for (int i = 0; i < tip.width(); ++i) light += qGray(tip.pixel(i, j)) > 200;
        return light > 400;
    });
    pointer.button(true);
    pointer.button(false);
    // A loaded machine may show the tip after the alert's time is half
    // gone; the click cannot wait for it, and the trash below tells what the
    // button did. A tip that showed and was read names it.
    if (const std::string help = tipShown ? testsupport::readText(tip) : std::string(); !help.empty()) {
        EXPECT_TRUE(testsupport::readsAs(help, "Move to Trash")) << help;
    }

    const fs::path trash = home.path() / ".local" / "share" / "Trash";
    EXPECT_TRUE(within(20s, [&] { return fs::exists(trash / "files" / name); })) << "not in the trash";
    EXPECT_FALSE(fs::exists(shot)) << "still in its folder";
    // The same picture, and its record: where it came from and when.
    EXPECT_EQ(QImage(QString::fromStdString((trash / "files" / name).string())).pixel(320, 200),
              picture.pixel(320, 200));
    const std::string record = readAll(trash / "info" / (name + ".trashinfo"));
    const std::string head = "[Trash Info]\nPath=" + shot.string() + "\nDeletionDate=";
    EXPECT_EQ(record.substr(0, head.size()), head) << record;
    EXPECT_TRUE(record.size() > head.size() &&
                std::regex_match(record.substr(head.size()), std::regex("\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\n")))
        << record;
    EXPECT_TRUE(within(10s, [&] { return !island()["alert"].is_string(); })) << "the alert stayed";
    EXPECT_TRUE(app->alive());
}

}  // namespace
