#include "entry/Modes.h"

#include <unistd.h>

#include <QApplication>
#include <QGuiApplication>
#include <iostream>
#include <QCoreApplication>
#include <sstream>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "app/EntryReports.h"
#include "app/FocusOutline.h"
#include "app/Log.h"
#include "app/SettingsStore.h"
#include "entry/AppDelegate.h"
#include "entry/DemoMode.h"
#include "entry/LinuxDesktop.h"
#include "entry/SimulatedMac.h"
#include "platform/desktop/bus/Bus.h"
#include "entry/InstanceCommand.h"
#include "entry/SingleInstance.h"
#include "focus/FocusMonitor.h"
#include "focus/FocusReports.h"
#include "focus/FocusShortcutInstaller.h"
#include "focus/FocusShortcuts.h"
#include "platform/sim/SimAccessibility.h"
#include "platform/sim/SimControl.h"
#include "platform/sim/SimShortcuts.h"
#include "platform/sim/SimWorkspace.h"
#include "app/Services.h"
#include "notifications/NotificationCenterReports.h"
#include "devices/DeviceReport.h"
#include "devices/MicModes.h"
#include "notifications/NotificationReports.h"
#include "notifications/NotificationStore.h"
#include "platform/sim/SimBluetoothDevices.h"
#include "platform/sim/SimMicrophoneModes.h"
#include "platform/sim/SimPower.h"
#include "platform/sim/SimUniformTypes.h"
#include "rt/Files.h"
#include "platform/sim/SimAccessibility.h"
#include "platform/sim/SimNotificationCenter.h"
#include "platform/sim/SimWorkspace.h"
#include "rt/QtMainLoop.h"
#include "rt/StopSignals.h"
#include "rt/VirtualLoop.h"
#include "statusitem/SettingsWindowController.h"
#include "statusitem/StatusController.h"
#include "ui/core/Layout.h"
#include "ui/drawing/PlacedText.h"
#include "ui/hosting/HostWindow.h"
#include "native/process.h"
#include "platform/desktop/session/ProcProcessSampler.h"
#include "preview/PreviewExporter.h"
#include "watchers/EnergySampler.h"

namespace entry {

namespace {

int focusDump(const app::Invocation& inv) {
    const auto folder = app::FocusOutline::databaseFolder(app::services().folders->home());
    // A failed write is not reported: the mode only describes what it read.
    (void)rt::writeFileAtomic(*inv.value, app::FocusOutline::report(folder));
    return 0;
}

// A Qt core application for the modes that run the main loop while they
// wait (the entry has made none yet).
struct ModeApplication {
    int argc = 1;
    char name[16] = "velkanotch";
    char* argv[2] = {name, nullptr};
    QCoreApplication application{argc, argv};
    rt::QtMainLoop loop;
    focus::Pump pump() {
        return [this](rt::Duration d) { loop.runUntil([] { return false; }, d); };
    }
};

std::filesystem::path focusFolder() { return focus::FocusMonitor::folderIn(app::services().folders->home()); }

int focusReport(const app::Invocation&) {
    std::printf("%s\n", focus::activeFocusReport(focusFolder()).c_str());
    return 0;
}

int focusMenuDump(const app::Invocation& inv) {
    ModeApplication mode;
    SimulatedMac mac(mode.loop, false);
    focus::FocusControlCenter center(mode.loop, mac.accessibility(), mac.workspace());
    focus::writeReport(*inv.value, focus::focusMenuReport(center, mac.accessibility(), mode.pump()));
    return 0;
}

// The notification panel reports press the menu-bar clock of the same
// simulated Mac the Focus menu report looks at.
template <class Report>
int notificationPanelMode(const app::Invocation& inv, Report report) {
    ModeApplication mode;
    SimulatedMac mac(mode.loop, false);
    focus::FocusControlCenter center(mode.loop, mac.accessibility(), mac.workspace());
    notifications::NotificationCenterReport::write(
        *inv.value, report(center, mac.accessibility(), mac.workspace(), mode.pump()));
    return 0;
}

int installShortcuts(const app::Invocation&) {
    ModeApplication mode;
    SimulatedMac mac(mode.loop, false);
    auto modes = focus::FocusMonitor::readModes(focusFolder());
    if (modes.empty()) modes = focus::FocusMonitor::defaultModes();
    focus::FocusShortcuts shortcuts(mac.shortcuts());
    focus::FocusShortcutInstaller installer(mode.loop, shortcuts, mac.workspace(), app::services().folders->temporary());
    std::ostringstream out;
    const int status = focus::installShortcuts(installer, modes, mode.loop, mode.pump(), out);
    std::fputs(out.str().c_str(), stdout);
    return status;
}

notifications::NotificationStore notificationStore() {
    return notifications::NotificationStore::forPlatform(*app::services().system, *app::services().folders);
}

int notifDump(const app::Invocation& inv) { return notifications::runNotifDump(notificationStore(), *inv.value); }

int notifDbWatch(const app::Invocation& inv) {
    return notifications::runNotifDbWatch(notificationStore(), *inv.value, inv.seconds);
}

// The accessibility reports look at a simulated Mac of their own: its
// notification process runs, no banner is up, and the process is untrusted
// until the user grants it, so they report what a fresh session shows. The
// elements' observers are never used, so an idle loop serves them.
template <class Run>
int notifAxReport(const app::Invocation& inv, Run run) {
    rt::VirtualLoop idle;
    platform::SimWorkspace workspace;
    platform::SimAccessibility accessibility(idle);
    platform::SimNotificationCenter center(accessibility, workspace);
    return run(accessibility, workspace, *inv.value, inv.seconds);
}

// The battery and the Bluetooth devices: this machine's, read once their
// sources answered (or a short wait ended); under the simulated Mac, a fresh
// one's, with its battery as it starts and no device connected (devices
// connect through the control socket, which this short-lived mode does not
// open).
int dump(const app::Invocation&) {
    ModeApplication mode;
    auto print = [](platform::Power& power, platform::BluetoothDevices& bluetooth,
                    platform::UniformTypes& types) {
        const auto battery = devices::BatteryReader::read(power);
        const auto connected = devices::BluetoothMonitor::readConnectedDevices(bluetooth);
        const auto limit = devices::BatteryReader::readChargeLimit(power);
        for (const auto& line : devices::DeviceReport::lines(battery, connected, types, limit))
            std::printf("%s\n", line.c_str());
    };
    if (choosePlatform() == PlatformKind::simulatedMac) {
        SimulatedMac mac(mode.loop, false);
        print(mac.power(), mac.bluetooth(), mac.uniformTypes());
        return 0;
    }
    platform::dbus::Buses buses(mode.loop);
    auto reported = LinuxDesktop::reportServices(mode.loop, buses);
    mode.loop.runUntil([&] { return reported.ready(); }, std::chrono::seconds(3));
    print(*reported.power, *reported.bluetooth, *reported.uniformTypes);
    return 0;
}

// The simulated Mac knows no application's microphone mode until one is set
// through its control socket, which this short-lived mode does not open.
int mic(const app::Invocation& inv) {
    platform::SimMicrophoneModes modes;
    std::optional<app::EntryReports::MicStatus> shown;
    if (auto status = devices::MicModes::status(modes, *inv.value)) {
        shown = app::EntryReports::MicStatus{devices::MicModes::title(status->mode), status->isActive, {}};
        for (auto mode : status->supported) shown->supported.push_back(devices::MicModes::title(mode));
    }
    std::printf("%s\n", app::EntryReports::micLine(*inv.value, shown).c_str());
    return 0;
}

// The applications using significant energy, one line each: on this
// machine its desktop's applications (read once their entries are in, or a
// short wait ended), under the simulated Mac its bundles.
int energy(const app::Invocation&) {
    platform::ProcProcessSampler processes;
    std::function<std::optional<watchers::EnergySampler::Application>(int)> application;
    std::unique_ptr<ModeApplication> mode;
    std::unique_ptr<platform::DesktopApplications> applications;
    if (choosePlatform() == PlatformKind::desktop) {
        mode = std::make_unique<ModeApplication>();
        applications = std::make_unique<platform::DesktopApplications>(
            mode->loop, platform::DesktopApplications::fromEnvironment());
        bool loaded = false;
        applications->load([&loaded] { loaded = true; });
        mode->loop.runUntil([&] { return loaded; }, std::chrono::seconds(3));
        application = processApplications(applications->catalogueSource());
    }
    const auto apps = watchers::EnergySampler::sample(
        {processes, int(::getpid()), [](int pid) { return int(tobrel_responsible_pid(pid)); }, application}, 5,
        1.0);
    std::fputs(watchers::EnergySampler::report(apps).c_str(), stdout);
    return 0;
}

// The preview images, drawn headless: no window, no monitor, no display.
int previewMode(const app::Invocation& inv) {
    if (!std::getenv("QT_QPA_PLATFORM")) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    int argc = 1;
    char name[] = "velkanotch";
    char* argv[] = {name, nullptr};
    QGuiApplication application(argc, argv);
    const int status = preview::PreviewExporter::run(*inv.value, std::cout, std::cerr);
    return status;
}

// The modes that read what only a Mac has (the accessibility interface of
// its menu bar and banners, its notification database, the Shortcuts
// library, its microphone modes) say so on this machine's platform instead
// of reporting on a simulated Mac as if it were this one.
std::function<int(const app::Invocation&)> onlyOnTheMac(std::string_view option,
                                                  std::function<int(const app::Invocation&)> run) {
    return [option = std::string(option), run = std::move(run)](const app::Invocation& inv) {
        if (choosePlatform() == PlatformKind::simulatedMac) return run(inv);
        std::fprintf(stderr, "velkanotch: %s is not available on this desktop\n", option.c_str());
        return 1;
    };
}

}  // namespace

std::vector<app::EntryMode> modes() {
    auto table = app::entryModes();
    app::wire(table, "--dump", dump);
    app::wire(table, "--focus", focusReport);
    app::wire(table, "--focus-ax", focusMenuDump);
    app::wire(table, "--focus-dump", focusDump);
    app::wire(table, "--install-shortcuts", installShortcuts);
    app::wire(table, "--notif-dump", notifDump);
    app::wire(table, "--notif-db-watch", notifDbWatch);
    app::wire(table, "--notif-ax",
              [](const app::Invocation& inv) { return notifAxReport(inv, notifications::runNotifAx); });
    app::wire(table, "--notif-ax-watch",
              [](const app::Invocation& inv) { return notifAxReport(inv, notifications::runNotifAxWatch); });
    app::wire(table, "--notif-nc-dump", [](const app::Invocation& inv) {
        return notificationPanelMode(inv, focus::notificationPanelReport);
    });
    app::wire(table, "--notif-nc-probe", [](const app::Invocation& inv) {
        return notificationPanelMode(inv, focus::notificationStacksReport);
    });
    app::wire(table, "--notif-reply-probe",
              [](const app::Invocation& inv) { return notifAxReport(inv, notifications::runNotifReplyProbe); });
    app::wire(table, "--mic", mic);
    for (const char* option : {"--focus-ax", "--install-shortcuts", "--notif-dump", "--notif-db-watch", "--notif-ax",
                               "--notif-ax-watch", "--notif-nc-dump", "--notif-nc-probe", "--notif-reply-probe",
                               "--mic"})
        for (auto& entry : table)
            if (entry.option == option) entry.run = onlyOnTheMac(option, entry.run);
    app::wire(table, "--energy", energy);
    app::wire(table, "--preview", previewMode);
    app::wire(table, "--demo", runDemo);
    return table;
}

namespace {
template <class Platform>
int runOn(QApplication& application, rt::QtMainLoop& loop, Platform& platform);

void addPlatformControlEvents(platform::SimControl& control, SimulatedMac& mac) { mac.addControlEvents(control); }

void collectTexts(const ui::Element& element, std::vector<std::string>& texts) {
    if (const auto placed = ui::placedText(element); placed && !placed->text.empty()) texts.push_back(placed->text);
    for (const ui::Element* child : element.children)
        if (child) collectTexts(*child, texts);
}

// What a person reads in the application's own windows, for the tests that
// check its words on each platform: the settings window's form, the
// island's panel as it stands, the status menu's rows and details.
void addTextControlEvents(platform::SimControl& control, AppDelegate& delegate) {
    control.add("texts",
                "the texts the application shows now: {\"in\":\"settings\"|\"island\"|\"menu\"}; answers "
                "{\"texts\":[...]}, empty where that window is not open",
                [&delegate](const nlohmann::json& request) -> nlohmann::json {
                    const std::string in = platform::SimControl::text(request, "in");
                    std::vector<std::string> texts;
                    auto fromWindow = [&texts](ui::HostWindow* window) {
                        if (!window) return;
                        window->renderNow();
                        if (const auto& layout = window->layout()) collectTexts(layout->root(), texts);
                    };
                    if (in == "settings") {
                        if (auto* settings = delegate.settings()) fromWindow(settings->window());
                    } else if (in == "island") {
                        if (auto* island = delegate.island()) fromWindow(&island->panel());
                    } else if (in == "menu") {
                        if (auto* status = delegate.statusController()) {
                            for (const auto& item : status->menu()) {
                                if (!item.title.empty()) texts.push_back(item.title);
                                if (item.view) {
                                    const ui::LayoutResult layout(item.view(), {320, 2000});
                                    collectTexts(layout.root(), texts);
                                }
                            }
                        }
                    } else {
                        throw platform::SimControl::BadRequest("\"in\": settings, island or menu");
                    }
                    return {{"texts", texts}};
                });
}
void addPlatformControlEvents(platform::SimControl& control, LinuxDesktop&) {
    control.setUnknownEventNote(std::string(LinuxDesktop::kControlNote));
}
}  // namespace

int runMenuBarApplication(int& argc, char** argv) {
    // A Wayland client may neither place nor raise its own window, and the
    // island must do both: go through the X server that Wayland sessions run
    // for such clients.
    if (std::getenv("WAYLAND_DISPLAY") && std::getenv("DISPLAY") && !std::getenv("QT_QPA_PLATFORM")) {
        ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    }
    // Qt's own event dispatcher waits with less bookkeeping per turn than the
    // GLib one, and an application that mostly sleeps between the steps of a
    // small animation (a waiting spinner, 12 a second) pays that on every
    // one: about a tenth of its idle cost. Nothing here hands GLib sources to
    // the loop; media capture polls its bus without one.
    if (!std::getenv("QT_NO_GLIB")) ::setenv("QT_NO_GLIB", "1", 1);
    // Two copies on one desktop would show two islands and two tray icons.
    if (!SingleInstance::claim()) return 0;
    QApplication application(argc, argv);
    // An accessory application: no window of its own keeps it alive.
    QApplication::setQuitOnLastWindowClosed(false);
    rt::QtMainLoop loop;
    // A stop request during the launch waits in the pipe until the loop runs.
    rt::StopSignals stopSignals(loop, [](int) { QCoreApplication::quit(); });

    if (choosePlatform() == PlatformKind::simulatedMac) {
        SimulatedMac mac(loop, true);
        return runOn(application, loop, mac);
    }
    LinuxDesktop desktop(loop);
    return runOn(application, loop, desktop);
}

namespace {

// The commands of later starts on this display, which desktops without a
// key service of their own bind to keys. Opened as a hot key would open
// them, with no press time of the window server's (the current one is taken).
std::unique_ptr<platform::SimControl> listenForCommands(rt::MainLoop& loop, island::IslandController& island) {
    const auto socket = SingleInstance::commandSocket();
    if (!socket) return nullptr;
    auto commands = std::make_unique<platform::SimControl>(loop);
    commands->add(std::string(InstanceCommand::searchEvent), "opens or closes the search panel",
                  [&island](const nlohmann::json&) {
                      island.toggleSearch();
                      return nlohmann::json();
                  });
    commands->add(std::string(InstanceCommand::clipboardEvent), "opens or closes the clipboard picker",
                  [&island](const nlohmann::json&) {
                      if (!app::SettingsStore::shared().style->clipboardHistory)
                          throw platform::SimControl::BadRequest("the clipboard history is off in its settings");
                      island.toggleClipboardPicker();
                      return nlohmann::json();
                  });
    std::string error;
    if (!commands->listen(*socket, &error)) {
        app::Log::write("komut soketi açılamadı: " + error);
        return nullptr;
    }
    return commands;
}

template <class Platform>
int runOn(QApplication& application, rt::QtMainLoop& loop, Platform& platform) {
    AppDelegate delegate(platform.islandServices(app::SettingsStore::shared()), app::arguments());
    delegate.applicationDidFinishLaunching();

    std::unique_ptr<platform::SimControl> control;
    if (const char* path = std::getenv("VELKA_SIM_CONTROL"); path && *path) {
        control = std::make_unique<platform::SimControl>(loop);
        addPlatformControlEvents(*control, platform);
        addIslandControlEvents(*control, *delegate.island());
        addTextControlEvents(*control, delegate);
        std::string error;
        if (!control->listen(path, &error)) {
            std::fprintf(stderr, "velkanotch: cannot listen on %s: %s\n", path, error.c_str());
            app::Log::write("simülasyon denetimi açılamadı: " + error);
        }
    }
    auto commands = listenForCommands(loop, *delegate.island());
    // Every way out runs the same quit path: the stores write what they
    // hold, then the loop ends and everything is torn down in order (the
    // control socket's file goes with its listener).
    QObject::connect(&application, &QCoreApplication::aboutToQuit,
                     [&delegate] { delegate.applicationWillTerminate(); });
    // Qt ends the process with exit(1) from inside the event loop when the X
    // server goes away: nothing on this stack is destroyed then, and the
    // sound card's worker would go on writing while the exit handlers tear
    // the process down. Registered last, this handler runs first.
    static Platform* running = &platform;
    std::atexit([] {
        if (running) running->haltAudio();
    });
    application.exec();
    running = nullptr;
    return 0;
}

}  // namespace

}  // namespace entry
