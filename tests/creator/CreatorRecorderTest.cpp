#include "creator/CreatorRecorder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <iostream>
#include <limits>
#include <map>
#include <thread>
#include <nlohmann/json.hpp>

#include "creator/MirrorCamera.h"
#include "creator/MovieWriter.h"
#include "creator/ScreenRecorder.h"
#include "platform/XdgFolders.h"
#include "platform/sim/SimControl.h"
#include "platform/sim/SimCapture.h"
#include "platform/sim/SimDefaults.h"
#include "platform/sim/SimScreenCapture.h"
#include "platform/sim/SimWorkspace.h"
#include "rt/Files.h"
#include "rt/Process.h"
#include "rt/VirtualLoop.h"
#include "app/L10n.h"
#include "support/FullDisk.h"
#include "support/MovieProbe.h"
#include "support/TestEnv.h"
#include "support/LogTail.h"

namespace creator {
namespace {

using Phase = CreatorRecorder::State::Phase;

struct FakePrompter : RecordedPrompter {
    std::vector<std::string> calls;
    void holdAtTop() override { calls.push_back("hold"); }
    void start() override { calls.push_back("start"); }
    void pause() override { calls.push_back("pause"); }
};

struct FakeBubbleWindow : CameraBubble::Window {
    rt::Rect f;
    explicit FakeBubbleWindow(rt::Rect r) : f(r) {}
    rt::Rect frame() const override { return f; }
    void setFrame(const rt::Rect& r) override { f = r; }
    int64_t pickerWindowNumber() const override { return 77; }
};

CameraBubble::WindowFactory fakeBubbles() {
    return [](rt::MainLoop&, const rt::Rect& frame, std::function<ui::View()>,
              CameraBubble&) -> std::unique_ptr<CameraBubble::Window> {
        return std::make_unique<FakeBubbleWindow>(frame);
    };
}

using testsupport::probeMovie;

class CreatorRecorderTest : public ::testing::Test {
protected:
    CreatorRecorderTest() {
        testsupport::installServicesOnce();
        capture.setFrameSize(320, 180);
        capture.addCamera("FaceTime HD Camera", true);
        capture.addMicrophone("MacBook Microphone");
    }
    CreatorRecorder& make() {
        mirror = std::make_unique<MirrorCamera>(loop, capture, defaults.standard(), workspace);
        recorder = std::make_unique<CreatorRecorder>(
            CreatorRecorder::Services{loop, defaults.standard(), folders, capture, screens},
            *mirror, &prompter, fakeBubbles());
        recorder->onSaved = [this](const std::filesystem::path& f) { saved.push_back(f); };
        recorder->screen = [] {
            platform::Screen s;
            s.frame = {0, 0, 200, 120};
            s.visibleFrame = {0, 0, 200, 100};
            s.backingScaleFactor = 2;
            return std::optional(s);
        };
        return *recorder;
    }
    bool waitFor(const std::function<bool()>& done, int ms = 8000) {
        return loop.runUntil(done, std::chrono::milliseconds(ms));
    }

    testsupport::TempHome home;
    platform::XdgFolders folders;
    rt::VirtualLoop loop;
    platform::SimCapture capture{loop};
    platform::SimScreenCapture screens;
    platform::SimDefaults defaults;
    platform::SimWorkspace workspace;
    FakePrompter prompter;
    std::unique_ptr<MirrorCamera> mirror;
    std::unique_ptr<CreatorRecorder> recorder;
    std::vector<std::filesystem::path> saved;
};

TEST_F(CreatorRecorderTest, StoredChoicesAndNaming) {
    defaults.standard().set("recorderKind", platform::DefaultsValue("oval"));
    auto& r = make();
    EXPECT_EQ(*r.kind, CreatorRecorder::Kind::camera);
    EXPECT_TRUE(*r.cameraOn);
    EXPECT_TRUE(*r.microphoneOn);
    r.setKind(CreatorRecorder::Kind::screen);
    EXPECT_EQ(defaults.standard().string("recorderKind"), "screen");
    r.setKind(CreatorRecorder::Kind::camera);
    EXPECT_EQ(defaults.standard().string("recorderKind"), "velka");

    std::tm t{};
    t.tm_year = 125, t.tm_mon = 4, t.tm_mday = 3, t.tm_hour = 14, t.tm_min = 5, t.tm_sec = 9;
    t.tm_isdst = -1;
    const auto moment = std::chrono::system_clock::from_time_t(std::mktime(&t));
    auto file = r.newFileURL(false, moment);
    ASSERT_TRUE(file);
    EXPECT_EQ(file->filename(), "Velka Notch 2025-05-03 14.05.09.mov");
    // Without a user-dirs file: the videos folder xdg-user-dirs would make.
    EXPECT_EQ(file->parent_path(), home.path() / "Videos" / "Velka Notch");
    EXPECT_TRUE(std::filesystem::is_directory(file->parent_path()));
}

TEST_F(CreatorRecorderTest, CountdownOnTheVirtualClock) {
    auto& r = make();
    r.setCameraOn(false);
    r.start();
    EXPECT_EQ(r.state->phase, Phase::idle);
    EXPECT_EQ(*r.error, std::optional(app::L("Kamera kapalı: aç ya da Ekran'ı seç")));

    r.setCameraOn(true);
    r.start();
    EXPECT_EQ(*r.state, CreatorRecorder::State::countdown(3));
    EXPECT_FALSE(r.error->has_value());
    r.start();  // ignored while counting down
    loop.advance(rt::seconds(1));
    EXPECT_EQ(*r.state, CreatorRecorder::State::countdown(2));
    r.stop();
    EXPECT_EQ(r.state->phase, Phase::idle);
    loop.advance(rt::seconds(3));
    EXPECT_EQ(r.state->phase, Phase::idle);
    EXPECT_FALSE(r.error->has_value());
    EXPECT_EQ(prompter.calls, (std::vector<std::string>{"hold", "hold"}));
}

TEST_F(CreatorRecorderTest, CameraRecordingIsARealMovie) {
    auto& r = make();
    r.start();
    ASSERT_EQ(*mirror->state, MirrorCamera::State::running);
    loop.advance(rt::seconds(3));
    ASSERT_EQ(r.state->phase, Phase::recording);
    EXPECT_EQ(prompter.calls.back(), "start");
    // About two seconds of real frames and sound.
    const auto begun = std::chrono::steady_clock::now();
    waitFor([&] { return std::chrono::steady_clock::now() - begun > std::chrono::seconds(2); }, 2500);
    r.stop();
    EXPECT_FALSE(*mirror->recording);
    ASSERT_TRUE(waitFor([&] { return !saved.empty(); }));
    ASSERT_EQ(*r.lastFile, saved.front());
    auto info = probeMovie(saved.front());
    ASSERT_TRUE(info.is_object()) << saved.front();
    std::set<std::string> codecs;
    for (const auto& s : info["streams"]) {
        codecs.insert(s["codec_name"].get<std::string>());
        if (s["codec_type"] == "video") {
            EXPECT_EQ(s["width"], 320);
            EXPECT_EQ(s["height"], 180);
        }
    }
    EXPECT_EQ(codecs, (std::set<std::string>{"h264", "aac"}));
    const double duration = std::stod(info["format"]["duration"].get<std::string>());
    EXPECT_GT(duration, 1.7);
    EXPECT_LT(duration, 2.6);
    // The microphone is back as it was (off), and the camera still runs.
    EXPECT_FALSE(*mirror->micOn);
    EXPECT_EQ(*mirror->state, MirrorCamera::State::running);
}

// A float WAV file: a tone broken by samples that are not numbers, or far
// past full scale, as a broken sound source hands them over.
std::filesystem::path brokenSound(const std::filesystem::path& folder) {
    std::vector<float> samples(48000);
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = float(0.5 * std::sin(i * 0.05));
    const float bad[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                         -std::numeric_limits<float>::infinity(), 1e30f, -7.0f};
    for (size_t i = 0; i < samples.size(); i += 997) samples[i] = bad[(i / 997) % std::size(bad)];
    std::string bytes = "RIFF";
    auto put32 = [&](uint32_t v) { for (int i = 0; i < 4; ++i) bytes += char((v >> (8 * i)) & 0xff); };
    auto put16 = [&](uint16_t v) { bytes += char(v & 0xff), bytes += char(v >> 8); };
    const auto data = uint32_t(samples.size() * 4);
    put32(36 + data);
    bytes += "WAVEfmt ";
    put32(16), put16(3), put16(1), put32(48000), put32(48000 * 4), put16(4), put16(32);
    bytes += "data";
    put32(data);
    bytes.append(reinterpret_cast<const char*>(samples.data()), data);
    const auto file = folder / "broken.wav";
    EXPECT_TRUE(rt::writeFileAtomic(file, bytes));
    return file;
}

// Such sound heard during a camera recording is silence in the movie: the
// movie is whole, with its sound track, and nothing claims a failed write.
TEST_F(CreatorRecorderTest, SoundThatIsNotANumberLeavesTheMovieWhole) {
    platform::SimControl control{loop};
    capture.addControlEvents(control);
    auto& r = make();
    std::vector<std::string> failures;
    r.onFailed = [&](const std::string& text) { failures.push_back(text); };
    r.start();
    loop.advance(rt::seconds(3));
    ASSERT_EQ(r.state->phase, Phase::recording);
    // The file is read off the main thread: the reply comes through the loop.
    std::optional<std::string> answer;
    control.handle(nlohmann::json{{"event", "microphoneSound"}, {"file", brokenSound(home.path())}}.dump(),
                   [&](std::string text) { answer = std::move(text); });
    ASSERT_TRUE(waitFor([&] { return answer.has_value(); }));
    const auto reply = nlohmann::json::parse(*answer);
    ASSERT_TRUE(reply.value("ok", false)) << reply.dump();
    const auto begun = std::chrono::steady_clock::now();
    waitFor([&] { return std::chrono::steady_clock::now() - begun > std::chrono::milliseconds(1500); },
            2000);
    r.stop();
    ASSERT_TRUE(waitFor([&] { return !saved.empty() || !failures.empty(); }));
    EXPECT_TRUE(failures.empty()) << failures.front();
    EXPECT_FALSE(r.error->has_value());
    ASSERT_EQ(saved.size(), 1u);
    auto info = probeMovie(saved.front());
    ASSERT_TRUE(info.is_object());
    std::set<std::string> codecs;
    for (const auto& stream : info["streams"]) codecs.insert(stream["codec_name"].get<std::string>());
    EXPECT_EQ(codecs, (std::set<std::string>{"h264", "aac"}));
    EXPECT_GT(std::stod(info["format"]["duration"].get<std::string>()), 1.2);
    // What a player hears is finite, near full scale at most.
    rt::Command decode;
    decode.executable = "/usr/bin/ffmpeg";
    decode.arguments = {"-v", "error", "-i", saved.front().string(), "-map", "0:a", "-f", "f32le", "-"};
    rt::RunOptions options;
    options.timeout = std::chrono::seconds(20);
    const auto decoded = rt::run(decode, options);
    ASSERT_TRUE(decoded.status.success());
    ASSERT_GT(decoded.out.size(), 48000u * 4);
    std::vector<float> heard(decoded.out.size() / 4);
    std::memcpy(heard.data(), decoded.out.data(), heard.size() * 4);
    EXPECT_TRUE(std::all_of(heard.begin(), heard.end(),
                            [](float v) { return std::isfinite(v) && std::abs(v) < 1.5f; }));
}

TEST_F(CreatorRecorderTest, MicrophoneMeterRestartsAfterARecording) {
    auto& r = make();
    r.setMicrophoneOn(false);
    mirror->start();
    mirror->toggleMicrophone();
    ASSERT_TRUE(*mirror->micOn);
    r.start();
    loop.advance(rt::seconds(3));
    ASSERT_EQ(r.state->phase, Phase::recording);
    EXPECT_FALSE(*mirror->micOn);
    const auto frames = *mirror->frames;
    ASSERT_TRUE(waitFor([&] { return *mirror->frames > frames + 5; }));
    r.stop();
    ASSERT_TRUE(waitFor([&] { return !saved.empty(); }));
    EXPECT_TRUE(*mirror->micOn);
    mirror->micLevel = 0;
    EXPECT_TRUE(waitFor([&] { return *mirror->micLevel > 0; }));
}

TEST_F(CreatorRecorderTest, StoppingAfterTheCameraStoppedDeliversNoFile) {
    auto& r = make();
    r.start();
    loop.advance(rt::seconds(3));
    ASSERT_EQ(r.state->phase, Phase::recording);
    mirror->stop();
    r.stop();
    EXPECT_EQ(*r.error, std::optional(app::L("Kayıt kaydedilemedi")));
    EXPECT_FALSE(r.lastFile->has_value());
}

TEST_F(CreatorRecorderTest, ScreenRecordingStartsOnlyWithCapture) {
    auto& r = make();
    r.setKind(CreatorRecorder::Kind::screen);
    r.setMicrophoneOn(false);
    screens.setStartDelay(std::chrono::milliseconds(300));
    r.start();
    loop.advance(rt::seconds(3));
    // Capture is still starting: not yet recording.
    EXPECT_EQ(r.state->phase, Phase::countdown);
    ASSERT_TRUE(waitFor([&] { return r.state->phase == Phase::recording; }));
    ASSERT_TRUE(screens.lastRequest());
    EXPECT_EQ(screens.lastRequest()->maxFrameRate, 60);
    const auto begun = std::chrono::steady_clock::now();
    waitFor([&] { return std::chrono::steady_clock::now() - begun > std::chrono::seconds(1); }, 1500);
    r.stop();
    ASSERT_TRUE(waitFor([&] { return !saved.empty(); }));
    auto info = probeMovie(saved.front());
    ASSERT_TRUE(info.is_object());
    ASSERT_EQ(info["streams"].size(), 1u);
    EXPECT_EQ(info["streams"][0]["width"], 400);
    EXPECT_EQ(info["streams"][0]["height"], 240);
    EXPECT_NE(saved.front().filename().string().find(app::L("Velka Notch Ekran")), std::string::npos);
}

// A full disk, whether it is full when the recording begins or fills as its
// file is ended, stops the recording at once and says the disk is full to
// whoever shows the recorder's failures (the island); nothing claims saved,
// and what was on the disk stays.
TEST_F(CreatorRecorderTest, ARecordingOnAFullDiskStopsAndSaysTheDiskIsFull) {
    namespace fs = std::filesystem;
    enum class When { atStart, atEnd };
    struct Row {
        const char* name;
        CreatorRecorder::Kind kind;
        When when;
    };
    const Row rows[] = {
        {"CameraAtStart", CreatorRecorder::Kind::camera, When::atStart},
        {"ScreenAtStart", CreatorRecorder::Kind::screen, When::atStart},
        {"CameraAtEnd", CreatorRecorder::Kind::camera, When::atEnd},
    };
    const fs::path folder = folders.movies() / "Velka Notch";
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::optional<testsupport::FullFileSystem> full;
        if (row.when == When::atStart) {
            full.emplace(folder);
            if (!full->mounted()) {
                std::cout << row.name << " skipped: " << full->why << "\n";
                continue;
            }
        }
        auto& r = make();
        std::vector<std::string> failures;
        r.onFailed = [&](const std::string& text) { failures.push_back(text); };
        r.setKind(row.kind);
        r.start();
        loop.advance(rt::seconds(3));
        if (row.when == When::atEnd) {
            ASSERT_EQ(r.state->phase, Phase::recording);
            ASSERT_TRUE(waitFor([&] { return *mirror->frames > 10; }));
            std::optional<fs::path> file;
            for (const auto& entry : fs::directory_iterator(folder)) file = entry.path();
            ASSERT_TRUE(file);
            ASSERT_TRUE(testsupport::fillDiskUnder(*file));
            r.stop();
        }
        ASSERT_TRUE(waitFor([&] { return !failures.empty(); }, 30000)) << "no failure reported";
        EXPECT_EQ(failures, std::vector<std::string>{app::L("Disk dolu: kayıt durduruldu")});
        EXPECT_EQ(*r.error, std::optional(app::L("Disk dolu: kayıt durduruldu")));
        waitFor([] { return false; }, 500);
        EXPECT_EQ(r.state->phase, Phase::idle);
        EXPECT_EQ(screens.running(), 0);
        EXPECT_FALSE(*mirror->recording);
        EXPECT_TRUE(saved.empty());
        EXPECT_FALSE(r.lastFile->has_value());
        if (full) {
            EXPECT_EQ(fs::file_size(full->earlier()), 64u * 1024);
            // No frame reached the disk: no movie is left behind, not even
            // an empty "(incomplete)" one.
            for (const auto& entry : fs::directory_iterator(folder))
                EXPECT_EQ(entry.path(), full->earlier()) << "left behind";
        }
        recorder.reset();
        mirror.reset();
    }
}

TEST_F(CreatorRecorderTest, ScreenStopBeforeCaptureStartedStopsItWhenItDoes) {
    auto& r = make();
    r.setKind(CreatorRecorder::Kind::screen);
    screens.setStartDelay(std::chrono::milliseconds(200));
    r.start();
    loop.advance(rt::seconds(3));
    r.stop();
    EXPECT_EQ(r.state->phase, Phase::idle);
    waitFor([] { return false; }, 600);
    EXPECT_EQ(screens.running(), 0);
    EXPECT_EQ(r.state->phase, Phase::idle);
    EXPECT_TRUE(saved.empty());
}

TEST_F(CreatorRecorderTest, RefusedScreenCaptureSaysSo) {
    auto& r = make();
    r.setKind(CreatorRecorder::Kind::screen);
    screens.setRefused(true);
    r.start();
    loop.advance(rt::seconds(3));
    ASSERT_TRUE(waitFor([&] { return r.error->has_value(); }));
    EXPECT_EQ(**r.error, app::L("Ekran kaydı başlamadı (Ekran Kaydı izni?)"));
    EXPECT_EQ(r.state->phase, Phase::idle);
    EXPECT_EQ(prompter.calls.back(), "pause");
}

// A session with no capture service at all (no portal, no PipeWire) says
// the screen cannot be recorded here, as a system too old for it does, and
// logs why; nothing waits.
TEST_F(CreatorRecorderTest, ASessionThatCannotRecordTheScreenSaysSo) {
    testsupport::LogTail log;
    auto& r = make();
    r.setKind(CreatorRecorder::Kind::screen);
    screens.setUnavailable(true);
    r.start();
    loop.advance(rt::seconds(3));
    ASSERT_TRUE(waitFor([&] { return r.error->has_value(); }));
    EXPECT_EQ(**r.error, app::L("Ekran kaydı macOS 15 ya da sonrasını gerektirir"));
    EXPECT_EQ(r.state->phase, Phase::idle);
    const auto lines = log.messages();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
        return l.starts_with("ekran kaydı başlamadı: ");
    }));
    EXPECT_TRUE(saved.empty());
}

// A capture that ends by itself mid-recording (its stream stalled) ends the
// recording: the log says why and the movie so far is saved.
TEST_F(CreatorRecorderTest, ACaptureThatEndsByItselfEndsTheRecordingAndKeepsItsMovie) {
    testsupport::LogTail log;
    auto& r = make();
    r.setKind(CreatorRecorder::Kind::screen);
    r.setMicrophoneOn(false);
    r.start();
    loop.advance(rt::seconds(3));
    ASSERT_TRUE(waitFor([&] { return r.state->phase == Phase::recording; }));
    const auto begun = std::chrono::steady_clock::now();
    waitFor([&] { return std::chrono::steady_clock::now() - begun > std::chrono::milliseconds(500); }, 800);
    screens.interrupt("the screen's stream stalled");
    ASSERT_TRUE(waitFor([&] { return !saved.empty(); }));
    EXPECT_EQ(r.state->phase, Phase::idle);
    auto info = probeMovie(saved.front());
    ASSERT_TRUE(info.is_object());
    EXPECT_EQ(info["streams"].size(), 1u);
    const auto lines = log.messages();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "ekran kaydı: the screen's stream stalled"), lines.end());
}

TEST_F(CreatorRecorderTest, BubbleFollowsPreviewAndCamera) {
    auto& r = make();
    r.previewing = true;
    r.updateBubble();
    EXPECT_FALSE(r.bubble().shown());
    r.setCameraOn(true);  // starts the camera while previewing
    loop.runPending();
    EXPECT_TRUE(r.bubble().shown());
    EXPECT_EQ(r.bubble().window()->frame(), (rt::Rect{40, 40, 190, 190}));
    // Growing near the edge keeps the bubble inside the visible frame's right
    // and top edges.
    r.bubble().window()->setFrame({100, 40, 190, 190});
    r.bubble().select(CameraBubble::Style::wide);
    EXPECT_EQ(r.bubble().window()->frame(), (rt::Rect{-104, -71, 304, 171}));
    EXPECT_EQ(defaults.standard().string("bubbleStyle"), "wide");

    // The style picker shows while the pointer is over the bubble or the
    // picker, and stays for the crossing from one to the other.
    auto& model = r.bubble().model();
    EXPECT_FALSE(*model.pickerShown);
    model.hovering = true;
    EXPECT_TRUE(*model.pickerShown);
    model.hovering = false;
    loop.advance(rt::seconds(0.1));
    model.pickerHovering = true;
    loop.advance(rt::seconds(1));
    EXPECT_TRUE(*model.pickerShown);
    model.pickerHovering = false;
    loop.advance(rt::seconds(0.1));
    EXPECT_TRUE(*model.pickerShown);
    loop.advance(rt::seconds(0.2));
    EXPECT_FALSE(*model.pickerShown);

    // A screen recording leaves the picker's window out, not the bubble's.
    r.setKind(CreatorRecorder::Kind::screen);
    r.setMicrophoneOn(false);
    r.start();
    loop.advance(rt::seconds(3));
    ASSERT_TRUE(waitFor([&] { return r.state->phase == Phase::recording; }));
    ASSERT_TRUE(screens.lastRequest());
    EXPECT_EQ(screens.lastRequest()->excludedWindows, (std::vector<int64_t>{77}));
    r.stop();
    ASSERT_TRUE(waitFor([&] { return !saved.empty(); }));
    r.setCameraOn(false);
    EXPECT_FALSE(r.bubble().shown());
}

// Frames pushed into `writer` until it is finished: its answer, once given.
std::optional<std::filesystem::path> writeAndFinish(rt::VirtualLoop& loop, MovieWriter& writer,
                                                    int frames = 12) {
    for (int i = 0; i < frames; ++i) writer.push(platform::SimCapture::pattern(64, 64, i, i * 33'333));
    bool answered = false;
    std::optional<std::filesystem::path> result{"unset"};
    writer.finish([&](std::optional<std::filesystem::path> file) {
        answered = true;
        result = file;
    });
    EXPECT_TRUE(loop.runUntil([&] { return answered; }, std::chrono::milliseconds(10000)));
    return result;
}

// The answer may hold the writer itself; when its loop is gone, the answer
// is dropped on the encoder's thread, which then holds the writer's last
// owner: the file is still completed, and nothing waits for itself.
TEST(MovieWriter, ALastOwnerDroppedOnTheEncodersThreadEndsItCleanly) {
    testsupport::TempHome home;
    auto loop = std::make_unique<rt::VirtualLoop>();
    MovieWriter::Options options;
    options.path = home.path() / "Recording.mov";
    std::string error;
    std::shared_ptr<MovieWriter> writer = MovieWriter::open(*loop, options, &error);
    ASSERT_TRUE(writer) << error;
    for (int i = 0; i < 12; ++i) writer->push(platform::SimCapture::pattern(64, 64, i, i * 33'333));
    writer->finish([writer](std::optional<std::filesystem::path>) {});
    writer.reset();
    loop.reset();
    // The container is complete once its index is at the end of the file.
    bool complete = false;
    for (int i = 0; i < 200 && !complete; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        const auto bytes = rt::readFile(options.path);
        complete = bytes && bytes->find("moov") != std::string::npos;
    }
    EXPECT_TRUE(complete);
}

TEST(MovieWriter, FullDiskIsReportedAndNothingClaimsSaved) {
    testsupport::TempHome home;
    rt::VirtualLoop loop;
    MovieWriter::Options options;
    options.path = home.path() / "Recording.mov";
    std::string error;
    auto writer = MovieWriter::open(loop, options, &error);
    ASSERT_TRUE(writer) << error;
    ASSERT_TRUE(testsupport::fillDiskUnder(writer->path()));
    std::optional<MovieWriter::WriteError> failure;
    writer->setOnWriteError([&](MovieWriter::WriteError e) { failure = e; });
    EXPECT_FALSE(writeAndFinish(loop, *writer, 40).has_value());
    ASSERT_TRUE(failure);
    EXPECT_EQ(*failure, MovieWriter::WriteError::diskFull);
}

// The header (of a writer told its size, before any frame) and the trailer
// fail on a full disk as packets do: reported as a full disk, at once, and
// nothing claims saved. Frames already written are kept aside; what stood
// beside the file stays.
TEST(MovieWriter, AFullDiskIsReportedWhetherTheHeaderOrTheTrailerFails) {
    namespace fs = std::filesystem;
    // The header's row needs a file system of its own, and skips without.
    for (const bool header : {false, true}) {
        SCOPED_TRACE(header ? "Header" : "Trailer");
        testsupport::TempHome home;
        rt::VirtualLoop loop;
        const fs::path folder = home.path() / "Movies";
        std::optional<testsupport::FullFileSystem> full;
        if (header) {
            full.emplace(folder);
            if (!full->mounted()) GTEST_SKIP() << full->why;
        }
        MovieWriter::Options options;
        options.path = folder / "Recording.mov";
        if (header) options.width = options.height = 64;
        fs::create_directories(folder);
        std::string error;
        auto writer = MovieWriter::open(loop, options, &error);
        ASSERT_TRUE(writer) << error;
        std::optional<MovieWriter::WriteError> failure;
        int reports = 0;
        writer->setOnWriteError([&](MovieWriter::WriteError e) {
            failure = e;
            ++reports;
        });
        if (header) {
            // Before any frame, and without waiting for the end.
            EXPECT_TRUE(loop.runUntil([&] { return failure.has_value(); }, std::chrono::milliseconds(8000)));
            EXPECT_FALSE(writeAndFinish(loop, *writer, 0).has_value());
            EXPECT_EQ(fs::file_size(full->earlier()), 64u * 1024);
            EXPECT_FALSE(fs::exists(options.path));
        } else {
            for (int i = 0; i < 12; ++i) writer->push(platform::SimCapture::pattern(64, 64, i, i * 33'333));
            ASSERT_TRUE(loop.runUntil([&] { return writer->writtenFrames() + writer->droppedFrames() == 12; },
                                      std::chrono::milliseconds(8000)));
            ASSERT_FALSE(failure);
            ASSERT_TRUE(testsupport::fillDiskUnder(writer->path()));
            EXPECT_FALSE(writeAndFinish(loop, *writer, 0).has_value());
            EXPECT_TRUE(fs::exists(folder / "Recording (incomplete).mov"));
        }
        ASSERT_TRUE(failure);
        EXPECT_EQ(*failure, MovieWriter::WriteError::diskFull);
        EXPECT_EQ(reports, 1);
    }
}

// Whatever already stands at a recording's name is neither written through,
// nor overwritten, nor removed: the recording takes the next free name.
// A burst of large frames keeps the encoder behind. A live movie leaves out
// what waited while newer frames came, yet keeps the newest, so the movie
// still runs to its last moment; any other movie keeps every frame.
TEST(MovieWriter, ALiveMovieLeavesOutFramesThatWaitedBehindNewerOnesAndKeepsTheLast) {
    for (const bool live : {false, true}) {
        SCOPED_TRACE(live ? "live" : "not live");
        testsupport::TempHome home;
        rt::VirtualLoop loop;
        MovieWriter::Options options;
        options.path = home.path() / "Recording.mov";
        options.live = live;
        options.queueDepth = 40;
        std::string error;
        auto writer = MovieWriter::open(loop, options, &error);
        ASSERT_TRUE(writer) << error;
        constexpr int frames = 30;
        for (int i = 0; i < frames; ++i) writer->push(platform::SimCapture::pattern(1280, 720, i, i * 33'333));
        const auto file = writeAndFinish(loop, *writer, 0);
        ASSERT_TRUE(file);
        if (live) {
            EXPECT_GT(writer->droppedFrames(), 0);
            EXPECT_LT(writer->writtenFrames(), frames);
        } else {
            EXPECT_EQ(writer->droppedFrames(), 0);
            EXPECT_EQ(writer->writtenFrames(), frames);
        }
        const auto info = probeMovie(*file);
        ASSERT_TRUE(info.is_object());
        EXPECT_GT(std::stod(info["format"]["duration"].get<std::string>()), 0.9);
    }
}

// A writer told one size and given frames of another, as a Wayland desktop
// casting its output in more pixels than X clients see: the movie has the
// frames' pixels and every frame, the first too. An odd edge is no other size.
TEST(MovieWriter, AMovieHasThePixelsOfItsFramesWhateverSizeItWasTold) {
    const struct {
        const char* name;
        int told, frameWidth, frameHeight;
        const char* size;
    } cases[] = {{"MorePixels", 64, 128, 96, "128x96"},
                 {"AsTold", 128, 128, 128, "128x128"},
                 {"AnOddEdge", 128, 129, 129, "128x128"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::TempHome home;
        rt::VirtualLoop loop;
        MovieWriter::Options options;
        options.path = home.path() / "Recording.mov";
        options.codec = MovieWriter::Codec::hevc;
        options.width = options.height = c.told;
        options.queueDepth = 20;
        std::string error;
        auto writer = MovieWriter::open(loop, options, &error);
        ASSERT_TRUE(writer) << error;
        for (int i = 0; i < 12; ++i)
            writer->push(platform::SimCapture::pattern(c.frameWidth, c.frameHeight, i, i * 33'333));
        const auto file = writeAndFinish(loop, *writer, 0);
        ASSERT_TRUE(file);
        EXPECT_EQ(writer->writtenFrames(), 12);
        EXPECT_EQ(testsupport::movieSize(*file), c.size);
        EXPECT_EQ(testsupport::movieVideo(*file)["nb_frames"], "12");
    }
}

TEST(MovieWriter, NeverWritesThroughOrOverWhatStandsAtItsName) {
    namespace fs = std::filesystem;
    struct Row {
        const char* name;
        std::function<void(const fs::path& at, const fs::path& folder)> plant;
        const char* expected;  // the recording's file name
    };
    auto write = [](const fs::path& file, const std::string& text) {
        ASSERT_TRUE(rt::writeFileAtomic(file, text));
    };
    const Row rows[] = {
        {"LinkToATextFile",
         [&](const fs::path& at, const fs::path& folder) {
             write(folder / "notes.txt", "my notes");
             fs::create_symlink(folder / "notes.txt", at);
         },
         "Recording 2.mov"},
        {"LinkToNothing",
         [&](const fs::path& at, const fs::path& folder) { fs::create_symlink(folder / "made-by-link", at); },
         "Recording 2.mov"},
        {"EarlierRecording", [&](const fs::path& at, const fs::path&) { write(at, "earlier"); },
         "Recording 2.mov"},
        {"ReadOnlyEarlierRecording",
         [&](const fs::path& at, const fs::path&) {
             write(at, "earlier");
             fs::permissions(at, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
         },
         "Recording 2.mov"},
        {"EmptyFolder", [&](const fs::path& at, const fs::path&) { fs::create_directory(at); },
         "Recording 2.mov"},
        {"TwoEarlierRecordings",
         [&](const fs::path& at, const fs::path& folder) {
             write(at, "earlier");
             write(folder / "Recording 2.mov", "earlier 2");
         },
         "Recording 3.mov"},
    };
    // Every entry of the folder but the new recording, with what it holds.
    auto contents = [](const fs::path& folder, const fs::path& except) {
        std::map<std::string, std::string> out;
        for (const auto& entry : fs::directory_iterator(folder)) {
            if (entry.path() == except) continue;
            const auto name = entry.path().filename().string();
            if (entry.is_symlink()) out[name] = "link to " + fs::read_symlink(entry.path()).string();
            else if (entry.is_directory()) out[name] = "folder";
            else out[name] = rt::readFile(entry.path()).value_or("?");
        }
        return out;
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        testsupport::TempHome home;
        rt::VirtualLoop loop;
        const fs::path folder = home.path() / "Movies";
        fs::create_directories(folder);
        row.plant(folder / "Recording.mov", folder);
        const auto before = contents(folder, {});
        MovieWriter::Options options;
        options.path = folder / "Recording.mov";
        std::string error;
        auto writer = MovieWriter::open(loop, options, &error);
        ASSERT_TRUE(writer) << error;
        EXPECT_EQ(writer->path(), folder / row.expected);
        const auto saved = writeAndFinish(loop, *writer);
        ASSERT_TRUE(saved);
        EXPECT_EQ(*saved, folder / row.expected);
        EXPECT_GT(fs::file_size(*saved), 0u);
        EXPECT_EQ(contents(folder, *saved), before);
    }
}

// A recording that cannot be completed keeps its frames under the next free
// "(incomplete)" name; one whose frames never reached the disk (full from
// the start) or that had no frame leaves nothing. Neither touches a file of
// the same name made before.
TEST(MovieWriter, WhatFailsRemovesOrRenamesOnlyItsOwnFile) {
    namespace fs = std::filesystem;
    enum class Full { never, fromTheStart, afterFrames };
    struct Row {
        const char* name;
        int frames;
        Full full;
        bool kept;
    };
    const Row rows[] = {
        {"FramesThenAFullDisk", 40, Full::afterFrames, true},
        {"FullFromTheStart", 40, Full::fromTheStart, false},
        {"WithoutFrames", 0, Full::never, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        testsupport::TempHome home;
        rt::VirtualLoop loop;
        const fs::path earlier = home.path() / "Recording (incomplete).mov";
        ASSERT_TRUE(rt::writeFileAtomic(earlier, "earlier"));
        MovieWriter::Options options;
        options.path = home.path() / "Recording.mov";
        auto writer = MovieWriter::open(loop, options);
        ASSERT_TRUE(writer);
        if (row.full == Full::fromTheStart) {
            ASSERT_TRUE(testsupport::fillDiskUnder(writer->path()));
        }
        if (row.full == Full::afterFrames) {
            for (int i = 0; i < row.frames; ++i)
                writer->push(platform::SimCapture::pattern(64, 64, i, i * 33'333));
            ASSERT_TRUE(loop.runUntil(
                [&] { return writer->writtenFrames() + writer->droppedFrames() == row.frames; },
                std::chrono::milliseconds(8000)));
            ASSERT_TRUE(testsupport::fillDiskUnder(writer->path()));
        }
        EXPECT_FALSE(writeAndFinish(loop, *writer, row.full == Full::afterFrames ? 0 : row.frames).has_value());
        EXPECT_EQ(rt::readFile(earlier), "earlier");
        EXPECT_FALSE(fs::exists(home.path() / "Recording.mov"));
        EXPECT_EQ(fs::exists(home.path() / "Recording (incomplete) 2.mov"), row.kept);
    }
}

}  // namespace
}  // namespace creator
