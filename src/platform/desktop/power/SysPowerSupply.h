#pragma once
// The kernel's power-supply class (/sys/class/power_supply): its system
// batteries (type "Battery", not of a peripheral's scope, present) and its
// line power (types "Mains" and "USB", online), for machines where UPower
// does not run.
//
// Guarantees:
// - Reading touches regular files only, opened without blocking, each capped
//   at 4096 bytes, at most `kMaxSupplies` supplies; numbers out of their
//   range count as unknown. The static reads block on the file system: they
//   are for workers.
// - The follower reads on a worker, never on the main thread: at `start`,
//   every `interval` while started, at `refresh`, and soon after the kernel
//   announces a change of a supply (where its announcements can be heard).
//   `state` changes on the main thread, only when the reading differs.
// - Main thread only, except the static functions.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/desktop/session/KernelAnnouncements.h"
#include "platform/desktop/power/PowerSupplyDescription.h"
#include "rt/MainLoop.h"
#include "rt/Published.h"

namespace platform {

class SysPowerSupply {
public:
    static constexpr size_t kMaxSupplies = 32;
    static constexpr size_t kAttributeBytes = 4096;

    using Attributes = std::function<std::optional<std::string>(std::string_view attribute)>;

    // The folder's supplies; none when the folder cannot be listed.
    static std::optional<PowerSupplyState> read(const std::filesystem::path& root);
    // One supply from its attributes (`name` is its folder's): a system
    // battery, or none.
    static std::optional<LinuxBattery> parseBattery(const std::string& name,
                                                    const Attributes& attributes);
    // Whether a supply of line power feeds the machine: none when it is not
    // one.
    static std::optional<bool> parseLinePower(const Attributes& attributes);
    // The battery's charge_control_end_threshold (0...100); none where the
    // kernel offers none.
    static std::optional<int> chargeEndThreshold(const std::filesystem::path& root,
                                                 const std::string& name);
    // A supply's folder name as the kernel gives them; anything else is not
    // looked at.
    static bool isSupplyName(std::string_view name);

    // `listenToKernel`: also read when the kernel announces a change (only
    // for the real folder: tests' folders get no announcements).
    SysPowerSupply(rt::MainLoop& loop, std::filesystem::path root, rt::Duration interval,
                   bool listenToKernel);
    ~SysPowerSupply();
    SysPowerSupply(const SysPowerSupply&) = delete;
    SysPowerSupply& operator=(const SysPowerSupply&) = delete;

    const std::filesystem::path& root() const { return root_; }
    void start();
    void stop();
    bool isStarted() const { return started_; }
    void refresh();

    // None until the first reading, and when the folder cannot be listed.
    const rt::Published<std::optional<PowerSupplyState>>& state() const { return state_; }
    // True once a reading came back since `start`.
    const rt::Published<bool>& settled() const { return settled_; }

private:
    rt::MainLoop& loop_;
    std::filesystem::path root_;
    rt::Duration interval_;
    bool listenToKernel_;
    bool started_ = false;
    bool reading_ = false;
    bool readAgain_ = false;
    rt::Published<std::optional<PowerSupplyState>> state_;
    rt::Published<bool> settled_{false};
    rt::Timer timer_;
    std::unique_ptr<KernelAnnouncements> announcements_;
    rt::Lifetime lifetime_;
};

}  // namespace platform
