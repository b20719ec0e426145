/*
 * Binds a netlink socket and folds bursts of datagrams into single delayed calls. The loop's watch
 * on the socket runs readable(), which drains the queue, puts each datagram to the filter and arms
 * one timer that calls onChange_. fd_ is set only after both socket and bind succeeded, so a
 * failed join leaves the object closed and silent.
 */
#include "platform/desktop/session/KernelAnnouncements.h"

#include <linux/netlink.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace platform {

KernelAnnouncements::KernelAnnouncements(rt::MainLoop& loop, int protocol, unsigned groups,
                                         rt::Duration settle, std::function<void()> onChange,
                                         std::function<bool(std::string_view)> matters)
    : loop_(loop), settle_(settle), onChange_(std::move(onChange)), matters_(std::move(matters)) {
    const int type = protocol == NETLINK_KOBJECT_UEVENT ? SOCK_DGRAM : SOCK_RAW;
    const int fd = ::socket(AF_NETLINK, type | SOCK_CLOEXEC | SOCK_NONBLOCK, protocol);
    if (fd < 0) return;
    sockaddr_nl address{};
    address.nl_family = AF_NETLINK;
    address.nl_groups = groups;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return;
    }
    fd_ = fd;
    watch_ = loop_.watch(fd_, lifetime_.guard([this] { readable(); }));
}

KernelAnnouncements::~KernelAnnouncements() {
    // The watch goes first, so the loop never watches a descriptor number that is closed or
    // already reused.
    watch_.cancel();
    soon_.cancel();
    if (fd_ >= 0) ::close(fd_);
}

bool KernelAnnouncements::hasField(std::string_view datagram, std::string_view field) {
    for (size_t at = 0; at < datagram.size();) {
        // Without a further NUL, find gives npos and min makes that the end, so the last field
        // needs no terminator. Whole fields are compared: "SUBSYSTEM=power" does not match
        // "SUBSYSTEM=power_supply".
        const size_t end = std::min(datagram.find('\0', at), datagram.size());
        if (datagram.substr(at, end - at) == field) return true;
        at = end + 1;
    }
    return false;
}

void KernelAnnouncements::readable() {
    bool changed = false;
    char buffer[8192];
    for (int i = 0; i < kMaxReads; ++i) {
        // A datagram longer than the buffer is cut; what is read still tells
        // whether it matters.
        const ssize_t n = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
        // The kernel dropped announcements it could not queue: any of them
        // may have mattered.
        if (n < 0 && errno == ENOBUFS) {
            changed = true;
            continue;
        }
        if (n <= 0) break;
        if (!matters_ || matters_(std::string_view(buffer, size_t(n)))) changed = true;
    }
    // A pending timer is kept, not pushed back, so a steady stream cannot postpone the call
    // forever: with a settle of 500 ms, datagrams at 0 and 300 ms give one call at about 500 ms.
    if (!changed || (soon_ && !soon_.hasRun() && !soon_.isCancelled())) return;
    soon_ = loop_.after(settle_, lifetime_.guard([this] { onChange_(); }));
}

}  // namespace platform
