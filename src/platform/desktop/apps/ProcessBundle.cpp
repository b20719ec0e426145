/*
 * Answers bundle questions from the executable's path, which the constructor reads once, and from
 * what rt::build reports.
 */
#include "platform/desktop/apps/ProcessBundle.h"

#include "rt/BuildInfo.h"

#include <system_error>

namespace platform {

ProcessBundle::ProcessBundle() {
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    // When the link cannot be read, executable_ stays empty: executablePath() then gives nothing
    // and bundlePath() the working directory.
    if (!ec && exe.is_absolute()) executable_ = exe;
}

std::filesystem::path ProcessBundle::bundlePath() const {
    if (executable_) return executable_->parent_path();
    std::error_code ec;
    // With an error code, a failure gives an empty path instead of throwing.
    return std::filesystem::current_path(ec);
}

std::optional<std::filesystem::path> ProcessBundle::executablePath() const {
    return executable_;
}

std::filesystem::path ProcessBundle::resourcesFolder() const {
    return std::filesystem::path(rt::build::sourceDir()) / "resources";
}

std::optional<std::filesystem::path> ProcessBundle::privateFrameworksFolder() const {
    return bundlePath() / "Frameworks";
}

std::optional<std::string> ProcessBundle::bundleIdentifier() const {
    return std::string(kApplicationIdentifier);
}

std::optional<std::string> ProcessBundle::shortVersion() const {
    return std::string(rt::build::version());
}

}  // namespace platform
