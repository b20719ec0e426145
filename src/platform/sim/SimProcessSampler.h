/*
 * Keeps canned process data and a call count behind one mutex, so a test may change them while
 * another thread samples.
 */
#pragma once
// A process sampler that answers with the output and paths a test gives.
#include <map>
#include <mutex>

#include "platform/ProcessSampler.h"

namespace platform {

class SimProcessSampler : public ProcessSampler {
public:
    void setOutput(std::optional<std::string> output) {
        std::lock_guard lock(mutex_);
        output_ = std::move(output);
    }
    void setPath(int pid, std::filesystem::path path) {
        std::lock_guard lock(mutex_);
        paths_[pid] = std::move(path);
    }
    int runs() const {
        std::lock_guard lock(mutex_);
        return runs_;
    }
    std::optional<std::string> sample() override {
        std::lock_guard lock(mutex_);
        // Counted even when no output is set and the sample answers nothing.
        ++runs_;
        return output_;
    }
    std::optional<std::filesystem::path> executablePath(int pid) const override {
        std::lock_guard lock(mutex_);
        auto it = paths_.find(pid);
        // A pid that was given no path answers nothing, not an empty path.
        if (it == paths_.end()) return std::nullopt;
        return it->second;
    }

private:
    mutable std::mutex mutex_;
    std::optional<std::string> output_;
    std::map<int, std::filesystem::path> paths_;
    int runs_ = 0;
};

}  // namespace platform
