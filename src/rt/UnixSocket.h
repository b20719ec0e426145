#pragma once
// Unix stream sockets of this user: addresses, the peer's user, and an
// owner-only listening socket.
//
// `UnixListener` guarantees:
// - The folder that holds the socket is created with mode 0700 when it is
//   missing; one that exists must be a real folder (not a link) owned by our
//   effective user with no group or other access, else nothing is bound. So
//   no other user can reach the socket, replace it or take its name.
// - A socket file left by a process that no longer listens is replaced; one
//   that still answers (a connection succeeds, or its backlog is full) is
//   left alone and nothing is bound, as when anything else has the name.
// - The socket file appears with mode 0600: it is bound under umask 077.
// - Destroying the listener closes it and removes the socket file only while
//   that file is still the one it bound.
#include <sys/socket.h>
#include <sys/types.h>
#include <sys/un.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace rt {

// `bind` and `connect` are always given the whole structure.
inline constexpr socklen_t kUnixAddressLength = sizeof(sockaddr_un);
// Longest path that fits `sun_path` with its terminating NUL.
inline constexpr size_t kUnixPathMaxBytes = sizeof(sockaddr_un::sun_path) - 1;

// Nothing for a path that is too long or holds a NUL byte.
std::optional<sockaddr_un> unixAddress(std::string_view path);

// The effective user id of the process at the other end of a connected Unix
// socket (for a client: the process that created the listening socket), or
// nothing when the system cannot tell.
std::optional<uid_t> peerUid(int fd);

// What other than a socket lies at `path` ("a regular file", "a symbolic
// link to /x", ...), said so that a person can find and remove it; nothing
// when the path holds a socket or nothing at all.
std::optional<std::string> nonSocketAt(const std::filesystem::path& path);

class UnixListener {
public:
    // Null (with the reason in `*error`) when the socket cannot be bound.
    static std::unique_ptr<UnixListener> open(const std::filesystem::path& path,
                                              std::string* error = nullptr);
    ~UnixListener();
    UnixListener(const UnixListener&) = delete;
    UnixListener& operator=(const UnixListener&) = delete;

    // The listening descriptor (non-blocking): readable while connections
    // wait.
    int fd() const { return fd_; }
    const std::filesystem::path& path() const { return path_; }

    // The next waiting connection, non-blocking and close-on-exec; -1 when
    // none is waiting or it failed (`errno` says which: EAGAIN for none,
    // EMFILE or ENFILE when we are out of descriptors and it still waits).
    int accept();

private:
    UnixListener(std::filesystem::path path, int fd, dev_t dev, ino_t ino);

    std::filesystem::path path_;
    int fd_;
    dev_t dev_;
    ino_t ino_;
};

}  // namespace rt
