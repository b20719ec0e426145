#pragma once
// The bundle of this process as it runs from its build folder: the folder of
// the executable is the bundle, the shipped libraries sit in "Frameworks"
// beside the executable, the resources are the source tree's "resources"
// folder, and the short version is the project's version given at build time
// (the build's version).
#include "platform/Bundle.h"

namespace platform {

class ProcessBundle : public Bundle {
public:
    ProcessBundle();

    std::filesystem::path bundlePath() const override;
    std::optional<std::filesystem::path> executablePath() const override;
    std::filesystem::path resourcesFolder() const override;
    std::optional<std::filesystem::path> privateFrameworksFolder() const override;
    std::optional<std::string> bundleIdentifier() const override;
    std::optional<std::string> shortVersion() const override;
    // A build folder carries no information file.
    std::optional<std::string> information(std::string_view) const override {
        return std::nullopt;
    }

private:
    std::optional<std::filesystem::path> executable_;
};

}  // namespace platform
