#pragma once
// The Full Disk Access guide: a floating panel with three steps and the
// application's icon to drag into the system's list, which polls once a
// second whether the protected data has become readable; on success it runs
// `onGranted`, shows the granted state and closes itself 1.6 s later.
//
// Guarantees:
// - Main thread only; the poll and the delayed close run on the main loop
//   and do nothing once the helper is gone.
// - Every `show()` records "fullDiskAccessHelperShown" and starts waiting
//   afresh; `onGranted` runs once per detected grant.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/Defaults.h"
#include "platform/Workspace.h"
#include "rt/Geometry.h"
#include "rt/MainLoop.h"
#include "rt/Published.h"
#include "ui/core/View.h"

namespace ui {
class HostWindow;
}

namespace focus {

class FullDiskAccessHelper {
public:
    enum class Status { waiting, granted };
    // One protected read; true when it succeeded.
    using Probe = std::function<bool()>;

    struct Services {
        rt::MainLoop& loop;
        platform::Defaults& defaults;
        platform::Workspace& workspace;
        std::filesystem::path applicationBundle;
        // The reads that need the permission (the notification database, the Focus state).
        std::vector<Probe> probes;
        // The main screen's visible frame (bottom-left origin), if there is a screen.
        std::function<std::optional<rt::Rect>()> visibleFrame;
        // Restarts the application.
        std::function<void()> relaunch;
    };

    static constexpr double width = 440;
    static constexpr double height = 300;
    static constexpr const char* shownKey = "fullDiskAccessHelperShown";

    explicit FullDiskAccessHelper(Services services);
    ~FullDiskAccessHelper();
    FullDiskAccessHelper(const FullDiskAccessHelper&) = delete;
    FullDiskAccessHelper& operator=(const FullDiskAccessHelper&) = delete;

    rt::Published<Status> status{Status::waiting};
    std::function<void()> onGranted = [] {};

    void show();
    void close();
    bool isOpen() const;
    bool isChecking() const { return timer_.isValid(); }
    ui::HostWindow* window() const { return window_.get(); }
    // The panel's content.
    ui::View view();

private:
    void startChecking();
    void check();

    Services s_;
    std::unique_ptr<ui::HostWindow> window_;
    rt::Timer timer_;
    rt::Lifetime lifetime_;
};

}  // namespace focus
