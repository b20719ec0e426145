#pragma once
// A sound server of a test's own: PulseAudio with null sinks, listening on a
// socket in a private folder, with its own HOME and runtime folder and no
// bus, ended with the object (and with the test process, should it die).
// Clients reach it through `address()`, or through `environment()` for
// programs the test starts (pactl, paplay, a media player), which ends them
// with the test too.
//
// `available()` is false, with `missing()` saying why, where pulseaudio or
// its tools are not installed or the server did not come up: the test skips.
#include <sys/types.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

class PrivateSoundServer {
public:
    struct Sink {
        std::string name;
        std::string description;
        // Sink properties ("device.bus" = "bluetooth", "device.form_factor", ...).
        std::map<std::string, std::string> properties;
    };
    // A built-in looking output, the default.
    static Sink speakers() { return {"speakers", "Speakers", {{"device.bus", "pci"}}}; }

    // The first sink is the default.
    explicit PrivateSoundServer(std::vector<Sink> sinks = {speakers()});
    ~PrivateSoundServer();
    PrivateSoundServer(const PrivateSoundServer&) = delete;
    PrivateSoundServer& operator=(const PrivateSoundServer&) = delete;

    bool available() const { return pid_ > 0; }
    const std::string& missing() const { return missing_; }
    pid_t pid() const { return pid_; }
    // "unix:/path/to/socket".
    std::string address() const { return "unix:" + socket_.string(); }
    const std::filesystem::path& folder() const { return folder_; }
    // For a client program: the server's address, a private HOME and
    // runtime folder, no client configuration and no bus.
    std::vector<std::pair<std::string, std::string>> environment() const;

    struct Result {
        int status = -1;
        std::string output;
    };
    // Runs pactl against the server and waits for it (10 s at most).
    Result pactl(const std::vector<std::string>& arguments) const;
    // A WAV file of a sine tone (16-bit stereo, 48 kHz) in the server's folder.
    std::filesystem::path toneFile(double seconds, double frequency = 440,
                                   double amplitude = 0.5) const;
    // Plays that tone through paplay (on `sink`, or the default); the player
    // is ended with the object.
    pid_t playTone(double seconds, double frequency = 440, double amplitude = 0.5,
                   const std::string& sink = {});
    // Starts any program as a client of the server (`arguments[0]` is looked
    // for on PATH); ended with the object. `extra` adds to its environment.
    pid_t startClient(const std::vector<std::string>& arguments,
                      const std::vector<std::pair<std::string, std::string>>& extra = {});
    // Ends a client started here and waits for it.
    void endClient(pid_t pid);
    // Whether that client still runs (reaps it when it ended).
    bool clientRuns(pid_t pid);

    // Ends the server (its clients lose it) and starts it again on the same
    // socket, with the same sinks.
    void stop();
    bool start();

private:
    pid_t spawn(const std::vector<std::string>& arguments,
                const std::vector<std::pair<std::string, std::string>>& environment,
                int output) const;

    std::vector<Sink> sinks_;
    std::filesystem::path folder_;
    std::filesystem::path socket_;
    std::string missing_;
    pid_t pid_ = 0;
    std::vector<pid_t> clients_;
};

}  // namespace testsupport
