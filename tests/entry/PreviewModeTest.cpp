// The preview mode of the real executable, run as a user runs it: images
// into a folder it makes, or a clear refusal with status 2.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "rt/Process.h"
#include "support/TestEnv.h"

namespace {

namespace fs = std::filesystem;

// Home and configuration folder both lie in the test's temporary home, so the user's settings do
// not shape the images. The language is fixed because the messages checked below are Turkish.
rt::RunResult runPreview(const testsupport::TempHome& home, const fs::path& folder) {
    const auto exe = fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "velkanotch";
    rt::Command command{exe.string(), {"--preview", folder.string()}};
    command.environmentChanges = {{"QT_QPA_PLATFORM", "offscreen"},
                                  {"HOME", home.path().string()},
                                  {"XDG_CONFIG_HOME", (home.path() / ".config").string()},
                                  {"VELKA_LANG", "tr"},
                                  {"VELKA_PREVIEW_ONLY", "kapali"}};
    // Two separate pipes, so the result line on standard output can be compared whole while
    // progress goes to standard error.
    command.stdoutMode = rt::Stdio::pipe;
    command.stderrMode = rt::Stdio::pipe;
    return rt::run(command, {.timeout = std::chrono::seconds(60)});
}

TEST(PreviewMode, WritesTheImagesAndRefusesAFolderItCannotMake) {
    testsupport::TempHome home;
    // Deliberately not created here: making the folder is part of what the mode has to do.
    const fs::path folder = home.path() / "shots";
    auto result = runPreview(home, folder);
    ASSERT_TRUE(result.launched) << result.error;
    EXPECT_TRUE(result.status.success()) << result.err;
    // One line on standard output, whatever the progress said beside it.
    EXPECT_EQ(result.out, "Önizlemeler: " + folder.string() + "\n");
    // VELKA_PREVIEW_ONLY names one island state, so the count is 1: ada-kapali.png is written and
    // ada-kompakt.png must be absent.
    EXPECT_NE(result.err.find("Ada durumları: 1"), std::string::npos) << result.err;
    for (const char* name : {"menubar.png", "menu-acik.png", "ada-kapali.png", "ayarlar.png", "tam-disk.png"})
        EXPECT_TRUE(fs::is_regular_file(folder / name)) << name;
    EXPECT_FALSE(fs::exists(folder / "ada-kompakt.png"));

    // A regular file stands where a parent folder is needed, so creation fails even for root,
    // which a folder without write permission would not ensure.
    std::ofstream(home.path() / "plain-file") << "x";
    result = runPreview(home, home.path() / "plain-file" / "shots");
    ASSERT_TRUE(result.launched) << result.error;
    EXPECT_EQ(result.status.code, 2) << result.out << result.err;
    EXPECT_NE(result.err.find("Önizleme klasörü yazılamıyor"), std::string::npos) << result.err;
}

}  // namespace
