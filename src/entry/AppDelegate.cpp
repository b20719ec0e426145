#include "entry/AppDelegate.h"

#include "app/L10n.h"
#include "app/Log.h"
#include "app/SettingsStore.h"
#include "devices/BatteryMonitor.h"
#include "rt/Process.h"
#include "statusitem/Updater.h"
#include "statusitem/WhatsNew.h"
#include "tools/TimerController.h"

namespace entry {

AppDelegate::AppDelegate(island::IslandController::Services services, std::vector<std::string> arguments)
    : services_(services), arguments_(std::move(arguments)) {
    // <- Battery: monitor = BatteryMonitor().
    timers_ = std::make_unique<tools::TimerController>(services_.loop, services_.sounds);
}

AppDelegate::~AppDelegate() = default;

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
    // 2-5. What the version brings, decided before anything stores the
    // settings (whose presence tells an upgrade from a first launch).
    const auto whatsNew = statusitem::WhatsNew::pendingAtLaunch(
        services_.defaults.standard(), statusitem::WhatsNew::currentVersion(services_.bundle),
        statusitem::WhatsNew::resource(services_.bundle), !app::L10n::isEnglish());
    steps_.push_back("what's new");
    // 6. The update host.
    if (services_.updater) {
        services_.updater->start();
        steps_.push_back("updater");
    }
    // 8. The alarm sound follows the settings, read when each alarm starts.
    timers_->soundName = [&store = services_.store] { return store.style->timerSound; };
    services_.timers = timers_.get();
    island_ = std::make_unique<island::IslandController>(services_);
    steps_.push_back("island");
    // The island owns the battery monitor, so it starts once the island
    // exists; its first reading then reaches the island as a new snapshot.
    island_->battery().start();
    steps_.push_back("battery");
    // 10 <- Settings window: its controller, with the island.
    island_->openSettings = [this] { showSettings(); };
    accessibilityHelper_ = std::make_unique<notifications::AccessibilityHelper>(
        services_.loop, services_.accessibility, services_.workspace, services_.screens);
    bannerGuide_ = std::make_unique<notifications::NotificationBannerGuide>(
        services_.loop, services_.defaults, services_.store, *accessibilityHelper_, services_.screens);
    island_->showBannerGuide = [this] { bannerGuide_->show(); };
    steps_.push_back("open settings");
    // 12. The what's-new card.
    if (whatsNew) island_->showWhatsNew(whatsNew->version, whatsNew->items);
    // 13 <- Status item: StatusController(monitor, settings).
    for (const auto& argument : arguments_) {
        if (argument == "--show-settings") {
            showSettings();
            steps_.push_back("show settings");
            break;
        }
    }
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
