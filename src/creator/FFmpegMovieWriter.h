#pragma once
// The movie writer on FFmpeg's libraries (part of the media module).
#include <memory>
#include <string>

#include "creator/MovieWriter.h"

namespace creator {

class FFmpegMovieWriter : public MovieWriter {
public:
    // Opens the file for writing; none (with `error`) when it cannot.
    static std::unique_ptr<MovieWriter> open(rt::MainLoop& loop, Options options,
                                             std::string* error);
    ~FFmpegMovieWriter() override;

    void push(const platform::VideoFrame& frame) override;
    void push(const platform::AudioBuffer& buffer) override;
    void finish(std::function<void(std::optional<std::filesystem::path>)> done) override;
    void setOnWriteError(std::function<void(WriteError)> handler) override;
    int64_t droppedFrames() const override;
    int64_t writtenFrames() const override;
    int64_t maxFrameAgeMicros() const override;
    void waitUntilReady(std::chrono::milliseconds limit) override;
    const std::filesystem::path& path() const override;

private:
    struct Impl;
    explicit FFmpegMovieWriter(std::shared_ptr<Impl> impl);
    std::shared_ptr<Impl> impl_;
};

}  // namespace creator
