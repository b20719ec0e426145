/*
 * Checks which files and settings count as those of a desktop screenshot tool. A table feeds bare
 * file names to the name check. A fixture then asks the attribute wrapper for the capture
 * attribute of files in a temporary home, where a size of 1 means marked and no value means
 * unmarked; the wrapper takes its time from a callback, so a test decides how old a file looks.
 * The last test covers the defaults wrapper, which works out a save location from the folders
 * present until one is set.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/DomainDefaults.h"
#include "platform/desktop/files/DesktopExtendedAttributes.h"
#include "platform/desktop/capture/DesktopScreenshots.h"
#include "platform/sim/SimExtendedAttributes.h"
#include "rt/Files.h"
#include "support/TestEnv.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

struct NameCase {
    // Becomes the test's suffix, so it must be unique in the table and hold only letters, digits
    // and underscores, as GoogleTest requires.
    const char* name;
    const char* file;
    bool tool;
};

class ScreenshotToolName : public ::testing::TestWithParam<NameCase> {};

TEST_P(ScreenshotToolName, IsOneTheToolsGive) {
    EXPECT_EQ(DesktopScreenshots::isToolName(GetParam().file), GetParam().tool);
}

// The rejected rows mark the edges of the patterns. "Folder" ends in a name that passes on its own
// as "Spectacle", so the check wants a bare file name, not a path; "NotAnImage" fails on its
// extension alone.
INSTANTIATE_TEST_SUITE_P(
    Table, ScreenshotToolName,
    ::testing::Values(
        NameCase{"GnomeScreenshot", "Screenshot from 2024-01-02 10-11-12.png", true},
        NameCase{"GnomeShell", "Screenshot From 2024-01-02 10-11-12.png", true},
        NameCase{"GnomeOldColons", "Screenshot from 2024-01-02 10:11:12.png", true},
        NameCase{"GnomeTwin", "Screenshot from 2024-01-02 10-11-12-2.png", true},
        NameCase{"Spectacle", "Screenshot_20240102_101112.png", true},
        NameCase{"SpectacleJpeg", "Screenshot_20240102_101112.jpg", true},
        NameCase{"Xfce", "Screenshot_2024-01-02_10-11-12.png", true},
        NameCase{"FlameshotDefault", "2024-01-02_10-11.png", true},
        NameCase{"FlameshotTwin", "2024-01-02_10-11_1.png", true},
        NameCase{"FlameshotNamed", "flameshot_capture.png", true},
        NameCase{"CameraPhoto", "IMG_20240102_101112.jpg", false},
        NameCase{"DatedPhoto", "2024-01-02 10.11.12.jpg", false},
        NameCase{"PlainName", "Screenshot.png", false},
        NameCase{"NoDate", "Screenshot from yesterday.png", false},
        NameCase{"NotAnImage", "Screenshot_20240102_101112.txt", false},
        NameCase{"Folder", "a/Screenshot_20240102_101112.png", false}),
    [](const auto& info) { return std::string(info.param.name); });

class ScreenshotToolAttributesTest : public ::testing::Test {
protected:
    void SetUp() override {
        pictures = home.path() / "Pictures";
        fs::create_directories(pictures / "Screenshots");
    }
    // Returns the path so that a call can sit inside mark(). Empty data leaves a file of zero
    // length, which stands for a tool that has created its file but written nothing.
    fs::path file(const fs::path& path, const std::string& data = "png") {
        fs::create_directories(path.parent_path());
        EXPECT_TRUE(rt::writeFileAtomic(path, data));
        return path;
    }
    std::optional<size_t> mark(const fs::path& path) const {
        return attributes.size(path, DesktopScreenshots::captureAttribute);
    }

    testsupport::TempHome home;
    fs::path pictures;
    SimExtendedAttributes inner;
    // Five seconds ahead of the real clock, so a file written during the test already counts as
    // settled. The callback below reads this field at each call, so a test may move it later.
    rt::WallTime now = std::chrono::system_clock::now() + std::chrono::seconds(5);
    // Spells the folder out because `pictures` is still empty here: it is filled in SetUp, after
    // the members are constructed.
    ScreenshotToolAttributes attributes{inner, home.path() / "Pictures", [this] { return now; }};
};

// Either sign is enough: a tool's name in whatever folder, or an image of whatever name inside
// Screenshots. An image straight in Pictures still needs the name.
TEST_F(ScreenshotToolAttributesTest, MarksTheToolsSettledFilesByFolderAndName) {
    EXPECT_EQ(mark(file(pictures / "Screenshot_20240102_101112.png")), 1u);
    EXPECT_EQ(mark(file(pictures / "Screenshots" / "Bildschirmfoto vom 2024-01-02.png")), 1u);
    EXPECT_EQ(mark(file(pictures / "holiday.png")), std::nullopt);
    EXPECT_EQ(mark(file(pictures / "Screenshots" / "notes.txt")), std::nullopt);
    EXPECT_EQ(mark(file(home.path() / "Other" / "Screenshot_20240102_101112.png")), 1u)
        << "a tool saving where the user told it";
    EXPECT_EQ(mark(file(pictures / "Screenshot_20240102_101113.png", "")), std::nullopt)
        << "nothing written yet";
    EXPECT_EQ(mark(pictures / "Screenshot_20240102_101114.png"), std::nullopt) << "missing";
    // A link or a folder gets no mark, however well its name fits.
    fs::create_symlink("/etc/hostname", pictures / "Screenshot_20240102_101115.png");
    EXPECT_EQ(mark(pictures / "Screenshot_20240102_101115.png"), std::nullopt);
    fs::create_directories(pictures / "Screenshot_20240102_101116.png");
    EXPECT_EQ(mark(pictures / "Screenshot_20240102_101116.png"), std::nullopt);
    // Other attributes are the file's own.
    EXPECT_EQ(attributes.size(pictures / "Screenshot_20240102_101112.png", "other"),
              std::nullopt);
}

TEST_F(ScreenshotToolAttributesTest, AFileStillBeingWrittenIsMarkedOnceItRests) {
    const auto shot = file(pictures / "Screenshots" / "Screenshot From 2024-01-02 10-11-12.png");
    struct stat st {};
    ASSERT_EQ(::stat(shot.c_str(), &st), 0);
    // Sets the clock to the file's own modification time, so its age starts at exactly zero
    // whatever the delay since the write.
    now = rt::WallTime(std::chrono::duration_cast<rt::WallTime::duration>(
        std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
    EXPECT_EQ(mark(shot), std::nullopt);
    // An age of exactly `settle` is already enough: the limit is inclusive.
    now += ScreenshotToolAttributes::settle;
    EXPECT_EQ(mark(shot), 1u);
}

// Neither the name nor the folder fits here, so the mark can come only from the attribute. Its
// size is 1 because the value "1" is one byte long.
TEST_F(ScreenshotToolAttributesTest, AnAttributeSetOnTheFileIsTheMark) {
    const auto any = file(home.path() / "anything.png");
    EXPECT_EQ(mark(any), std::nullopt);
    ASSERT_TRUE(attributes.set(any, DesktopScreenshots::captureAttribute, "1"));
    EXPECT_EQ(mark(any), 1u);
}

TEST(ScreenshotToolDefaults, TheToolSavesInScreenshotsOrPicturesUnlessTheUserSaidElsewhere) {
    testsupport::TempHome home;
    const auto pictures = home.path() / "Pictures";
    fs::create_directories(pictures);
    DomainDefaults inner("app.velkanotch", home.path() / "defaults");
    ScreenshotToolDefaults defaults(inner, pictures);
    auto* tool = defaults.suite(DesktopScreenshots::toolDomain);
    ASSERT_TRUE(tool);
    // Asking again must give the same object, as callers may hold on to the pointer.
    EXPECT_EQ(defaults.suite(DesktopScreenshots::toolDomain), tool);
    EXPECT_EQ(tool->string("location"), pictures.string());
    // The location is worked out at each read: the same `tool` gives Pictures before this folder
    // exists and Screenshots after.
    fs::create_directories(pictures / "Screenshots");
    EXPECT_EQ(tool->string("location"), (pictures / "Screenshots").string());
    tool->set("location", "~/Shots");
    // The value comes back as it was set, with the tilde unexpanded, and the next check finds it
    // in the inner store too.
    EXPECT_EQ(tool->string("location"), "~/Shots");
    EXPECT_EQ(inner.suite(DesktopScreenshots::toolDomain)->string("location"), "~/Shots");
    // Other domains and keys are the inner store's.
    EXPECT_EQ(defaults.suite("com.example.other"), inner.suite("com.example.other"));
    EXPECT_EQ(&defaults.standard(), &inner.standard());
    // Only the location has a fallback; another key that was never set stays without a value.
    EXPECT_EQ(tool->string("type"), std::nullopt);
}

}  // namespace
}  // namespace platform
