#include "entry/LinuxDesktop.h"

#include <cstdlib>
#include <string_view>
#include <utility>
#include <unistd.h>

#include "app/L10n.h"
#include "app/Log.h"
#include "app/Services.h"
#include "creator/CaptureMicrophone.h"
#include "media/NowPlayingHelperLink.h"
#include "platform/HttpClient.h"
#include "platform/desktop/session/AbsentServices.h"
#include "platform/desktop/notifications/DesktopDoNotDisturb.h"
#include "platform/desktop/notifications/DesktopNotificationServer.h"
#include "platform/XdgFolders.h"
#include "platform/desktop/power/BacklightDisplays.h"
#include "platform/desktop/network/BluezBluetooth.h"
#include "platform/desktop/bus/Bus.h"
#include "platform/desktop/bus/SharedSessionRelay.h"
#include "platform/desktop/x11/DesktopKeyboard.h"
#include "platform/desktop/session/DesktopSystemControls.h"
#include "platform/desktop/network/NetworkManagerWiFi.h"
#include "platform/desktop/x11/XkbInputSources.h"
#include "platform/desktop/capture/DesktopCapture.h"
#include "platform/desktop/x11/DesktopEventMonitors.h"
#include "platform/desktop/files/DesktopExtendedAttributes.h"
#include "platform/desktop/sound/DesktopSounds.h"
#include "platform/desktop/speech/DesktopSpeechRecognition.h"
#include "platform/desktop/capture/DesktopScreenshots.h"
#include "platform/desktop/apps/DesktopApplications.h"
#include "platform/desktop/apps/DesktopWorkspace.h"
#include "platform/desktop/apps/DesktopBundle.h"
#include "platform/desktop/network/DesktopNetworkPaths.h"
#include "platform/desktop/power/DesktopPower.h"
#include "platform/desktop/session/FeedSoftwareUpdate.h"
#include "platform/desktop/power/LogindPowerAssertions.h"
#include "platform/desktop/session/LogindSession.h"
#include "platform/desktop/media/MprisPlayerNotifications.h"
#include "platform/desktop/media/MprisPlayers.h"
#include "platform/desktop/media/MprisScriptRunner.h"
#include "platform/desktop/media/MprisWorkspace.h"
#include "platform/desktop/network/GeoClueLocation.h"
#include "platform/desktop/calendar/CalendarServer.h"
#include "platform/desktop/calendar/IcsCalendar.h"
#include "platform/desktop/files/PartialFileProgress.h"
#include "platform/desktop/capture/ProcCameras.h"
#include "platform/desktop/apps/ProcessBundle.h"
#include "platform/desktop/sound/PulseAudio.h"
#include "platform/desktop/capture/PortalScreenCapture.h"
#include "platform/desktop/sound/PulseAudioTaps.h"
#include "platform/desktop/sound/SoundServer.h"
#include "platform/desktop/clipboard/QtPasteboard.h"
#include "platform/desktop/clipboard/WaylandClipboard.h"
#include "platform/desktop/wayland/WaylandConnection.h"
#include "platform/desktop/clipboard/WaylandPasteKeys.h"
#include "platform/desktop/clipboard/WaylandPasteboard.h"
#include "platform/desktop/tray/StatusNotifierClicks.h"
#include "platform/desktop/wayland/WaylandWindows.h"
#include "platform/desktop/network/SysInterfaceCounters.h"
#include "platform/desktop/session/SystemScriptRunner.h"
#include "platform/desktop/keys/DesktopHotKeys.h"
#include "platform/desktop/keys/X11HotKeys.h"
#include "platform/desktop/network/WebGeocoder.h"
#include "platform/desktop/x11/X11Connection.h"
#include "platform/desktop/capture/X11ScreenCapture.h"
#include "platform/desktop/x11/X11Screens.h"
#include "platform/desktop/x11/X11WindowServer.h"
#include "platform/FolderFileSearch.h"
#include "platform/LocalDistributedNotifications.h"
#include "statusitem/Updater.h"
#include "ui/hosting/HostWindow.h"
#include "watchers/WeatherMonitor.h"

#include <QGuiApplication>
#include <QIcon>
#include <QWindow>

#include <algorithm>

namespace entry {

namespace {

// KWin hides its trusted interfaces from a program that no installed desktop
// file names (its Exec the executable, X-KDE-Wayland-Interfaces listing
// them): nothing on screen says what is lost then, so the log does.
void logKWinRefusals(const platform::WaylandConnection& wayland) {
    bool kwin = false;
    for (const auto& g : wayland.globals())
        if (g.interface.rfind("org_kde_kwin_", 0) == 0) kwin = true;
    if (!kwin) return;
    const char* entry =
        "; Exec satırı bu programı adlandıran ve X-KDE-Wayland-Interfaces ile bunu isteyen kurulu bir masaüstü "
        "dosyası gerekir (cmake --install kurar)";
    if (!wayland.find("org_kde_plasma_window_management") && !wayland.find("zwlr_foreign_toplevel_manager_v1"))
        app::Log::write(std::string("KWin pencere yönetimini vermedi (org_kde_plasma_window_management): tam ekran "
                                    "yerel pencereler adayı gizlemez") + entry);
    if (!wayland.find("org_kde_kwin_fake_input") && !wayland.find("zwp_virtual_keyboard_manager_v1"))
        app::Log::write(std::string("KWin sahte girdiyi vermedi (org_kde_kwin_fake_input): pano seçicisi seçileni "
                                    "yerel pencerelere yapıştırmaz, yalnızca kopyalar") + entry);
}

// A Wayland session: one whose compositor speaks Wayland (XWayland may run
// beside it for X clients).
bool waylandSession() {
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    const char* type = std::getenv("XDG_SESSION_TYPE");
    return (wayland && *wayland) || (type && std::string_view(type) == "wayland");
}

// The application's own windows by number, where they stand now: a cast
// covers them, since the compositor gives it every surface.
std::vector<std::pair<int64_t, rt::Rect>> ownWindowFrames(const std::vector<int64_t>& windows) {
    std::vector<std::pair<int64_t, rt::Rect>> frames;
    if (windows.empty()) return frames;
    for (QWindow* w : QGuiApplication::allWindows()) {
        auto* host = dynamic_cast<ui::HostWindow*>(w);
        // A layer surface's toolkit window is never shown.
        if (!host || !(host->onLayerSurface() ? host->onScreen() : host->isVisible())) continue;
        const auto number = host->windowNumber();
        if (std::find(windows.begin(), windows.end(), number) != windows.end())
            frames.emplace_back(number, host->frame());
    }
    return frames;
}

// The parts that the application and its report modes both read.
// Power: UPower, or /sys/class/power_supply while it is away; the
// power-saver profile; logind's wake.
std::unique_ptr<platform::DesktopPower> makePower(rt::MainLoop& loop, platform::dbus::Buses& buses) {
    return std::make_unique<platform::DesktopPower>(loop, &buses.system, platform::DesktopPower::Config{});
}

std::unique_ptr<platform::BluezBluetooth> makeBluetooth(rt::MainLoop& loop, platform::dbus::Buses& buses) {
    return std::make_unique<platform::BluezBluetooth>(loop, buses.system);
}

// The bundle of the build folder; while the application is test-driven
// through its control socket, the web services' hosts it names come from the
// environment, so that a test's loopback server answers in their place. A
// plain start never reads these variables.
class TestDriveBundle final : public platform::ProcessBundle {
public:
    std::optional<std::string> information(std::string_view key) const override {
        static constexpr std::pair<std::string_view, const char*> hosts[] = {
            {watchers::WeatherMonitor::hostKey, "VELKA_WEATHER_HOST"},
            {platform::WebGeocoder::hostKey, "VELKA_GEOCODER_HOST"},
        };
        for (const auto& [name, variable] : hosts) {
            if (key != name) continue;
            const char* value = std::getenv(variable);
            const std::string_view host(value ? value : "");
            // Only a web address; anything else leaves the public service.
            if (host.starts_with("http://") || host.starts_with("https://"))
                return std::string(host);
        }
        return ProcessBundle::information(key);
    }
};

bool testDriven() {
    const char* control = std::getenv("VELKA_SIM_CONTROL");
    return control && *control;
}

}  // namespace

std::vector<tools::AppIndex::App> searchedApplications(const platform::DesktopApplications::Catalogue& catalogue) {
    std::vector<tools::AppIndex::App> apps;
    for (const auto& entry : catalogue.shown())
        apps.push_back({entry.id, entry.name, platform::DesktopApplications::searchNames(entry), entry.file});
    return apps;
}

std::function<std::optional<watchers::EnergySampler::Application>(int)> processApplications(
    std::function<std::shared_ptr<const platform::DesktopApplications::Catalogue>()> source) {
    return [source = std::move(source)](int pid) -> std::optional<watchers::EnergySampler::Application> {
        const auto catalogue = source();
        if (const auto* entry = catalogue->forProcess(pid))
            return {{entry->file.string(), entry->name, entry->id}};
        return std::nullopt;
    };
}

std::string desktopIconTheme() {
    // The toolkit knows the desktop's choice where it has its integration;
    // elsewhere the freedesktop default theme stands in, as on most desktops.
    const QString chosen = QIcon::themeName();
    if (!chosen.isEmpty() && chosen != "hicolor") return chosen.toStdString();
    return "Adwaita";
}

PlatformKind choosePlatform() {
    if (const char* chosen = std::getenv("VELKA_PLATFORM"); chosen && *chosen) {
        if (std::string_view(chosen) == "sim") return PlatformKind::simulatedMac;
        if (std::string_view(chosen) == "desktop") return PlatformKind::desktop;
    }
    if (const char* control = std::getenv("VELKA_SIM_CONTROL"); control && *control) return PlatformKind::simulatedMac;
    return PlatformKind::desktop;
}

LinuxDesktop::ReportServices LinuxDesktop::reportServices(rt::MainLoop& loop, platform::dbus::Buses& buses) {
    ReportServices made;
    auto power = makePower(loop, buses);
    auto bluetooth = makeBluetooth(loop, buses);
    made.ready = [power = power.get(), bluez = bluetooth.get()] { return power->ready() && bluez->answered(); };
    made.power = std::move(power);
    made.bluetooth = std::move(bluetooth);
    made.uniformTypes = std::make_unique<platform::AbsentUniformTypes>();
    return made;
}

LinuxDesktop::LinuxDesktop(rt::MainLoop& loop) : loop_(loop) {
    // The interface speaks of this computer, not of a Mac.
    app::L10n::setLinuxDesktop(true);
    const auto& folders = *app::services().folders;
    const auto busLog = [](std::string line) { app::Log::write("veri yolu: " + line); };
    // Before the calendar server's library or GSettings asks GIO for its
    // shared session connection, which they would otherwise open uncapped;
    // and before our own connections' threads read the bus's address.
    platform::dbus::capSharedSessionConnection(loop, platform::dbus::Caps{}, busLog);
    buses_ = std::make_unique<platform::dbus::Buses>(loop, std::nullopt, std::nullopt, busLog);

    // Screens from the X server (RandR), windows (and what is fullscreen)
    // from the window manager; without a display there are none.
    x11_ = platform::X11Connection::open(loop);
    if (x11_) {
        auto screens = std::make_unique<platform::X11Screens>(*x11_);
        auto windows = std::make_unique<platform::X11WindowServer>(*x11_, screens.get(), int(::getpid()));
        screens->keyWindowCentre = [w = windows.get()] { return w->activeCentre(); };
        x11Windows_ = windows.get();
        screens_ = std::move(screens);
        windowServer_ = std::move(windows);
    } else {
        screens_ = std::make_unique<platform::AbsentScreens>();
        windowServer_ = std::make_unique<platform::AbsentWindowServer>();
    }
    // On a Wayland desktop the compositor tells of its own windows, which
    // the X server never sees: their fullscreen state joins the X windows'.
    // One connection, which the island's layer surface shares.
    wayland_ = platform::WaylandConnection::shared(loop);
    if (wayland_) wayland_->setLog([](const std::string& line) { app::Log::write(line); });
    if (wayland_)
        waylandRefusals_ = wayland_->ready().sink([w = wayland_.get()](const rt::Unit&) { logKWinRefusals(*w); });
    if (wayland_ && x11Windows_) {
        waylandWindows_ = std::make_unique<platform::WaylandWindows>(*wayland_);
        waylandFullscreen_ = waylandWindows_->changes().sink(
            [w = waylandWindows_.get(), x = x11Windows_](const rt::Unit&) { x->setNativeFullscreen(w->fullscreenAreas()); });
    }
    events_ = std::make_unique<platform::DesktopEventMonitors>(loop);
    auto distributed = std::make_unique<platform::LocalDistributedNotifications>(loop);
    // The session's lock, from logind: the lock monitor hears it as the
    // notifications it observes, and the window server's lock flag says it.
    session_ = std::make_unique<platform::LogindSession>(loop, buses_->system);
    session_->onChange = [distributed = distributed.get(), lockFlag = x11Windows_](bool locked) {
        if (lockFlag) lockFlag->setSessionScreenIsLocked(locked);
        distributed->post(locked ? platform::LogindSession::kLockedNotification
                                 : platform::LogindSession::kUnlockedNotification);
    };
    // --- Keyboard: the layouts from XKB, the light from /sys/class/leds.
    // A layout switch reaches the keyboard monitor as the system's
    // input-source notification.
    inputSources_ = std::make_unique<platform::XkbInputSources>(loop);
    auto keyboard = std::make_unique<platform::DesktopKeyboard>(loop, inputSources_.get(), buses_->system);
    platform::LocalDistributedNotifications* poster = distributed.get();
    inputSourceForward_ = keyboard->inputSourceChanges().sink(
        [poster](const rt::Unit&) { poster->post(platform::kInputSourceChangedNotification); });
    keyboard_ = std::move(keyboard);
    // The media players: the music player's and Spotify's notifications are
    // posted from their MPRIS players' state, and the players are running
    // applications of the workspace the features see.
    playersBus_ = std::make_unique<platform::dbus::Bus>(loop, platform::dbus::BusKind::session, std::nullopt,
                                                        platform::dbus::Caps{},
                                                        [](std::string line) { app::Log::write("oynatıcılar: " + line); });
    players_ = std::make_unique<platform::MprisPlayers>(*playersBus_);
    playerNotifications_ = std::make_unique<platform::MprisPlayerNotifications>(
        *players_, [centre = distributed.get()](std::string name, std::optional<std::string> object) {
            centre->post(std::move(name), std::move(object));
        });
    distributed_ = std::move(distributed);
    // The installed applications are the desktop entries, their icons from
    // the desktop's icon theme.
    auto applications = platform::DesktopApplications::fromEnvironment();
    applications.iconTheme = desktopIconTheme();
    // Addresses and files open through the desktop's opener, found where
    // the user's own commands are (as the entries' programs are).
    const auto opener =
        platform::DesktopApplications::findProgram("xdg-open", applications.path).value_or("/usr/bin/xdg-open");
    applications_ = std::make_unique<platform::DesktopApplications>(loop, std::move(applications));
    applications_->load();
    workspace_ =
        std::make_unique<platform::DesktopWorkspace>(loop, folders.applicationSupport() / "Trash", opener);
    workspace_->setDesktop(x11Windows_, applications_.get());
    workspace_->setSessionBus(&buses_->session);
    playersWorkspace_ = std::make_unique<platform::MprisWorkspace>(loop, *workspace_, *players_);
    if (testDriven())
        bundle_ = std::make_unique<TestDriveBundle>();
    else
        bundle_ = std::make_unique<platform::ProcessBundle>();
    workspace_->setApplicationIcon(bundle_->bundlePath(), platform::applicationIconFile(*bundle_));

    // The session's sound server (PulseAudio, or PipeWire's pulse server).
    soundServer_ = std::make_unique<platform::SoundServer>(loop);
    audio_ = std::make_unique<platform::PulseAudio>(loop, *soundServer_);
    auto taps = std::make_unique<platform::PulseAudioTaps>(loop, *soundServer_);
    taps_ = taps.get();
    audioTaps_ = std::move(taps);
    {
        auto sounds = std::make_unique<platform::DesktopSounds>(loop);
        sounds->offerThemeNames(true);
        sounds_ = std::move(sounds);
    }
    microphoneModes_ = std::make_unique<platform::AbsentMicrophoneModes>();

    // --- Displays: the backlight the kernel prefers, set through logind.
    displays_ = std::make_unique<platform::BacklightDisplays>(loop, buses_->system);
    power_ = makePower(loop, *buses_);
    powerAssertions_ = std::make_unique<platform::LogindPowerAssertions>(loop, buses_->system);
    // --- Bluetooth from BlueZ, Wi-Fi from NetworkManager, and the quick
    // settings' switches of the desktop this session runs.
    auto bluetooth = makeBluetooth(loop, *buses_);
    const char* currentDesktop = std::getenv("XDG_CURRENT_DESKTOP");
    systemControls_ = std::make_unique<platform::DesktopSystemControls>(
        loop, *buses_, bluetooth.get(),
        platform::DesktopSystemControls::Options{.currentDesktop = currentDesktop ? currentDesktop : ""});
    bluetooth_ = std::move(bluetooth);
    wifi_ = std::make_unique<platform::NetworkManagerWiFi>(loop, buses_->system);
    // No device-model types: devices are drawn by their kind.
    uniformTypes_ = std::make_unique<platform::AbsentUniformTypes>();

    // Notifications: the desktop's notification service (the application
    // serves it, or watches the program that does), and Do Not Disturb
    // where the desktop keeps it. No accessibility interface reads another
    // program's banners here, and pasting needs no permission.
    {
        platform::DesktopNotificationServer::Options options;
        options.sounds = sounds_.get();
        if (const auto version = bundle_->shortVersion(); version && !version->empty()) options.version = *version;
        notificationServer_ =
            std::make_unique<platform::DesktopNotificationServer>(loop, buses_->session, std::move(options));
        notificationServer_->start();
        platform::DesktopDoNotDisturb::Options dnd;
        dnd.desktop = platform::DesktopDoNotDisturb::currentDesktop();
        dnd.ownFile = platform::XdgFolders().configHome() / "velkanotch" / "do-not-disturb.json";
        doNotDisturb_ = std::make_unique<platform::DesktopDoNotDisturb>(loop, buses_->session, std::move(dnd));
        doNotDisturb_->start();
    }
    accessibility_ = std::make_unique<platform::AbsentAccessibility>();
    systemScripts_ = std::make_unique<platform::SystemScriptRunner>(loop);
    scripts_ = std::make_unique<platform::MprisScriptRunner>(loop, *players_, *systemScripts_);
    http_ = std::make_unique<platform::HttpClient>(loop);
    // The watchers and the calendar: the user's calendar files and GNOME's
    // calendars (Evolution Data Server's, where it runs), the partial
    // files of downloads, the screenshot tools' files and save folder, the
    // location from GeoClue (places named by the web geocoder), and the
    // cameras of video4linux.
    {
        const platform::XdgFolders xdg;
        calendar_ = std::make_unique<platform::IcsCalendar>(
            loop, platform::IcsCalendar::Places{xdg.home(), xdg.configHome(), xdg.dataHome()},
            [](std::string line) { app::Log::write(line); },
            std::make_unique<platform::CalendarServer>(loop, buses_->session, xdg.configHome(),
                                                       [](std::string line) { app::Log::write(line); }));
        fileProgress_ = std::make_unique<platform::PartialFileProgress>(loop);
        fileAttributes_ = std::make_unique<platform::DesktopExtendedAttributes>();
        attributes_ = std::make_unique<platform::ScreenshotToolAttributes>(
            *fileAttributes_, xdg.pictures(), [&loop] { return loop.wallNow(); });
        screenshotDefaults_ =
            std::make_unique<platform::ScreenshotToolDefaults>(*app::services().defaults, xdg.pictures());
        geocoder_ = std::make_unique<platform::WebGeocoder>(
            *http_,
            bundle_->information(platform::WebGeocoder::hostKey)
                .value_or(platform::WebGeocoder::defaultHost),
            watchers::WeatherMonitor::userAgent(bundle_->shortVersion()));
        location_ = std::make_unique<platform::GeoClueLocation>(loop, buses_->system, *geocoder_, "velkanotch");
        cameras_ = std::make_unique<platform::ProcCameras>(loop);
    }
    counters_ = std::make_unique<platform::SysInterfaceCounters>();
    // The network's kind and whether it is metered: NetworkManager, or the
    // kernel's route tables while it is away.
    paths_ = std::make_unique<platform::DesktopNetworkPaths>(loop, &buses_->system);
    // The home folder, searched off the main thread, without the
    // application's own data.
    fileSearch_ = std::make_unique<platform::FolderFileSearch>(
        loop, folders.home(), platform::FolderFileSearch::Gathering::onWorker,
        std::vector<std::filesystem::path>{folders.applicationSupport() / "Velka Notch", folders.logs(),
                                           folders.temporary()});
    songRecognition_ = std::make_unique<platform::AbsentSongRecognition>();
    sharing_ = std::make_unique<platform::AbsentSharing>();

    pasteboard_ = std::make_unique<platform::QtPasteboard>();
    // Native programs' copies reach the history without the focus of an X
    // window, and the history's choices reach native programs.
    if (wayland_) {
        waylandClipboard_ = std::make_unique<platform::WaylandClipboard>(*wayland_);
        toolkitPasteboard_ = std::move(pasteboard_);
        pasteboard_ = std::make_unique<platform::WaylandPasteboard>(*toolkitPasteboard_, *waylandClipboard_);
    }
    // Real drags tell the island's window what they carry themselves.
    dragPasteboard_ = std::make_unique<platform::AbsentPasteboard>();
    // Hot keys: the X server's grabs, and on a Wayland session the key
    // service its desktop offers (the grabs there see X windows only).
    {
        std::unique_ptr<platform::X11HotKeys> grabs;
        if (events_->seesGlobalEvents()) grabs = platform::X11HotKeys::open(loop);
        const char* wayland = std::getenv("WAYLAND_DISPLAY");
        platform::DesktopHotKeys::Session session{.wayland = wayland && *wayland,
                                                  .currentDesktop = currentDesktop ? currentDesktop : "",
                                                  .executable = bundle_->executablePath().value_or("velkanotch")};
        if (grabs || session.wayland)
            hotKeys_ = platform::DesktopHotKeys::forSession(loop, buses_->session, std::move(grabs), session);
    }
    // Without an X server no key can be grabbed: the hot keys say so.
    if (!hotKeys_) hotKeys_ = std::make_unique<platform::AbsentHotKeys>();
    // XTest's keys reach X windows only: the paste goes through the compositor.
    if (wayland_) hotKeys_ = std::make_unique<platform::WaylandPasteKeys>(*wayland_, std::move(hotKeys_));
    trayClicks_ = std::make_unique<platform::StatusNotifierClicks>(buses_->session);
    capture_ = std::make_unique<platform::DesktopCapture>();
    // An X session is recorded through X; on Wayland XWayland sees only
    // X windows, so the desktop's screen-cast portal records the screen.
    if (!waylandSession() && std::getenv("DISPLAY"))
        screenCapture_ = std::make_unique<platform::X11ScreenCapture>();
    else
        // A still screen sends no frames: the compositor's answer on the
        // application's own connection tells it from a hung one.
        screenCapture_ = std::make_unique<platform::PortalScreenCapture>(
            loop, buses_->session, app::services().defaults->standard(), ownWindowFrames,
            platform::PortalScreenCapture::Limits{},
            wayland_ ? platform::PortalScreenCapture::Liveness(
                           [w = wayland_.get()](std::function<void()> answered) { w->roundTrip(std::move(answered)); })
                     : platform::PortalScreenCapture::Liveness());
    microphoneAudio_ = std::make_unique<creator::CaptureMicrophoneAudio>(*capture_);
    speech_ = std::make_unique<platform::DesktopSpeechRecognition>();

    // Updates: the feed the application's information names, read by the
    // real feed client; where it cannot be reached, the check says so.
    platform::FeedSoftwareUpdate::Config updates;
    updates.folder = folders.applicationSupport() / "Velka Notch" / "Updates";
    updates.defaults = app::services().defaults;
    softwareUpdate_ = std::make_unique<platform::FeedSoftwareUpdate>(loop, updates);
    updateBundle_ = std::make_unique<platform::DesktopBundle>();
    updater_ = std::make_unique<statusitem::Updater>(statusitem::Updater::Platform{
        loop, *softwareUpdate_, *updateBundle_, app::services().defaults->standard()});
}

LinuxDesktop::~LinuxDesktop() { app::L10n::setLinuxDesktop(false); }

void LinuxDesktop::haltAudio() {
    if (taps_) taps_->halt();
    if (soundServer_) soundServer_->halt();
}

platform::Services LinuxDesktop::services() {
    const auto& services = app::services();
    return {
        .loop = loop_,
        .screens = *screens_,
        .events = *events_,
        .windowServer = *windowServer_,
        .distributed = *distributed_,
        .workspace = *playersWorkspace_,
        .audio = *audio_,
        .displays = *displays_,
        .keyboard = *keyboard_,
        .system = *services.system,
        // The screenshot tool's save folder stands in for its location.
        .defaults = *screenshotDefaults_,
        .bundle = *bundle_,
        .folders = *services.folders,
        .audioTaps = *audioTaps_,
        .power = *power_,
        .processIdentifier = services.system->processIdentifier(),
        .calendar = *calendar_,
        .accessibility = *accessibility_,
        .scripts = *scripts_,
        .bluetooth = *bluetooth_,
        .uniformTypes = *uniformTypes_,
        .microphoneModes = *microphoneModes_,
        .fileProgress = *fileProgress_,
        .extendedAttributes = *attributes_,
        .interfaceCounters = *counters_,
        .networkPaths = *paths_,
        .location = *location_,
        .cameras = *cameras_,
        .http = *http_,
        .pasteboard = *pasteboard_,
        .hotKeys = *hotKeys_,
        .sounds = *sounds_,
        .dragPasteboard = *dragPasteboard_,
        .fileSearch = *fileSearch_,
        .songRecognition = *songRecognition_,
        .sharing = *sharing_,
        .wifi = *wifi_,
        .systemControls = *systemControls_,
        .powerAssertions = *powerAssertions_,
        .capture = *capture_,
        .screenCapture = *screenCapture_,
        .speech = speech_.get(),
        .microphoneAudio = microphoneAudio_.get(),
        .notificationServer = notificationServer_.get(),
        .doNotDisturb = doNotDisturb_.get(),
        .trayClicks = trayClicks_.get(),
    };
}

island::IslandController::Services LinuxDesktop::islandServices(app::SettingsStore& store) {
    island::IslandController::Services made(services(), store);
    made.updater = updater_.get();
    // The now-playing helper's media framework is the session's MPRIS
    // players: the helper is loaded from the frameworks folder's "mpris"
    // copy, whose media framework library reads them. The search lists the
    // entries a menu shows; the energy list names a process after its entry.
    made.nowPlayingLauncher = [launch = media::perlHelperLauncher(loop_)](const std::filesystem::path& library,
                                                                         media::HelperEvents events) {
        return launch(library.parent_path() / "mpris" / library.filename(), std::move(events));
    };
    made.installedApplications = [source = applications_->catalogueSource()] {
        return searchedApplications(*source());
    };
    made.processApplication = processApplications(applications_->catalogueSource());
    made.userFoldersGuarded = false;
    return made;
}

}  // namespace entry
