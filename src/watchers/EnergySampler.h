#pragma once
// The applications using significant energy right now: two `top`-style
// samples one second apart, the power of every process added up per
// application bundle (a background process counts for the application
// responsible for it), system processes and this application left out.
// Where the platform knows its applications otherwise (a desktop's entries),
// the context's `application` says which one a process is, in place of the
// bundle that holds its executable.
//
// `EnergySampler::sample` blocks for the whole sampling run. `EnergyMonitor`
// runs it on a worker every 10 s for the status menu and reports changes on
// the main thread.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/ProcessSampler.h"
#include "rt/MainLoop.h"
#include "rt/Published.h"

namespace watchers {

struct EnergyApp {
    std::string path;
    std::string name;
    double impact = 0;
    bool operator==(const EnergyApp&) const = default;
};

struct EnergySampler {
    EnergySampler() = delete;

    // An application as the list names it: its location and its name.
    struct Application {
        std::string path;
        std::string name;
        // Its identifier, where the platform has one apart from the path.
        std::string id = {};
    };

    struct Context {
        platform::ProcessSampler& processes;
        int ownPid = 0;
        // The process responsible for a process (the native helper).
        std::function<int(int)> responsiblePid;
        // The application a process is, called on the sampling thread; none:
        // a process of no application. When unset, the bundle holding the
        // process's executable.
        std::function<std::optional<Application>(int pid)> application = {};
    };

    static std::vector<EnergyApp> sample(const Context& context, int limit, double minimumImpact);
    // The (pid, power) pairs of the last sample in `top`'s output.
    static std::vector<std::pair<int32_t, double>> parse(std::string_view output);
    // The outermost application bundle of an executable; none for system
    // programs and programs outside a bundle.
    static std::optional<std::string> appPath(const std::filesystem::path& executable);
    // The bundle's display name without ".app".
    static std::string displayName(const std::string& bundlePath);
    // The `--energy` report: one line per application.
    static std::string report(const std::vector<EnergyApp>& apps);
};

class EnergyMonitor {
public:
    // `run` performs one sample; it is called on a worker thread.
    EnergyMonitor(rt::MainLoop& loop, std::function<std::vector<EnergyApp>()> run);
    ~EnergyMonitor();
    EnergyMonitor(const EnergyMonitor&) = delete;
    EnergyMonitor& operator=(const EnergyMonitor&) = delete;

    const std::optional<std::vector<EnergyApp>>& apps() const { return apps_; }
    std::function<void()> onChange;

    void start();
    // Stops the repeating sample; one running finishes and is reported.
    void stop();
    bool isSampling() const { return isSampling_; }
    bool hasTimer() const { return timer_.isValid(); }

private:
    void sample();

    rt::MainLoop& loop_;
    std::function<std::vector<EnergyApp>()> run_;
    std::optional<std::vector<EnergyApp>> apps_;
    bool isSampling_ = false;
    rt::Timer timer_;
    rt::Lifetime lifetime_;
};

}  // namespace watchers
