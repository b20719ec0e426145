#pragma once
// Screenshots as the Linux desktops' screenshot tools leave them. The tools
// mark nothing on their files, so the screen-capture mark and the tool's
// save folder are read from where and how they name what they save:
//
//   GNOME          "Screenshot from 2024-01-02 10-11-12.png" (Shell: "From"),
//                  in Pictures/Screenshots
//   KDE Spectacle  "Screenshot_20240102_101112.png"
//   Xfce           "Screenshot_2024-01-02_10-11-12.png"
//   flameshot      "2024-01-02_10-11.png" (its default pattern), "flameshot…"
//
// in the XDG pictures folder or its "Screenshots" folder, where every image
// is one (the tools keep that folder for themselves; GNOME names its files
// in the user's language there).
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/Defaults.h"
#include "platform/ExtendedAttributes.h"
#include "rt/MainLoop.h"

namespace platform {

struct DesktopScreenshots {
    static constexpr const char* captureAttribute = "com.apple.metadata:kMDItemIsScreenCapture";
    static constexpr const char* toolDomain = "com.apple.screencapture";

    // A file name one of the tools gives.
    static bool isToolName(std::string_view name);
    // Where the tools save: the pictures folder's "Screenshots" folder when
    // there is one, else the pictures folder.
    static std::filesystem::path saveFolder(const std::filesystem::path& pictures);
};

// The screen-capture mark: the file's own attribute where something set one,
// else a mark for a file the tools saved: a regular, non-empty file with one
// of their names, or any such file in the pictures folder's "Screenshots"
// folder, once nothing has written to it for `settle` (the tools write in
// place, so a file just made may still be growing; the watcher looks again a
// moment later). Every other attribute is the inner backend's. Any thread.
class ScreenshotToolAttributes : public ExtendedAttributes {
public:
    using Clock = std::function<rt::WallTime()>;
    static constexpr rt::Duration settle = std::chrono::milliseconds(250);

    ScreenshotToolAttributes(ExtendedAttributes& inner, std::filesystem::path pictures,
                             Clock clock);

    std::optional<size_t> size(const std::filesystem::path& file,
                               std::string_view name) const override;
    bool set(const std::filesystem::path& file, std::string_view name,
             std::string_view value) override {
        return inner_.set(file, name, value);
    }

private:
    ExtendedAttributes& inner_;
    std::filesystem::path screenshots_;
    Clock clock_;
};

// The user defaults, with the screenshot tool's save folder as its
// "location" where the user set none, as the tool itself would use it. Every
// other value, and every write, is the inner store's.
class ScreenshotToolDefaults : public Defaults {
public:
    ScreenshotToolDefaults(Defaults& inner, std::filesystem::path pictures);
    ~ScreenshotToolDefaults() override;

    DefaultsStore& standard() override { return inner_.standard(); }
    DefaultsStore& global() override { return inner_.global(); }
    DefaultsStore* suite(std::string_view name) override;

private:
    class ToolStore;
    Defaults& inner_;
    std::filesystem::path pictures_;
    std::mutex mutex_;
    std::unique_ptr<ToolStore> tool_;
};

}  // namespace platform
