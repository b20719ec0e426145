#pragma once
// The running application's bundle: where it is, its resources and its
// information-file values.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// The application's own identifier; also its standard defaults domain.
inline constexpr std::string_view kApplicationIdentifier = "app.velkanotch.velkanotch";

class Bundle {
public:
    virtual ~Bundle() = default;

    // The bundle's folder. Its extension tells an installed application
    // ("app") from a build folder or a bare executable.
    virtual std::filesystem::path bundlePath() const = 0;
    // None when the bundle cannot name its executable.
    virtual std::optional<std::filesystem::path> executablePath() const = 0;
    virtual std::filesystem::path resourcesFolder() const = 0;
    // The folder of the libraries shipped with the application; none when
    // the bundle has no such folder. The folder may be empty.
    virtual std::optional<std::filesystem::path> privateFrameworksFolder() const = 0;
    virtual std::optional<std::string> bundleIdentifier() const = 0;
    // The short version string; none when the information file lacks it.
    virtual std::optional<std::string> shortVersion() const = 0;
    // A string entry of the information file; none when absent.
    virtual std::optional<std::string> information(std::string_view key) const = 0;

    // The resource `name`.`extension` when it is a regular file.
    std::optional<std::filesystem::path> resource(std::string_view name,
                                                  std::string_view extension) const;
};

}  // namespace platform
