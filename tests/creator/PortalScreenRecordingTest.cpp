// Screen recordings through a screen-cast portal on a private session bus:
// a portal of the test's own that answers, stays silent or refuses as each
// case needs, and a stand-in PipeWire socket.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <thread>

#include "creator/ScreenRecorder.h"
#include "platform/desktop/bus/Bus.h"
#include "platform/desktop/capture/PortalScreenCapture.h"
#include "platform/sim/SimCapture.h"
#include "platform/sim/SimDefaults.h"
#include "rt/Process.h"
#include "rt/VirtualLoop.h"
#include "support/MovieProbe.h"
#include "support/services/PrivateBus.h"
#include "support/services/PrivatePipeWire.h"
#include "support/TestEnv.h"

namespace platform {
namespace {

using namespace std::chrono_literals;

const std::string kPortalScript = std::string(VELKA_CREATOR_FIXTURES) + "/screencast_portal.py";

// A listening Unix socket where PipeWire's would be: a server "runs".
class StandInPipeWire {
public:
    explicit StandInPipeWire(const std::filesystem::path& path) : path_(path) {
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(fd_, 8);
    }
    ~StandInPipeWire() {
        ::close(fd_);
        std::error_code ec;
        std::filesystem::remove(path_, ec);
    }

private:
    std::filesystem::path path_;
    int fd_ = -1;
};

class PortalScreenRecordingTest : public ::testing::Test {
protected:
    PortalScreenRecordingTest() {
        ::setenv("PIPEWIRE_REMOTE", pipewireSocket.c_str(), 1);
        loop.runUntil([&] { return *session.connected(); }, 10s);
    }
    ~PortalScreenRecordingTest() override { ::unsetenv("PIPEWIRE_REMOTE"); }

    bool startPortal(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), {"/usr/bin/python3", kPortalScript, "--record", record.string()});
        portal = bus.start(arguments);
        return bus.waitForOwner("org.freedesktop.portal.Desktop");
    }
    void stopPortal() {
        bus.stop(portal);
        bus.waitForOwner("org.freedesktop.portal.Desktop", false);
    }

    // Starts a stream on a thread of its own, as the recorder does, and
    // keeps the main loop running (virtual time moving a second every
    // 100 ms) until `start` returns.
    struct Outcome {
        bool ok = false;
        std::optional<ScreenCaptureFailure> failure;
        int loopTurnsWhileWaiting = 0;
    };
    Outcome startStream(PortalScreenCapture& capture) {
        ScreenCapture::Request request;
        request.frame = {0, 0, 1920, 1080};
        request.scale = 1;
        std::string error;
        auto stream = capture.open(request, [](const VideoFrame&) {}, &error);
        EXPECT_TRUE(stream) << error;
        Outcome outcome;
        if (!stream) return outcome;
        std::atomic<bool> done{false};
        std::thread starter([&] {
            outcome.ok = stream->start();
            done = true;
        });
        const auto limit = std::chrono::steady_clock::now() + 60s;
        while (!done && std::chrono::steady_clock::now() < limit) {
            // The main loop answers while the start waits.
            loop.post([&] { ++outcome.loopTurnsWhileWaiting; });
            loop.runUntil([&] { return done.load(); }, 100ms);
            loop.advance(1s);
        }
        if (!done) stream->abort();
        starter.join();
        outcome.failure = stream->failure();
        stream->stop();
        loop.runUntil([] { return false; }, 100ms);
        return outcome;
    }

    // A real PipeWire server with a live source of that size (its only
    // pixel format `format`), and the portal handing both over. Fatal
    // failures and skips are the caller's to return on.
    void castFrom(int width, int height, const std::string& pattern, const std::string& format = "BGRx",
                  const std::string& rate = "30/1") {
        ASSERT_TRUE(bus.ok()) << bus.problem();
        pipewire.emplace(bus, home.path() / "pipewire");
        if (!pipewire->ok()) GTEST_SKIP() << pipewire->problem();
        ::setenv("PIPEWIRE_REMOTE", pipewire->socket().c_str(), 1);
        const auto node = pipewire->videoSource("velka-test-screen", width, height, rate, pattern, &producer, format);
        ASSERT_TRUE(node) << pipewire->problem();
        ASSERT_TRUE(startPortal({"--node", std::to_string(*node), "--remote", pipewire->socket().string()}));
    }
    bool stopped() const { return HasFatalFailure() || IsSkipped(); }

    // A screen recording of a `width` x `height` display leaving out
    // `excluded`, started and then stopped once `length` of real time
    // has run (`during`, when given, runs the loop meanwhile); the movie.
    std::optional<std::filesystem::path> recordScreen(
        creator::ScreenRecorder& recorder, int width, int height, std::vector<int64_t> excluded,
        std::chrono::milliseconds length, const std::function<void()>& during = {}, double scale = 1) {
        Screen screen;
        screen.frame = {0, 0, double(width), double(height)};
        screen.backingScaleFactor = scale;
        std::optional<std::optional<std::string>> started;
        recorder.start(home.path() / "screen.mov", screen, std::nullopt, excluded,
                       [&](std::optional<std::string> e) { started = e; });
        EXPECT_TRUE(loop.runUntil([&] { return started.has_value(); }, 30s));
        if (!started) return std::nullopt;
        EXPECT_FALSE(*started) << **started << "\n" << pipewire->logs();
        if (*started) return std::nullopt;
        if (during) {
            during();
        } else {
            const auto begun = std::chrono::steady_clock::now();
            loop.runUntil([&] { return std::chrono::steady_clock::now() - begun > length; }, length + 500ms);
        }
        std::optional<std::optional<std::filesystem::path>> done;
        recorder.stop([&](std::optional<std::filesystem::path> f) { done = f; });
        EXPECT_TRUE(loop.runUntil([&] { return done.has_value(); }, 20s));
        return done ? *done : std::nullopt;
    }

    std::vector<nlohmann::json> calls() const {
        std::vector<nlohmann::json> out;
        std::ifstream in(record);
        for (std::string line; std::getline(in, line);) out.push_back(nlohmann::json::parse(line));
        return out;
    }

    PortalScreenCapture::Limits limits{5s, 20s, 10s};
    testsupport::TempHome home;
    testsupport::PrivateBus bus;
    std::filesystem::path pipewireSocket = home.path() / "pipewire-0";
    std::filesystem::path record = home.path() / "calls.jsonl";
    rt::VirtualLoop loop;
    dbus::Bus session{loop, dbus::BusKind::session, bus.address()};
    SimDefaults defaults;
    pid_t portal = 0;
    std::optional<testsupport::PrivatePipeWire> pipewire;
    pid_t producer = 0;  // the live source's process
};

struct FailureCase {
    const char* name;
    bool portal;
    bool pipewire;
    std::vector<std::string> arguments;
    bool unavailable;
    const char* says;
};

class PortalStartFailures : public PortalScreenRecordingTest,
                            public ::testing::WithParamInterface<FailureCase> {};

// Whatever keeps the cast from starting ends the start with a reason; where
// the session has no portal or no PipeWire it says this session cannot
// record. A portal that never answers is given up on at its time limit, and
// the main loop runs all the while.
TEST_P(PortalStartFailures, EndTheStartWithTheirReason) {
    const FailureCase& c = GetParam();
    ASSERT_TRUE(bus.ok()) << bus.problem();
    std::optional<StandInPipeWire> pipewire;
    if (c.pipewire) pipewire.emplace(pipewireSocket);
    if (c.portal) {
        ASSERT_TRUE(startPortal(c.arguments));
    }
    PortalScreenCapture capture(loop, session, defaults.standard(), {}, limits);
    const auto began = loop.now();
    const Outcome outcome = startStream(capture);
    EXPECT_FALSE(outcome.ok);
    ASSERT_TRUE(outcome.failure);
    EXPECT_EQ(outcome.failure->unavailable, c.unavailable) << outcome.failure->description;
    EXPECT_NE(outcome.failure->description.find(c.says), std::string::npos) << outcome.failure->description;
    EXPECT_LE(loop.now() - began, limits.choice + 5s);
    EXPECT_GT(outcome.loopTurnsWhileWaiting, 0);
    // A session the portal opened is closed again, even one whose opening
    // it never confirmed.
    if (c.portal) {
        const auto made = calls();
        const bool opened = std::any_of(made.begin(), made.end(),
                                        [](const auto& j) { return j["method"] == "CreateSession"; });
        const bool closed = std::any_of(made.begin(), made.end(),
                                        [](const auto& j) { return j["method"] == "Session.Close"; });
        EXPECT_EQ(closed, opened);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PortalStartFailures,
    ::testing::Values(
        FailureCase{"NoPortal", false, true, {}, true, "no screen-cast portal"},
        FailureCase{"NoPipeWire", true, false, {}, true, "no PipeWire server"},
        FailureCase{"ScreenCastsMissing", true, true, {"--version", "0"}, true, "no screen casts"},
        FailureCase{"SilentCreateSession", true, true, {"--silent", "CreateSession"}, false,
                    "did not answer CreateSession within 5 s"},
        FailureCase{"SilentStart", true, true, {"--silent", "Start"}, false, "did not answer Start within 20 s"},
        FailureCase{"Cancelled", true, true, {"--cancel", "Start"}, false, "cancelled"},
        FailureCase{"NotPipeWire", true, true, {}, false, "PipeWire"}),
    [](const auto& i) { return std::string(i.param.name); });

// The desktop's consent is asked for once: the restore token the portal
// gives is kept in the settings, handed back with the next selection, and
// replaced by the one that start gives.
TEST_F(PortalScreenRecordingTest, TheRestoreTokenIsKeptAndHandedBackOnce) {
    ASSERT_TRUE(bus.ok()) << bus.problem();
    StandInPipeWire pipewire(pipewireSocket);
    PortalScreenCapture capture(loop, session, defaults.standard(), {}, limits);
    ASSERT_TRUE(startPortal({"--token", "first-token"}));
    startStream(capture);
    EXPECT_EQ(defaults.standard().string(PortalScreenCapture::restoreTokenKey), "first-token");
    stopPortal();
    std::filesystem::remove(record);

    ASSERT_TRUE(startPortal({"--token", "second-token"}));
    startStream(capture);
    const auto made = calls();
    auto select = std::find_if(made.begin(), made.end(), [](const auto& j) { return j["method"] == "SelectSources"; });
    ASSERT_NE(select, made.end());
    const auto& options = (*select)["options"];
    EXPECT_EQ(options.value("restore_token", ""), "first-token");
    EXPECT_EQ(options.value("persist_mode", 0), 2);
    EXPECT_EQ(options.value("types", 0), 1);
    EXPECT_EQ(options.value("cursor_mode", 0), 2);
    EXPECT_EQ(options.value("multiple", true), false);
    EXPECT_EQ(defaults.standard().string(PortalScreenCapture::restoreTokenKey), "second-token");
    stopPortal();

    // A start that gives no token leaves none behind to be handed back.
    ASSERT_TRUE(startPortal({}));
    startStream(capture);
    EXPECT_FALSE(defaults.standard().contains(PortalScreenCapture::restoreTokenKey));
}

// One decoded frame of a movie, as 8-bit RGB.
// A movie made on a loaded machine may hold fewer frames (the encoder
// drops what it cannot keep up with): its last frame stands in then.
std::string decodedFrame(const std::filesystem::path& file, int index) {
    auto decode = [&](std::vector<std::string> picking) {
        rt::Command command;
        command.executable = "/usr/bin/ffmpeg";
        command.arguments = {"-v", "error"};
        command.arguments.insert(command.arguments.end(), picking.begin(), picking.end());
        for (const char* a : {"-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "rgb24", "-"})
            command.arguments.push_back(a);
        rt::RunOptions options;
        options.timeout = std::chrono::seconds(30);
        const auto r = rt::run(command, options);
        return r.status.success() ? r.out : std::string();
    };
    std::string frame = decode({"-i", file.string(), "-vf", "select=gte(n\\," + std::to_string(index) + ")"});
    if (frame.empty()) frame = decode({"-sseof", "-0.5", "-i", file.string()});
    return frame;
}

// A whole recording over a real PipeWire server: the portal hands over the
// server and a live checkerboard source (8-pixel squares), the movie shows
// the board, and the island's rectangle at the top centre holds only the
// row just below it: no square edge runs through it. On a display of twice
// the pixels a point (the cast in pixels, the island in points) the same.
class IslandCovered : public PortalScreenRecordingTest, public ::testing::WithParamInterface<int> {};

TEST_P(IslandCovered, ARecordingShowsTheCastWithTheIslandCovered) {
    const int scale = GetParam();
    const int width = 640 * scale, height = 360 * scale;
    castFrom(width, height, "checkers-8");
    if (stopped()) return;

    // The island: 96 x 20 points at the top centre of a 640 x 360 display.
    constexpr int64_t island = 7;
    const rt::Rect islandFrame{272, 340, 96, 20};
    auto frames = [&](const std::vector<int64_t>& windows) {
        std::vector<std::pair<int64_t, rt::Rect>> out;
        if (std::find(windows.begin(), windows.end(), island) != windows.end()) out.emplace_back(island, islandFrame);
        return out;
    };
    PortalScreenCapture capture(loop, session, defaults.standard(), frames, limits);
    SimCapture microphones(loop);
    creator::ScreenRecorder recorder(loop, capture, microphones);
    const auto movie = recordScreen(recorder, 640, 360, {island}, 1500ms, {}, scale);
    ASSERT_TRUE(movie);

    const std::string rgb = decodedFrame(*movie, 10);
    ASSERT_EQ(rgb.size(), size_t(width * height * 3));
    // In points; each probe reads the pixel at the point's top left.
    auto luma = [&](int x, int y) {
        return int(uint8_t(rgb[(size_t(y * scale) * size_t(width) + size_t(x * scale)) * 3 + 1]));
    };
    // Beside the island the board runs on: neighbouring squares differ
    // (squares of 8 pixels: 8 points apart at 1x, 4 at 2x).
    const int square = 8 / scale;
    EXPECT_GT(std::abs(luma(100, 4) - luma(100, 4 + square)), 100);
    EXPECT_GT(std::abs(luma(100, 4) - luma(100 + square, 4)), 100);
    // Inside it every row is the one below it (row 20 points, just under
    // the island), so squares alternate along a row but never down a column.
    for (int x : {276, 300, 324, 364}) {
        for (int y : {2, 8, 14, 19}) EXPECT_LT(std::abs(luma(x, y) - luma(x, 21)), 40) << x << "," << y;
    }
    EXPECT_GT(std::abs(luma(276, 8) - luma(276 + square, 8)), 100);
}
INSTANTIATE_TEST_SUITE_P(Scales, IslandCovered, ::testing::Values(1, 2),
                         [](const auto& info) { return info.param == 1 ? "OnePixelAPoint" : "TwoPixelsAPoint"; });

// Stops a process for as long as it lives, and lets it go on afterwards so
// that it can be ended.
class Hung {
public:
    explicit Hung(pid_t pid) : pid_(pid) { ::kill(pid_, SIGSTOP); }
    ~Hung() { ::kill(pid_, SIGCONT); }
    Hung(const Hung&) = delete;
    Hung& operator=(const Hung&) = delete;

private:
    pid_t pid_;
};

// A producer that hangs before its first frame (the cast's node stays, no
// frame comes) ends the start with the reason once the first frame's time
// has passed; the main loop answers all the while.
TEST_F(PortalScreenRecordingTest, AProducerThatHangsBeforeItsFirstFrameEndsTheStart) {
    castFrom(640, 360, "checkers-8");
    if (stopped()) return;
    Hung hung(producer);
    limits.firstFrame = 3s;
    PortalScreenCapture capture(loop, session, defaults.standard(), {}, limits);
    const auto began = std::chrono::steady_clock::now();
    const Outcome outcome = startStream(capture);
    EXPECT_FALSE(outcome.ok);
    ASSERT_TRUE(outcome.failure);
    EXPECT_FALSE(outcome.failure->unavailable);
    EXPECT_NE(outcome.failure->description.find("no frame came within 3 s"), std::string::npos)
        << outcome.failure->description;
    EXPECT_LT(std::chrono::steady_clock::now() - began, limits.answer * 3 + limits.firstFrame);
    EXPECT_GT(outcome.loopTurnsWhileWaiting, 0);
}

// Whether a process is stopped (SIGSTOP): its state in /proc.
bool isStopped(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    const std::string stat((std::istreambuf_iterator<char>(in)), {});
    const auto name = stat.rfind(')');
    return name != std::string::npos && name + 2 < stat.size() && (stat[name + 2] == 'T' || stat[name + 2] == 't');
}

struct StallCase {
    const char* name;
    const char* rate;  // the producer's frames: "1/4" sends one every 4 s, as a still screen does
    enum class Stops { nothing, producer, server } stops;
    bool asks;         // the capture can ask the desktop whether it still works
    const char* ends;  // the reason the recording ends with; none: it goes on
};
using Stops = StallCase::Stops;

class PortalStalls : public PortalScreenRecordingTest, public ::testing::WithParamInterface<StallCase> {};

// Mid-recording, a producer that hangs and stays connected ends the
// recording once no frame has come for the stall limit and the desktop does
// not answer, with the reason, and so does a PipeWire server that hangs; one
// that goes on sending is never ended, and neither is a still screen (frames
// far apart) while the desktop answers.
// Either way the movie holds what was recorded, plays, and plays as long as
// the recording ran: a still picture is held for as long as it stood.
TEST_P(PortalStalls, OnlyAHungProducerEndsTheRecordingAndTheMovieKeepsItsLength) {
    const StallCase& c = GetParam();
    castFrom(640, 360, "checkers-8", "BGRx", c.rate);
    if (stopped()) return;
    limits.stall = 3s;
    limits.alive = 2s;
    // The desktop that draws the screen is, here, the producer: it answers
    // while it runs.
    PortalScreenCapture::Liveness liveness;
    if (c.asks)
        liveness = [&](std::function<void()> answered) {
            if (!isStopped(producer)) loop.post(std::move(answered));
        };
    PortalScreenCapture capture(loop, session, defaults.standard(), {}, limits, liveness);
    SimCapture microphones(loop);
    creator::ScreenRecorder recorder(loop, capture, microphones);
    std::optional<std::string> ended;
    recorder.onCaptureEnded = [&](const std::string& reason) { ended = reason; };
    // The main loop's clock keeps pace with the real one, so that the
    // frames of a producer that goes on arrive as they would.
    auto runFor = [&](std::chrono::milliseconds d) {
        for (auto t = 0ms; t < d && !ended; t += 100ms) {
            loop.runUntil([] { return false; }, 100ms);
            loop.advance(100ms);
        }
    };
    std::optional<Hung> hung;
    std::chrono::steady_clock::duration recorded{};
    const auto movie = recordScreen(recorder, 640, 360, {}, 0ms, [&] {
        const auto began = std::chrono::steady_clock::now();
        runFor(1500ms);
        EXPECT_FALSE(ended) << *ended;
        if (c.stops == Stops::producer) hung.emplace(producer);
        if (c.stops == Stops::server) hung.emplace(pipewire->server());
        runFor(limits.stall * 3);
        recorded = std::chrono::steady_clock::now() - began;
    });
    if (c.ends) {
        ASSERT_TRUE(ended) << "the recording went on without frames";
        EXPECT_NE(ended->find(c.ends), std::string::npos) << *ended;
    } else {
        EXPECT_FALSE(ended) << *ended;
    }
    ASSERT_TRUE(movie) << "no movie";
    EXPECT_EQ(decodedFrame(*movie, 20).size(), size_t(640 * 360 * 3));
    const auto seconds = testsupport::movieSeconds(*movie);
    ASSERT_TRUE(seconds);
    const double expected = std::chrono::duration<double>(recorded).count();
    EXPECT_NEAR(*seconds, expected, 1.0) << "recorded for " << expected << " s";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PortalStalls,
    ::testing::Values(
        StallCase{"Hangs", "30/1", Stops::producer, true,
                  "no frame came for 3 s and the desktop did not answer within 2 s"},
        StallCase{"GoesOn", "30/1", Stops::nothing, true, nullptr},
        StallCase{"StillScreen", "1/4", Stops::nothing, true, nullptr},
        StallCase{"HangsOnAStillScreen", "1/4", Stops::producer, true, "the desktop did not answer within 2 s"},
        StallCase{"ServerHangs", "30/1", Stops::server, true, "PipeWire did not answer within 2 s"},
        StallCase{"NoOneToAsk", "1/4", Stops::nothing, false, "no frame came for 3 s: the screen's stream stalled"}),
    [](const auto& i) { return std::string(i.param.name); });

struct ColourCase {
    const char* name;
    const char* format;
};

class PortalColours : public PortalScreenRecordingTest, public ::testing::WithParamInterface<ColourCase> {};

// Whichever 32-bit order the producer offers, the movie shows its colours:
// a red screen stays red, never turns blue.
TEST_P(PortalColours, EachPixelOrderKeepsItsColours) {
    castFrom(320, 180, "red", GetParam().format);
    if (stopped()) return;
    PortalScreenCapture capture(loop, session, defaults.standard(), {}, limits);
    SimCapture microphones(loop);
    creator::ScreenRecorder recorder(loop, capture, microphones);
    const auto movie = recordScreen(recorder, 320, 180, {}, 1000ms);
    ASSERT_TRUE(movie);
    const std::string rgb = decodedFrame(*movie, 5);
    ASSERT_EQ(rgb.size(), size_t(320 * 180 * 3));
    for (const auto& [x, y] : {std::pair{10, 10}, std::pair{160, 90}, std::pair{300, 170}}) {
        const size_t i = (size_t(y) * 320 + size_t(x)) * 3;
        const int r = uint8_t(rgb[i]), g = uint8_t(rgb[i + 1]), b = uint8_t(rgb[i + 2]);
        EXPECT_GT(r, 200) << x << "," << y;
        EXPECT_LT(g, 60) << x << "," << y;
        EXPECT_LT(b, 60) << x << "," << y;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, PortalColours,
                         ::testing::Values(ColourCase{"BGRx", "BGRx"}, ColourCase{"RGBx", "RGBx"},
                                           ColourCase{"BGRA", "BGRA"}, ColourCase{"RGBA", "RGBA"}),
                         [](const auto& i) { return std::string(i.param.name); });

// A picture whose rows are told apart by their value: row r is r + 1.
std::vector<uint8_t> rows(int width, int height) {
    std::vector<uint8_t> px(size_t(width) * height * 4);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width * 4; ++x) px[size_t(y) * width * 4 + x] = uint8_t(y + 1);
    return px;
}

struct CoverCase {
    const char* name;
    rt::Rect rect;
    // Per row, the row whose pixels it holds afterwards in columns 1..2.
    std::vector<int> expected;
};

class PortalCover : public ::testing::TestWithParam<CoverCase> {};

// A covered rectangle repeats the row just below it (above it at the bottom
// edge); one as tall as the picture, or outside it, is left as it is.
TEST_P(PortalCover, RepeatsTheRowBesideTheRectangle) {
    const int w = 4, h = 6;
    auto px = rows(w, h);
    PortalScreenCapture::cover(px.data(), w, h, w * 4, {GetParam().rect});
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const bool inside = x >= 1 && x <= 2;
            const int want = inside ? GetParam().expected[size_t(y)] : y;
            EXPECT_EQ(px[size_t(y) * w * 4 + size_t(x) * 4], want + 1) << "row " << y << " column " << x;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PortalCover,
    ::testing::Values(CoverCase{"AtTheTop", {1, 0, 2, 2}, {2, 2, 2, 3, 4, 5}},
                      CoverCase{"InTheMiddle", {1, 2, 2, 2}, {0, 1, 4, 4, 4, 5}},
                      CoverCase{"AtTheBottom", {1, 4, 2, 2}, {0, 1, 2, 3, 3, 3}},
                      CoverCase{"FullHeight", {1, 0, 2, 6}, {0, 1, 2, 3, 4, 5}},
                      CoverCase{"ReachingPastTheTop", {1, -3, 2, 5}, {2, 2, 2, 3, 4, 5}},
                      CoverCase{"Outside", {1, 8, 2, 2}, {0, 1, 2, 3, 4, 5}}),
    [](const auto& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace platform
