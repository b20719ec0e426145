#pragma once
// Measures download and upload speed with the system's network quality
// tool on request, and keeps the results per network for 90 days (at most
// 100) in "SpeedTests.json".
//
// The tool runs on a worker; its result comes back on the main thread and is
// dropped when the model is gone. One measurement at a time. Main thread
// only otherwise.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/CommandLineTool.h"
#include "rt/MainLoop.h"
#include "rt/Published.h"

namespace watchers {

class SpeedTest {
public:
    struct State {
        enum Case { running, idle, failed } kind = idle;
        rt::WallTime since;  // when running
        bool operator==(const State& o) const {
            return kind == o.kind && (kind != running || since == o.since);
        }
    };
    struct Result {
        rt::WallTime date;
        std::optional<std::string> network;
        double download = 0;
        double upload = 0;
        std::optional<double> responsiveness;
        bool operator==(const Result&) const = default;
    };
    struct Parsed {
        double download = 0;
        double upload = 0;
        std::optional<double> responsiveness;
        bool operator==(const Parsed&) const = default;
    };

    static constexpr const char* tool = "/usr/bin/networkQuality";
    static constexpr size_t keptResults = 100;

    // `executable` is the tool (tests give a fixture script).
    SpeedTest(rt::MainLoop& loop, const std::filesystem::path& directory,
              std::string executable = tool);
    // The tool as the platform gives it, shared with each measurement, which
    // may end after this object is gone.
    SpeedTest(rt::MainLoop& loop, const std::filesystem::path& directory,
              std::shared_ptr<platform::CommandLineTool> networkQuality);
    ~SpeedTest();
    SpeedTest(const SpeedTest&) = delete;
    SpeedTest& operator=(const SpeedTest&) = delete;

    rt::Published<State> state;
    rt::Published<std::vector<Result>> results;

    void run(const std::optional<std::string>& network);
    std::optional<Result> latest(const std::optional<std::string>& network) const;
    void clear();

    const std::filesystem::path& file() const { return file_; }

    static std::optional<Parsed> parse(const std::string& output);
    static std::string encode(const std::vector<Result>& results);
    struct Decoded {
        std::vector<Result> results;
        bool damaged = false;
    };
    static Decoded decode(const std::string& data);

private:
    void add(Result result);

    rt::MainLoop& loop_;
    std::filesystem::path file_;
    // Shared with the measurement in progress, which may outlive the model.
    std::shared_ptr<platform::CommandLineTool> tool_;
    rt::Lifetime lifetime_;
};

}  // namespace watchers
