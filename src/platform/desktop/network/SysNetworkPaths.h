#pragma once
// The network path as the kernel shows it, for machines where
// NetworkManager does not run: the interface of the default route first
// (IPv4, else IPv6), then the other interfaces that are up, each with its
// kind from /sys/class/net (a "wireless" folder is Wi-Fi, a mobile-broadband
// device cellular, other Ethernet-framed links wired). The kernel cannot
// tell a metered network: such a path is never expensive, and no Wi-Fi name
// is known.
//
// Guarantees:
// - Reads regular files only, without blocking, capped (route tables at
//   256 KiB, attributes at 4096 bytes, at most `kMaxInterfaces`); the
//   static `read` blocks on the file system and is for workers.
// - The follower reads on a worker, at `start` and soon after the kernel
//   announces a change of links or routes (else every `fallbackInterval`),
//   and publishes on the main thread only a path that differs.
// - Main thread only, except the static functions.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/NetworkInterfaces.h"
#include "platform/desktop/session/KernelAnnouncements.h"
#include "rt/MainLoop.h"
#include "rt/Published.h"

namespace platform {

class SysNetworkPaths {
public:
    static constexpr size_t kMaxInterfaces = 64;
    static constexpr size_t kRouteBytes = 256 * 1024;

    struct Sources {
        std::filesystem::path net = "/sys/class/net";
        std::filesystem::path ipv4Routes = "/proc/net/route";
        std::filesystem::path ipv6Routes = "/proc/net/ipv6_route";
    };

    static NetworkPath read(const Sources& sources);
    // The interface of the default route with the lowest metric in a route
    // table's text; none without one.
    static std::optional<std::string> defaultRouteIPv4(std::string_view table);
    static std::optional<std::string> defaultRouteIPv6(std::string_view table);
    // An interface name as the kernel gives them (at most 15 bytes, no
    // slash, colon, blank or control character).
    static bool isInterfaceName(std::string_view name);

    // `listenToKernel`: follow the kernel's announcements (only for the real
    // folders; tests' fixtures get none and call `refresh`).
    SysNetworkPaths(rt::MainLoop& loop, Sources sources, bool listenToKernel,
                    rt::Duration fallbackInterval = std::chrono::seconds(30));
    ~SysNetworkPaths();
    SysNetworkPaths(const SysNetworkPaths&) = delete;
    SysNetworkPaths& operator=(const SysNetworkPaths&) = delete;

    void start();
    void stop();
    bool isStarted() const { return started_; }
    void refresh();

    const rt::Published<NetworkPath>& path() const { return path_; }
    // True once a reading came back since `start`.
    const rt::Published<bool>& settled() const { return settled_; }

private:
    rt::MainLoop& loop_;
    Sources sources_;
    bool listenToKernel_;
    rt::Duration fallbackInterval_;
    bool started_ = false;
    bool reading_ = false;
    bool readAgain_ = false;
    rt::Published<NetworkPath> path_;
    rt::Published<bool> settled_{false};
    rt::Timer timer_;
    std::unique_ptr<KernelAnnouncements> announcements_;
    rt::Lifetime lifetime_;
};

}  // namespace platform
