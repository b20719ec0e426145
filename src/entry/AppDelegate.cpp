#include "entry/AppDelegate.h"
#include "entry/SingleInstance.h"
#include "platform/HotKeys.h"

#include <QApplication>
#include <QGuiApplication>
#include <QCoreApplication>
#include <cmath>
#include <unistd.h>

#include "app/L10n.h"
#include "app/Log.h"
#include "app/SettingsStore.h"
#include "devices/BatteryMonitor.h"
#include "native/process.h"
#include "platform/Bundle.h"
#include "platform/desktop/power/DesktopPowerSettings.h"
#include "platform/desktop/session/ProcProcessSampler.h"
#include "rt/Memory.h"
#include "rt/Process.h"
#include "agents/AgentSettingsSection.h"
#include "agents/AgentSummarizer.h"
#include "creator/CreatorRecorder.h"
#include "devices/BatteryIsland.h"
#include "focus/FocusMonitor.h"
#include "focus/FullDiskAccessHelper.h"
#include "focus/HubCalendarTile.h"
#include "hub/HubIsland.h"
#include "notifications/NotificationIsland.h"
#include "notifications/NotificationMonitor.h"
#include "platform/Sounds.h"
#include "platform/XdgFolders.h"
#include "statusitem/LaunchAtLogin.h"
#include "statusitem/SettingsWindowController.h"
#include "statusitem/Updater.h"
#include "statusitem/WhatsNew.h"
#include "statusitem/StatusController.h"
#include "platform/SystemControls.h"
#include "platform/TrayClicks.h"
#include "statusitem/TrayStatusItem.h"
#include "tools/ClipboardStore.h"
#include "tools/TimerController.h"
#include "watchers/EnergySampler.h"
#include "watchers/ScreenshotWatcher.h"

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
    // the monitor they read, as does the settings form.
    statusController_.reset();
    trayAppearance_ = {};
    statusItem_.reset();
    settings_.reset();
    agentSetup_.reset();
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
    // 7. The battery: a first reading, then its timer and observers.
    monitor_->start();
    steps_.push_back("battery");
    // 8. The alarm sound follows the settings, read when each alarm starts.
    // A choice stored under another system's name for a sound becomes this
    // machine's name for it, once: the record says it from then on.
    if (auto replacement = services_.sounds.replacementFor(services_.store.style->timerSound)) {
        auto style = *services_.store.style;
        style.timerSound = std::move(*replacement);
        services_.store.style = style;
    }
    timers_->soundName = [&store = services_.store] { return store.style->timerSound; };
    services_.timers = timers_.get();
    services_.battery = monitor_.get();
    island_ = std::make_unique<island::IslandController>(services_);
    steps_.push_back("island");
    // The accessibility guide comes first: the settings form's permission
    // rows ask it and follow its state.
    accessibilityHelper_ = std::make_unique<notifications::AccessibilityHelper>(
        services_.loop, services_.accessibility, services_.workspace, services_.screens);
    // 10. The settings window's controller, with the island; the window is
    // made when first shown.
    makeSettings();
    island_->openSettings = [this] { showSettings(); };
    island_->relaunch = [this] {
        const auto executable = services_.bundle.executablePath();
        if (!executable) {
            app::Log::write("yeniden başlatma başlatılamadı: uygulama dosyası bilinmiyor");
            return;
        }
        Relauncher::relaunch(false, executable->string(), terminate);
    };
    bannerGuide_ = std::make_unique<notifications::NotificationBannerGuide>(
        services_.loop, services_.defaults, services_.store, *accessibilityHelper_, services_.screens);
    island_->showBannerGuide = [this] { bannerGuide_->show(); };
    steps_.push_back("open settings");
    // 12. The what's-new card.
    if (whatsNew) island_->showWhatsNew(whatsNew->version, whatsNew->items);
    // 13. The status item, with the delegate's battery monitor.
    makeStatusController();
    // What the start read and built once (the catalogues, the icon themes,
    // the first layouts) has been let go by then; the heap would keep its
    // pages for the rest of the run.
    (void)services_.loop.after(rt::seconds(20), [] { rt::giveBackFreeMemory(); });
    for (const auto& argument : arguments_) {
        if (argument == "--show-settings") {
            showSettings();
            steps_.push_back("show settings");
            break;
        }
    }
}

void AppDelegate::makeSettings() {
    login_ = std::make_unique<statusitem::LaunchAtLoginModel>(platform::XdgFolders().configHome(),
                                                              statusitem::LaunchAtLogin::currentExecutable());
    auto& island = *island_;
    statusitem::SettingsView form{services_.store, monitor_->snapshot, *login_};
    form.calendar = &island.calendar();
    form.focus = &island.focus();
    // A Linux desktop has one Focus, its Do Not Disturb switch: no named
    // modes, so no shortcuts to make for them.
    const bool desktopNotifications = island.notifications().server() != nullptr;
    form.installer = island.focus().doNotDisturb() ? nullptr : &island.focusShortcutInstaller();
    // Serving in the other server's place needs no permission.
    form.bannersNeedAccessibility = !desktopNotifications;
    form.notifications = &island.notifications();
    form.clipboard = &island.clipboard();
    form.network = &island.network();
    form.showIsland = [this, &island] {
        island.model().showAlert(
            devices::BatteryIsland::activity(devices::BatteryIslandEvent::status, *monitor_, services_.workspace));
    };
    form.playSound = [&sounds = services_.sounds](const std::string& name) { sounds.play(name, false); };
    form.soundChoices = services_.sounds.names();
    form.relaunch = [this] {
        if (const auto executable = services_.bundle.executablePath())
            Relauncher::relaunch(true, executable->string(), terminate);
    };
    form.knownNotificationApps = [&island] {
        return island.notifications().knownApplications();
    };
    form.appInfo = [&workspace = services_.workspace](const std::string& id) {
        auto info = notifications::NotificationIsland::AppInfo::make(workspace, id);
        return statusitem::NotificationAppsModel::App{info.bundleID, info.name, info.icon};
    };
    form.updater = services_.updater;
    auto& permissions = form.permissions;
    // Where the system has no accessibility interface there is nothing to
    // ask for: pasting sends its keystroke without a permission.
    permissions.accessibilityTrusted = [&ax = services_.accessibility] {
        return !ax.available() || ax.isProcessTrusted();
    };
    permissions.requestAccessibility = [this, &ax = services_.accessibility] {
        if (ax.available()) accessibilityHelper_->request();
    };
    permissions.openCalendarPrivacy = [&workspace = services_.workspace] {
        workspace.openURL(focus::HubCalendarTile::calendarPrivacy);
    };
    permissions.openFullDiskAccess = [&island, &workspace = services_.workspace] {
        island.fullDiskAccess().show();
        focus::FocusMonitor::openFullDiskAccessSettings(workspace);
    };
    permissions.restart = [&island] { island.relaunch(); };
    permissions.openClipboardPrivacy = [&workspace = services_.workspace] {
        tools::ClipboardStore::openPrivacySettings(workspace);
    };
    permissions.screenshotFolderToApprove = [this, &island]() -> std::optional<std::filesystem::path> {
        if (!island.screenshotFolderNeedsApproval()) return std::nullopt;
        return watchers::ScreenshotWatcher::defaultFolder(services_.defaults, services_.folders);
    };
    permissions.screenshotFolderWatched = [this]() -> std::optional<std::string> {
        if (services_.userFoldersGuarded) return std::nullopt;
        const auto folder = watchers::ScreenshotWatcher::defaultFolder(services_.defaults, services_.folders);
        const auto home = services_.folders.home();
        const auto inHome = folder.lexically_relative(home);
        if (!home.empty() && !inHome.empty() && *inHome.begin() != "..") return "~/" + inHome.string();
        return folder.string();
    };
    const auto home = services_.folders.home();
    const auto executable = services_.bundle.executablePath();
    agentSetup_ = std::make_unique<agents::AgentSetupModel>(
        home, executable ? executable->string() : statusitem::LaunchAtLogin::currentExecutable());
    form.agentSection = [this, home, &store = services_.store] {
        auto* model = agentSetup_.get();
        return agents::AgentSettingsSection(store, *model, agents::AgentSummarizer::claudePath(home).has_value())
            .onAppear([model] { model->refresh(); });
    };
    form.clipboardShortcutTaken = [&island] { return *island.clipboardShortcutTaken; };
    form.searchShortcutTaken = [&island] { return *island.searchShortcutTaken; };
    form.desktopKeepsKeys = [&keys = services_.hotKeys] { return !keys.takesKeysEverywhere(); };
    form.recordingsLeaveIslandOut = [&island] { return island.recorder().leavesWindowsOut(); };
    form.alsoObserved = {agentSetup_->claude.objectWillChange(), agentSetup_->codex.objectWillChange(),
                         agentSetup_->error.objectWillChange(), accessibilityHelper_->status.objectWillChange(),
                         island.clipboardShortcutTaken.objectWillChange(),
                         island.searchShortcutTaken.objectWillChange()};
    settings_ = std::make_unique<statusitem::SettingsWindowController>(services_.loop, std::move(form));
    // Without a widgets application (the headless checks) there is no window
    // to show.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        showSettings = [this] { settings_->show(); };
}

void AppDelegate::applicationWillTerminate() {
    if (island_) island_->applicationWillTerminate();
}

std::unique_ptr<statusitem::StatusItem> AppDelegate::defaultStatusItem() {
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return nullptr;
    auto item = std::make_unique<statusitem::TrayStatusItem>(services_.loop);
    // The panel's colours follow the desktop's stated appearance.
    item->desktopPrefersDark = [&controls = services_.systemControls] { return controls.prefersDarkAppearance(); };
    trayAppearance_ = services_.systemControls.changes().sink(
        [tray = item.get()](const rt::Unit&) { tray->desktopAppearanceChanged(); });
    if (services_.trayClicks)
        // The host's point is in the compositor's points, which are the
        // toolkit's wherever X clients are drawn at the scale XWayland gives
        // them: its pixels on sway (scale 1 for the toolkit), the output's
        // pixels on KWin letting them scale themselves (Xft.dpi's scale).
        trayClicks_ = services_.trayClicks->clicks().sink([tray = item.get()](const rt::Point& p) {
            tray->trayClicked(QPoint(int(std::lround(p.x)), int(std::lround(p.y))));
        });
    // A tray that is there docks the icon a moment later (and says so).
    if (!statusitem::TrayStatusItem::isAvailable())
        app::Log::write("sistem tepsisi yok: pil menüsü adanın merkezinden açılır");
    return item;
}

void AppDelegate::makeStatusController() {
    statusItem_ = makeStatusItem ? makeStatusItem() : defaultStatusItem();
    if (!statusItem_) return;
    statusitem::StatusController::Commands commands;
    commands.openSettings = [this] { showSettings(); };
    // The menu offers the check only while the update host runs.
    if (services_.updater && services_.updater->updater()) {
        commands.checkForUpdates = [updater = services_.updater] {
            if (auto* running = updater->updater()) running->checkForUpdates();
        };
    }
    if (login_) {
        commands.launchAtLoginEnabled = [this] {
            login_->refresh();
            return login_->isEnabled.value();
        };
        commands.setLaunchAtLogin = [this](bool on) {
            login_->set(on);
            return login_->error.value();
        };
    }
    commands.openBatterySettings = [] { return platform::DesktopPowerSettings::open(); };
    commands.openApp = [&workspace = services_.workspace](const std::string& path) {
        workspace.openApplication(path);
    };
    commands.iconFile = [&workspace = services_.workspace](const std::string& path) {
        return workspace.iconForFile(path).imageFile.string();
    };
    commands.liteLook = [] { return hub::HubIsland::liteLook; };
    commands.quit = [this] {
        if (terminate)
            terminate();
        else
            QCoreApplication::quit();
    };
    auto sampler = std::make_shared<platform::ProcProcessSampler>();
    const int self = int(::getpid());
    // The platform names its applications where it knows them (a desktop's
    // entries); else each process counts for its executable's bundle.
    auto sample = [sampler, self, application = services_.processApplication] {
        return watchers::EnergySampler::sample(
            {*sampler, self, [](int pid) { return int(tobrel_responsible_pid(pid)); }, application}, 5, 1.0);
    };
    statusController_ = std::make_unique<statusitem::StatusController>(
        services_.loop, *statusItem_, *monitor_, services_.store, sample, commands);
    // The hub's header offers the menu while the item has no place in a
    // tray; a tray may come (or go) later.
    auto followButton = [this] {
        auto* item = statusItem_.get();
        if (item->hasButton())
            island_->openStatusMenu = nullptr;
        else
            island_->openStatusMenu = [item] { item->popUpMenu(std::nullopt); };
    };
    followButton();
    statusController_->buttonChanged = [this, followButton] {
        followButton();
        app::Log::write(statusItem_->hasButton()
                            ? "sistem tepsisi geldi: pil simgesi tepside"
                            : "sistem tepsisi gitti: pil menüsü adanın merkezinden açılır");
    };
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
    // The new copy waits for this one to let go of the display's lock.
    command.environmentChanges[SingleInstance::kRelaunchAfter] = std::to_string(::getpid());
    const auto started = rt::startDetached(command);
    if (!started.launched) {
        app::Log::write("yeniden başlatma başlatılamadı: " + started.error);
        return false;
    }
    terminate();
    return true;
}

}  // namespace entry
