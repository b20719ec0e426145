/*
 * Serves the information entries from a map the constructor fills once, so a key outside the two
 * gives nullopt; the folder part of the path comes from the running build.
 */
#include "platform/desktop/apps/DesktopBundle.h"

#include "platform/SoftwareUpdate.h"

namespace platform {

DesktopBundle::DesktopBundle()
    : information_{{SoftwareUpdate::kFeedURLKey, kFeedURL},
                   {SoftwareUpdate::kPublicKeyKey, kUpdateKey}} {}

std::filesystem::path DesktopBundle::bundlePath() const {
    return build_.bundlePath() / "Velka Notch.app";
}

std::optional<std::string> DesktopBundle::information(std::string_view key) const {
    auto it = information_.find(key);
    if (it == information_.end()) return std::nullopt;
    return it->second;
}

}  // namespace platform
