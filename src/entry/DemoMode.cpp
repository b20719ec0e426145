#include "entry/DemoMode.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <cstdlib>
#include <filesystem>

#include "app/SettingsStore.h"
#include "demo/DemoWindow.h"
#include "entry/SimulatedMac.h"
#include "rt/QtMainLoop.h"
#include "rt/StopSignals.h"

namespace entry {

int runDemo(const app::Invocation& invocation) {
    // As the menu-bar application: a window that places itself goes through
    // the X server that Wayland sessions run.
    if (std::getenv("WAYLAND_DISPLAY") && std::getenv("DISPLAY") &&
        !std::getenv("QT_QPA_PLATFORM")) {
        ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    }
    int argc = 1;
    char name[] = "velkanotch";
    char* argv[] = {name, nullptr};
    QGuiApplication application(argc, argv);
    rt::QtMainLoop loop;
    rt::StopSignals stopSignals(loop, [](int) { QCoreApplication::quit(); });
    // The tour fills the features' models with its own content: the
    // simulated Mac only lends them their services (no desktop input).
    SimulatedMac mac(loop, false);
    demo::DemoWindow window(mac.services(),
                            [] { QCoreApplication::quit(); });
    std::optional<std::filesystem::path> marker;
    if (invocation.value) marker = std::filesystem::path(*invocation.value);
    window.start(marker);
    application.exec();
    return 0;
}

}  // namespace entry
