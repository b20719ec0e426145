#pragma once
// `top`-like sampling from /proc: the power column is the share of one CPU
// a process used between the two samples, in per cent, which is what the
// system's energy impact mostly follows.
#include <chrono>

#include "platform/ProcessSampler.h"

namespace platform {

class ProcProcessSampler : public ProcessSampler {
public:
    // `proc` stands for /proc; `interval` is the time between the samples
    // (tests use a folder of their own and no wait).
    explicit ProcProcessSampler(std::filesystem::path proc = "/proc",
                                std::chrono::milliseconds interval = std::chrono::seconds(1))
        : proc_(std::move(proc)), interval_(interval) {}
    std::optional<std::string> sample() override;
    std::optional<std::filesystem::path> executablePath(int pid) const override;

private:
    std::filesystem::path proc_;
    std::chrono::milliseconds interval_;
};

}  // namespace platform
