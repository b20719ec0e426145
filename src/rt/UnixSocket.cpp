/*
 * Opens an owner-only Unix listening socket and answers small questions about addresses, peers and
 * whatever occupies a path. Opening runs in a fixed order: validate the path, secure the folder,
 * deal with whatever already holds the name, then bind, listen and restrict the file. The device
 * and inode read at the end go into the listener, whose destructor compares them before it removes
 * anything. A failed opening returns null and passes its reason out through the optional error
 * string.
 */
#include "rt/UnixSocket.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "rt/Files.h"

namespace rt {

namespace {

void setError(std::string* error, std::string text) {
    if (error) *error = std::move(text);
}

// The error number is passed in because cleanup calls such as close and unlink may overwrite errno
// before the message is built.
std::string describe(const std::string& what, const std::filesystem::path& path, int err) {
    return what + " " + path.string() + ": " + std::strerror(err);
}

// True when a process still listens on the socket file at `path`.
bool answers(const sockaddr_un& address) {
    // Non-blocking, so a listener with a full backlog gives EAGAIN at once instead of holding up
    // the caller.
    int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (probe < 0) return true;  // cannot tell: do not take the name
    int rc = ::connect(probe, reinterpret_cast<const sockaddr*>(&address), kUnixAddressLength);
    int err = errno;
    ::close(probe);
    // Only ECONNREFUSED and ENOENT count as dead. Any other failure, such as a missing permission,
    // counts as a live owner, so open() leaves the file alone.
    if (rc == 0) return true;
    // Refused: bound by nobody any more. A full backlog (EAGAIN) still lives.
    return !(err == ECONNREFUSED || err == ENOENT);
}

}  // namespace

std::optional<sockaddr_un> unixAddress(std::string_view path) {
    // An empty path passes this test, so open() rejects it separately: on Linux a name that starts
    // with NUL is an abstract address, not a file.
    if (path.size() > kUnixPathMaxBytes || path.find('\0') != std::string_view::npos)
        return std::nullopt;
    sockaddr_un address;
    // The zeroes supply the terminating NUL after the copied path and give the unused tail a
    // defined value, which matters because the whole structure goes to the kernel.
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.data(), path.size());
    return address;
}

std::optional<uid_t> peerUid(int fd) {
    ucred cred{};
    socklen_t len = sizeof cred;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof cred)
        return std::nullopt;
    return cred.uid;
}

std::optional<std::string> nonSocketAt(const std::filesystem::path& path) {
    struct stat st {};
    // lstat judges a link itself, not its target. A failed lstat also gives nothing, which is why
    // open() has a fallback word for a name that vanishes between its two looks.
    if (::lstat(path.c_str(), &st) != 0 || S_ISSOCK(st.st_mode)) return std::nullopt;
    if (S_ISLNK(st.st_mode)) {
        // The target is named as the link holds it, cut to a line.
        char target[256];
        // readlink adds no NUL, so the returned count sets the length. A count of 256 fills the
        // buffer and is shown with an ellipsis, since more may follow.
        const ssize_t n = ::readlink(path.c_str(), target, sizeof target);
        if (n <= 0) return "a symbolic link";
        return "a symbolic link to " + std::string(target, size_t(n)) + (size_t(n) == sizeof target ? "…" : "");
    }
    if (S_ISREG(st.st_mode)) return "a regular file";
    if (S_ISDIR(st.st_mode)) return "a folder";
    if (S_ISFIFO(st.st_mode)) return "a FIFO";
    return "a device file";
}

std::unique_ptr<UnixListener> UnixListener::open(const std::filesystem::path& path,
                                                 std::string* error) {
    auto address = unixAddress(path.native());
    if (!address || path.empty()) {
        setError(error, "unusable socket path " + path.string());
        return nullptr;
    }
    std::filesystem::path folder = path.parent_path();
    // A bare name such as "app.sock" has no parent part and lives in the current folder.
    if (folder.empty()) folder = ".";
    // The folder keeps other users away from the socket.
    if (auto mine = createPrivateFolder(folder); !mine) {
        setError(error, mine.message);
        return nullptr;
    }

    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0) {
        // The type is tested before the probe and the unlink, so a file, folder or link that has
        // the name is never deleted.
        if (!S_ISSOCK(st.st_mode)) {
            setError(error, path.string() + " is " + nonSocketAt(path).value_or("something") +
                                ", not a socket: nothing can listen there until it is removed");
            return nullptr;
        }
        if (answers(*address)) {
            setError(error, "another process listens on " + path.string());
            return nullptr;
        }
        // ENOENT is fine here: somebody else removed the stale file first, and the name is free
        // either way.
        if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
            setError(error, describe("cannot remove the stale socket", path, errno));
            return nullptr;
        }
    } else if (errno != ENOENT) {
        setError(error, describe("cannot examine", path, errno));
        return nullptr;
    }

    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        setError(error, describe("cannot make a socket for", path, errno));
        return nullptr;
    }
    // The file appears owner-only, so there is no moment in which it is open
    // to others.
    mode_t old = ::umask(0077);
    // The umask belongs to the whole process, so it is narrowed for this one call and put back
    // before anything else happens.
    int bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&*address), kUnixAddressLength);
    int err = errno;
    ::umask(old);
    if (bound != 0 || ::listen(fd, 16) != 0) {
        if (bound == 0) err = errno;
        ::close(fd);
        setError(error, describe("cannot listen on", path, err));
        return nullptr;
    }
    // The umask only strips group and other bits; chmod settles the mode at exactly 0600. The
    // lstat then records the identity of the file just bound.
    if (::chmod(path.c_str(), 0600) != 0 || ::lstat(path.c_str(), &st) != 0) {
        err = errno;
        ::close(fd);
        ::unlink(path.c_str());
        setError(error, describe("cannot restrict", path, err));
        return nullptr;
    }
    return std::unique_ptr<UnixListener>(new UnixListener(path, fd, st.st_dev, st.st_ino));
}

UnixListener::UnixListener(std::filesystem::path path, int fd, dev_t dev, ino_t ino)
    : path_(std::move(path)), fd_(fd), dev_(dev), ino_(ino) {}

UnixListener::~UnixListener() {
    ::close(fd_);
    // Only the file this listener bound: never one that replaced it since.
    struct stat st {};
    // An inode number is unique only within its device, so both must match.
    if (::lstat(path_.c_str(), &st) == 0 && st.st_dev == dev_ && st.st_ino == ino_)
        ::unlink(path_.c_str());
}

int UnixListener::accept() {
    for (;;) {
        // Linux does not pass the listener's flags on to accepted sockets, so they are requested
        // again for each one.
        int c = ::accept4(fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (c >= 0) return c;
        // A client that gave up while waiting is no reason to stop.
        if (errno == EINTR || errno == ECONNABORTED) continue;
        return -1;
    }
}

}  // namespace rt
