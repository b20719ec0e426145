#pragma once
// A PipeWire server of a test's own: pipewire and WirePlumber with a runtime
// folder of their own, started on a private bus (and ended with it, or with
// the test process), and video sources on it made by GStreamer's
// pipewiresink, for a screen cast without a compositor.
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>
#include <thread>

#include <nlohmann/json.hpp>

#include "rt/Process.h"
#include "support/services/PrivateBus.h"

namespace testsupport {

class PrivatePipeWire {
public:
    // `runtime`: a fresh folder (owner-only) for the server's socket.
    PrivatePipeWire(PrivateBus& bus, std::filesystem::path runtime) : bus_(bus), runtime_(std::move(runtime)) {
        std::filesystem::create_directories(runtime_);
        std::filesystem::permissions(runtime_, std::filesystem::perms::owner_all);
        for (const char* tool : {"/usr/bin/pipewire", "/usr/bin/wireplumber", "/usr/bin/gst-launch-1.0",
                                 "/usr/bin/pw-dump"})
            if (::access(tool, X_OK) != 0) {
                problem_ = std::string(tool) + " missing";
                return;
            }
        server_ = logged("/usr/bin/pipewire");
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!std::filesystem::exists(socket()) && std::chrono::steady_clock::now() < limit)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (!std::filesystem::exists(socket())) {
            problem_ = "pipewire did not start";
            return;
        }
        logged("/usr/bin/wireplumber");
        ok_ = true;
    }

    bool ok() const { return ok_; }
    const std::string& problem() const { return problem_; }
    std::filesystem::path socket() const { return runtime_ / "pipewire-0"; }
    // The server's process.
    pid_t server() const { return server_; }
    std::map<std::string, std::string> env() const {
        return {{"XDG_RUNTIME_DIR", runtime_.string()}, {"PIPEWIRE_RUNTIME_DIR", runtime_.string()},
                {"PIPEWIRE_REMOTE", "pipewire-0"}};
    }

    // A live video source named `name` of that size and `rate` (frames a
    // number of seconds, "30/1", "1/10") showing a videotestsrc `pattern`;
    // its node id once the server lists it.
    // `producer`, when given, learns the source's process; `format` is the
    // only pixel format it offers. The pattern "desktop" stands for a
    // screen as people record it: still colour bars, a moving picture in a
    // 480 x 270 window and a 640 x 360 window scrolling sideways. (Where a
    // picture has not come yet the composite is black, as a screen is; the
    // compositor's own checkerboard would make the first frame a costly
    // picture no screen shows.)
    std::optional<uint32_t> videoSource(const std::string& name, int width, int height, const std::string& rate,
                                        const std::string& pattern, pid_t* producer = nullptr,
                                        const std::string& format = "BGRx") {
        const std::string caps = "video/x-raw,format=" + format + ",width=" + std::to_string(width) +
                                 ",height=" + std::to_string(height) + ",framerate=" + rate;
        const std::string sink = "stream-properties=props,node.name=" + name + ",media.class=Video/Source";
        std::vector<std::string> command{"/usr/bin/gst-launch-1.0", "-q"};
        if (pattern == "desktop") {
            const std::string framerate = ",framerate=" + rate;
            command.insert(command.end(),
                           {"compositor", "name=screen", "background=black", "sink_1::xpos=" + std::to_string(width * 3 / 4),
                            "sink_1::ypos=" + std::to_string(height * 3 / 4), "sink_2::xpos=200", "sink_2::ypos=200",
                            "!", caps, "!", "pipewiresink", "mode=provide", sink,
                            "videotestsrc", "is-live=true", "pattern=smpte75", "!",
                            "video/x-raw,width=" + std::to_string(width) + ",height=" + std::to_string(height) + framerate,
                            "!", "screen.", "videotestsrc", "is-live=true", "pattern=ball", "!",
                            "video/x-raw,width=480,height=270" + framerate, "!", "screen.", "videotestsrc",
                            "is-live=true", "pattern=smpte100", "horizontal-speed=4", "!",
                            "video/x-raw,width=640,height=360" + framerate, "!", "screen."});
        } else {
            command.insert(command.end(), {"videotestsrc", "is-live=true", "pattern=" + pattern, "!", caps, "!",
                                           "pipewiresink", "mode=provide", sink});
        }
        const pid_t pid = bus_.start(command, env());
        if (producer) *producer = pid;
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < limit) {
            if (auto id = nodeNamed(name)) return id;
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        problem_ = "no node " + name;
        return std::nullopt;
    }

    // What the server and the session manager said, for a failure message.
    std::string logs() const {
        std::string out;
        for (const char* name : {"pipewire", "wireplumber"}) {
            std::ifstream in(runtime_ / (std::string(name) + ".log"));
            std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            out += std::string("== ") + name + "\n" + text.substr(text.size() > 2000 ? text.size() - 2000 : 0);
        }
        return out;
    }

private:
    // Runs `program` with its output in the runtime folder.
    pid_t logged(const std::string& program) {
        const auto log = runtime_ / (std::filesystem::path(program).filename().string() + ".log");
        return bus_.start({"/bin/sh", "-c", "exec \"$0\" > \"$1\" 2>&1", program, log.string()}, env());
    }

    std::optional<uint32_t> nodeNamed(const std::string& name) {
        rt::Command command;
        command.executable = "/usr/bin/pw-dump";
        for (const auto& [k, v] : env()) command.environmentChanges[k] = v;
        rt::RunOptions options;
        options.timeout = std::chrono::seconds(10);
        const auto r = rt::run(command, options);
        if (!r.status.success()) return std::nullopt;
        const auto dump = nlohmann::json::parse(r.out, nullptr, false);
        if (!dump.is_array()) return std::nullopt;
        for (const auto& o : dump) {
            const auto props = o.value("/info/props"_json_pointer, nlohmann::json::object());
            if (props.value("node.name", "") == name && o.contains("id")) return o["id"].get<uint32_t>();
        }
        return std::nullopt;
    }

    PrivateBus& bus_;
    std::filesystem::path runtime_;
    pid_t server_ = 0;
    bool ok_ = false;
    std::string problem_;
};

}  // namespace testsupport
