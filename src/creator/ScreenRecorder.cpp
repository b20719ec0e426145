#include "creator/ScreenRecorder.h"

#include "app/Log.h"
#include "creator/MovieWriter.h"

#include <cmath>

namespace creator {

ScreenRecorder::ScreenRecorder(rt::MainLoop& loop, platform::ScreenCapture& screens,
                               platform::Capture& capture)
    : loop_(loop), screens_(screens), capture_(capture) {}

ScreenRecorder::~ScreenRecorder() {
    *alive_ = false;
    auto stream = std::move(stream_);
    auto mic = std::move(microphone_);
    // A start still waiting for the system (or for a person's choice)
    // gives up, so that the wait below is short.
    if (stream) stream->abort();
    queue_.sync([&] {
        if (stream) stream->stop();
        if (mic) mic->stop();
    });
}

void ScreenRecorder::start(const std::filesystem::path& file, const platform::Screen& screen,
                           const std::optional<std::string>& microphone,
                           const std::vector<int64_t>& excluding,
                           std::function<void(std::optional<std::string>)> started) {
    auto fail = [this, started](std::string error) {
        loop_.post([alive = std::weak_ptr<bool>(alive_), started, error] {
            if (!alive.expired()) started(error);
        });
    };
    MovieWriter::Options options;
    options.path = file;
    options.codec = MovieWriter::Codec::hevc;
    options.log = [](const std::string& line) { app::Log::write(line); };
    options.audio = microphone.has_value();
    options.frameRate = maxFrameRate;
    options.live = true;
    // The capture's size: the display's points times its scale, even.
    options.width = int(std::lround(screen.frame.width * screen.backingScaleFactor)) & ~1;
    options.height = int(std::lround(screen.frame.height * screen.backingScaleFactor)) & ~1;
    std::string error;
    std::shared_ptr<MovieWriter> writer = MovieWriter::open(loop_, options, &error);
    if (!writer) return fail(error);
    writer->setOnWriteError([this, alive = std::weak_ptr<bool>(alive_)](MovieWriter::WriteError e) {
        if (!alive.expired()) onWriteFailed(e == MovieWriter::WriteError::diskFull);
    });
    platform::ScreenCapture::Request request;
    request.displayID = screen.displayID;
    request.frame = screen.frame;
    request.scale = screen.backingScaleFactor;
    request.maxFrameRate = maxFrameRate;
    request.excludedWindows = excluding;
    request.onInterrupted = [this, alive = std::weak_ptr<bool>(alive_)](const std::string& reason) {
        loop_.post([this, alive, reason] {
            if (!alive.expired() && capturing_) onCaptureEnded(reason);
        });
    };
    std::shared_ptr<platform::ScreenCaptureStream> stream = screens_.open(
        request, [writer](const platform::VideoFrame& f) { writer->push(f); }, &error);
    if (!stream) {
        // Without a frame the writer removes its own file.
        writer->finish([](std::optional<std::filesystem::path>) {});
        return fail(error);
    }
    std::shared_ptr<platform::CaptureStream> mic;
    if (microphone)
        mic = capture_.openMicrophone(*microphone,
                                      [writer](const platform::AudioBuffer& b) { writer->push(b); });
    stream_ = stream;
    microphone_ = mic;
    writer_ = writer;
    queue_.async([this, alive = std::weak_ptr<bool>(alive_), stream, mic, writer, started] {
        // Frames captured while the encoder is still being set up would
        // reach the file late.
        writer->waitUntilReady(std::chrono::seconds(2));
        const bool ok = stream->start();
        if (ok && mic) mic->start();
        const auto failure = ok ? std::nullopt : stream->failure();
        loop_.post([this, alive, ok, failure, started] {
            if (alive.expired()) return;
            if (cancelled_ || !ok) {
                // Stopped before capture began, or capture refused: nothing
                // keeps running and the empty file goes.
                auto s = std::move(stream_);
                auto m = std::move(microphone_);
                queue_.async([s, m] {
                    if (s) s->stop();
                    if (m) m->stop();
                });
                if (auto w = std::move(writer_)) {
                    // The writer removes a file without frames itself; one
                    // it completed is the one it names, never another of
                    // the name asked for.
                    w->finish([](std::optional<std::filesystem::path> made) {
                        std::error_code ec;
                        if (made) std::filesystem::remove(*made, ec);
                    });
                }
                if (cancelled_) return;
                cannotRecordHere_ = failure && failure->unavailable;
                started(failure ? failure->description : std::string("screen capture did not start"));
                return;
            }
            capturing_ = true;
            started(std::nullopt);
        });
    });
}

void ScreenRecorder::cancel() {
    cancelled_ = true;
    if (!capturing_ && stream_) stream_->abort();
    if (capturing_) stop([](std::optional<std::filesystem::path>) {});
}

void ScreenRecorder::setExcluding(std::vector<int64_t> windows) {
    if (stream_) stream_->setExcludedWindows(std::move(windows));
}

void ScreenRecorder::stop(std::function<void(std::optional<std::filesystem::path>)> done) {
    if (!capturing_ || !writer_) {
        done(std::nullopt);
        return;
    }
    capturing_ = false;
    auto stream = std::move(stream_);
    auto mic = std::move(microphone_);
    auto writer = std::move(writer_);
    queue_.async([stream, mic, writer, done = std::move(done)] {
        stream->stop();
        if (mic) mic->stop();
        // The writer answers on the main loop once the file is complete.
        writer->finish(done);
    });
}

int64_t ScreenRecorder::droppedFrames() const { return writer_ ? writer_->droppedFrames() : 0; }

}  // namespace creator
