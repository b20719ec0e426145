#pragma once
// The application as its update host sees it on this Linux machine: the
// folders, identifier and version of the running build (`ProcessBundle`),
// and the information entries the application carries: the address of its
// update feed and the public half of the key its updates are signed with.
//
// The update host runs only for an installed application, which a bundle
// tells by the extension of its path; an application that carries its
// update key counts as installed here, so the path is named as an installed
// application's ("Velka Notch.app" beside the executable). Nothing is
// looked up there: the path is only that sign.
#include <map>
#include <string>

#include "platform/desktop/apps/ProcessBundle.h"

namespace platform {

class DesktopBundle : public Bundle {
public:
    static constexpr const char* kFeedURL = "https://velkanotch.app/updates/appcast.xml";
    // Ed25519, base64: the key the project signs its update archives with.
    static constexpr const char* kUpdateKey = "nPdrPFJdcIUsaMhZnd+RhJBYs0MVhcaXe04jCs6sY+A=";

    DesktopBundle();

    std::filesystem::path bundlePath() const override;
    std::optional<std::filesystem::path> executablePath() const override {
        return build_.executablePath();
    }
    std::filesystem::path resourcesFolder() const override { return build_.resourcesFolder(); }
    std::optional<std::filesystem::path> privateFrameworksFolder() const override {
        return build_.privateFrameworksFolder();
    }
    std::optional<std::string> bundleIdentifier() const override {
        return build_.bundleIdentifier();
    }
    std::optional<std::string> shortVersion() const override { return build_.shortVersion(); }
    std::optional<std::string> information(std::string_view key) const override;

private:
    ProcessBundle build_;
    std::map<std::string, std::string, std::less<>> information_;
};

}  // namespace platform
