#pragma once
// The media framework of a simulated Mac, as the system runs it for every
// process: what is playing, told to the framework library each now-playing
// helper loads (libMediaRemote.so beside libVelkaNowPlaying.so), and the
// commands and seeks that library receives, answered by the player.
//
// The library finds the system through MEDIAREMOTE_SIM_SOCKET: `listen`
// opens an owner-only socket whose path is what a helper's environment must
// carry (`socketPath`). Each library that connects gets the current state at
// once (it waits for it before the helper's first look) and every change
// after that, with the notifications the framework posts for it.
//
// The player follows what the library reports: play, pause and the
// play-pause toggle change whether it plays; a seek moves it there; the
// track commands are only recorded (it has one item). The commands and seeks
// are recorded in order, the latest `kMaxRecorded` of each.
//
// Guarantees:
// - Everything runs on the main loop; nothing waits on a library. A library
//   whose socket takes no more bytes, or that sends a line longer than
//   `kMaxLineBytes`, is disconnected; its helper restarts and connects anew.
// - Report lines are outside data: read with rt's capped reader, numbers
//   range-checked (`readReport`), anything else ignored.
// - Only processes of the user the framework runs for are let in (the
//   socket's peer is checked, as the folder's mode already asks).
// - Destroying it closes every connection and removes its socket file.
#include <sys/types.h>

#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/sim/SimControlEvents.h"
#include "rt/MainLoop.h"

namespace rt {
class UnixListener;
}

namespace platform {

class SimWorkspace;

class SimMediaFramework {
public:
    struct Item {
        std::string title;
        std::string artist;
        std::string album;
        std::optional<double> duration;
        double position = 0;  // seconds, at `positionAt`
        rt::WallTime positionAt{};
        bool playing = true;
        std::string app = "com.apple.Music";  // the playing application's bundle identifier
        int pid = 0;
    };
    // What a library reports of a call it received.
    struct Report {
        enum class Kind { command, seek } kind;
        uint32_t command = 0;
        double seconds = 0;
    };
    static constexpr size_t kMaxLineBytes = 64 * 1024;
    // The most commands, and the most seeks, kept (the oldest go first).
    static constexpr size_t kMaxRecorded = 1000;
    // The longest position or length a player reports: a day.
    static constexpr double kMaxSeconds = 86400;

    SimMediaFramework(rt::MainLoop& loop, SimWorkspace& workspace);
    ~SimMediaFramework();
    SimMediaFramework(const SimMediaFramework&) = delete;
    SimMediaFramework& operator=(const SimMediaFramework&) = delete;

    // Listens on `path` (its folder is made private); false when it cannot.
    bool listen(const std::filesystem::path& path, std::string* error = nullptr);
    // The path a helper's MEDIAREMOTE_SIM_SOCKET names; none before `listen`.
    std::optional<std::filesystem::path> socketPath() const;

    // Sets what is playing (none: nothing) and tells every library.
    void setItem(std::optional<Item> item);
    const std::optional<Item>& item() const { return item_; }
    // The commands ("play", "pause", "togglePlayPause", "nextTrack",
    // "previousTrack", or the number) and seeks received, oldest first.
    const std::deque<std::string>& commands() const { return commands_; }
    const std::deque<double>& seeks() const { return seeks_; }
    size_t connections() const { return peers_.size(); }
    // The user whose processes may connect (this process's, by default).
    void setPeerUid(uid_t uid) { peerUid_ = uid; }

    // The call a report line tells of; none for any other line.
    static std::optional<Report> readReport(std::string_view line);
    static std::string commandName(uint32_t command);

    // "nowPlaying": sets the item; answers the commands and seeks received.
    std::vector<SimControlEvent> controlEvents();
    void addControlEvents(SimControl& control) { platform::addControlEvents(control, controlEvents()); }

private:
    struct Peer;
    void accept();
    void read(Peer& peer);
    void drop(Peer& peer);
    void handle(const Report& report);
    void broadcast();
    bool send(Peer& peer, const std::string& line);
    // What the framework tells a library of its state, and as one line.
    nlohmann::json state() const;
    std::string stateLine() const;
    double positionNow() const;

    rt::MainLoop& loop_;
    SimWorkspace& workspace_;
    std::unique_ptr<rt::UnixListener> listener_;
    rt::FdWatch listening_;
    rt::WorkItem pause_;
    std::vector<std::unique_ptr<Peer>> peers_;
    std::optional<Item> item_;
    std::deque<std::string> commands_;
    std::deque<double> seeks_;
    uid_t peerUid_;
};

}  // namespace platform
