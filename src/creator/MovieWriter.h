#pragma once
// Writes one movie file: H.264 (or, when asked, HEVC) video and, when asked,
// AAC sound, in a QuickTime container. Without an HEVC encoder the movie is
// H.264 and the log says so. Frames and sound are handed over from any thread and
// encoded on the writer's own thread; when the encoder falls behind, frames
// are dropped (never the caller blocked). The picture size is that of the
// first frame; sound before the first frame is left out.
//
// Guarantees:
// - `push` never blocks for longer than a queue lock; frames beyond a small
//   queue are counted in `droppedFrames` and discarded.
// - The file is created new, never opened where something already stands:
//   when the name is taken (by a file, a folder, a link), the next free one
//   is used, " 2", " 3", ... before the extension, and `path` names it.
// - The writer renames or removes only the file it created: not when the
//   open fails, and not if another file has taken its place meanwhile.
// - `finish(done)` encodes what is queued, closes the file and calls `done`
//   exactly once, on the main loop: with the path when the container was
//   completed and closed, otherwise with none. A file that could not be
//   completed is kept, renamed with `incompleteSuffix` before its extension
//   (the next free such name); one that never received a frame is removed.
// - A write error (a full disk), of the header, of any packet or of the
//   trailer, stops the encoding at once and is reported through
//   `setOnWriteError`'s handler on the main loop, once, before `finish`
//   answers; `finish` is still needed. An encoder's failure is no write
//   error and is never reported as one.
// - Sound reaches the encoder finite and within -1...1 (what is not a number
//   is silence); a sound frame the encoder still refuses is left out, never
//   the movie.
// - Destroying the writer without `finish` finishes it and drops the answer.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/Capture.h"
#include "rt/MainLoop.h"

namespace creator {

class MovieWriter {
public:
    enum class Codec { h264, hevc };
    struct Options {
        std::filesystem::path path;
        Codec codec = Codec::h264;
        bool audio = false;
        int frameRate = 30;  // nominal; frames keep their capture times
        std::string incompleteSuffix = " (incomplete)";
        // Frames waiting for the encoder before new ones are dropped.
        int queueDepth = 6;
        // Frames come as they happen (a screen, a camera): one that waited
        // two frame times for the encoder while a newer one came is left
        // out, so an encoder that fell behind catches up at once.
        bool live = false;
        // The picture size when known beforehand (0: the first frame's).
        int width = 0, height = 0;
        // Takes the writer's log lines, on the main loop.
        std::function<void(const std::string&)> log;
    };
    enum class WriteError { diskFull, other };

    // Creates the file for writing; none (with `error`) when it cannot, or
    // when the encoder (in the media module, opened on first use) is missing.
    static std::unique_ptr<MovieWriter> open(rt::MainLoop& loop, Options options,
                                             std::string* error = nullptr);
    using Opener = std::unique_ptr<MovieWriter> (*)(rt::MainLoop& loop, Options options,
                                                     std::string* error);
    // The media module's encoder; set when the module is opened.
    static void provide(Opener opener);

    virtual ~MovieWriter() = default;
    MovieWriter(const MovieWriter&) = delete;
    MovieWriter& operator=(const MovieWriter&) = delete;

    virtual void push(const platform::VideoFrame& frame) = 0;
    virtual void push(const platform::AudioBuffer& buffer) = 0;
    virtual void finish(std::function<void(std::optional<std::filesystem::path>)> done) = 0;

    // Called on the main loop at the first write error.
    virtual void setOnWriteError(std::function<void(WriteError)> handler) = 0;
    virtual int64_t droppedFrames() const = 0;
    virtual int64_t writtenFrames() const = 0;
    // The longest a written frame waited between its capture and its
    // encoding, for frames stamped on the steady clock (screen frames).
    virtual int64_t maxFrameAgeMicros() const { return 0; }
    // Blocks the calling thread (never the main loop's) until the encoder
    // is set up for a size given beforehand, or `limit` passed: frames
    // pushed earlier would wait that long.
    virtual void waitUntilReady(std::chrono::milliseconds /*limit*/) {}
    virtual const std::filesystem::path& path() const = 0;

protected:
    MovieWriter() = default;
};

}  // namespace creator
