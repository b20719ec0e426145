#pragma once
// Sampling the processes' energy use the way the system's `top` reports it
// with "-l 2 -s 1 -n 60 -o power -stats pid,power": two samples one second
// apart, each a header line that begins with "PID" followed by one
// "<pid> <power>" line per process, the 60 hungriest first.
//
// Guarantees: `sample` blocks for the whole run (at least one second), so
// it is for worker threads only; absent when sampling cannot start.
// `executablePath` is the kernel's path of a process's executable; absent
// when the process is gone or not ours to read. Both are safe from any
// thread.
#include <filesystem>
#include <optional>
#include <string>

namespace platform {

class ProcessSampler {
public:
    virtual ~ProcessSampler() = default;
    virtual std::optional<std::string> sample() = 0;
    virtual std::optional<std::filesystem::path> executablePath(int pid) const = 0;
};

}  // namespace platform
