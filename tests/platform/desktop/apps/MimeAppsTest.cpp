/*
 * Checks how the default application for one MIME type is read from lists and chosen among
 * folders. One test hands text straight to the list reader. The others share one parameterised
 * body: each row of a table writes its lists and desktop entries below a fresh temporary root,
 * then the body looks up audio/mpeg there and compares the path found with the one the row names.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <functional>

#include "platform/desktop/apps/MimeApps.h"
#include "support/TestEnv.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

TEST(MimeApps, ReadsOnlyTheTypesLinesByGroup) {
    // The blank item between the semicolons, the longer type audio/mpegx and the group [Other]
    // must add nothing, while the spaces around the equals sign must not hide the key.
    const auto lines = MimeApps::read(
        "# comment\n[Default Applications]\naudio/mpeg = a.desktop; ;b.desktop\naudio/mpegx=no.desktop\n"
        "[Added Associations]\naudio/mpeg=c.desktop;\n[Removed Associations]\naudio/mpeg=d.desktop\n"
        "[MIME Cache]\naudio/mpeg=e.desktop\n[Other]\naudio/mpeg=f.desktop\n",
        "audio/mpeg");
    EXPECT_EQ(lines.defaults, (std::vector<std::string>{"a.desktop", "b.desktop"}));
    // Entries of the [MIME Cache] group count as added associations, so e.desktop follows
    // c.desktop in the order read.
    EXPECT_EQ(lines.added, (std::vector<std::string>{"c.desktop", "e.desktop"}));
    EXPECT_EQ(lines.removed, (std::vector<std::string>{"d.desktop"}));
}

// Folders: "config" (the user's), "user" and "system" applications; each
// case writes what it needs and names the entry that must win.
struct MimeLayout {
    // Becomes the last part of the test's name, so it must be unique in the table and hold only
    // characters that gtest allows there.
    const char* name;
    std::function<void(const fs::path& root)> write;
    const char* expected;  // below root; "" for none
    // Found by gtest through the argument's type; without it a failure would print the bytes of
    // the struct.
    friend void PrintTo(const MimeLayout& l, std::ostream* out) { *out << l.name; }
};

void writeText(const fs::path& file, const std::string& text) {
    // An output stream creates no folders, so a row may write to any path below root without
    // preparing it.
    fs::create_directories(file.parent_path());
    std::ofstream(file) << text;
}

void installEntry(const fs::path& folder, const std::string& id) {
    writeText(folder / id, "[Desktop Entry]\nType=Application\nName=" + id + "\nExec=true\n");
}

class MimeAppsDefault : public testing::TestWithParam<MimeLayout> {};

TEST_P(MimeAppsDefault, IsTheFirstInstalledInPrecedenceOrder) {
    testsupport::TempHome home;
    const fs::path root = home.path();
    GetParam().write(root);
    // The order is the precedence: the user's applications come before the system's. The name kde
    // selects the list kde-mimeapps.list.
    const MimeApps::Places places{{root / "config"},
                                  {root / "user/applications", root / "system/applications"},
                                  {"kde"}};
    const auto found = MimeApps::defaultFor(places, "audio/mpeg");
    // Joining root with an empty text still gives a path, so a row that expects nothing needs its
    // own comparison.
    if (*GetParam().expected == 0)
        EXPECT_EQ(found, std::nullopt);
    else
        EXPECT_EQ(found, root / GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    MimeApps, MimeAppsDefault,
    testing::Values(
        MimeLayout{"AFifoEntryIsPassedOver",
               [](const fs::path& r) {
                   // Opening a FIFO to read blocks until a writer comes, so a lookup that opened
                   // this entry would hang instead of moving on to mpv.desktop.
                   fs::create_directories(r / "user/applications");
                   ::mkfifo((r / "user/applications/fifo.desktop").c_str(), 0600);
                   installEntry(r / "system/applications", "mpv.desktop");
                   writeText(r / "config/mimeapps.list",
                       "[Default Applications]\naudio/mpeg=fifo.desktop;mpv.desktop\n");
               },
               "system/applications/mpv.desktop"},
        MimeLayout{"AFifoListIsPassedOver",
               [](const fs::path& r) {
                   // Here the list itself is the FIFO; the answer must then come from the cache in
                   // the user's folder.
                   fs::create_directories(r / "config");
                   ::mkfifo((r / "config/mimeapps.list").c_str(), 0600);
                   installEntry(r / "user/applications", "vlc.desktop");
                   writeText(r / "user/applications/mimeinfo.cache", "[MIME Cache]\naudio/mpeg=vlc.desktop;\n");
               },
               "user/applications/vlc.desktop"},
        MimeLayout{"TheDesktopsOwnListComesFirst",
               [](const fs::path& r) {
                   installEntry(r / "user/applications", "a.desktop");
                   installEntry(r / "user/applications", "b.desktop");
                   writeText(r / "config/mimeapps.list", "[Default Applications]\naudio/mpeg=a.desktop\n");
                   writeText(r / "config/kde-mimeapps.list", "[Default Applications]\naudio/mpeg=b.desktop\n");
               },
               "user/applications/b.desktop"},
        MimeLayout{"ADefaultBeatsAnEarlierAssociation",
               [](const fs::path& r) {
                   installEntry(r / "user/applications", "a.desktop");
                   installEntry(r / "user/applications", "b.desktop");
                   // The association stands in the folder searched first, yet the default in a
                   // later folder wins, so defaults are looked for in every place before
                   // associations count.
                   writeText(r / "config/mimeapps.list", "[Added Associations]\naudio/mpeg=a.desktop\n");
                   writeText(r / "user/applications/mimeapps.list",
                       "[Default Applications]\naudio/mpeg=b.desktop\n");
               },
               "user/applications/b.desktop"},
        MimeLayout{"ARemovedAssociationLeavesTheCache",
               [](const fs::path& r) {
                   installEntry(r / "system/applications", "a.desktop");
                   installEntry(r / "system/applications", "b.desktop");
                   // The cache offers a.desktop and then b.desktop; the removal strikes the first,
                   // and b.desktop is left.
                   writeText(r / "config/mimeapps.list", "[Removed Associations]\naudio/mpeg=a.desktop\n");
                   writeText(r / "system/applications/mimeinfo.cache",
                       "[MIME Cache]\naudio/mpeg=a.desktop;b.desktop;\n");
               },
               "system/applications/b.desktop"},
        MimeLayout{"AnIdThatLeavesTheFolderIsRefused",
               [](const fs::path& r) {
                   // The entry really exists one level above user/applications, so finding nothing
                   // shows that the id was refused and not that its file was absent.
                   installEntry(r / "user", "evil.desktop");
                   writeText(r / "config/mimeapps.list",
                       "[Default Applications]\naudio/mpeg=../evil.desktop;/tmp/x.desktop\n");
               },
               ""}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace platform
