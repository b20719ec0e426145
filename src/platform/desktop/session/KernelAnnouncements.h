#pragma once
// The kernel's announcements on a netlink multicast group (device events,
// link and route changes), heard on the main loop and turned into one call
// shortly after each burst, when the announced change has settled.
//
// Guarantees:
// - Never blocks: the socket is non-blocking, and one turn reads at most
//   `kMaxReads` datagrams of at most 8 KiB each.
// - `onChange` runs on the main thread, `settle` after the first datagram
//   that `matters` (all of them when it is not given), once per burst; never
//   after this object went.
// - Where the group cannot be joined (a container without it), `isOpen` is
//   false and nothing is ever called.
// - Main thread only.
#include <functional>
#include <string_view>

#include "rt/MainLoop.h"
#include "rt/Published.h"

namespace platform {

class KernelAnnouncements {
public:
    static constexpr int kMaxReads = 64;

    KernelAnnouncements(rt::MainLoop& loop, int protocol, unsigned groups, rt::Duration settle,
                        std::function<void()> onChange,
                        std::function<bool(std::string_view datagram)> matters = {});
    ~KernelAnnouncements();
    KernelAnnouncements(const KernelAnnouncements&) = delete;
    KernelAnnouncements& operator=(const KernelAnnouncements&) = delete;

    bool isOpen() const { return fd_ >= 0; }

    // Whether a device event's NUL-separated fields hold `field`
    // ("SUBSYSTEM=power_supply").
    static bool hasField(std::string_view datagram, std::string_view field);

private:
    void readable();

    rt::MainLoop& loop_;
    rt::Duration settle_;
    std::function<void()> onChange_;
    std::function<bool(std::string_view)> matters_;
    int fd_ = -1;
    rt::FdWatch watch_;
    rt::WorkItem soon_;
    rt::Lifetime lifetime_;
};

}  // namespace platform
