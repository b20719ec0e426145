#pragma once
// A running demo: the stage's state, the demo's own island model and glow,
// the chosen tour, and the wait for the recorder's marker file; and the
// borderless window that shows the stage.
//
// The marker protocol is one-way: a recorder creates a regular file at the
// agreed path when it is ready; the demo only looks for it (without opening
// it), never reads, writes or deletes it. The tour starts 0.5 s after the
// first check that finds it, or that finds no marker was given, or 20 s
// after the start at the latest.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "demo/Demo.h"
#include "demo/DemoKit.h"
#include "demo/DemoScript.h"
#include "demo/DemoState.h"
#include "island/IslandGlow.h"
#include "island/IslandModel.h"
#include "rt/MainLoop.h"
#include "ui/core/View.h"

namespace ui {
class HostWindow;
}

namespace demo {

class DemoSession {
public:
    static constexpr double markerDeadline = 20;    // s
    static constexpr double markerInterval = 0.02;  // s
    static constexpr double startDelay = 0.5;       // s

    // Builds the stage's models and the tour (`lite`: the short one).
    DemoSession(DemoServices services, bool lite, std::function<void()> terminate);
    ~DemoSession();
    DemoSession(const DemoSession&) = delete;
    DemoSession& operator=(const DemoSession&) = delete;

    // Starts waiting for `marker` (none: no wait beyond the first check).
    void startWaiting(std::optional<std::filesystem::path> marker);
    bool started() const { return started_; }

    DemoState& state() { return *state_; }
    island::IslandModel& model() { return *model_; }
    island::IslandGlow& glow() { return glow_; }
    Script& script() { return *script_; }
    ui::View stage();

    // Whether the marker is there: a regular file at `path` (looked up
    // without opening it).
    static bool markerExists(const std::filesystem::path& path);

private:
    DemoKit kit_;
    std::unique_ptr<DemoState> state_;
    std::unique_ptr<island::IslandModel> model_;
    island::IslandGlow glow_;
    std::unique_ptr<Script> script_;
    rt::Timer markerTimer_;
    bool started_ = false;
    rt::Lifetime lifetime_;
};

// The demo's window: borderless, opaque, floating above other windows,
// W × H in the middle of the primary screen.
class DemoWindow {
public:
    DemoWindow(DemoServices services, std::function<void()> terminate);
    ~DemoWindow();

    // The mode's start: opens the window, builds the tour, waits for the
    // marker. Returns at once.
    void start(std::optional<std::filesystem::path> marker);
    DemoSession& session() { return *session_; }
    ui::HostWindow& window() { return *window_; }

private:
    std::unique_ptr<DemoSession> session_;
    std::unique_ptr<ui::HostWindow> window_;
};

}  // namespace demo
