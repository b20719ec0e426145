#include "app/entry/Modes.h"

#include <unistd.h>

#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "app/FocusOutline.h"
#include "app/Log.h"
#include "app/SettingsStore.h"
#include "app/entry/AppDelegate.h"
#include "app/entry/SimulatedMac.h"
#include "platform/sim/SimControl.h"
#include "app/Services.h"
#include "notifications/NotificationReports.h"
#include "notifications/NotificationStore.h"
#include "rt/Files.h"
#include "rt/QtMainLoop.h"
#include "native/process.h"
#include "platform/desktop/ProcProcessSampler.h"
#include "watchers/EnergySampler.h"

namespace entry {

namespace {

int focusDump(const app::Invocation& inv) {
    const auto folder = app::FocusOutline::databaseFolder(app::services().folders->home());
    // A failed write is not reported: the mode only describes what it read.
    (void)rt::writeFileAtomic(*inv.value, app::FocusOutline::report(folder));
    return 0;
}

notifications::NotificationStore notificationStore() {
    return notifications::NotificationStore::forPlatform(*app::services().system, *app::services().folders);
}

int notifDump(const app::Invocation& inv) { return notifications::runNotifDump(notificationStore(), *inv.value); }

int notifDbWatch(const app::Invocation& inv) {
    return notifications::runNotifDbWatch(notificationStore(), *inv.value, inv.seconds);
}

// The applications using significant energy, one line each.
int energy(const app::Invocation&) {
    platform::ProcProcessSampler processes;
    const auto apps = watchers::EnergySampler::sample(
        {processes, int(::getpid()), [](int pid) { return int(tobrel_responsible_pid(pid)); }}, 5, 1.0);
    std::fputs(watchers::EnergySampler::report(apps).c_str(), stdout);
    return 0;
}

}  // namespace

std::vector<app::EntryMode> modes() {
    auto table = app::entryModes();
    app::wire(table, "--focus-dump", focusDump);
    app::wire(table, "--notif-dump", notifDump);
    app::wire(table, "--notif-db-watch", notifDbWatch);
    app::wire(table, "--energy", energy);
    return table;
}

int runMenuBarApplication(int& argc, char** argv) {
    // A Wayland client may neither place nor raise its own window, and the
    // island must do both: go through the X server that Wayland sessions run
    // for such clients.
    if (std::getenv("WAYLAND_DISPLAY") && std::getenv("DISPLAY") && !std::getenv("QT_QPA_PLATFORM")) {
        ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    }
    QApplication application(argc, argv);
    // An accessory application: no window of its own keeps it alive.
    QApplication::setQuitOnLastWindowClosed(false);
    rt::QtMainLoop loop;

    SimulatedMac mac(loop, true);
    AppDelegate delegate(mac.islandServices(app::SettingsStore::shared()), app::arguments());
    delegate.applicationDidFinishLaunching();

    std::unique_ptr<platform::SimControl> control;
    if (const char* path = std::getenv("VELKA_SIM_CONTROL"); path && *path) {
        control = std::make_unique<platform::SimControl>(loop);
        mac.addControlEvents(*control);
        addIslandControlEvents(*control, *delegate.island());
        std::string error;
        if (!control->listen(path, &error)) {
            std::fprintf(stderr, "velkanotch: cannot listen on %s: %s\n", path, error.c_str());
            app::Log::write("simülasyon denetimi açılamadı: " + error);
        }
    }
    application.exec();
    return 0;
}

}  // namespace entry
