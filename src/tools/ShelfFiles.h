#pragma once
// What the shelf takes from a drop: the text of each dropped URL made into a
// local path, and the shelf's list after the drop.
//
// - Only local files count: an absolute path, or a "file" URL whose host is
//   empty or "localhost". A file URL naming another host is refused, never
//   read as a path of this machine.
// - A drop of any size costs time in proportion to the URLs read, and reading
//   stops once the shelf's limit of new files is reached.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

namespace tools {

// The path of a local file URL (percent-encoded) or an absolute path;
// nothing for anything else, and for a path holding a NUL byte.
std::optional<std::filesystem::path> localFilePath(std::string_view url);

// The shelf after `urls` were dropped on it: the new files in drop order,
// each once and none already in `current`, in front of `current`, cut to
// `limit`. Nothing when the drop adds no file.
std::optional<std::vector<std::filesystem::path>> shelfAfterDrop(
    const std::vector<std::filesystem::path>& current, const std::vector<std::string>& urls,
    size_t limit);

}  // namespace tools
