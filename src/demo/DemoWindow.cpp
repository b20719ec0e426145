/*
 * Plays a scripted demo tour in a centred, always-on-top window. The window object owns the
 * session and the host window, which asks the session for its stage view. The session builds the
 * state and the model first, then the tour script that works on them. Calling start() shows the
 * window, then lets a repeating timer poll for the marker; once that wait ends, a single delayed
 * call runs the script.
 */
#include "demo/DemoWindow.h"

#include <sys/stat.h>

#include <QGuiApplication>
#include <QScreen>

#include "demo/DemoStage.h"
#include "devices/BatteryReader.h"
#include "hub/HubIsland.h"
#include "ui/hosting/HostWindow.h"

namespace demo {

DemoSession::DemoSession(DemoServices services, bool lite, std::function<void()> terminate)
    : kit_(services) {
    // The reduced hub stays on for the life of the process.
    if (lite) hub::HubIsland::liteLook = true;
    state_ =
        std::make_unique<DemoState>(services.loop, devices::BatteryReader::read(services.power));
    model_ = std::make_unique<island::IslandModel>(services.loop);
    model_->notchSize = ui::Size{DemoStage::notchWidth, DemoStage::notchHeight};
    // Alerts stay until the tour removes them.
    model_->alertDuration = 600;
    // The script takes the dereferenced state and model, so both must have been built by now.
    script_ = std::make_unique<Script>(*state_, *model_, glow_, kit_, std::move(terminate));
    if (lite) {
        script_->prepareLite();
    } else {
        script_->prepare();
    }
}

DemoSession::~DemoSession() = default;

// Any stat failure counts as absent, and so does a directory at that path.
bool DemoSession::markerExists(const std::filesystem::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

void DemoSession::startWaiting(std::optional<std::filesystem::path> marker) {
    auto& loop = kit_.services.loop;
    const auto deadline = loop.now() + rt::seconds(markerDeadline);
    markerTimer_ =
        loop.every(rt::seconds(markerInterval), lifetime_.guard([this, marker, deadline] {
            auto& loop = kit_.services.loop;
            // Without a marker the first tick falls through; with one, ticks return here until the
            // file exists or the deadline passes.
            if (marker && !markerExists(*marker) && loop.now() < deadline) return;
            // Stops the polling before the delayed start is queued; otherwise each later tick
            // would queue another run.
            markerTimer_.invalidate();
            (void)loop.after(rt::seconds(startDelay), lifetime_.guard([this] {
                started_ = true;
                script_->run();
            }));
        }));
}

ui::View DemoSession::stage() {
    return ui::View(DemoStage{*state_, *model_, glow_});
}

DemoWindow::DemoWindow(DemoServices services, std::function<void()> terminate)
    : session_(std::make_unique<DemoSession>(services, Demo::lite(), std::move(terminate))) {
    ui::HostOptions options;
    options.alwaysOnTop = true;
    options.environment.colorScheme = ui::ColorScheme::dark;
    // The view callback reads session_, which is declared before window_ and so is destroyed after
    // it.
    window_ = std::make_unique<ui::HostWindow>(
        services.loop, [this] { return session_->stage(); }, options);
    window_->setTitle(QStringLiteral("Velka Notch Demo"));
    window_->observe(session_->state().objectWillChange());
    window_->observe(session_->model().objectWillChange());
    window_->observe(session_->glow().objectWillChange());
}

DemoWindow::~DemoWindow() = default;

void DemoWindow::start(std::optional<std::filesystem::path> marker) {
    const auto size = Demo::layout().size;
    // With no primary screen the stage's own size stands in, which puts the frame at 0, 0. On a
    // 1440-wide screen an 800-wide stage starts at x = 320.
    double screenWidth = size.width, screenHeight = size.height;
    if (auto* screen = QGuiApplication::primaryScreen()) {
        screenWidth = screen->geometry().width();
        screenHeight = screen->geometry().height();
    }
    window_->setFrame({(screenWidth - size.width) / 2, (screenHeight - size.height) / 2, size.width,
                       size.height});
    window_->show();
    window_->renderNow();
    session_->startWaiting(std::move(marker));
}

}  // namespace demo
