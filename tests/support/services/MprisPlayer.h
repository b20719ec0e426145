#pragma once
// A real MPRIS player for tests: mpv with the mpv-mpris plugin, playing a
// tagged file the test makes with ffmpeg, on the bus the test names (never
// the machine's own). playerctl looks at it from outside.
//
// Every program started here ends with the test process (PR_SET_PDEATHSIG),
// and the player is ended when its object goes. `missingTools()` names what
// the machine lacks, for a test to skip with.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace mpristest {

namespace fs = std::filesystem;

inline const char* mprisPlugin() { return "/usr/lib/mpv-mpris/mpris.so"; }

// What is missing for these tests, or empty when nothing is.
inline std::string missingTools() {
    for (const char* tool : {"/usr/bin/mpv", "/usr/bin/ffmpeg", "/usr/bin/playerctl",
                             "/usr/bin/dbus-daemon", mprisPlugin()}) {
        if (::access(tool, R_OK) != 0) return std::string(tool) + " is not installed";
    }
    return {};
}

// Runs a program to its end with `env` added; its standard output, or none
// when it could not run or failed.
inline std::optional<std::string> runTool(const std::vector<std::string>& argv,
                                          const std::vector<std::pair<std::string, std::string>>& env = {}) {
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return std::nullopt;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        ::dup2(out[1], STDOUT_FILENO);
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, STDIN_FILENO);
        ::dup2(null, STDERR_FILENO);
        for (const auto& [name, value] : env) ::setenv(name.c_str(), value.c_str(), 1);
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    ::close(out[1]);
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(out[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        text.append(buffer, static_cast<size_t>(n));
    }
    ::close(out[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    return text;
}

struct Song {
    std::string title = "Test Song";
    std::string artist = "Test Artist";
    std::string album = "Test Album";
    int seconds = 120;
    // A cover picture: attached to the file, and beside it as cover.jpg,
    // where this version of the plugin looks for one.
    bool cover = false;
};

// Makes `folder`/`name` (an MP3 of a quiet tone) with the song's tags.
inline std::optional<fs::path> makeSong(const fs::path& folder, const std::string& name, const Song& song) {
    fs::create_directories(folder);
    const fs::path file = folder / name;
    std::vector<std::string> args = {"/usr/bin/ffmpeg", "-loglevel", "error", "-y", "-f", "lavfi",
                                     "-i", "sine=frequency=440:duration=" + std::to_string(song.seconds)};
    if (song.cover) {
        const fs::path cover = folder / "cover.jpg";
        if (!runTool({"/usr/bin/ffmpeg", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                      "color=c=0xd02060:s=64x64:d=1", "-frames:v", "1", cover.string()}))
            return std::nullopt;
        args.insert(args.end(), {"-i", cover.string(), "-map", "0:a", "-map", "1:v", "-c:v", "copy",
                                 "-disposition:v", "attached_pic"});
    }
    args.insert(args.end(), {"-c:a", "libmp3lame", "-b:a", "64k", "-metadata", "title=" + song.title,
                             "-metadata", "artist=" + song.artist, "-metadata", "album=" + song.album,
                             file.string()});
    if (!runTool(args)) return std::nullopt;
    return file;
}

// playerctl on `busAddress`; its output without the final newline.
inline std::optional<std::string> playerctl(const std::string& busAddress,
                                            const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"/usr/bin/playerctl"};
    argv.insert(argv.end(), args.begin(), args.end());
    auto out = runTool(argv, {{"DBUS_SESSION_BUS_ADDRESS", busAddress}});
    if (out && !out->empty() && out->back() == '\n') out->pop_back();
    return out;
}

// Polls `done` every 50 ms until it holds or `limit` passes.
inline bool waitFor(const std::function<bool()>& done,
                    std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return done();
}

class MpvPlayer {
public:
    // Starts mpv on the bus at `busAddress` playing `file` (paused when
    // asked), with sound to nowhere unless `pulseServer` names a server;
    // `options` go to mpv as well ("--loop-file=inf").
    MpvPlayer(const std::string& busAddress, const fs::path& file, bool paused = false,
              const std::string& pulseServer = {}, const std::vector<std::string>& options = {})
        : MpvPlayer(busAddress, std::vector<fs::path>{file}, paused, pulseServer, options) {}
    // The same with a playlist, played in order, one track after the other.
    MpvPlayer(const std::string& busAddress, const std::vector<fs::path>& files, bool paused = false,
              const std::string& pulseServer = {}, const std::vector<std::string>& options = {})
        : bus_(busAddress) {
        pid_ = ::fork();
        if (pid_ == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            const int null = ::open("/dev/null", O_RDWR);
            ::dup2(null, STDIN_FILENO);
            ::dup2(null, STDOUT_FILENO);
            ::dup2(null, STDERR_FILENO);
            ::setenv("DBUS_SESSION_BUS_ADDRESS", busAddress.c_str(), 1);
            ::unsetenv("DISPLAY");
            ::unsetenv("WAYLAND_DISPLAY");
            std::vector<std::string> args = {"/usr/bin/mpv", "--no-config", "--idle=no",
                                             "--vo=null", "--no-terminal",
                                             std::string("--script=") + mprisPlugin()};
            if (pulseServer.empty()) {
                args.push_back("--ao=null");
            } else {
                ::setenv("PULSE_SERVER", pulseServer.c_str(), 1);
                args.push_back("--ao=pulse");
            }
            if (paused) args.push_back("--pause");
            args.insert(args.end(), options.begin(), options.end());
            for (const fs::path& file : files) args.push_back(file.string());
            std::vector<char*> argv;
            for (auto& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
    }
    ~MpvPlayer() { quit(); }
    MpvPlayer(const MpvPlayer&) = delete;
    MpvPlayer& operator=(const MpvPlayer&) = delete;

    pid_t pid() const { return pid_; }
    // Waits until the player's name is on the bus with this title.
    bool waitUntilPublished(const std::string& title) {
        return waitFor([&] {
            auto t = playerctl(bus_, {"-p", "mpv", "metadata", "title"});
            return t && *t == title;
        });
    }
    std::string status() const { return playerctl(bus_, {"-p", "mpv", "status"}).value_or(""); }
    double position() const {
        auto text = playerctl(bus_, {"-p", "mpv", "position"});
        return text ? std::atof(text->c_str()) : -1;
    }
    void quit() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
    }

private:
    std::string bus_;
    pid_t pid_ = -1;
};

}  // namespace mpristest
