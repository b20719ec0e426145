/*
 * Stands in for the network quality tool: `run` checks the arguments, spends the measurement's
 * time through the pace, and builds the exit status and the text or JSON from the `Answer` set
 * beforehand. The answer, the pace and the recorded runs share one mutex. `run` copies the answer
 * before it waits, so `setAnswer` affects later runs only. The control event merges a request into
 * the current answer and sets the result.
 */
#include "platform/sim/SimNetworkQuality.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include <nlohmann/json.hpp>

namespace platform {

namespace {

// The tool's longest measurement when no "-M" is given.
constexpr double kDefaultLimit = 60;

// Local time on a 12-hour clock. localtime_r fills the caller's struct, so runs on different
// threads share no buffer.
std::string dateText(std::chrono::system_clock::time_point t) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(t);
    std::tm local{};
    localtime_r(&seconds, &local);
    char buffer[40];
    std::strftime(buffer, sizeof buffer, "%m/%d/%y, %I:%M:%S %p", &local);
    return buffer;
}

// Takes bits per second: 182400000 gives "182.400 Mbps".
std::string mbps(double bits) {
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%.3f Mbps", bits / 1e6);
    return buffer;
}

// The bounds belong to the higher rating: 1000 is "High", 999 and 200 are "Medium", 199 is "Low".
std::string rating(double rpm) {
    return rpm >= 1000 ? "High" : rpm >= 200 ? "Medium" : "Low";
}

}  // namespace

SimNetworkQuality::SimNetworkQuality() = default;

// The pace is closed under the mutex, as `run` uses it under the same one.
SimNetworkQuality::~SimNetworkQuality() {
    std::lock_guard lock(shared_->mutex);
    shared_->pace.close();
}

void SimNetworkQuality::setAnswer(const Answer& answer) {
    std::lock_guard lock(shared_->mutex);
    shared_->answer = answer;
}

SimNetworkQuality::Answer SimNetworkQuality::answer() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->answer;
}

void SimNetworkQuality::setPaced(bool paced) {
    std::lock_guard lock(shared_->mutex);
    shared_->pace.paced = paced;
}

// Returns a copy made under the lock, so the caller can go through it while further runs are
// added.
std::vector<SimNetworkQuality::Run> SimNetworkQuality::runs() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->runs;
}

// A missing tool and refused arguments return before the run is recorded, so `runs` holds only
// those that began to measure, including ones later stopped.
rt::RunResult SimNetworkQuality::run(const std::vector<std::string>& arguments,
                                     std::optional<rt::Duration> timeout) {
    // The mutex is part of the shared state. This pointer is declared before the lock so that it
    // is released after it.
    auto shared = shared_;
    std::unique_lock lock(shared->mutex);
    // The lock is handed to the pace below, so the answer is copied now and the run rests on one
    // answer from start to end.
    const Answer answer = shared->answer;
    if (answer.failure == Answer::Failure::missing) {
        rt::RunResult r;
        r.error = "No such file or directory";
        r.launchErrno = ENOENT;
        return r;
    }
    bool json = false;
    double limit = kDefaultLimit;
    // "-M" takes the argument after it as its value; as the last argument it has none and ends in
    // the usage error. "-s" and "-v" are accepted and change nothing.
    for (size_t i = 0; i < arguments.size(); ++i) {
        const auto& a = arguments[i];
        if (a == "-c") {
            json = true;
        } else if (a == "-M" && i + 1 < arguments.size()) {
            char* end = nullptr;
            const long value = std::strtol(arguments[++i].c_str(), &end, 10);
            // `end` stops at the first character that is not part of the number, so "30s" is
            // refused. An empty value reads as 0 and fails the lower bound.
            if (*end != '\0' || value < 1 || value > 3600)
                return toolExited(64, "", "networkQuality: invalid maximum run time\n");
            limit = static_cast<double>(value);
        } else if (a != "-s" && a != "-v") {
            return toolExited(64, "", "USAGE: networkQuality [-C configuration_url] [-c] [-h] [-I interface] "
                                  "[-k] [-M max_runtime] [-p] [-r host] [-s] [-u] [-v]\n");
        }
    }
    // Offline, the tool gives up after its first connection attempt.
    const double seconds =
        answer.failure == Answer::Failure::offline ? 0.5 : std::min(answer.seconds, limit);
    // Recorded before the wait, with the length after the cap: an answer of 90 seconds with "-M
    // 30" is kept as 30.
    shared->runs.push_back({arguments, seconds});
    const auto start = std::chrono::system_clock::now();
    // `cut` has no value until `take` sets it, and is read only when `take` returns false.
    if (bool cut; !shared->pace.take(lock, seconds, timeout, cut)) return toolStopped(cut);
    // Computed from the simulated length and not read from the clock, so the reported times lie
    // `seconds` apart however long the wait really took.
    const auto end = start + std::chrono::duration_cast<std::chrono::system_clock::duration>(
                                 std::chrono::duration<double>(seconds));
    if (answer.failure == Answer::Failure::offline) {
        if (json)
            return toolExited(1, nlohmann::json{{"error_code", -1009},
                                            {"error_domain", "NSURLErrorDomain"},
                                            {"interface_name", "en0"}}
                                     .dump() +
                                 "\n");
        return toolExited(1, "", "Error: The Internet connection appears to be offline.\n");
    }
    if (json) {
        // The ordered type writes the fields as they are added here; the plain one would sort them
        // by name.
        nlohmann::ordered_json o;
        o["base_rtt"] = answer.idleLatency;
        o["dl_flows"] = 12;
        o["dl_throughput"] = answer.download;
        o["end_date"] = dateText(end);
        o["interface_name"] = "en0";
        if (answer.responsiveness) o["responsiveness"] = *answer.responsiveness;
        o["start_date"] = dateText(start);
        o["ul_flows"] = 12;
        // An upload of 0 means there is no uplink result: the field is left out, as is the line in
        // the summary.
        if (answer.upload > 0) o["ul_throughput"] = answer.upload;
        return toolExited(0, o.dump(1, '\t') + "\n");
    }
    std::string out = "==== SUMMARY ====\n";
    if (answer.upload > 0) out += "Uplink capacity: " + mbps(answer.upload) + "\n";
    out += "Downlink capacity: " + mbps(answer.download) + "\n";
    if (answer.responsiveness) {
        char rpm[64];
        // A responsiveness of 1320 gives "High (1320 RPM)".
        std::snprintf(rpm, sizeof rpm, "%s (%.0f RPM)", rating(*answer.responsiveness).c_str(),
                      *answer.responsiveness);
        out += std::string("Responsiveness: ") + rpm + "\n";
    }
    char latency[64];
    std::snprintf(latency, sizeof latency, "%.3f milliseconds", answer.idleLatency);
    out += std::string("Idle Latency: ") + latency + "\n";
    return toolExited(0, out);
}

std::vector<SimControlEvent> SimNetworkQuality::controlEvents() {
    auto set = [this](const nlohmann::json& request) -> nlohmann::json {
        namespace field = simfield;
        // Every field is read before anything changes.
        const auto download = field::optionalPositive(request, "download", 1e12);
        // Checked by hand because 0 is a valid upload: it takes the uplink out of the reports.
        // `seconds` below may be 0 as well.
        const auto* upload = field::find(request, "upload");
        if (upload && (!upload->is_number() || !std::isfinite(upload->get<double>()) ||
                       upload->get<double>() < 0 || upload->get<double>() > 1e12))
            field::reject("upload", "bits per second, 0 or more");
        const auto responsiveness = field::optionalPositive(request, "responsiveness", 1e6);
        const auto* seconds = field::find(request, "seconds");
        if (seconds && (!seconds->is_number() || !std::isfinite(seconds->get<double>()) ||
                        seconds->get<double>() < 0 || seconds->get<double>() > 600))
            field::reject("seconds", "a number of seconds from 0 to 600");
        const auto failure = field::optionalString(request, "failure");
        if (failure && *failure != "none" && *failure != "offline" && *failure != "missing")
            field::reject("failure", "none, offline or missing");
        // Starting from the current answer keeps the values of fields the request leaves out. An
        // absent `failure` therefore keeps an earlier failure, and only "none" clears it.
        Answer next = answer();
        if (download) next.download = *download;
        if (upload) next.upload = upload->get<double>();
        if (responsiveness) next.responsiveness = *responsiveness;
        if (seconds) next.seconds = seconds->get<double>();
        if (failure)
            next.failure = *failure == "offline"   ? Answer::Failure::offline
                           : *failure == "missing" ? Answer::Failure::missing
                                                   : Answer::Failure::none;
        setAnswer(next);
        return {{"runs", runs().size()}};
    };
    return {{"networkQuality",
             "{\"download\":182400000,\"upload\":24700000,\"responsiveness\":1320,\"seconds\":12,"
             "\"failure\":\"none|offline|missing\"}: sets what the network quality tool measures; "
             "answers the number of runs",
             set}};
}

}  // namespace platform
