// The simulated Mac's media framework as the library in a helper meets it:
// a real socket, the library's side played by the test.
#include "platform/sim/SimMediaFramework.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/sim/SimWorkspace.h"
#include "rt/UnixSocket.h"
#include "rt/VirtualLoop.h"
#include "support/TestEnv.h"

namespace platform {
namespace {

using Json = nlohmann::json;

class SimMediaFrameworkTest : public testing::Test {
protected:
    SimMediaFrameworkTest() { EXPECT_TRUE(framework.listen(home.path() / "media" / "framework.sock")); }
    ~SimMediaFrameworkTest() override {
        if (library >= 0) ::close(library);
    }

    // Connects as a helper's library does; the first state arrives at once.
    Json connect() {
        library = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const auto address = rt::unixAddress(framework.socketPath()->string());
        EXPECT_EQ(::connect(library, reinterpret_cast<const sockaddr*>(&*address), rt::kUnixAddressLength), 0);
        return nextLine();
    }
    Json nextLine() {
        std::string line;
        EXPECT_TRUE(loop.runUntil([&] {
            pollfd p{library, POLLIN, 0};
            if (::poll(&p, 1, 0) <= 0) return false;
            char c = 0;
            while (::recv(library, &c, 1, MSG_DONTWAIT) == 1 && c != '\n') line.push_back(c);
            return c == '\n';
        }, std::chrono::seconds(5)));
        return Json::parse(line, nullptr, false);
    }
    void report(const std::string& lines) {
        ASSERT_EQ(::send(library, lines.data(), lines.size(), MSG_NOSIGNAL), ssize_t(lines.size()));
    }
    Json control(const Json& request) { return framework.controlEvents()[0].handler(request); }

    testsupport::TempHome home;
    rt::VirtualLoop loop;
    SimWorkspace workspace;
    SimMediaFramework framework{loop, workspace};
    int library = -1;
};

TEST_F(SimMediaFrameworkTest, TheLibraryGetsTheItemAndThePlayerAnswersItsCommands) {
    control({{"title", "Song"}, {"artist", "Band"}, {"duration", 200}, {"position", 12}});
    const Json first = connect();
    const Json& info = first["nowPlaying"]["info"];
    EXPECT_EQ(info["kMRMediaRemoteNowPlayingInfoTitle"], "Song");
    EXPECT_EQ(info["kMRMediaRemoteNowPlayingInfoArtist"], "Band");
    EXPECT_EQ(info["kMRMediaRemoteNowPlayingInfoDuration"], 200);
    EXPECT_EQ(info["kMRMediaRemoteNowPlayingInfoElapsedTime"], 12);
    EXPECT_EQ(first["nowPlaying"]["playing"], true);
    // The player runs: its process is the item's.
    const auto music = workspace.runningApplications("com.apple.Music");
    ASSERT_EQ(music.size(), 1u);
    EXPECT_EQ(first["nowPlaying"]["pid"], music.front().pid);
    EXPECT_FALSE(first.contains("post")) << "nothing changed yet";

    // The play-pause toggle pauses it; a seek moves it; a malformed report
    // and a track command change nothing the library is told.
    report("{\"call\":\"command\",\"command\":2}\n{\"ack\":true}\n");
    Json line = nextLine();
    EXPECT_EQ(line["nowPlaying"]["playing"], false);
    EXPECT_EQ(line["post"], Json({"info", "isPlaying", "application"}));
    report("{\"call\":\"seek\",\"seconds\":\"x\"}\n{\"call\":\"seek\",\"seconds\":1e9}\n{\"call\":\"command\",\"command\":4}\n"
           "{\"call\":\"seek\",\"seconds\":90.5}\n");
    line = nextLine();
    EXPECT_EQ(line["nowPlaying"]["info"]["kMRMediaRemoteNowPlayingInfoElapsedTime"], 90.5);
    const Json answer = control(Json::object());
    EXPECT_EQ(answer["commands"], Json({"togglePlayPause", "nextTrack"}));
    EXPECT_EQ(answer["seeks"], Json({90.5}));
    EXPECT_EQ(answer["playing"], false);
    EXPECT_EQ(answer["connected"], 1);

    // Nothing plays: the library is told there is no item.
    control({{"title", nullptr}});
    line = nextLine();
    EXPECT_TRUE(line["nowPlaying"]["info"].is_null());
    EXPECT_EQ(line["nowPlaying"]["playing"], false);
}

// A library that reports without end (a stuck helper, or someone else's
// program) leaves a bounded record: the latest reports, and an answer of a
// bounded size. A process of another user is turned away at once.
TEST_F(SimMediaFrameworkTest, EndlessReportsAreBoundedAndOtherUsersTurnedAway) {
    control({{"title", "Song"}, {"duration", 200}});
    connect();
    constexpr int kReports = 5000;
    std::string batch;
    for (int i = 1; i <= kReports; ++i) {
        batch += "{\"call\":\"seek\",\"seconds\":" + std::to_string(i) + "}\n";
        // A few at a time: each report is answered with a state line, and
        // a library that lets them pile up past its socket's buffer is let go.
        if (i % 50 == 0) {
            report(batch);
            batch.clear();
            // The library reads the states sent back, as one does.
            ASSERT_TRUE(loop.runUntil([&] {
                char drain[65536];
                while (::recv(library, drain, sizeof drain, MSG_DONTWAIT) > 0) {
                }
                return control(Json::object())["seeks"].back() == Json(i);
            }, std::chrono::seconds(10)));
        }
    }
    const Json answer = control(Json::object());
    ASSERT_EQ(answer["seeks"].size(), SimMediaFramework::kMaxRecorded);
    EXPECT_EQ(answer["seeks"].front(), kReports - int(SimMediaFramework::kMaxRecorded) + 1);
    EXPECT_EQ(answer["seeks"].back(), kReports);

    ::close(library);
    library = -1;
    framework.setPeerUid(::geteuid() + 1);
    library = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const auto address = rt::unixAddress(framework.socketPath()->string());
    ASSERT_EQ(::connect(library, reinterpret_cast<const sockaddr*>(&*address), rt::kUnixAddressLength), 0);
    // Closed without a word: no state line, the end of the stream.
    ssize_t got = -1;
    ASSERT_TRUE(loop.runUntil([&] {
        char c = 0;
        got = ::recv(library, &c, 1, MSG_DONTWAIT);
        return got >= 0;
    }, std::chrono::seconds(5)));
    EXPECT_EQ(got, 0);
    EXPECT_EQ(framework.connections(), 0u);
}

TEST_F(SimMediaFrameworkTest, TheControlEventRefusesBadFieldsAndChangesNothing) {
    for (const Json& bad : {Json{{"artist", "Band"}}, Json{{"title", ""}}, Json{{"title", "S"}, {"duration", -1}},
                            Json{{"title", "S"}, {"position", -3}}, Json{{"title", "S"}, {"app", ""}},
                            Json{{"title", "S"}, {"playing", "yes"}}})
        EXPECT_THROW(control(bad), SimControl::BadRequest) << bad.dump();
    EXPECT_FALSE(framework.item());
    EXPECT_TRUE(workspace.runningApplications("com.apple.Music").empty());
}

}  // namespace
}  // namespace platform
