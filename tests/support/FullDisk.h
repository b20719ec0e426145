#pragma once
// A full disk, two ways. Under one open file: the descriptor this process
// holds on `file` is swapped for one on /dev/full, so every later write
// through it fails with ENOSPC while the file itself stays where it is (code
// that creates its files exclusively cannot be pointed at /dev/full itself).
// Under a folder: a small file system with no room left is mounted there, so
// a file made in it is made, and its first write fails.
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

namespace testsupport {

// True when a descriptor on `file` was found and swapped.
inline bool fillDiskUnder(const std::filesystem::path& file) {
    std::error_code ec;
    const auto wanted = std::filesystem::canonical(file, ec);
    if (ec) return false;
    bool swapped = false;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
        std::error_code unreadable;
        const auto target = std::filesystem::read_symlink(entry.path(), unreadable);
        if (unreadable || target != wanted) continue;
        const int fd = std::stoi(entry.path().filename().string());
        const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
        if (full < 0) return false;
        swapped = ::dup3(full, fd, O_CLOEXEC) == fd || swapped;
        ::close(full);
    }
    return swapped;
}

// A file system of a few pages, filled up, mounted over `folder` (made when
// missing) until the object goes. The mount lives in a mount namespace of
// the calling thread's own, so no other process sees it; threads started by
// this thread afterwards share it. Mounting needs the right to (root): where
// it is missing, `mounted()` is false and `why` says so.
class FullFileSystem {
public:
    explicit FullFileSystem(const std::filesystem::path& folder) : folder_(folder) {
        thread_local bool ownNamespace = false;
        if (!ownNamespace) {
            if (::unshare(CLONE_NEWNS) != 0 ||
                ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
                why = std::string("no private mount namespace: ") + std::strerror(errno);
                return;
            }
            ownNamespace = true;
        }
        std::error_code ec;
        std::filesystem::create_directories(folder_, ec);
        if (::mount("tmpfs", folder_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=64k,mode=0755") != 0) {
            why = std::string("no tmpfs: ") + std::strerror(errno);
            return;
        }
        mounted_ = true;
        // What was there before: it must outlive whatever fails next to it.
        const int fd = ::open((folder_ / "earlier").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        char page[4096];
        std::memset(page, 'e', sizeof page);
        while (fd >= 0 && ::write(fd, page, sizeof page) > 0) {}
        if (fd >= 0) ::close(fd);
    }
    ~FullFileSystem() {
        if (mounted_) ::umount2(folder_.c_str(), MNT_DETACH);
    }
    FullFileSystem(const FullFileSystem&) = delete;
    FullFileSystem& operator=(const FullFileSystem&) = delete;

    bool mounted() const { return mounted_; }
    // The file that fills it.
    std::filesystem::path earlier() const { return folder_ / "earlier"; }
    std::string why;

private:
    std::filesystem::path folder_;
    bool mounted_ = false;
};

}  // namespace testsupport
