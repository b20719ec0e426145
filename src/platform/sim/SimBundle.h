/*
 * Answers the `Bundle` interface from one struct of values held in memory, without looking at the
 * disk. The overrides return copies of the fields of `layout_` as they stand at the time of the
 * call, so a change made through `layout()` shows in the next answer and not in values fetched
 * before.
 */
#pragma once
// The bundle of the application as installed on a simulated Mac. Every value
// can be changed by tests; the resources are the source tree's, so the real
// resource files are found.
#include <map>

#include "platform/Bundle.h"
#include "rt/BuildInfo.h"

namespace platform {

class SimBundle : public Bundle {
public:
    // The defaults describe a complete installation. Setting an optional field to nullopt plays a
    // bundle that lacks that item, as the override passes the nullopt on.
    struct Layout {
        std::filesystem::path bundlePath = "/Applications/Velka Notch.app";
        std::optional<std::filesystem::path> executablePath =
            "/Applications/Velka Notch.app/Contents/MacOS/VelkaNotch";
        std::filesystem::path resourcesFolder =
            std::filesystem::path(rt::build::sourceDir()) / "resources";
        std::optional<std::filesystem::path> privateFrameworksFolder =
            "/Applications/Velka Notch.app/Contents/Frameworks";
        std::optional<std::string> bundleIdentifier = std::string(kApplicationIdentifier);
        std::optional<std::string> shortVersion = std::string(rt::build::version());
        // Other information-file entries (the update feed's, ...).
        std::map<std::string, std::string, std::less<>> information;
    };

    SimBundle() = default;
    explicit SimBundle(Layout layout) : layout_(std::move(layout)) {}

    Layout& layout() {
        return layout_;
    }

    std::filesystem::path bundlePath() const override {
        return layout_.bundlePath;
    }
    std::optional<std::filesystem::path> executablePath() const override {
        return layout_.executablePath;
    }
    std::filesystem::path resourcesFolder() const override {
        return layout_.resourcesFolder;
    }
    std::optional<std::filesystem::path> privateFrameworksFolder() const override {
        return layout_.privateFrameworksFolder;
    }
    std::optional<std::string> bundleIdentifier() const override {
        return layout_.bundleIdentifier;
    }
    std::optional<std::string> shortVersion() const override {
        return layout_.shortVersion;
    }
    // The map's `std::less<>` lets `find` take the view without building a string. An absent key
    // gives nullopt, while a key stored with empty text gives an empty string.
    std::optional<std::string> information(std::string_view key) const override {
        auto found = layout_.information.find(key);
        if (found == layout_.information.end()) return std::nullopt;
        return found->second;
    }

private:
    Layout layout_;
};

}  // namespace platform
