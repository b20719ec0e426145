#pragma once
// Makes the Focus shortcuts that are missing: for every mode one that turns
// it on and one that turns it off. Each is written as a shortcut file (a
// binary property list with one Focus action), signed by the shortcuts tool
// so that it may be imported, and opened, one after another 2.5 s apart, so
// that the Shortcuts application offers to add each.
//
// Guarantees:
// - `install` is main-thread only and returns at once; the work runs on a
//   worker, `state` changes only on the main loop. An `install` while one
//   is working is dropped.
// - A signed file is named after its shortcut, but never outside the working
//   folder: "/" and control characters in a mode's name are replaced and ".."
//   cannot form.
// - Nothing happens on the main loop once the installer is gone; the worker
//   itself finishes what it started.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "focus/FocusMonitor.h"
#include "focus/FocusShortcuts.h"
#include "platform/PropertyList.h"
#include "platform/Workspace.h"
#include "rt/MainLoop.h"
#include "rt/Published.h"

namespace focus {

class FocusShortcutInstaller {
public:
    struct State {
        enum class Kind { opened, idle, working, failed };
        Kind kind = Kind::idle;
        int count = 0;  // of `opened`
        bool operator==(const State&) const = default;
        static State opened(int n) { return {Kind::opened, n}; }
    };

    struct Item {
        std::string name;
        FocusMonitor::Mode mode;
        bool enable = true;
        bool operator==(const Item&) const = default;
    };

    static constexpr double openingInterval = 2.5;  // seconds between openings
    // Pauses before the second and the third signing attempt.
    static constexpr double retryPauses[] = {1.5, 3.0};

    // Blocks the worker for that many seconds (tests record instead).
    using Pause = std::function<void(double seconds)>;

    FocusShortcutInstaller(rt::MainLoop& loop, FocusShortcuts& shortcuts,
                           platform::Workspace& workspace, std::filesystem::path temporaryFolder,
                           Pause pause = {});
    FocusShortcutInstaller(const FocusShortcutInstaller&) = delete;
    FocusShortcutInstaller& operator=(const FocusShortcutInstaller&) = delete;

    rt::Published<State> state{State{}};

    void install(const std::vector<FocusMonitor::Mode>& modes);

    // "VelkaNotch-Kestirmeler" in the temporary folder.
    std::filesystem::path workingFolder() const;
    std::vector<Item> missing(const std::vector<FocusMonitor::Mode>& modes);
    // The shortcut file's property list.
    static platform::PlistValue workflow(const Item& item);
    // The signed file of `item` in `folder`.
    static std::filesystem::path signedPath(const Item& item, const std::filesystem::path& folder);
    // The signed file, after up to three attempts; none when all failed.
    std::optional<std::filesystem::path> signedFile(const Item& item,
                                                    const std::filesystem::path& folder);

private:
    rt::MainLoop& loop_;
    FocusShortcuts& shortcuts_;
    platform::Workspace& workspace_;
    std::filesystem::path temporary_;
    Pause pause_;
    rt::Lifetime lifetime_;
};

}  // namespace focus
