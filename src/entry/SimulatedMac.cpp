/*
 * Builds a simulated Mac from interchangeable platform parts and offers it in two ways: as one
 * bundle of services for the application, and as named JSON events for a control socket. The
 * constructor makes the parts in dependency order, since later ones take references or plain
 * pointers to earlier ones. On a desktop run it also makes real counterparts for some parts, and
 * the accessors prefer a real part wherever its pointer is set. Most control handlers check their
 * request, then change a simulated part or a file, so the application learns of it through its
 * usual monitors. The island's events instead drive or read its controller directly.
 */
#include "entry/SimulatedMac.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <unistd.h>

#include "entry/SimNotifications.h"

#include "app/FocusOutline.h"
#include "app/Services.h"
#include "app/SettingsStore.h"
#include "island/IconView.h"
#include "island/IslandModel.h"
#include "tools/ClipboardPicker.h"
#include "tools/SearchModel.h"
#include "native/smc.h"
#include "platform/HttpClient.h"
#include "platform/sim/SimBundle.h"
#include "platform/sim/SimNetworkQuality.h"
#include "platform/sim/SimShortcuts.h"
#include "platform/sim/SimMediaFramework.h"
#include "app/Log.h"
#include "media/NowPlayingHelperLink.h"
#include "platform/sim/SimSoftwareUpdate.h"
#include "statusitem/Updater.h"
#include "platform/desktop/apps/ProcessBundle.h"
#include "platform/Folders.h"
#include "platform/SystemInfo.h"
#include "platform/desktop/x11/DesktopEventMonitors.h"
#include "platform/desktop/sound/DesktopSounds.h"
#include "platform/desktop/clipboard/QtPasteboard.h"
#include "platform/desktop/keys/X11HotKeys.h"
#include "platform/sim/PrimaryDisplayFollower.h"
#include "platform/sim/SimAccessibility.h"
#include "platform/sim/SimApplications.h"
#include "platform/sim/SimAudio.h"
#include "platform/sim/SimAudioTaps.h"
#include "platform/sim/SimBluetoothDevices.h"
#include "platform/sim/SimCalendar.h"
#include "platform/sim/SimCameras.h"
#include "creator/CaptureMicrophone.h"
#include "creator/CreatorRecorder.h"
#include "creator/PrompterModel.h"
#include "platform/desktop/capture/DesktopCapture.h"
#include "platform/desktop/speech/DesktopSpeechRecognition.h"
#include "platform/sim/SimSpeechRecognition.h"
#include "platform/desktop/capture/X11ScreenCapture.h"
#include "platform/sim/SimCapture.h"
#include "platform/sim/SimScreenCapture.h"
#include "platform/sim/SimControlEvents.h"
#include "platform/sim/SimDisplays.h"
#include "platform/sim/SimDistributedNotifications.h"
#include "platform/sim/SimEventMonitors.h"
#include "platform/sim/SimExtendedAttributes.h"
#include "platform/sim/SimFileProgress.h"
#include "platform/FolderFileSearch.h"
#include "platform/sim/SimHotKeys.h"
#include "platform/sim/SimKeyboard.h"
#include "platform/sim/SimLocation.h"
#include "platform/sim/SimMicrophoneModes.h"
#include "platform/sim/SimNetwork.h"
#include "platform/sim/SimNotificationCenter.h"
#include "platform/sim/SimPasteboard.h"
#include "platform/sim/SimPower.h"
#include "platform/sim/SimScreens.h"
#include "platform/sim/SimScriptRunner.h"
#include "platform/sim/SimSharing.h"
#include "platform/sim/SimSmc.h"
#include "platform/sim/SimSongRecognition.h"
#include "platform/sim/SimSounds.h"
#include "platform/sim/SimSystemInfo.h"
#include "platform/sim/SimUniformTypes.h"
#include "platform/sim/SimWindowServer.h"
#include "platform/sim/SimWorkspace.h"
#include "platform/desktop/bus/Bus.h"
#include "platform/desktop/power/LogindPowerAssertions.h"
#include "platform/sim/SimPowerAssertions.h"
#include "platform/sim/SimSystemControls.h"
#include "platform/sim/SimWiFi.h"
#include "quicksettings/QuickSettings.h"
#include "rt/Files.h"
#include "watchers/ScreenshotWatcher.h"

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QPainter>
#include <map>
#include "focus/FocusMonitor.h"
#include "rt/Files.h"
#include "rt/Json.h"

namespace entry {

namespace {

// Declared ahead because the constructor hands switchFocus over as a callback, while both bodies
// stand further down. The unnamed namespace reopened there is the same one within this translation
// unit, so declarations and definitions meet.
void writeFocusFiles(const std::optional<std::string>& mode);
void switchFocus(const platform::SimShortcuts::FocusAction& action);

// Returns a lookup where an unset variable is nullopt but one set to nothing is an empty string,
// so callers can tell the two apart. The name is copied into a std::string first because getenv
// needs a terminating zero, which a string_view does not promise.
platform::EnvironmentLookup processEnvironment() {
    return [](std::string_view name) -> std::optional<std::string> {
        if (const char* v = std::getenv(std::string(name).c_str())) return std::string(v);
        return std::nullopt;
    };
}

}  // namespace

// The pointer of the running application: the real desktop's, and the
// simulated one that the control socket moves. Monitors hear both; the
// pointer is wherever the newest event of either put it.
class SimulatedMac::PointerInput : public platform::EventMonitors {
public:
    // Keeps references only: both monitors have to outlive this object and the tokens it gives
    // out.
    PointerInput(platform::DesktopEventMonitors& desktop, platform::SimEventMonitors& sim)
        : desktop_(desktop), sim_(sim) {}

    // Registers the one handler with both sources. Each wrapper notes its source before it calls
    // the handler, so a handler that asks mouseLocation() during the call gets the pointer that
    // this event moved.
    Token addGlobalMonitor(platform::EventMask mask, GlobalHandler handler) override {
        // Shared because two wrappers need the same handler: with a copy in each, state the
        // handler keeps inside itself would split into two.
        auto shared = std::make_shared<GlobalHandler>(std::move(handler));
        auto a = desktop_.addGlobalMonitor(mask, [this, shared](const platform::Event& e) {
            fromSim_ = false;
            (*shared)(e);
        });
        auto b = sim_.addGlobalMonitor(mask, [this, shared](const platform::Event& e) {
            fromSim_ = true;
            (*shared)(e);
        });
        // One token stands for both registrations, so the caller keeps or drops them together and
        // cannot end up with half a monitor.
        return std::make_shared<std::pair<Token, Token>>(std::move(a), std::move(b));
    }
    // Works as the global variant does, but passes the handler's result back, so the source that
    // delivered the event gets the handler's verdict on it.
    Token addLocalMonitor(platform::EventMask mask, LocalHandler handler) override {
        auto shared = std::make_shared<LocalHandler>(std::move(handler));
        auto a = desktop_.addLocalMonitor(mask, [this, shared](const platform::Event& e) {
            // The desktop side also hears simulated events, because deliverSim sends them through
            // our own window. Writing false here as in the global case would make such an event
            // look real and mouseLocation() answer with the desktop's pointer.
            fromSim_ = deliveringSim_;
            return (*shared)(e);
        });
        auto b = sim_.addLocalMonitor(mask, [this, shared](const platform::Event& e) {
            fromSim_ = true;
            return (*shared)(e);
        });
        return std::make_shared<std::pair<Token, Token>>(std::move(a), std::move(b));
    }
    // Answers for whichever source spoke last. If the control socket moves the pointer and the
    // user then nudges the mouse, the desktop's position counts again from the first desktop event
    // a monitor hears.
    rt::Point mouseLocation() const override {
        return fromSim_ ? sim_.mouseLocation() : desktop_.mouseLocation();
    }
    // Making and dispatching events is left to the desktop side even after a simulated event,
    // since it is the one that works with our real window.
    std::optional<platform::Event> makeMouseEvent(const platform::Event& like,
                                                  platform::EventType type,
                                                  rt::Point location) const override {
        return desktop_.makeMouseEvent(like, type, location);
    }
    std::optional<platform::Event> dispatchLocal(const platform::Event& event) override {
        return desktop_.dispatchLocal(event);
    }
    // A local event of the control socket, handed to our window under it as a
    // real one; the monitors its window runs then see the simulated pointer.
    bool deliverSim(const platform::Event& event) {
        // The flag covers just the synchronous delivery below, in which the window's monitors run.
        // Left set afterwards, it would make the next real local event count as simulated.
        deliveringSim_ = true;
        const bool delivered = platform::sendToOurWindow(event);
        deliveringSim_ = false;
        return delivered;
    }

private:
    platform::DesktopEventMonitors& desktop_;
    platform::SimEventMonitors& sim_;
    // False at the start, so the desktop's pointer is the answer until a simulated event arrives.
    // It changes only inside the monitor wrappers: without a registered monitor the source is not
    // tracked.
    bool fromSim_ = false;
    // True only while deliverSim is handing an event to the window; the desktop's local wrapper
    // reads it to learn where the event came from.
    bool deliveringSim_ = false;
};

// Needs app::services() to be set up already, as its folders, defaults and system are used here.
// With desktop false the result runs without a display: the event monitors, pasteboard, sounds,
// hot keys, capture and speech are then the simulated ones, and no system files are written yet.
SimulatedMac::SimulatedMac(rt::MainLoop& loop, bool desktop) : loop_(loop) {
    // Held by reference on purpose: followModel keeps the address of the model, and the screen
    // subscription below compares addresses rather than contents.
    const auto& model = platform::SimHardwareModel::fromEnvironment(processEnvironment());
    screens_ = std::make_unique<platform::SimScreens>(model);
    if (desktop) follower_ = std::make_unique<platform::PrimaryDisplayFollower>(*screens_);
    simEvents_ = std::make_unique<platform::SimEventMonitors>(loop);
    windowServer_ = std::make_unique<platform::SimWindowServer>(screens_.get());
    distributed_ = std::make_unique<platform::SimDistributedNotifications>(loop);
    workspace_ = std::make_unique<platform::SimWorkspace>();
    // A Mac comes with its applications, and one of them is always frontmost.
    platform::installSampleApplications(
        *workspace_, app::services().folders->applicationSupport() / "Simulated Mac" / "Icons");
    workspace_->setFrontmost(platform::launchSampleApplication(*workspace_, "com.apple.finder"));
    audio_ = std::make_unique<platform::SimAudio>(loop);
    // The identifier is kept because followModel renames this device each time the model changes,
    // so the device has to exist before the first call of followModel.
    speakers_ = audio_->addDevice(platform::SimAudio::Preset::builtInSpeakers);
    audio_->setDefaultOutput(speakers_);
    // Also kept by identifier: the input controls and the "microphone" control event refer to this
    // device later on.
    microphone_ = audio_->addDevice({.name = std::string("MacBook Pro Microphone"),
                                     .uid = std::string("BuiltInMicrophoneDevice"),
                                     .outputStreams = false,
                                     .inputStreams = true});
    audio_->setDefaultInput(microphone_);
    audioTaps_ = std::make_unique<platform::SimAudioTaps>(loop);
    // On the desktop the simulated sound card plays in real time.
    if (desktop) audioTaps_->useRealTime();
    displays_ = std::make_unique<platform::SimDisplays>(*screens_);
    keyboard_ = std::make_unique<platform::SimKeyboard>(*distributed_);
    bundle_ = std::make_unique<platform::ProcessBundle>();
    // Files show their type's picture from the desktop's icon themes, and the
    // application its own.
    workspace_->setFileTypeIcons(&typeIcons_);
    workspace_->setIcon(bundle_->bundlePath(), platform::applicationIconFile(*bundle_));
    // The battery's SMC keys come from the simulated power source; the
    // system's pmset is used when the machine has one.
    smc_ = std::make_unique<platform::SimSmc>();
    // From here the native SMC code works with this object through a plain pointer, which the
    // destructor takes back before smc_ is destroyed.
    native::attachSmc(smc_.get());
    power_ = std::make_unique<platform::SimPower>(smc_.get());
    power_->setChargeLimitTool("/usr/bin/pmset");
    // The machine is the chosen model, and stays the model the screens
    // event makes it.
    followModel(model);
    // A change of screen parameters that leaves the model alone is ignored. Only when the screens
    // point at another model are the speakers' name and the battery brought into line with it.
    subscriptions_ += screens_->didChangeScreenParameters().sink([this](rt::Unit) {
        if (&screens_->model() != model_) followModel(screens_->model());
    });
    accessibility_ = std::make_unique<platform::SimAccessibility>(loop);
    notificationCenter_ =
        std::make_unique<platform::SimNotificationCenter>(*accessibility_, *workspace_, &loop);
    calendar_ = std::make_unique<platform::SimCalendar>(loop);
    scripts_ = std::make_unique<platform::SimScriptRunner>(loop);
    mediaFramework_ = std::make_unique<platform::SimMediaFramework>(loop, *workspace_);
    // The running application's helper reaches it as a helper on a Mac
    // reaches the system's: through a socket of this process's own.
    if (desktop) {
        std::string error;
        const auto temporary = app::services().folders->temporary();
        // What a run that ended without its destructors (a lost display)
        // left, and what this one leaves however it ends.
        platform::removeFoldersOfEndedProcesses(temporary, "media-");
        // The process number in the folder's name keeps runs apart: process 4242 listens at
        // media-4242/framework.sock below the temporary folder. It is also what the cleanup above
        // goes by when it looks for folders of ended processes, so the prefix has to be the same
        // in both places.
        const auto socket = temporary / ("media-" + std::to_string(::getpid())) / "framework.sock";
        // A socket that cannot be opened is logged and the run goes on. islandServices asks for
        // the socket's path and sets up the helper's launcher only when there is one.
        if (mediaFramework_->listen(socket, &error))
            rt::removeTreeAtExit(socket.parent_path());
        else
            app::Log::write("ortam çerçevesi dinleyemiyor: " + error);
    }
    networkQuality_ = std::make_shared<platform::SimNetworkQuality>();
    // The Shortcuts application opens the shortcut files the workspace is
    // asked to open, and the user adds each; a Focus shortcut switches the
    // Focus as the system would.
    shortcuts_ = std::make_shared<platform::SimShortcuts>();
    // ... and keeps its library on disk, so what one run added the next finds.
    shortcuts_->keepLibraryIn(app::services().folders->applicationSupport() / "Simulated Mac" /
                              "Shortcuts.json");
    // The handler holds a plain pointer, so shortcuts_ must still be alive whenever the workspace
    // opens such a file. The result of the import is dropped, so a file that cannot be imported is
    // not reported from here.
    workspace_->setFileHandler(".shortcut", [shortcuts = shortcuts_.get()](const std::filesystem::path& file) {
        (void)shortcuts->import(file);
    });
    // A Focus shortcut ends in switchFocus, which writes the same files as the "focus" control
    // event, so both ways look alike to whatever watches them.
    shortcuts_->setOnFocus(switchFocus);
    // No device is connected until the control socket connects one.
    bluetooth_ = std::make_unique<platform::SimBluetoothDevices>(audio_.get());
    uniformTypes_ = std::make_unique<platform::SimUniformTypes>();
    microphoneModes_ = std::make_unique<platform::SimMicrophoneModes>();
    fileProgress_ = std::make_unique<platform::SimFileProgress>();
    attributes_ = std::make_unique<platform::SimExtendedAttributes>();
    network_ = std::make_unique<platform::SimNetwork>();
    network_->setWifiName("en0", "Ev");
    network_->setPath({true, {{"en0", platform::InterfaceType::wifi}}, false});
    location_ = std::make_unique<platform::SimLocation>(loop);
    // Asked for the location, a Mac's user allows it.
    location_->promptAnswer = platform::LocationAuthorization::authorizedAlways;
    // Wi-Fi names are revealed only to an application with Location permission.
    auto revealNames = [network = network_.get()](platform::LocationAuthorization status) {
        // Both forms of permission reveal the names; any other status, including one not yet
        // decided, hides them.
        network->namesVisible = status == platform::LocationAuthorization::authorizedAlways ||
                                status == platform::LocationAuthorization::authorizedWhenInUse;
    };
    // Applied by hand for the status as it stands now, so the names are already right before the
    // first change of permission is announced.
    revealNames(location_->authorizationStatus());
    subscriptions_ += location_->authorizationChanges().sink(revealNames);
    cameras_ = std::make_unique<platform::SimCameras>();
    cameras_->addCamera(std::string("FaceTime HD Camera"));
    http_ = std::make_unique<platform::HttpClient>(loop);
    simHotKeys_ = std::make_unique<platform::SimHotKeys>(loop);
    simSounds_ = std::make_unique<platform::SimSounds>();
    dragPasteboard_ = std::make_unique<platform::SimPasteboard>();
    sharing_ = std::make_unique<platform::SimSharing>();
    // The index answers off the main thread and knows nothing of the
    // application's own data or the simulated Mac's system files.
    {
        const auto& folders = *app::services().folders;
        // The search gathers on a worker and covers the user's home apart from the four listed
        // folders. Without the exclusions the application's own data, logs and temporary files
        // could turn up among the user's results.
        fileSearch_ = std::make_unique<platform::FolderFileSearch>(
            loop, folders.home(), platform::FolderFileSearch::Gathering::onWorker,
            std::vector<std::filesystem::path>{folders.applicationSupport() / "Velka Notch",
                                               folders.applicationSupport() / "Simulated Mac",
                                               folders.logs(), folders.temporary()});
    }
    songRecognition_ = std::make_unique<platform::SimSongRecognition>(loop);
    // The first permission question is answered yes, as a person would.
    songRecognition_->autoAnswer = true;
    wifi_ = std::make_unique<platform::SimWiFi>();
    systemControls_ =
        std::make_unique<platform::SimSystemControls>(loop, *bluetooth_, *app::services().defaults);
    platform::SimSystemControls::addInputControls(*audio_, microphone_);
    // Ties scripts to the quick settings: a script that changes the appearance is carried out by
    // systemControls_, so both work on one dark mode state instead of two that could disagree.
    scripts_->appearance = [controls = systemControls_.get()](bool dark) {
        return controls->runAppearanceScript(dark);
    };
    // The state is set before the notification goes out, so a listener that asks the window server
    // on hearing it already finds the session locked.
    systemControls_->onLock = [this] {
        windowServer_->setSessionScreenIsLocked(true);
        distributed_->post("com.apple.screenIsLocked");
    };
    // Only a desktop run connects to the system bus. Otherwise logind_ stays null, and that null
    // pointer is what the power assertions below are given.
    if (desktop) {
        systemBus_ = std::make_unique<platform::dbus::Bus>(loop, platform::dbus::BusKind::system);
        logind_ = std::make_unique<platform::LogindPowerAssertions>(loop, *systemBus_);
    }
    powerAssertions_ = std::make_unique<platform::SimPowerAssertions>(logind_.get());
    // A second bundle beside bundle_, made for the updater: it takes the resources folder and
    // version of the running process and adds the update entries, which bundle_ itself is not
    // given.
    installedBundle_ = std::make_unique<platform::SimBundle>();
    installedBundle_->layout().resourcesFolder = bundle_->resourcesFolder();
    installedBundle_->layout().shortVersion = bundle_->shortVersion();
    // The simulated framework checks no signature: the key entry only has
    // to be there, as the host looks for nothing more.
    installedBundle_->layout().information = {
        {platform::SoftwareUpdate::kFeedURLKey, "https://velkanotch.app/updates/appcast.xml"},
        {platform::SoftwareUpdate::kPublicKeyKey, ""}};
    softwareUpdate_ = std::make_unique<platform::SimSoftwareUpdate>(app::services().defaults, &loop);
    // Made after softwareUpdate_ and installedBundle_ because it is built from both.
    // islandServices later passes on its address, so it has to outlive the island that uses it.
    updater_ = std::make_unique<statusitem::Updater>(statusitem::Updater::Platform{
        loop, *softwareUpdate_, *installedBundle_, app::services().defaults->standard()});
    // One built-in camera and microphone, as the laptop has.
    simCapture_ = std::make_unique<platform::SimCapture>(loop);
    simCapture_->addCamera("FaceTime HD Camera", true);
    simCapture_->addMicrophone("MacBook Pro Microphone");
    simScreenCapture_ = std::make_unique<platform::SimScreenCapture>();
    if (desktop) {
        desktopEvents_ = std::make_unique<platform::DesktopEventMonitors>(loop);
        // Merges both pointers into one set of monitors. Once this is set, events() hands it out
        // in place of the simulated monitors, and so services() does too.
        pointer_ = std::make_unique<PointerInput>(*desktopEvents_, *simEvents_);
        // Sends the control socket's local events through our own window instead of straight to
        // the simulated monitors, so that the window reacts to a simulated click as it does to a
        // real one.
        simEvents_->setWindowDelivery(
            [pointer = pointer_.get()](const platform::Event& e) { return pointer->deliverSim(e); });
        pasteboard_ = std::make_unique<platform::QtPasteboard>();
        desktopSounds_ = std::make_unique<platform::DesktopSounds>(loop);
        // x11HotKeys_ may stay null, either because the desktop does not show us global events or
        // because open() yields nothing. hotKeys() and the "hotKey" control event test for that
        // and use the simulated keys instead.
        if (desktopEvents_->seesGlobalEvents()) x11HotKeys_ = platform::X11HotKeys::open(loop);
        // Screen recordings record the real X display.
        if (std::getenv("DISPLAY")) x11ScreenCapture_ = std::make_unique<platform::X11ScreenCapture>();
        // The desktop's own cameras and microphones, unless the application is
        // driven from outside: then the simulated ones, which the control
        // socket steers.
        if (!std::getenv("VELKA_SIM_CONTROL"))
            desktopCapture_ = std::make_unique<platform::DesktopCapture>();
    } else {
        pasteboard_ = std::make_unique<platform::SimPasteboard>();
    }
    // The running application's Mac is the same with or without its control
    // socket: its system files are there before the first monitor looks.
    if (desktop) writeSystemFiles();
    // Has to come after the choice of desktopCapture_ above: capture() is resolved once here, and
    // called any earlier it would tie the microphone to the simulated devices even where the real
    // ones are in use.
    microphoneAudio_ = std::make_unique<creator::CaptureMicrophoneAudio>(capture());
    if (desktop) speech_ = std::make_unique<platform::DesktopSpeechRecognition>();
    else speech_ = std::make_unique<platform::SimSpeechRecognition>();
}

// Brings the parts that depend on the hardware into line with a model. It needs audio_, speakers_
// and power_ to be made. The speakers take the product's name, so a model called "MacBook Pro"
// gets "MacBook Pro Speakers".
void SimulatedMac::followModel(const platform::SimHardwareModel& model) {
    model_ = &model;
    audio_->setName(speakers_, model.productName + " Speakers");
    auto battery = power_->battery();
    // The battery is replaced only when its presence changes. Going from one laptop to another
    // keeps the charge that the control socket may have set, while going from a laptop to a
    // desktop takes the battery away and puts the machine on mains power.
    if (battery.present == model.hasBattery) return;
    // A desktop runs from the mains; a laptop comes with its battery as it
    // starts.
    battery = model.hasBattery ? platform::SimPower::Battery{}
                               : platform::SimPower::Battery{.present = false, .onAC = true};
    power_->setBattery(battery);
}

// Falls back to the simulated devices when desktopCapture_ was not made, which is the case without
// a desktop or when VELKA_SIM_CONTROL is set. The simulated ones exist either way, so their
// control events can be registered regardless.
platform::Capture& SimulatedMac::capture() {
    if (desktopCapture_) return *desktopCapture_;
    return *simCapture_;
}

// Goes by the display instead: x11ScreenCapture_ exists on a desktop run with DISPLAY set, whether
// or not the control socket is in use. A driven run can thus pair simulated cameras with
// recordings of the real screen.
platform::ScreenCapture& SimulatedMac::screenCapture() {
    if (x11ScreenCapture_) return *x11ScreenCapture_;
    return *simScreenCapture_;
}

platform::Sounds& SimulatedMac::sounds() {
    if (desktopSounds_) return *desktopSounds_;
    return *simSounds_;
}

// The simulated keys are the fallback when X11 offers none. The "hotKey" control event makes the
// same choice, so its key presses reach the object that the application registered with.
platform::HotKeys& SimulatedMac::hotKeys() {
    if (x11HotKeys_) return *x11HotKeys_;
    return *simHotKeys_;
}

// The body runs before the members are destroyed, so the native SMC code lets go of smc_ while it
// still exists. Without this it would keep a dangling pointer.
SimulatedMac::~SimulatedMac() {
    native::attachSmc(nullptr);
}

void SimulatedMac::haltAudio() { audioTaps_->halt(); }

// Off the desktop there is no PointerInput, and the simulated monitors are handed out directly;
// mouseLocation() then knows the simulated pointer alone.
platform::EventMonitors& SimulatedMac::events() {
    if (pointer_) return *pointer_;
    return *simEvents_;
}

// Gathers references to this object's parts, joined by the system, defaults and folders of
// app::services(). The bundle owns almost nothing, so it may be used only while this object lives;
// networkQuality and shortcuts are the shared pointers in it. Interface counters and network paths
// are both served by network_, which keeps them consistent.
platform::Services SimulatedMac::services() {
    const auto& services = app::services();
    return {
        .loop = loop_,
        .screens = *screens_,
        .events = events(),
        .windowServer = *windowServer_,
        .distributed = *distributed_,
        .workspace = *workspace_,
        .audio = *audio_,
        .displays = *displays_,
        .keyboard = *keyboard_,
        .system = *services.system,
        .defaults = *services.defaults,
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
        .interfaceCounters = *network_,
        .networkPaths = *network_,
        .location = *location_,
        .cameras = *cameras_,
        .http = *http_,
        .pasteboard = *pasteboard_,
        .hotKeys = hotKeys(),
        .sounds = sounds(),
        .dragPasteboard = *dragPasteboard_,
        .fileSearch = *fileSearch_,
        .songRecognition = *songRecognition_,
        .sharing = *sharing_,
        .wifi = *wifi_,
        .systemControls = *systemControls_,
        .powerAssertions = *powerAssertions_,
        .capture = capture(),
        .screenCapture = screenCapture(),
        .speech = speech_.get(),
        .microphoneAudio = microphoneAudio_.get(),
        .networkQuality = networkQuality_,
        .shortcuts = shortcuts_,
    };
}

// Adds what the island needs beyond the platform services. The now-playing helper learns through
// its environment which socket to talk to; when mediaFramework_ has no socket, nowPlayingLauncher
// keeps the value that the constructor of Services gave it.
island::IslandController::Services SimulatedMac::islandServices(app::SettingsStore& store) {
    island::IslandController::Services made(services(), store);
    made.updater = updater_.get();
    if (const auto socket = mediaFramework_->socketPath())
        made.nowPlayingLauncher =
            media::perlHelperLauncher(loop_, {{"MEDIAREMOTE_SIM_SOCKET", socket->string()}});
    return made;
}

// Registers the events of the parts with the control socket. Many handlers capture this object or
// its parts by pointer or reference, so the control must not run them once this object is gone.
void SimulatedMac::addControlEvents(platform::SimControl& control) {
    // Null when the application's system information is not the simulated kind; the screens
    // receive that null and so have to cope with it.
    auto* system = dynamic_cast<platform::SimSystemInfo*>(app::services().system);
    screens_->addControlEvents(control, system);
    windowServer_->addControlEvents(control, *screens_, *workspace_, *distributed_);
    distributed_->addControlEvents(control);
    simEvents_->addControlEvents(control);
    audio_->addControlEvents(control);
    audioTaps_->addControlEvents(control);
    power_->addControlEvents(control);
    displays_->addControlEvents(control);
    keyboard_->addControlEvents(control);
    platform::addControlEvents(control, accessibility_->controlEvents());
    platform::addControlEvents(control, notificationCenter_->controlEvents());
    calendar_->addControlEvents(control);
    platform::addControlEvents(control, location_->controlEvents());
    platform::addControlEvents(
        control, notificationControlEvents(loop_, *notificationCenter_, *workspace_,
                                           *app::services().system, *app::services().folders));
    scripts_->addControlEvents(control);
    networkQuality_->addControlEvents(control);
    shortcuts_->addControlEvents(control);
    mediaFramework_->addControlEvents(control);
    bluetooth_->addControlEvents(control);
    microphoneModes_->addControlEvents(control);
    fileProgress_->addControlEvents(control, app::services().folders->downloads());
    cameras_->addControlEvents(control);
    simCapture_->addControlEvents(control);
    network_->addControlEvents(control);
    sharing_->addControlEvents(control);
    platform::addControlEvents(control, wifi_->controlEvents());
    platform::addControlEvents(control, systemControls_->controlEvents(audio_.get()));
    platform::addControlEvents(control, powerAssertions_->controlEvents());
    control.add(
        "screenshot", "the screenshot tool saves a file into its folder: {name?, recording?}",
        [this](const nlohmann::json& request) -> nlohmann::json {
            const bool recording = platform::SimControl::flag(request, "recording", false);
            // The default follows the kind of file. A given name without an extension gains one
            // further down, so "shot" becomes "shot.png", or "shot.mov" for a recording, while
            // "shot.jpg" stays as it is.
            std::string name = recording ? "Screen Recording.mov" : "Screenshot.png";
            if (request.contains("name")) name = platform::SimControl::text(request, "name");
            // Keeps the file directly inside the screenshot folder: "a/b.png" fails on its slash,
            // and "..", like ".hidden.png", on its leading dot.
            if (name.empty() || name.find('/') != std::string::npos || name.starts_with("."))
                throw platform::SimControl::BadRequest("name must be a plain, visible file name");
            // The tool always gives its files their type's extension.
            if (std::filesystem::path(name).extension().empty()) name += recording ? ".mov" : ".png";
            const auto& services = app::services();
            // Asks the watcher's own function for the folder, so the file lands where the watcher
            // looks even if the defaults name another place.
            const auto folder =
                watchers::ScreenshotWatcher::defaultFolder(*services.defaults, *services.folders);
            const auto file = folder / name;
            (void)rt::createDirectories(folder);
            // A recording gets just these four bytes as its content, so it serves to show that a
            // file has arrived and cannot be played. A screenshot replaces them with a true PNG
            // picture.
            std::string data = "moov";
            if (!recording) {
                QImage image(640, 400, QImage::Format_RGB32);
                image.fill(QColor(36, 52, 86));
                QPainter painter(&image);
                painter.fillRect(60, 60, 360, 220, QColor(235, 190, 70));
                // The painter has to be finished before the image is read for saving, as it may
                // still hold on to the image until then.
                painter.end();
                QByteArray png;
                QBuffer buffer(&png);
                buffer.open(QIODevice::WriteOnly);
                image.save(&buffer, "PNG");
                // Copied with an explicit length because PNG data contains zero bytes, at which a
                // copy as a C string would stop.
                data.assign(png.constData(), static_cast<size_t>(png.size()));
            }
            // Written whole and renamed into place: whatever stood at the name
            // (a FIFO included) is replaced, never written through.
            if (auto written = rt::writeFileAtomic(file, data); !written)
                throw platform::SimControl::BadRequest("could not write " + file.string() + ": " +
                                                       written.message);
            // The tool marks its file just after writing it; the watcher hears
            // of the file only once this handler has returned.
            attributes_->set(file, watchers::ScreenshotWatcher::captureAttribute, "1");
            return {{"file", file.string()}};
        });
    addMicrophoneControlEvent(control);
    platform::addControlEvents(control, softwareUpdate_->controlEvents());
    addToolControlEvents(control);
    addFocusControlEvents(control);
    addPlayerControlEvents(control);
    addSongControlEvents(control);
}

// Produces the signs of a recording in three steps: the application runs, an audio process object
// with its number reads input, and the built-in microphone is marked as in use. No sound is
// delivered; only what the audio system reports about the recording changes.
void SimulatedMac::addMicrophoneControlEvent(platform::SimControl& control) {
    // Another application records: its audio process reads input and the
    // built-in microphone runs somewhere, as the system reports them.
    control.add(
        "microphone",
        "another application starts or stops recording from the microphone: {\"on\": true, "
        "\"app\": a bundle identifier (com.apple.FaceTime)}",
        [this](const nlohmann::json& request) -> nlohmann::json {
            namespace field = platform::simfield;
            using platform::fourCC;
            // Leaving "on" out starts a recording, so an empty request means that
            // com.apple.FaceTime begins to record.
            const bool on = field::optionalBool(request, "on").value_or(true);
            const std::string bundleID =
                field::optionalString(request, "app").value_or("com.apple.FaceTime");
            if (bundleID.empty()) field::reject("app", "a bundle identifier");
            // Audio properties are raw bytes, so a number goes in as its four bytes in the
            // machine's own order; memcpy avoids any question of alignment.
            auto u32 = [](uint32_t v) {
                platform::Audio::Bytes bytes(4);
                std::memcpy(bytes.data(), &v, 4);
                return bytes;
            };
            // Found in three steps: an instance that already runs, else a sample application
            // launched by its identifier, else a plain application launched with the identifier
            // serving as its name as well. Even an unknown identifier thus ends up with a process
            // number.
            int pid = 0;
            if (auto running = workspace_->runningApplications(bundleID); !running.empty())
                pid = running.front().pid;
            else if (auto launched = platform::launchSampleApplication(*workspace_, bundleID))
                pid = *launched;
            else
                pid = workspace_->launch({0, bundleID, bundleID, std::nullopt,
                                          platform::ActivationPolicy::regular});
            // One audio process object per application, made on its first use.
            auto [object, added] = microphoneProcesses_.try_emplace(
                bundleID, kFirstAudioProcess + static_cast<uint32_t>(microphoneProcesses_.size()));
            // Written on each request, not just the first: the application may have been started
            // anew with another process number while its audio object stays the same. Both
            // properties are also set before a new object enters the list below, so whoever reacts
            // to the list finds them in place.
            audio_->setProperty(object->second, {fourCC("ppid")}, u32(static_cast<uint32_t>(pid)));
            audio_->setProperty(object->second, {fourCC("piri")}, u32(on ? 1 : 0));
            // Only a new object changes the list, so only then is it written again. Its value is
            // the object numbers one after the other: the first application gets
            // kFirstAudioProcess, the second that number plus one, and the list is then 8 bytes
            // long. Nothing here removes an entry, so counting the map keeps the numbers distinct.
            if (added) {
                platform::Audio::Bytes list;
                for (const auto& [id, process] : microphoneProcesses_) {
                    const auto bytes = u32(process);
                    list.insert(list.end(), bytes.begin(), bytes.end());
                }
                audio_->setProperty(platform::kAudioSystemObject, {fourCC("prs#")}, list);
            }
            // The device stays in use as long as one process still reads from it. If two
            // applications record and one stops, the other's flag is still 1 and the microphone
            // keeps running.
            bool anyOn = false;
            for (const auto& [id, process] : microphoneProcesses_)
                anyOn = anyOn || audio_->uint32(process, {fourCC("piri")}) == 1u;
            audio_->setProperty(microphone_, {fourCC("gone")}, u32(anyOn ? 1 : 0));
            return {{"pid", pid}};
        });
}

void SimulatedMac::addSongControlEvents(platform::SimControl& control) {
    // A song plays near the Mac: its catalogue entry (made from its title, so
    // the same title is the same song) and `seconds` of it from its fifth
    // second on, heard by the listening song page at once.
    control.add(
        "song",
        "a song plays near the microphone: {\"title\", \"artist\"?, \"artwork\"?, "
        "\"link\"? (URLs), \"seconds\"? (6)}",
        [this](const nlohmann::json& request) -> nlohmann::json {
            namespace field = platform::simfield;
            // Length in seconds of each melody. The limit on "seconds" is derived from it: the
            // clip starts at second 5, so at most 30 - 5 = 25 seconds are left to play. The
            // default of 6 plays from second 5 to second 11.
            constexpr double kLength = 30;
            const auto title = field::optionalString(request, "title");
            if (!title || title->empty()) field::reject("title", "a song title");
            const auto artist = field::optionalString(request, "artist");
            const auto artwork = field::optionalString(request, "artwork");
            const auto link = field::optionalString(request, "link");
            const double seconds =
                field::optionalPositive(request, "seconds", kLength - 5).value_or(6);
            // The same title gives the same seed and therefore the same melody for as long as the
            // process runs. std::hash promises no more than that, so the value must not be stored
            // and compared with another run's.
            const auto seed = static_cast<uint32_t>(std::hash<std::string>{}(*title));
            auto& recognition = *songRecognition_;
            auto audio = platform::SimSongRecognition::melody(seed, kLength);
            // A title enters the catalogue once. When it plays again, the melody is fed again but
            // a different artist, artwork or link in the later request has no effect.
            if (songsAdded_.insert(*title).second) {
                platform::MatchedMediaItem item;
                item.title = *title;
                item.artist = artist;
                item.artworkURL = artwork;
                item.webURL = link;
                // The item is moved because nothing reads it afterwards; audio is not, since the
                // clip below is still cut from it.
                recognition.addSong({std::move(item), audio});
            }
            // Counted before the sound is fed, so the reply tells how many sessions were there to
            // hear it, even if the sound itself ends some of them. A reply of 0 means that nobody
            // was listening.
            const size_t listening = recognition.listeningSessions();
            recognition.feedMicrophone(platform::SimSongRecognition::clip(audio, 5, seconds));
            return {{"listening", listening}};
        });
}

void SimulatedMac::addPlayerControlEvents(platform::SimControl& control) {
    // The music player announces every change of its track and state with a
    // distributed notification; the now-playing monitor follows it while the
    // helper has no item of its own.
    control.add(
        "player",
        "the music player plays, pauses or stops: {\"state\":\"playing\"|\"paused\"|\"stopped\", "
        "\"title\", \"artist\", \"album\", \"duration\" (s), \"position\" (s)}",
        [this](const nlohmann::json& request) -> nlohmann::json {
            namespace field = platform::simfield;
            const std::string state = field::optionalString(request, "state").value_or("playing");
            // Translates the request's words into the spelling the notification carries, and
            // serves as the list of permitted states as well.
            static const std::map<std::string, const char*> states = {
                {"playing", "Playing"}, {"paused", "Paused"}, {"stopped", "Stopped"}};
            auto known = states.find(state);
            if (known == states.end()) field::reject("state", "playing, paused or stopped");
            nlohmann::json info = {{"Player State", known->second}};
            const auto title = field::optionalString(request, "title");
            // A stopped player may leave its title out, since nothing is playing; the two other
            // states describe a track and need one.
            if (state != "stopped" && (!title || title->empty()))
                field::reject("title", "a track title");
            if (title) info["Name"] = *title;
            if (auto artist = field::optionalString(request, "artist")) info["Artist"] = *artist;
            if (auto album = field::optionalString(request, "album")) info["Album"] = *album;
            // The player gives its length in milliseconds.
            if (auto duration = field::optionalPositive(request, "duration", 86400))
                info["Total Time"] = *duration * 1000;
            // Position 0, the start of a track, is valid, so the reader for positive numbers used
            // for the duration would not do; negatives are refused separately. The units differ: a
            // duration of 200 goes out as 200000 milliseconds, a position of 12.5 stays 12.5
            // seconds.
            if (auto position = field::optionalCoordinate(request, "position", 86400)) {
                if (*position < 0) field::reject("position", "a number from 0");
                info["Playback Position"] = *position;
            }
            // A player that announces a track runs.
            if (state != "stopped") platform::launchSampleApplication(*workspace_, "com.apple.Music");
            // Posted last, after every check has passed and the player has been launched: a
            // refused request announces nothing, and a listener that looks for the player finds it
            // running.
            distributed_->post("com.apple.Music.playerInfo", info.dump());
            return nullptr;
        });
}

void SimulatedMac::addToolControlEvents(platform::SimControl& control) {
    using Json = nlohmann::json;
    // The events are collected first and registered together at the end. Their handlers read the
    // pasteboard and hot key members when they run, not when they are registered.
    std::vector<platform::SimControlEvent> events;
    events.push_back(
        {"hotKey",
         "presses a key combination: {\"keyCode\":0...127 (ANSI positions: 9 is V, 49 Space), "
         "\"modifiers\":[\"command\"|\"shift\"|\"option\"|\"control\", ...]}",
         [this](const Json& request) -> Json {
             const auto keyCode = platform::simfield::optionalInteger(request, "keyCode", 0, 127);
             // Tests whether the field was given, not whether it is zero: key code 0 is a valid
             // key and passes.
             if (!keyCode) platform::simfield::reject("keyCode", "a whole number from 0 to 127");
             uint32_t modifiers = 0;
             if (const Json* list = platform::simfield::find(request, "modifiers")) {
                 if (!list->is_array())
                     platform::simfield::reject("modifiers", "a list of modifier names");
                 for (const Json& m : *list) {
                     // An entry that is not a string becomes an empty name, which matches none of
                     // the modifiers and so ends in the same refusal as a misspelt one. Repeating
                     // a name does no harm, as its bit is simply set again.
                     const std::string name = m.is_string() ? m.get<std::string>() : "";
                     if (name == "command")
                         modifiers |= platform::HotKeyModifier::command;
                     else if (name == "shift")
                         modifiers |= platform::HotKeyModifier::shift;
                     else if (name == "option")
                         modifiers |= platform::HotKeyModifier::option;
                     else if (name == "control")
                         modifiers |= platform::HotKeyModifier::control;
                     else
                         platform::simfield::reject("modifiers",
                                                    "command, shift, option or control");
                 }
             }
             const auto code = static_cast<uint32_t>(*keyCode);
             // On a real display the keystroke goes through the X server, as
             // the user's would.
             const bool registered = x11HotKeys_ ? x11HotKeys_->sendKeystroke(code, modifiers)
                                                 : simHotKeys_->press(code, modifiers);
             // Hands on the answer of whichever side took the key. A combination that was not
             // delivered is reported as false rather than as an error.
             return Json{{"delivered", registered}};
         }});
    events.push_back({"copy", "another application copies: {\"text\":...} or {\"files\":[paths]}",
                      [this](const Json& request) -> Json {
                          // Text wins when a request holds both: the files are then not even
                          // looked at.
                          if (auto text = platform::simfield::optionalString(request, "text")) {
                              pasteboard_->clearContents();
                              pasteboard_->setString(*text);
                              return nullptr;
                          }
                          const Json* files = platform::simfield::find(request, "files");
                          if (!files || !files->is_array() || files->empty())
                              platform::simfield::reject(
                                  "text", "a string (or \"files\": a list of paths)");
                          // The whole list is read and checked before the pasteboard is cleared,
                          // so one bad entry refuses the request and leaves the earlier contents
                          // in place.
                          std::vector<std::string> paths;
                          for (const Json& f : *files) {
                              if (!f.is_string())
                                  platform::simfield::reject("files", "a list of paths");
                              paths.push_back(f.get<std::string>());
                          }
                          pasteboard_->clearContents();
                          pasteboard_->setFileURLs(paths);
                          return nullptr;
                      }});
    events.push_back(
        {"dragFiles",
         "a mouse drag now carries these files: {\"files\":[paths]} (then drag the pointer)",
         [this](const Json& request) -> Json {
             // Unlike "copy", this accepts an empty list, which leaves the drag pasteboard cleared
             // and carrying no files.
             const Json* files = platform::simfield::find(request, "files");
             if (!files || !files->is_array())
                 platform::simfield::reject("files", "a list of paths");
             std::vector<std::string> paths;
             for (const Json& f : *files) {
                 if (!f.is_string()) platform::simfield::reject("files", "a list of paths");
                 paths.push_back(f.get<std::string>());
             }
             // The drag pasteboard is simulated even on a desktop run, so this works the same in
             // both and leaves the user's clipboard alone.
             dragPasteboard_->clearContents();
             dragPasteboard_->setFileURLs(paths);
             return nullptr;
         }});
    platform::addControlEvents(control, std::move(events));
}

namespace {

// The system keeps the Focus state in two files of the user's home; switching
// a Focus writes them as the system would (none: no Focus on).
void writeFocusFiles(const std::optional<std::string>& mode) {
    const auto folder = focus::FocusMonitor::folderIn(app::services().folders->home());
    // The folder is made for its owner alone. A failure is thrown as BadRequest, so the control
    // socket can pass the reason on; callers outside the socket catch it themselves.
    if (auto made = rt::createDirectories(folder, 0700); !made)
        throw platform::SimControl::BadRequest(made.message);
    // Stays an empty list when no mode is given, and that emptiness is how the file says that no
    // Focus is on.
    nlohmann::json records = nlohmann::json::array();
    // Modes that are already configured are kept, so the present file is read first. One that is
    // missing, longer than the limit or not valid JSON ends up as an empty object, and the
    // configuration starts afresh.
    auto configurations = rt::parseJson(rt::readPlacedFile(folder / "ModeConfigurations.json",
                                                            app::FocusOutline::maxFileBytes)
                                             .value_or(""))
                              .value_or(nlohmann::json::object());
    // Valid JSON can still be a list or a number, on which the lookup by name below would throw.
    if (!configurations.is_object()) configurations = nlohmann::json::object();
    // Looking up a missing key or index in a json value that can be changed creates it, so an
    // empty object grows to {"data":[{"modeConfigurations":...}]} here. byId is a reference into
    // that document, so what is added to it is written out with the rest.
    auto& byId = configurations["data"][0]["modeConfigurations"];
    if (!byId.is_object()) byId = nlohmann::json::object();
    if (mode) {
        const double now =
            std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch())
                .count();
        records.push_back({{"assertionDetails", {{"assertionDetailsModeIdentifier", *mode}}},
                           {"assertionStartDateTimestamp", now}});
        // Only a mode not yet known gets an entry, with nothing but its identifier. An existing
        // entry may hold a name and more, which overwriting would lose.
        if (!byId.contains(*mode)) byId[*mode] = {{"mode", {{"modeIdentifier", *mode}}}};
    }
    (void)rt::writeFileAtomic(folder / "ModeConfigurations.json", configurations.dump());
    // The extra braces make "data" a list holding one object, the shape that the path starting
    // with /data/0 in switchFocus reads back. This file is written after the configurations, so
    // whoever reacts to the new assertion can already find its mode there.
    nlohmann::json assertions = {{"data", {{{"storeAssertionRecords", records}}}}};
    if (auto written = rt::writeFileAtomic(folder / "Assertions.json", assertions.dump());
        !written)
        throw platform::SimControl::BadRequest(written.message);
}

// A Focus shortcut that runs: "on" switches its mode on; "off" ends the
// Focus only when it is that mode's.
void switchFocus(const platform::SimShortcuts::FocusAction& action) {
    // Switching on needs no look at the current state: the given mode simply replaces whatever was
    // active.
    std::optional<std::string> next = action.mode;
    if (!action.enable) {
        const auto folder = focus::FocusMonitor::folderIn(app::services().folders->home());
        const auto assertions = rt::parseJson(
            rt::readPlacedFile(folder / "Assertions.json", app::FocusOutline::maxFileBytes).value_or(""));
        // Stays empty when the file is missing, unreadable, not of the expected shape or lists no
        // record; in each case no Focus counts as active.
        std::optional<std::string> active;
        try {
            // The path leads to the mode of the first record, and writeFocusFiles writes no more
            // than one. The check for a string matters because get would throw on any other type.
            const nlohmann::json::json_pointer at(
                "/data/0/storeAssertionRecords/0/assertionDetails/assertionDetailsModeIdentifier");
            if (assertions && assertions->contains(at) && assertions->at(at).is_string())
                active = assertions->at(at).get<std::string>();
        } catch (const nlohmann::json::exception&) {
        }
        // With the work Focus on, a shortcut that ends the sleep Focus changes nothing. It returns
        // here as well when no Focus is on, so the files are not rewritten for nothing.
        if (active != action.mode) return;
        next = std::nullopt;
    }
    try {
        writeFocusFiles(next);
    } catch (const platform::SimControl::BadRequest&) {
        // The files could not be written: the Focus stays as it was.
    }
}

}  // namespace

void SimulatedMac::writeSystemFiles() {
    // A Mac has its Focus files from the start (no Focus on), so the first
    // switch is a change the Focus monitor sees like any other.
    const auto folder = focus::FocusMonitor::folderIn(app::services().folders->home());
    // The variant with an error code does not throw. If the check itself fails, the file counts as
    // missing and the write below is tried.
    std::error_code ec;
    if (!std::filesystem::exists(folder / "Assertions.json", ec)) {
        try {
            // Runs only when the file is missing, so a Focus that an earlier run left on stays on
            // and calling this method again changes nothing. Failures are swallowed: the
            // application has to start even if its home cannot be written.
            writeFocusFiles(std::nullopt);
        } catch (const platform::SimControl::BadRequest&) {
        }
    }
    // ... and its notification database, empty until something is posted.
    (void)createNotificationDatabase(*app::services().system, *app::services().folders);
}

void SimulatedMac::addFocusControlEvents(platform::SimControl& control) {
    // A desktop run has already done this in its constructor, where this second call finds the
    // files present. Without a desktop it is the first time, and the files have to exist before a
    // "focus" event can count as a change.
    writeSystemFiles();
    control.add(
        "focus",
        "switches the Focus: {\"mode\"} (an identifier such as \"com.apple.focus.work\"; absent: "
        "no Focus); the mode is added to the configured ones when new",
        [](const nlohmann::json& request) -> nlohmann::json {
            // Leaving "mode" out gives an empty optional, which writeFocusFiles takes as switching
            // the Focus off. A failed write is thrown from there and becomes the answer to the
            // request.
            writeFocusFiles(platform::simfield::optionalString(request, "mode"));
            return nullptr;
        });
}

// Registers the events that look at the island or operate it as its user would. The handlers keep
// a reference to the controller, so it has to outlive their registration.
void addIslandControlEvents(platform::SimControl& control, island::IslandController& controller) {
    control.add(
        "island", "the island's state: presentation, primary, alert, hover, pin, panel frame, whether "
        "the panel is on screen, hub, whether the hub's header offers the status menu, the query typed in the "
        "search panel or the clipboard picker",
        [&controller](const nlohmann::json&) {
            auto& model = controller.model();
            nlohmann::json reply;
            reply["presentation"] = island::IslandModel::name(model.presentation());
            const auto primary = model.primary();
            // Wrapped in json on both sides because the two branches of a conditional need one
            // common type; the same pattern is used for the other values here that may be null.
            reply["primary"] = primary ? nlohmann::json(primary->id) : nlohmann::json(nullptr);
            const auto& alert = *model.alert;
            reply["alert"] = alert ? nlohmann::json(alert->id) : nlohmann::json(nullptr);
            reply["hovering"] = model.isHovering.value();
            reply["pinned"] = *model.isPinned;
            reply["floating"] = *model.floating;
            reply["hidden"] = controller.panelHidden();
            // What the screen shows, whatever the model says.
            reply["onScreen"] = controller.panel().onScreen();
            reply["presents"] = controller.panel().presents();
            const rt::Rect f = controller.panel().frame();
            reply["frame"] = {f.x, f.y, f.width, f.height};
            reply["notch"] = {model.notchSize->width, model.notchSize->height};
            const auto& hub = *model.hub;
            reply["hub"] = hub ? nlohmann::json(hub->id) : nlohmann::json(nullptr);
            reply["hubPage"] = hub::pageName(controller.hubState().page.value());
            // Tells whether a handler for the status menu is set at all; it is not called.
            reply["hubStatusMenu"] = controller.openStatusMenu != nullptr;
            // What is typed in the open search panel or clipboard picker.
            reply["query"] = nullptr;
            // Each query is read only while its own panel is the open hub, since a model may still
            // be there after its panel has closed. The key is set to null beforehand, so the reply
            // contains it in either case.
            if (hub && hub->id == "search" && controller.searchModel())
                reply["query"] = *controller.searchModel()->query();
            else if (hub && hub->id == "clipboard-picker" && controller.clipboardPicker())
                reply["query"] = *controller.clipboardPicker()->query();
            return reply;
        });
    control.add(
        "media", "what the island plays: the now-playing item (title, artist, album, playing, app, pid) or "
        "null, its artwork's size in pixels and the colour at its centre (\"#rrggbb\") or null, and the "
        "players listed (pid, title, artist, playing, app)",
        [&controller](const nlohmann::json&) {
            const auto& monitor = controller.nowPlaying();
            // Null both when the source application is unknown and when it is known but has no
            // bundle identifier.
            auto appOf = [](const std::optional<media::NowPlayingMonitor::SourceApp>& app) {
                return app && app->bundleID ? nlohmann::json(*app->bundleID) : nlohmann::json(nullptr);
            };
            nlohmann::json reply;
            reply["media"] = nullptr;
            if (const auto& item = *monitor.media) {
                reply["media"] = {{"title", item->title},   {"artist", item->artist},
                                  {"album", item->album},   {"playing", item->isPlaying},
                                  {"app", appOf(item->app)}, {"pid", item->pid ? nlohmann::json(*item->pid) : nullptr}};
            }
            reply["artwork"] = nullptr;
            if (const auto& image = *monitor.artwork) {
                // Integer division picks the pixel: an image of 300 by 200 is read at 150, 100.
                // One pixel is enough to tell which artwork is shown without sending the picture.
                const QColor centre = image->pixelColor(image->width() / 2, image->height() / 2);
                reply["artwork"] = {{"width", image->width()},
                                    {"height", image->height()},
                                    {"color", centre.name().toStdString()}};
            }
            // Made a list explicitly: a json value that is never appended to would otherwise be
            // answered as null instead of [].
            reply["sources"] = nlohmann::json::array();
            for (const auto& source : *monitor.sources)
                reply["sources"].push_back({{"pid", source.pid},
                                            {"title", source.title},
                                            {"artist", source.artist},
                                            {"playing", source.isPlaying},
                                            {"app", appOf(source.app)}});
            return reply;
        });
    control.add(
        "search", "the open search panel's rows as shown: each one's title and the picture file of its icon "
        "(null where the row shows a symbol); no rows while the panel is closed",
        [&controller](const nlohmann::json&) {
            nlohmann::json rows = nlohmann::json::array();
            // Three conditions in a fixed order: the model exists, some hub is open, and it is the
            // search. The second guards the third, which reads the value of the optional.
            if (const auto* search = controller.searchModel(); search && controller.model().hub->has_value() &&
                                                               (*controller.model().hub)->id == "search") {
                for (const auto& result : *search->results()) {
                    nlohmann::json icon = nullptr;
                    if (result.fileURL) {
                        // As the row draws it: a file that is no picture is the symbol.
                        const auto file = controller.workspace().iconForFile(*result.fileURL).imageFile;
                        if (!file.empty() && island::iconImage(file)) icon = file.string();
                    }
                    rows.push_back({{"title", result.title}, {"icon", icon}});
                }
            }
            return nlohmann::json{{"results", rows}};
        });
    control.add("hubPage",
                "opens the hub (when closed) on a page: {\"page\":\"home\"|\"quick\"|\"wifi\"|"
                "\"bluetooth\"|\"awake\"|\"timer\"|\"audio\"|\"focus\"|\"shelf\"|\"song\"}",
                [&controller](const nlohmann::json& request) -> nlohmann::json {
                    const std::string name = platform::SimControl::text(request, "page");
                    using Page = hub::HubState::Page;
                    // Compares the request with the names of these pages in turn. The prompter's
                    // page is not among them, so its name is refused here; the "prompter" event is
                    // what opens it.
                    for (Page page : {Page::home, Page::timer, Page::audio, Page::focus,
                                      Page::shelf, Page::quick, Page::wifi, Page::bluetooth,
                                      Page::awake, Page::song}) {
                        if (name == hub::pageName(page)) {
                            controller.openHubPage(page);
                            return nullptr;
                        }
                    }
                    throw platform::SimControl::BadRequest("\"page\": no such hub page");
                });
    control.add(
        "prompter",
        "the teleprompter as the user runs it from the hub's page: {\"text\"?: the script, "
        "\"run\"?: true starts it, false goes back to the page (which saves a recording), "
        "\"record\"?: (false) true starts it recording, or the running one}; answers whether "
        "it runs and the index of the word voice following last heard (\"word\", null before "
        "the first)",
        [&controller](const nlohmann::json& request) -> nlohmann::json {
            namespace field = platform::simfield;
            const auto text = field::optionalString(request, "text");
            const auto run = field::optionalBool(request, "run");
            const bool record = field::optionalBool(request, "record").value_or(false);
            auto& prompter = controller.prompter();
            // Asking for a start while the teleprompter already runs does not start it over; such
            // a request can still change the text or begin a recording.
            const bool starts = run && *run && !controller.prompterRunning();
            // The script that would be shown: the one in this request, or else the one the
            // prompter already holds. Checking it first means a refused start leaves the
            // prompter's text untouched.
            const std::string& script = text ? *text : *prompter.text;
            // An empty script counts as blank too, since all_of is true for an empty range. The
            // parameter is unsigned char because isspace is undefined for negative values, which
            // the bytes of non-ASCII letters can have as plain char.
            if (starts && std::all_of(script.begin(), script.end(), [](unsigned char c) {
                    return std::isspace(c) != 0;
                }))
                field::reject("text", "a script that is not blank");
            if (text) prompter.text = *text;
            if (starts) {
                // From the page, as the user starts it: the hub is open.
                controller.openHubPage(hub::HubState::Page::prompter);
                // Takes the wish to record along, so the separate branch for recording below is
                // only for a teleprompter that was already running.
                controller.startPrompter(record);
            } else if (run && !*run && controller.prompterRunning()) {
                controller.backFromPrompter();
            } else if (record && controller.prompterRunning()) {
                // As the running teleprompter's own record button does.
                controller.recorder().start();
            }
            // A negative position means that no word has been heard yet, and it is answered as
            // null; 0 is the first word and is answered as 0.
            const int word = prompter.follower().position();
            return {{"running", controller.prompterRunning()},
                    {"word", word >= 0 ? nlohmann::json(word) : nlohmann::json(nullptr)}};
        });
    control.add(
        "quickSettings",
        "the quick settings as the user switches them: {\"toggle\"?: \"wifi\"|\"bluetooth\"|"
        "\"dark\"|\"nightShift\"|\"icons\"|\"mic\"|\"lock\", \"awake\"?: minutes (0: off, "
        "null: until off), \"join\"?: a network name, \"password\"?: the prompt's text, then "
        "submitted}; answers the model's state",
        [&controller](const nlohmann::json& request) -> nlohmann::json {
            namespace field = platform::simfield;
            auto& quick = controller.quickSettings();
            const auto toggle = field::optionalString(request, "toggle");
            // Maps each name to the method it runs, so checking a name and calling its method use
            // the same table and cannot drift apart.
            static const std::map<std::string, void (quicksettings::QuickSettings::*)()> toggles{
                {"wifi", &quicksettings::QuickSettings::toggleWiFi},
                {"bluetooth", &quicksettings::QuickSettings::toggleBluetooth},
                {"dark", &quicksettings::QuickSettings::toggleDarkMode},
                {"nightShift", &quicksettings::QuickSettings::toggleNightShift},
                {"icons", &quicksettings::QuickSettings::toggleDesktopIcons},
                {"mic", &quicksettings::QuickSettings::toggleMic},
                {"lock", &quicksettings::QuickSettings::lockScreen}};
            if (toggle && !toggles.contains(*toggle))
                field::reject("toggle", "wifi, bluetooth, dark, nightShift, icons, mic or lock");
            // Looked up by hand because three cases differ: absent leaves the awake state alone,
            // null keeps the Mac awake until switched off, and a number is a count of minutes up
            // to 24 * 60 = 1440, with 0 for off.
            const nlohmann::json* awake = field::find(request, "awake");
            std::optional<int64_t> minutes;
            if (awake && !awake->is_null()) {
                minutes = field::optionalInteger(request, "awake", 0, 24 * 60);
            }
            const auto join = field::optionalString(request, "join");
            const auto password = field::optionalString(request, "password");
            // All fields have been read and checked by now. A request with a valid toggle but a
            // wrong "awake" is therefore refused before anything is switched.
            if (toggle) (quick.*toggles.at(*toggle))();
            if (awake) quick.keepAwake(minutes ? std::optional<int>(int(*minutes)) : std::nullopt);
            if (join) {
                // Only a network in the current list can be joined. A name that is not in it does
                // nothing here and raises no error, so compare "network" and "networks" in the
                // reply.
                for (const auto& n : quick.networks.value())
                    if (n.ssid == *join) quick.join(n);
            }
            if (password) {
                // Comes after the join, so one request can both choose a network and answer the
                // password prompt that this brings up. The text has to be in the model before it
                // is submitted.
                quick.password = *password;
                quick.submitPassword();
            }
            // Built after the actions, so it shows what they have changed up to this point.
            // Whatever settles later on the main loop appears in the answer to a later request,
            // and one with no fields just reads the state.
            nlohmann::json reply;
            const auto& wifi = quick.wifi.value();
            reply["wifi"] = {{"on", wifi.on},
                             {"network", wifi.ssid ? nlohmann::json(*wifi.ssid) : nlohmann::json(nullptr)}};
            nlohmann::json networks = nlohmann::json::array();
            for (const auto& n : quick.networks.value()) networks.push_back(n.ssid);
            reply["networks"] = networks;
            const auto& asking = quick.askingPassword.value();
            reply["askingPassword"] = asking ? nlohmann::json(*asking) : nlohmann::json(nullptr);
            const auto& error = quick.joinError.value();
            reply["joinError"] = error ? nlohmann::json(*error) : nlohmann::json(nullptr);
            const auto& bt = quick.bluetoothOn.value();
            // Null when the model holds no value for Bluetooth, which is distinct from false for
            // switched off; the night shift below is answered in the same way.
            reply["bluetooth"] = bt ? nlohmann::json(*bt) : nlohmann::json(nullptr);
            nlohmann::json devices = nlohmann::json::array();
            for (const auto& d : quick.devices.value())
                devices.push_back({{"name", d.name}, {"address", d.address}, {"connected", d.connected}});
            reply["devices"] = devices;
            // Tells only whether an end or an open-ended stay awake is set; the time itself is not
            // part of the reply.
            reply["awake"] = quick.awakeUntil->has_value();
            const auto& unavailable = quick.awakeUnavailable.value();
            reply["awakeUnavailable"] = unavailable ? nlohmann::json(*unavailable) : nlohmann::json(nullptr);
            reply["micMuted"] = *quick.micMuted;
            reply["darkMode"] = *quick.darkMode;
            const auto& night = quick.nightShift.value();
            reply["nightShift"] = night ? nlohmann::json(*night) : nlohmann::json(nullptr);
            reply["desktopIconsHidden"] = *quick.desktopIconsHidden;
            return reply;
        });
}

}  // namespace entry
