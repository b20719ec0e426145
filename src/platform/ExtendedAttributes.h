#pragma once
// Extended attributes of files, by the names the system tools use
// ("com.apple.metadata:kMDItemIsScreenCapture"). Where the file system keeps
// user attributes in a namespace (Linux: "user."), the backend adds it.
//
// Guarantees: `size` is a size query only (no value is read); absent when
// the file or the attribute is not there. Any thread.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

class ExtendedAttributes {
public:
    virtual ~ExtendedAttributes() = default;
    virtual std::optional<size_t> size(const std::filesystem::path& file,
                                       std::string_view name) const = 0;
    // False when it could not be set.
    virtual bool set(const std::filesystem::path& file, std::string_view name,
                     std::string_view value) = 0;
};

}  // namespace platform
