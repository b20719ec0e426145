#pragma once
// What the shelf takes from a drop: the text of each dropped URL made into a
// local path, and the shelf's list after the drop.
//
// - Only local files count: an absolute path, or a "file" URL whose host is
//   empty or "localhost". A file URL naming another host is refused, never
//   read as a path of this machine; so is one whose path starts with "//"
//   ("file:////host/share/f").
// - A file is on the shelf once, however its path is spelled ("./a",
//   "x/../a", "a//b") or whichever link leads to it: files are told apart by
//   their device and inode, and a path that names no file by its normal form.
// - A drop of any size costs time in proportion to the URLs read, and reading
//   stops once the shelf's limit of new files is reached.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

namespace tools {

// The path of a local file URL (percent-encoded) or an absolute path;
// nothing for anything else, and for a path holding a NUL byte.
std::optional<std::filesystem::path> localFilePath(std::string_view url);

// What a path names: the device and inode of the file it leads to (through
// links), or, when no file is there, its normal form ("/a/./b/" is "/a/b").
struct FileIdentity {
    uint64_t device = 0;
    uint64_t inode = 0;
    std::filesystem::path normalPath;  // empty when the file was found
    bool operator==(const FileIdentity& other) const {
        return device == other.device && inode == other.inode &&
               normalPath.native() == other.normalPath.native();
    }
};
FileIdentity fileIdentity(const std::filesystem::path& path);

// The shelf after `urls` were dropped on it: the new files in drop order,
// each file once and none already in `current`, in front of `current`, cut to
// `limit`. Nothing when the drop adds no file.
std::optional<std::vector<std::filesystem::path>> shelfAfterDrop(
    const std::vector<std::filesystem::path>& current, const std::vector<std::string>& urls,
    size_t limit);

}  // namespace tools
