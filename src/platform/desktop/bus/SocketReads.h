#pragma once
// One read of a bus socket with the descriptors that came beside its bytes,
// shared by the capped stream and the shared connection's relay, which both
// must hand descriptors on with the message they came with.
//
// Guarantees: at most `kMaxDescriptorsPerRead` descriptors a read (the
// kernel closes any beyond); they are opened close-on-exec; on an error
// none are taken.
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>
#include <vector>

namespace platform::dbus {

inline constexpr size_t kMaxDescriptorsPerRead = 32;

inline void closeAll(const std::vector<int>& fds) {
    for (const int fd : fds) ::close(fd);
}

// recvmsg(2) once into `into`, appending what descriptors came to `fds`;
// its answer (-1 with errno on an error).
inline ssize_t receiveWithDescriptors(int fd, char* into, size_t size, int flags,
                                      std::vector<int>& fds) {
    iovec chunk{into, size};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * kMaxDescriptorsPerRead)];
    msghdr message{};
    message.msg_iov = &chunk;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    const ssize_t n = ::recvmsg(fd, &message, flags | MSG_CMSG_CLOEXEC);
    if (n < 0) return n;
    for (cmsghdr* c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c)) {
        if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS) continue;
        const size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        for (size_t k = 0; k < count; ++k) {
            int one = -1;
            std::memcpy(&one, CMSG_DATA(c) + k * sizeof(int), sizeof(int));
            fds.push_back(one);
        }
    }
    return n;
}

}  // namespace platform::dbus
