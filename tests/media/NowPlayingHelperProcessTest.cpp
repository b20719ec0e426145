// The monitor with the real helper: the system perl loads the built library,
// whose media framework is the steerable stand-in beside it. Real time, real
// processes; the restart delay runs on the virtual clock.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <fstream>

#include "MediaFixture.h"

namespace mediatest {
namespace {

// The stand-in connects here when the helper starts; it takes one JSON line
// per change and acknowledges each.
class Steering {
public:
    explicit Steering(const std::filesystem::path& path) : path_(path.string()) {
        listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path_.c_str(), sizeof address.sun_path - 1);
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener_, 2) != 0)
            ADD_FAILURE() << "steering socket";
    }
    ~Steering() {
        if (peer_ >= 0) ::close(peer_);
        ::close(listener_);
    }
    const std::string& path() const { return path_; }

    // Takes the next helper's connection and gives it its first state.
    bool accept(const Json& initial) {
        pollfd p{listener_, POLLIN, 0};
        if (::poll(&p, 1, 10000) <= 0) return false;
        if (peer_ >= 0) ::close(peer_);
        peer_ = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        buffer_.clear();
        return peer_ >= 0 && steer(initial);
    }
    bool steer(const Json& control) {
        const std::string line = control.dump() + "\n";
        if (::send(peer_, line.data(), line.size(), MSG_NOSIGNAL) !=
            static_cast<ssize_t>(line.size()))
            return false;
        return waitFor([](const Json& j) { return j.contains("ack"); });
    }
    // Reads reports until one satisfies `wanted`.
    bool waitFor(const std::function<bool(const Json&)>& wanted) {
        for (;;) {
            for (size_t nl; (nl = buffer_.find('\n')) != std::string::npos;) {
                Json j = Json::parse(buffer_.substr(0, nl), nullptr, false);
                buffer_.erase(0, nl + 1);
                if (wanted(j)) return true;
            }
            pollfd p{peer_, POLLIN, 0};
            if (::poll(&p, 1, 10000) <= 0) return false;
            char chunk[4096];
            const ssize_t got = ::recv(peer_, chunk, sizeof chunk, 0);
            if (got <= 0) return false;
            buffer_.append(chunk, static_cast<size_t>(got));
        }
    }

private:
    std::string path_;
    int listener_ = -1;
    int peer_ = -1;
    std::string buffer_;
};

Json nowPlaying(const std::string& title) {
    return {{"nowPlaying",
             {{"info",
               {{"kMRMediaRemoteNowPlayingInfoTitle", title},
                {"kMRMediaRemoteNowPlayingInfoArtist", "Band"}}},
              {"playing", true},
              {"pid", 4242}}}};
}

// Our perl children (the helper), by their parent and name.
std::vector<pid_t> perlChildren() {
    std::vector<pid_t> out;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat(entry.path() / "stat");
        std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        const size_t close = text.rfind(')');
        if (close == std::string::npos || text.find("(perl)") == std::string::npos) continue;
        int ppid = 0;
        char state = 0;
        if (std::sscanf(text.c_str() + close + 1, " %c %d", &state, &ppid) == 2 &&
            ppid == ::getpid())
            out.push_back(std::stoi(name));
    }
    return out;
}

TEST(NowPlayingHelperProcess, RealHelperFeedsTheMonitorTakesCommandsAndIsRestarted) {
    testsupport::guiApp();
    testsupport::installServicesOnce();
    testsupport::TempHome home;
    Steering steering(home.path() / "steer.sock");
    // Perl's own variables in our environment must not reach the helper: a
    // module that dies would stop it before it says anything.
    std::filesystem::create_directories(home.path() / "perl");
    std::ofstream(home.path() / "perl" / "VelkaForeign.pm") << "die 'foreign code';\n1;\n";
    testsupport::ScopedEnv socket("MEDIAREMOTE_SIM_SOCKET", steering.path());
    testsupport::ScopedEnv debug("TOBREL_NOW_PLAYING_DEBUG", std::nullopt);
    testsupport::ScopedEnv opt("PERL5OPT", "-MVelkaForeign");
    testsupport::ScopedEnv lib("PERL5LIB", (home.path() / "perl").string());
#ifdef NOWPLAYING_PRELOAD
    // An address-sanitized helper needs the sanitizer's runtime loaded first
    // in perl, which is not built with it; the launcher passes it on.
    testsupport::ScopedEnv preload("LD_PRELOAD", NOWPLAYING_PRELOAD);
    testsupport::ScopedEnv sanitizer("ASAN_OPTIONS", "detect_leaks=0:quarantine_size_mb=0");
#endif

    rt::VirtualLoop loop;
    platform::SimWorkspace workspace;
    platform::SimBundle bundle;
    bundle.layout().privateFrameworksFolder =
        std::filesystem::path(NOWPLAYING_HELPER_LIBRARY).parent_path();
    platform::SimDistributedNotifications distributed(loop);
    platform::SimScriptRunner scripts(loop);
    media::NowPlayingMonitor monitor({loop, workspace, bundle, distributed, scripts});

    monitor.startHelper();
    ASSERT_TRUE(monitor.hasHelper());
    ASSERT_TRUE(steering.accept(nowPlaying("First")));
    ASSERT_TRUE(
        loop.runUntil([&] { return monitor.media.value().has_value(); }, std::chrono::seconds(10)));
    EXPECT_EQ(monitor.media.value()->title, "First");
    EXPECT_EQ(monitor.media.value()->artist, "Band");
    EXPECT_TRUE(monitor.media.value()->controllable);

    monitor.send(media::NowPlayingMonitor::Command::next);
    EXPECT_TRUE(steering.waitFor([](const Json& j) { return j.value("call", "") == "command"; }));

    // The helper dies: the item goes at once, a new helper comes 2 s later.
    const auto children = perlChildren();
    ASSERT_EQ(children.size(), 1u);
    ::kill(children[0], SIGKILL);
    ASSERT_TRUE(loop.runUntil([&] { return !monitor.hasHelper(); }, std::chrono::seconds(10)));
    EXPECT_FALSE(monitor.media.value());
    loop.advance(rt::seconds(1.9));
    EXPECT_FALSE(monitor.hasHelper());
    loop.advance(rt::seconds(0.1));
    ASSERT_TRUE(monitor.hasHelper());
    ASSERT_TRUE(steering.accept(nowPlaying("Second")));
    ASSERT_TRUE(
        loop.runUntil([&] { return monitor.media.value().has_value(); }, std::chrono::seconds(10)));
    EXPECT_EQ(monitor.media.value()->title, "Second");
}

}  // namespace
}  // namespace mediatest
