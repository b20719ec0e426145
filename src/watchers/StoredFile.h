#pragma once
// The stored JSON files of the watchers: where they live, and the copy of a
// file that could not be read whole, kept beside it before the first write
// replaces it, so an edit gone wrong or a damaged disk never costs the
// user's history silently.
#include <cstddef>
#include <filesystem>
#include <string>

#include "platform/Folders.h"

namespace watchers {

// Far beyond any history these files keep; a larger one is not ours.
inline constexpr size_t kMaxStoredBytes = 16 * 1024 * 1024;

// "Velka Notch" in the Application Support folder.
std::filesystem::path applicationSupportFolder(const platform::Folders& folders);

// Copies `file` to "<stem>-unreadable<ext>" beside it (unless that copy
// already holds the same bytes) and logs where it went. `what` names the
// history in the log line.
void keepUnreadableCopy(const std::filesystem::path& file, const std::string& data,
                        const std::string& what);

}  // namespace watchers
