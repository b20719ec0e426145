// This test binary links none of the media module's code and has no module
// beside it: what the desktop's capture and speech recognition do when the
// module cannot be opened.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <fstream>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "platform/MediaModule.h"
#include "platform/desktop/capture/DesktopCapture.h"
#include "platform/desktop/speech/DesktopSpeechRecognition.h"
#include "support/CoreApp.h"
#include "support/TestEnv.h"

namespace {

namespace mm = platform::mediamodule;

// Guards the lines below, since parts of the code under test do their work off the calling thread
// and may log from there.
std::mutex moduleLogMutex;
std::vector<std::string> moduleLogLines;

// A plain function, so its address can be handed to setLog. The line is copied because a
// string_view does not keep its text alive.
void keepModuleLog(std::string_view line) {
    std::lock_guard lock(moduleLogMutex);
    moduleLogLines.emplace_back(line);
}

TEST(MediaModule, OpensOnlyAModuleInAnAbsoluteFolderAndSaysWhyNot) {
    testsupport::TempHome home;
    const auto empty = home.path() / "empty";
    const auto broken = home.path() / "broken";
    std::filesystem::create_directories(empty);
    std::filesystem::create_directories(broken);
    // A file with the right name but the wrong content. The stream is a temporary that closes at
    // the end of this statement, so the text is on disk before openFrom looks at it.
    std::ofstream(broken / std::string(mm::kFileName)) << "not a library";

    struct Row {
        const char* name;
        std::filesystem::path folder;
        const char* says;
    };
    // An empty and a relative folder give the same message, so neither gets as far as a search.
    // The last two rows depend on the text of the attempt to open the file, so they look only for
    // a stable part of it.
    const Row rows[] = {
        {"no folder", {}, "folder is unknown"},
        {"relative folder", "build", "folder is unknown"},
        {"no module there", empty, "No such file"},
        {"not a library", broken, "libvelkanotch-media.so"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string why = mm::openFrom(row.folder);
        // The expected text is never empty, so an empty answer from openFrom would fail here too.
        EXPECT_NE(why.find(row.says), std::string::npos) << why;
    }
}

TEST(MediaModule, OwnFolderIsTheFolderOfTheBinaryThatHoldsTheLoader) {
    // The loader is linked into this test binary, so its folder must be that of the running
    // executable, which /proc/self/exe points to.
    EXPECT_EQ(mm::ownFolder(), std::filesystem::read_symlink("/proc/self/exe").parent_path());
}

TEST(MediaModule, WithoutItTheDesktopHasNoDevicesNorRecogniserAndTheLogSaysWhyOnce) {
    testsupport::ScopedCoreApp app;
    // Set before the first use of capture or speech, because the reason is logged only once and
    // would otherwise be missed.
    mm::setLog(&keepModuleLog);

    platform::DesktopCapture capture;
    EXPECT_TRUE(capture.cameras().empty());
    EXPECT_TRUE(capture.microphones().empty());
    EXPECT_FALSE(capture.defaultCamera());
    EXPECT_FALSE(capture.defaultMicrophone());
    EXPECT_EQ(capture.openCamera("any", [](const platform::VideoFrame&) {}), nullptr);
    EXPECT_EQ(capture.openMicrophone("any", [](const platform::AudioBuffer&) {}), nullptr);
    // Listening for device changes must work without the module too; the token is kept for the
    // rest of the test.
    auto token = capture.addDevicesListener([] {});
    // Granted as the desktop grants it: on a later turn.
    std::optional<bool> granted;
    capture.requestAccess(platform::CaptureMedia::video, [&](bool g) { granted = g; });
    // Still empty right after the call, which proves that the callback did not run inside
    // requestAccess. The event loop has to turn before it does.
    EXPECT_FALSE(granted);
    QElapsedTimer waited;
    waited.start();
    while (!granted && waited.elapsed() < 5000) QCoreApplication::processEvents();
    EXPECT_EQ(granted, true);

    platform::DesktopSpeechRecognition speech;
    // Answered, and made ready, off the calling thread.
    std::promise<platform::SpeechAuthorization> authorization;
    speech.requestAuthorization([&](platform::SpeechAuthorization a) { authorization.set_value(a); });
    auto answered = authorization.get_future();
    // An ASSERT, because get() below would block for good if the answer never came. This thread
    // runs no event loop while it waits, so the answer cannot depend on one here.
    ASSERT_EQ(answered.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_NE(answered.get(), platform::SpeechAuthorization::authorized);
    std::promise<void> ready;
    speech.prepare([&] { ready.set_value(); });
    // The callback comes even though there is nothing to prepare, so a caller waiting for it is
    // not left hanging.
    EXPECT_EQ(ready.get_future().wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_EQ(speech.recognizer("en-US"), nullptr);
    EXPECT_TRUE(speech.supportedLocales().empty());

    EXPECT_FALSE(mm::load().empty());
    std::lock_guard lock(moduleLogMutex);
    // Cameras, microphones, speech and the direct load() all met the same failure, yet it was
    // logged a single time.
    ASSERT_EQ(moduleLogLines.size(), 1u);
    EXPECT_NE(moduleLogLines[0].find(mm::load()), std::string::npos) << moduleLogLines[0];
}

}  // namespace
