#pragma once
// Runs the now-playing helper the way the application does: the system perl
// with the five-line loader script and the library's path as its argument,
// standard input and output on pipes, standard error on the null device. The
// media-framework stand-in beside the library is steered over a Unix socket
// (MEDIAREMOTE_SIM_SOCKET) and reports the commands it receives there.
//
// Waiting is always for an event (a line, an acknowledgement, an exit) with a
// generous deadline; "nothing else came" is checked against the helper's own
// one-second debug lines, never against a sleep.
#include <sys/types.h>

#include <chrono>
#include <deque>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace nowplayingtest {

using Json = nlohmann::json;

// The loader script, exactly as the application passes it to perl.
extern const char* const kLoaderScript;

struct Launch {
    std::filesystem::path library;  // the helper library perl loads
    bool debug = true;              // TOBREL_NOW_PLAYING_DEBUG present
    bool steer = true;              // connect the framework stand-in's socket
    Json initial = Json::object();  // first steering line, applied before start-up ends
};

class HelperProcess {
public:
    explicit HelperProcess(const Launch& launch);
    ~HelperProcess();
    HelperProcess(const HelperProcess&) = delete;
    HelperProcess& operator=(const HelperProcess&) = delete;

    // Writes raw bytes to the helper's standard input.
    void send(std::string_view bytes);
    void closeInput();

    // The next output line, optionally passing over debug lines; null (and a
    // test failure) when none comes before the deadline or output ended.
    Json next(bool skipDebug = true);
    // Reads until `count` debug lines have come; returns the other lines.
    std::vector<Json> linesDuringTicks(int count);
    // Reads until a debug line satisfies `done`; returns the other lines.
    std::vector<Json> linesUntilDebug(const std::function<bool(const Json&)>& done);
    // True when the output ends (end of file) before the deadline, with no
    // further line.
    bool outputEnds();

    // Sends one steering line to the framework stand-in and waits until it is
    // applied (and any notifications it posts were delivered).
    void steer(const Json& control);
    // The calls the stand-in reported so far and not yet taken. Reports are
    // written before the helper acts on the call, so every report of a call
    // made before the last line read is here.
    std::vector<Json> takeCalls();

    // Exit status once the process ended, or nullopt at the deadline.
    std::optional<int> waitExit();

    // The helper's resident memory in KiB, from /proc; -1 when unknown.
    long residentKilobytes() const;

private:
    std::optional<std::string> readLine(int fd, std::string& buffer, bool& ended);
    void drainSocket(bool wait);

    pid_t pid_ = -1;
    int input_ = -1;
    int output_ = -1;
    int socket_ = -1;
    bool outputEnded_ = false;
    bool socketEnded_ = false;
    std::string outputBuffer_;
    std::string socketBuffer_;
    std::deque<Json> calls_;
    int acks_ = 0;
    std::filesystem::path folder_;
    std::optional<int> status_;
};

// A folder with a copy of the helper (and the notification centre it links)
// and, optionally, a given file as its media framework.
class HelperFolder {
public:
    explicit HelperFolder(const std::optional<std::filesystem::path>& framework);
    ~HelperFolder();
    HelperFolder(const HelperFolder&) = delete;
    HelperFolder& operator=(const HelperFolder&) = delete;

    std::filesystem::path library() const;
    std::filesystem::path framework() const;

private:
    std::filesystem::path folder_;
};

// Info dictionary keys by their short item-line names.
Json info(const Json& shortKeys);

}  // namespace nowplayingtest
