/*
 * Tells whether a folder is closed to other users, and applies that test before deleting folders
 * that ended processes left behind.
 */
#include "platform/Folders.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <string>

#include "rt/Files.h"

namespace platform {

bool isPrivateFolder(const std::filesystem::path& folder) {
    struct stat st {};
    // lstat reports a link itself, so a link to a folder fails S_ISDIR below. Mode 0750 fails too,
    // as 0750 & 077 is 050.
    if (::lstat(folder.c_str(), &st) != 0) return false;
    return S_ISDIR(st.st_mode) && st.st_uid == ::getuid() && (st.st_mode & 077) == 0;
}

void removeFoldersOfEndedProcesses(const std::filesystem::path& parent, std::string_view prefix) {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(parent, ec)) {
        const std::string name = entry.path().filename().string();
        if (!name.starts_with(prefix)) continue;
        const std::string_view rest = std::string_view(name).substr(prefix.size());
        // With the prefix "run-", "run-412-a" gives 412, while "run-41b" is skipped because
        // parsing stops at the b. Zero is refused, as kill would take it for the caller's own
        // process group.
        const std::string_view digits = rest.substr(0, rest.find('-'));
        long pid = 0;
        const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), pid);
        if (digits.empty() || error != std::errc() || end != digits.data() + digits.size() || pid <= 0)
            continue;
        // Still there (or another user's, which is no ended process).
        if (::kill(pid_t(pid), 0) == 0 || errno != ESRCH) continue;
        if (isPrivateFolder(entry.path())) (void)rt::removeTree(entry.path());
    }
}

}  // namespace platform
