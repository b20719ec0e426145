#pragma once
// The network quality tool of a simulated Mac ("networkQuality"): measures
// for as long as the real tool would (`seconds`, cut to the "-M" limit), then
// prints its summary, or with "-c" one JSON object with the same keys as the
// real tool ("dl_throughput" and "ul_throughput" in bits per second,
// "responsiveness" in round trips per minute, "base_rtt" in milliseconds,
// the dates and the interface). A failed measurement (no connection) prints
// the error the real tool prints and ends with status 1; a Mac without the
// tool cannot start it at all.
//
// Guarantees:
// - `run` may be called from any worker and runs may overlap; each reads the
//   answer set when it starts. The answer is set from the main thread.
// - A measurement waits in real time unless `setPaced(false)` (tests): then
//   it answers at once and still reports the time it took in `runs()`.
// - Destroying the tool ends every measurement still waiting (with the
//   failure of a tool that was stopped); none touches it afterwards.
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/CommandLineTool.h"
#include "platform/sim/SimControlEvents.h"
#include "platform/sim/SimToolPace.h"

namespace platform {

class SimNetworkQuality : public CommandLineTool {
public:
    struct Answer {
        enum class Failure { none, offline, missing };
        double download = 182.4e6;  // bits per second
        double upload = 24.7e6;     // bits per second; 0: none measured
        std::optional<double> responsiveness = 1320;
        double idleLatency = 18.25;  // milliseconds
        double seconds = 12;         // how long a measurement takes
        Failure failure = Failure::none;
    };
    struct Run {
        std::vector<std::string> arguments;
        double seconds = 0;  // how long it measured
    };

    SimNetworkQuality();
    ~SimNetworkQuality() override;
    SimNetworkQuality(const SimNetworkQuality&) = delete;
    SimNetworkQuality& operator=(const SimNetworkQuality&) = delete;

    void setAnswer(const Answer& answer);
    Answer answer() const;
    void setPaced(bool paced);
    std::vector<Run> runs() const;

    rt::RunResult run(const std::vector<std::string>& arguments,
                      std::optional<rt::Duration> timeout = std::nullopt) override;

    // "networkQuality": sets the answer and answers the runs so far.
    std::vector<SimControlEvent> controlEvents();
    void addControlEvents(SimControl& control) { platform::addControlEvents(control, controlEvents()); }

private:
    struct Shared {
        mutable std::mutex mutex;
        SimToolPace pace;
        Answer answer;
        std::vector<Run> runs;
    };
    std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
};

}  // namespace platform
