#pragma once
// Interface byte counters from /sys/class/net/<interface>/statistics/.
#include <filesystem>

#include "platform/NetworkInterfaces.h"

namespace platform {

class SysInterfaceCounters : public InterfaceCounters {
public:
    // `root` stands for /sys/class/net (tests give a folder of their own).
    explicit SysInterfaceCounters(std::filesystem::path root = "/sys/class/net")
        : root_(std::move(root)) {}
    std::optional<InterfaceByteCounts> counters(const std::string& interface) const override;

private:
    std::filesystem::path root_;
};

}  // namespace platform
