#pragma once
// A full disk under one open file: the descriptor this process holds on
// `file` is swapped for one on /dev/full, so every later write through it
// fails with ENOSPC while the file itself stays where it is. Code that
// creates its files exclusively cannot be pointed at /dev/full itself.
#include <fcntl.h>
#include <unistd.h>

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

}  // namespace testsupport
