#pragma once
// The user's well-known folders.
//
// Guarantees:
// - Every path is absolute.
// - A folder other than home exists when its path is returned: a missing one
//   is made (with its parents, mode 0700), as the system keeps its own
//   folders in place. When it cannot be made the path is still returned, and
//   the file operation that uses it fails as it would for any missing folder.
// - The temporary folder belongs to the current user alone (mode 0700, owned
//   by the user), so fixed file names inside it cannot be planted by others.
//   When no such folder can be had, it is `kNoTemporaryFolder`: every file
//   operation in it fails (it lies under a device, not a folder), and so
//   each of its users takes its own path for a missing folder.
// - Safe to use from any thread.
#include <filesystem>
#include <string_view>

namespace platform {

// The temporary folder when none of the user's own can be had.
inline const std::filesystem::path kNoTemporaryFolder = "/dev/null/velkanotch-no-private-temporary-folder";

enum class Folder {
    home,
    temporary,
    applicationSupport,  // the user's Application Support folder (the app adds "Velka Notch")
    logs,                // the user's Logs folder
    desktop,
    documents,
    downloads,
    movies,
};

class Folders {
public:
    virtual ~Folders() = default;

    virtual std::filesystem::path path(Folder folder) const = 0;

    std::filesystem::path home() const { return path(Folder::home); }
    std::filesystem::path temporary() const { return path(Folder::temporary); }
    std::filesystem::path applicationSupport() const { return path(Folder::applicationSupport); }
    std::filesystem::path logs() const { return path(Folder::logs); }
    std::filesystem::path desktop() const { return path(Folder::desktop); }
    std::filesystem::path documents() const { return path(Folder::documents); }
    std::filesystem::path downloads() const { return path(Folder::downloads); }
    std::filesystem::path movies() const { return path(Folder::movies); }
};

// Whether `folder` is a real folder (not a link) owned by the current user and
// closed to everyone else.
bool isPrivateFolder(const std::filesystem::path& folder);

// Removes the folders in `parent` named `prefix` followed by the id of a
// process that has ended (and anything after a "-"), that are this user's
// own and closed to others: what an earlier run made there and could not
// remove itself.
void removeFoldersOfEndedProcesses(const std::filesystem::path& parent, std::string_view prefix);

}  // namespace platform
