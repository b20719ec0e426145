// The running application opens the media module only when a feature that
// needs it is used, and the features work through it then.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "desktop-runs/RunningApp.h"
#include "support/TestEnv.h"

namespace {

using namespace runningapp;

// The libraries of the media module that the running application maps.
std::vector<std::string> mappedMediaLibraries(pid_t pid) {
    static const char* const kLibraries[] = {"libavcodec", "libchromaprint", "libpocketsphinx",
                                             "libQt6Multimedia", "libvelkanotch-media"};
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    std::vector<std::string> found;
    for (std::string line; std::getline(maps, line);)
        for (const char* library : kLibraries)
            if (line.find(std::string("/") + library) != std::string::npos &&
                std::find(found.begin(), found.end(), library) == found.end())
                found.push_back(library);
    return found;
}

bool maps(pid_t pid, const std::string& library) {
    const auto found = mappedMediaLibraries(pid);
    return std::find(found.begin(), found.end(), library) != found.end();
}

TEST(RunningMediaModule, NothingOfItIsMappedWhilePlayingAndAHeardSongIsRecognisedThroughIt) {
    testsupport::TempHome home;
    const fs::path socket = home.path() / "control" / "sim.sock";
    RunningApplication app(home.path(), socket);
    ASSERT_TRUE(firstIslandState(socket)) << "no control socket";

    // Music plays, the hub opens and closes: none of it needs the module.
    ASSERT_TRUE(ask(socket, {{"event", "player"}, {"state", "playing"}, {"title", "Long Song"},
                             {"artist", "Artist"}, {"duration", 300}, {"position", 10}}));
    ASSERT_TRUE(ask(socket, {{"event", "hubPage"}, {"page", "home"}}));
    ASSERT_TRUE(ask(socket, {{"event", "hubPage"}, {"page", "quick"}}));
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(mappedMediaLibraries(app.pid()), std::vector<std::string>{});

    // The song page listens; six seconds of a song are enough to know it.
    // Its session ends with the match, so a second song finds none listening.
    ASSERT_TRUE(ask(socket, {{"event", "hubPage"}, {"page", "song"}}));
    std::optional<nlohmann::json> heard;
    ASSERT_TRUE(within(10s, [&] {
        heard = ask(socket, {{"event", "song"}, {"title", "Module Song"}, {"seconds", 6}});
        return heard && (*heard)["ok"] == true && (*heard)["listening"] == 1;
    })) << (heard ? heard->dump() : "no reply");
    std::optional<nlohmann::json> again;
    EXPECT_TRUE(within(10s, [&] {
        again = ask(socket, {{"event", "song"}, {"title", "Module Song"}, {"seconds", 1}});
        return again && (*again)["listening"] == 0;
    })) << (again ? again->dump() : "no reply");
    EXPECT_TRUE(maps(app.pid(), "libchromaprint"));
    EXPECT_TRUE(maps(app.pid(), "libvelkanotch-media"));
    EXPECT_TRUE(app.alive());
}

TEST(RunningMediaModule, ATeleprompterRecordingIsEncodedThroughIt) {
    testsupport::TempHome home;
    const fs::path socket = home.path() / "control" / "sim.sock";
    RunningApplication app(home.path(), socket);
    ASSERT_TRUE(firstIslandState(socket)) << "no control socket";
    EXPECT_FALSE(maps(app.pid(), "libavcodec"));

    // Recorded from the page: a three-second count, then the camera's
    // movie; going back to the page saves it.
    const auto started = ask(socket, {{"event", "prompter"},
                                      {"text", "Merhaba dünya, bu bir kayıt."},
                                      {"run", true},
                                      {"record", true}});
    ASSERT_TRUE(started);
    ASSERT_EQ((*started)["running"], true) << started->dump();
    EXPECT_TRUE(within(15s, [&] { return maps(app.pid(), "libavcodec"); }));
    std::this_thread::sleep_for(2s);
    ASSERT_TRUE(ask(socket, {{"event", "prompter"}, {"run", false}}));

    // Saved when the encoder wrote the container's index, at its end.
    std::optional<fs::path> movie;
    EXPECT_TRUE(within(20s, [&] {
        std::error_code ec;
        for (auto it = fs::recursive_directory_iterator(home.path(), ec);
             !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
            if (it->path().extension() == ".mov") movie = it->path();
        if (!movie) return false;
        std::ifstream file(*movie, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(file)), {});
        return bytes.size() > 1000 && bytes.find("mdat") != std::string::npos &&
               bytes.find("moov") != std::string::npos;
    })) << "no whole movie under " << home.path();
    ASSERT_TRUE(movie);
    EXPECT_EQ(movie->filename().string().find("incomplete"), std::string::npos) << *movie;
    EXPECT_TRUE(app.alive());
}

}  // namespace
