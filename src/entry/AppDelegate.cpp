#include "entry/AppDelegate.h"

#include <QApplication>
#include <QCoreApplication>
#include <unistd.h>

#include "app/L10n.h"
#include "app/Log.h"
#include "app/SettingsStore.h"
#include "devices/BatteryMonitor.h"
#include "native/process.h"
#include "platform/Bundle.h"
#include "platform/desktop/DesktopPowerSettings.h"
#include "platform/desktop/ProcProcessSampler.h"
#include "rt/Process.h"
#include "statusitem/StatusController.h"
#include "statusitem/TrayStatusItem.h"
#include "tools/TimerController.h"
#include "watchers/EnergySampler.h"

namespace entry {

AppDelegate::AppDelegate(island::IslandController::Services services, std::vector<std::string> arguments)
    : terminate([] { QCoreApplication::quit(); }),
      services_(services),
      arguments_(std::move(arguments)) {
    monitor_ = std::make_unique<devices::BatteryMonitor>(services_.loop, &services_.power);
    timers_ = std::make_unique<tools::TimerController>(services_.loop, services_.sounds);
}

AppDelegate::~AppDelegate() {
    // The status item's menu reaches into the controller; both go before
    // the monitor they read.
    statusController_.reset();
    statusItem_.reset();
}

std::vector<MenuItem> AppDelegate::editMenu() {
    using app::L;
    MenuItem window{"", "", "", {{L("Pencereyi Kapat"), "performClose:", "w", {}, false}}, false};
    MenuItem edit{L("Düzen"),
                  "",
                  "",
                  {
                      {L("Geri Al"), "undo:", "z", {}, false},
                      {L("Yinele"), "redo:", "Z", {}, false},
                      {"", "", "", {}, true},
                      {L("Kes"), "cut:", "x", {}, false},
                      {L("Kopyala"), "copy:", "c", {}, false},
                      {L("Yapıştır"), "paste:", "v", {}, false},
                      {L("Tümünü Seç"), "selectAll:", "a", {}, false},
                  },
                  false};
    return {window, edit};
}

void AppDelegate::installEditMenu() {
    // Our text fields take these keys themselves; the menu records what the
    // application offers.
    mainMenu_ = editMenu();
}

void AppDelegate::applicationDidFinishLaunching() {
    installEditMenu();
    steps_.push_back("edit menu");
    // 2-5 <- What's new: the pending entries of the what's-new file.
    // 6 <- Updates: start the update host.
    // 7. The battery: a first reading, then its timer and observers.
    monitor_->start();
    steps_.push_back("battery");
    // 8. The alarm sound follows the settings, read when each alarm starts.
    timers_->soundName = [&store = services_.store] { return store.style->timerSound; };
    services_.timers = timers_.get();
    services_.battery = monitor_.get();
    island_ = std::make_unique<island::IslandController>(services_);
    steps_.push_back("island");
    // 10 <- Settings window: its controller, with the island.
    island_->openSettings = [this] { showSettings(); };
    island_->relaunch = [this] {
        const auto executable = services_.bundle.executablePath();
        if (!executable) {
            app::Log::write("yeniden başlatma başlatılamadı: uygulama dosyası bilinmiyor");
            return;
        }
        Relauncher::relaunch(false, executable->string(), terminate);
    };
    accessibilityHelper_ = std::make_unique<notifications::AccessibilityHelper>(
        services_.loop, services_.accessibility, services_.workspace, services_.screens);
    bannerGuide_ = std::make_unique<notifications::NotificationBannerGuide>(
        services_.loop, services_.defaults, services_.store, *accessibilityHelper_, services_.screens);
    island_->showBannerGuide = [this] { bannerGuide_->show(); };
    steps_.push_back("open settings");
    // 12 <- What's new: show the card.
    // 13. The status item, with the delegate's battery monitor.
    makeStatusController();
    for (const auto& argument : arguments_) {
        if (argument == "--show-settings") {
            showSettings();
            steps_.push_back("show settings");
            break;
        }
    }
}

void AppDelegate::applicationWillTerminate() {
    if (island_) island_->applicationWillTerminate();
}

std::unique_ptr<statusitem::StatusItem> AppDelegate::defaultStatusItem() {
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return nullptr;
    const bool tray = statusitem::TrayStatusItem::isAvailable();
    if (!tray)
        app::Log::write("sistem tepsisi yok: pil menüsü adanın merkezinden açılır");
    return std::make_unique<statusitem::TrayStatusItem>(services_.loop, tray);
}

void AppDelegate::makeStatusController() {
    statusItem_ = makeStatusItem ? makeStatusItem() : defaultStatusItem();
    if (!statusItem_) return;
    statusitem::StatusController::Commands commands;
    // <- Settings window: the settings command opens the settings window.
    commands.openSettings = [this] { showSettings(); };
    // <- Updates: commands.checkForUpdates asks the updater for a
    //    user-initiated check; set only when an updater exists.
    // <- Settings window: LaunchAtLogin's status and switch for the Open at
    //    Login item (commands.launchAtLoginEnabled, commands.setLaunchAtLogin).
    commands.openBatterySettings = [] { return platform::DesktopPowerSettings::open(); };
    commands.openApp = [&workspace = services_.workspace](const std::string& path) {
        workspace.openApplication(path);
    };
    commands.iconFile = [&workspace = services_.workspace](const std::string& path) {
        return workspace.iconForFile(path).imageFile.string();
    };
    commands.quit = [this] {
        if (terminate)
            terminate();
        else
            QCoreApplication::quit();
    };
    auto sampler = std::make_shared<platform::ProcProcessSampler>();
    const int self = int(::getpid());
    auto sample = [sampler, self] {
        return watchers::EnergySampler::sample(
            {*sampler, self, [](int pid) { return int(tobrel_responsible_pid(pid)); }}, 5, 1.0);
    };
    statusController_ = std::make_unique<statusitem::StatusController>(
        services_.loop, *statusItem_, *monitor_, services_.store, sample, commands);
    if (!statusItem_->hasButton())
        island_->openStatusMenu = [item = statusItem_.get()] { item->popUpMenu(std::nullopt); };
    steps_.push_back("status item");
}

std::string Relauncher::script(bool showSettings) {
    return std::string("sleep 1; \"$0\"") + (showSettings ? " --show-settings" : "");
}

bool Relauncher::relaunch(bool showSettings, const std::string& executable,
                          const std::function<void()>& terminate, const std::string& shell) {
    rt::Command command;
    command.executable = shell;
    command.arguments = {"-c", script(showSettings), executable};
    command.stdinMode = rt::Stdio::inherit;
    command.stdoutMode = rt::Stdio::inherit;
    command.stderrMode = rt::Stdio::inherit;
    const auto started = rt::startDetached(command);
    if (!started.launched) {
        app::Log::write("yeniden başlatma başlatılamadı: " + started.error);
        return false;
    }
    terminate();
    return true;
}

}  // namespace entry
