#pragma once
// The connection to the session's sound server, through libpulse (which
// PulseAudio and PipeWire's pulse server both speak), on a thread of its own
// (libpulse's threaded main loop). The audio devices and the system audio
// tap read it; nothing on the main thread waits for the server.
//
// Guarantees:
// - `state()` is the server's state as last delivered to the main thread;
//   changes reach the main loop whole, coalesced (a burst of the server's
//   events gives one delivery of the newest state), and call the change
//   handlers after `state()` shows them.
// - The state shows every device and stream only once the first full read
//   after connecting is done; until then, and while there is no server, it
//   is empty with `connected` false.
// - A server that goes away is looked for again every second at first,
//   then every five; when it is back the state is read anew and the level
//   streams that are wanted are opened again. No server is ever started.
// - Commands return at once; their outcome comes back on the main loop
//   (true when the server did it). Sinks and sources are named, so that a
//   command never lands on another device after a reconnection.
// - Level streams: a monitor stream on a sink's monitor source, in
//   `levelRate` Hz interleaved stereo floats. `openLevels` opens it as soon
//   as the sink exists; samples go to the handler on the sound server's
//   thread, in order, only while the stream is open. After `closeLevels`
//   returns, the handler is never called again.
// - Main thread only, except where said.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/desktop/sound/SoundServerState.h"
#include "rt/MainLoop.h"
#include "rt/Published.h"

namespace platform {

class SoundServer {
public:
    using Done = std::function<void(bool)>;
    // Interleaved floats, `count` of them; on the sound server's thread.
    using Samples = std::function<void(const float* samples, size_t count)>;
    using LevelsID = uint64_t;

    static constexpr double levelRate = 24000;
    static constexpr uint32_t levelChannels = 2;
    // Frames the server hands over at a time: a thirtieth of a second, the
    // rate the glow and the level bars draw levels at. Every fragment costs
    // the sound thread a wake and a dozen calls into the server's socket;
    // smaller ones bring the glow no more than the meter's smoothing shows.
    static constexpr uint32_t levelFrames = 800;

    // `server`: a server address ("unix:/run/user/1000/pulse/native"), or
    // none for libpulse's own choice (PULSE_SERVER, the client
    // configuration, the user's runtime folder). `applicationFolders`: where
    // desktop entries are looked for, to name the application of a stream
    // (none: the XDG data folders' "applications" folders).
    SoundServer(rt::MainLoop& loop, std::optional<std::string> server = std::nullopt,
                std::optional<std::vector<std::filesystem::path>> applicationFolders = std::nullopt);
    ~SoundServer();
    SoundServer(const SoundServer&) = delete;
    SoundServer& operator=(const SoundServer&) = delete;

    // Starts the thread and connects. Once; false when libpulse cannot
    // start its loop.
    bool start();

    // Disconnects and ends the thread, for an exit whose workers must be
    // quiet before the process's exit handlers run; the state stays as it
    // was and commands answer false. Also done by the destructor.
    void halt();

    const SoundServerState& state() const { return state_; }
    [[nodiscard]] std::shared_ptr<void> onChange(std::function<void()> handler);

    void setSinkVolume(const std::string& sink, std::vector<uint32_t> volumes, Done done = {});
    void setSinkMute(const std::string& sink, bool muted, Done done = {});
    void setSourceVolume(const std::string& source, std::vector<uint32_t> volumes, Done done = {});
    void setSourceMute(const std::string& source, bool muted, Done done = {});
    // The server moves the streams that follow the default with it.
    void setDefaultSink(const std::string& sink, Done done = {});
    void setDefaultSource(const std::string& source, Done done = {});
    void setSinkInputVolume(uint32_t index, std::vector<uint32_t> volumes, Done done = {});

    LevelsID openLevels(const std::string& sink, Samples samples);
    void closeLevels(LevelsID id);
    // Level streams connected to the server now (read on the server's
    // thread; for tests and benchmarks).
    size_t openLevelStreams() const;

    // The XDG data folders' "applications" folders.
    static std::vector<std::filesystem::path> defaultApplicationFolders();

    struct Impl;

private:
    void deliver();

    rt::MainLoop& loop_;
    std::shared_ptr<Impl> impl_;
    SoundServerState state_;
    struct Handler {
        std::function<void()> fn;
        bool alive = true;
    };
    std::vector<std::shared_ptr<Handler>> handlers_;
    rt::Lifetime lifetime_;
};

}  // namespace platform
