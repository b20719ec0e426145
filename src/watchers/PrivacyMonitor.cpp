/*
 * Tracks whether a camera or microphone is in use and by which applications, and publishes that as
 * one `State`. `start` listens for changes to the device lists; the `listenTo` methods then attach
 * a listener to the devices found, and device events lead to `refresh`. That method rebuilds the
 * whole state from the platform instead of patching it, so missed or repeated events do no harm.
 * It publishes on a difference and sends `started` when a device goes from unused to used.
 */
#include "watchers/PrivacyMonitor.h"

#include "app/L10n.h"

#include <algorithm>

namespace watchers {

namespace {

using platform::AudioPropertyAddress;
using platform::fourCC;
namespace audio = platform::audio;

const AudioPropertyAddress kDevices{audio::devices, audio::scopeGlobal, 0};
// Only the size of this property is read: a device with no input streams isn't a microphone.
const AudioPropertyAddress kInputStreams{audio::streams, audio::scopeInput, 0};
const AudioPropertyAddress kUID{audio::deviceUID, audio::scopeGlobal, 0};
const AudioPropertyAddress kName{audio::name, audio::scopeGlobal, 0};
const AudioPropertyAddress kRunningSomewhere{fourCC("gone"), audio::scopeGlobal, 0};
const AudioPropertyAddress kProcesses{fourCC("prs#"), audio::scopeGlobal, 0};
const AudioPropertyAddress kRunningInput{fourCC("piri"), audio::scopeGlobal, 0};
const AudioPropertyAddress kPID{fourCC("ppid"), audio::scopeGlobal, 0};

}  // namespace

PrivacyMonitor::PrivacyMonitor(rt::MainLoop& loop, Platform platform)
    : loop_(loop), platform_(std::move(platform)) {}

PrivacyMonitor::~PrivacyMonitor() = default;

// The list listeners are added before the first look at the devices, so a device that arrives in
// between isn't missed. The two calls at the end also produce the first state.
void PrivacyMonitor::start() {
    systemBlocks_.push_back(
        platform_.cameras.addDevicesListener(lifetime_.guard([this] { listenToCameras(); })));
    systemBlocks_.push_back(
        platform_.audio.addListener(platform::kAudioSystemObject, kDevices,
                                    lifetime_.guard([this] { listenToMicrophones(); })));
    listenToCameras();
    listenToMicrophones();
}

// Runs again when the camera list changes: old listeners are dropped and new ones made for the
// devices present now. A list that can't be read counts as empty. The closing `refresh` is needed
// because a new camera may already be running, or a running one may be gone.
void PrivacyMonitor::listenToCameras() {
    cameraListeners_.clear();
    for (auto camera : platform_.cameras.devices().value_or(std::vector<platform::CameraID>{}))
        cameraListeners_.push_back(
            platform_.cameras.addRunningListener(camera, lifetime_.guard([this] { refresh(); })));
    refresh();
}

void PrivacyMonitor::listenToMicrophones() {
    microphoneListeners_.clear();
    for (auto device : microphones())
        microphoneListeners_.push_back(platform_.audio.addListener(
            device, kRunningSomewhere, lifetime_.guard([this] { refresh(); })));
    refresh();
}

std::vector<platform::AudioObjectID> PrivacyMonitor::microphones() const {
    std::vector<platform::AudioObjectID> out;
    auto& a = platform_.audio;
    for (auto device :
         a.uint32List(platform::kAudioSystemObject, kDevices).value_or(std::vector<uint32_t>{})) {
        auto size = a.dataSize(device, kInputStreams);
        if (!size || *size == 0) continue;
        // Devices with this prefix are left out so that they can't count as a microphone in use. A
        // device whose UID can't be read stays in.
        if (auto uid = a.string(device, kUID); uid && uid->starts_with(meterUIDPrefix)) continue;
        out.push_back(device);
    }
    return out;
}

std::vector<PrivacyMonitor::AppInfo> PrivacyMonitor::microphoneApps() const {
    // On systems before 14.2 the list stays empty, so the interface shows the microphone's name
    // instead.
    if (platform_.system.operatingSystemVersion() < platform::OperatingSystemVersion{14, 2, 0})
        return {};
    auto& a = platform_.audio;
    std::vector<int> pids;
    for (auto process :
         a.uint32List(platform::kAudioSystemObject, kProcesses).value_or(std::vector<uint32_t>{})) {
        // A failed read compares unequal to 1, so that process is treated as not recording.
        if (!a.hasProperty(process, kRunningInput) || a.uint32(process, kRunningInput) != 1u)
            continue;
        // The value arrives unsigned and is turned into a signed pid; one with the top bit set
        // becomes negative and is dropped by `applications`.
        if (auto pidValue = a.uint32(process, kPID)) pids.push_back(int32_t(*pidValue));
    }
    return applications(pids);
}

// Turns process ids into applications for display, in the order given and without repeats, leaving
// out this application itself.
std::vector<PrivacyMonitor::AppInfo> PrivacyMonitor::applications(const std::vector<int>& pids) const {
    std::vector<AppInfo> out;
    if (pids.empty()) return out;
    // One snapshot serves the whole call; the pointers returned by `byPid` point into it.
    const auto running = platform_.workspace.runningApplications();
    auto byPid = [&](int pid) -> const platform::RunningApplication* {
        for (const auto& app : running)
            if (app.pid == pid) return &app;
        return nullptr;
    };
    for (const int pid : pids) {
        if (pid < 1) continue;
        // A helper process is shown as the application responsible for it. If that one isn't in
        // the running list, the process itself is tried.
        const int responsible = platform_.responsiblePid ? platform_.responsiblePid(pid) : pid;
        const platform::RunningApplication* app = byPid(responsible);
        if (!app) app = byPid(pid);
        if (!app) {
            std::optional<AppInfo> info;
            // Last resort for a process missing from the running list. Without a bundle id it is
            // dropped, as repeats and this application are recognised by that id.
            if (platform_.processApplication) info = platform_.processApplication(pid);
            if (!info || info->bundleID.empty()) continue;
            if (platform_.ownBundleID && info->bundleID == *platform_.ownBundleID) continue;
            if (std::none_of(out.begin(), out.end(), [&](const AppInfo& a) { return a.bundleID == info->bundleID; }))
                out.push_back(std::move(*info));
            continue;
        }
        // Applications that may not show an interface, or have no bundle id, are left out.
        if (app->activationPolicy == platform::ActivationPolicy::prohibited ||
            !app->bundleIdentifier)
            continue;
        if (platform_.ownBundleID && *app->bundleIdentifier == *platform_.ownBundleID) continue;
        // Two processes of the same application give one entry, and the first found wins.
        bool listed = false;
        for (const auto& info : out) listed = listed || info.bundleID == *app->bundleIdentifier;
        if (listed) continue;
        std::optional<platform::Icon> icon;
        if (app->bundlePath) icon = platform_.workspace.iconForFile(*app->bundlePath);
        out.push_back(AppInfo{*app->bundleIdentifier,
                              app->localizedName.value_or(*app->bundleIdentifier), icon});
    }
    return out;
}

void PrivacyMonitor::refresh() {
    State next;
    bool holdersKnown = false;
    // An ignored camera leaves its fields empty, exactly as if it were not in use.
    if (!ignoresCamera_) {
        auto& c = platform_.cameras;
        for (auto camera : c.devices().value_or(std::vector<platform::CameraID>{})) {
            auto running = c.isRunningSomewhere(camera);
            if (!running || *running == 0) continue;
            next.cameraName = c.name(camera).value_or(app::L("Kamera"));
            const auto holders = c.holders(camera);
            // Judged by the raw process ids and not by the applications found, so the repeated
            // look goes on even when no holder can be named yet.
            holdersKnown = !holders.empty();
            next.cameraApps = applications(holders);
            // The first running camera wins; further ones aren't examined.
            break;
        }
    }
    // A single reason is enough to hide the microphone.
    if (ignoredMicrophone_.empty()) {
        auto& a = platform_.audio;
        for (auto device : microphones()) {
            if (!a.hasProperty(device, kRunningSomewhere) ||
                a.uint32(device, kRunningSomewhere) != 1u)
                continue;
            next.microphoneName = a.string(device, kName).value_or(app::L("Mikrofon"));
            next.microphoneApps = microphoneApps();
            break;
        }
    }
    // While a microphone records, and while a camera's holders are known,
    // the applications are looked at again every 3 s: they change (or
    // become applications the workspace knows) without the devices'
    // running state changing.
    if (!next.microphoneName && !holdersKnown)
        appsTimer_.invalidate();
    else if (!appsTimer_.isValid())
        appsTimer_ = loop_.every(std::chrono::seconds(3), lifetime_.guard([this] { refresh(); }));
    // Comes after the timer decision, which must be made even when nothing visible changed.
    if (next == state.value()) return;
    const State previous = state.value();
    state = next;
    // Sent after the new state is in place, so receivers read current values. Moving from one
    // camera directly to another sends nothing, since a name was set before and after.
    if (next.cameraName && !previous.cameraName) started.send(Kind::camera);
    if (next.microphoneName && !previous.microphoneName) started.send(Kind::microphone);
}

void PrivacyMonitor::setIgnoresCamera(bool ignores) {
    if (ignores == ignoresCamera_) return;
    ignoresCamera_ = ignores;
    // If a camera is running when ignoring ends, its name appears anew here and `started` is sent
    // for it.
    refresh();
}

void PrivacyMonitor::setIgnoredMicrophone(std::set<std::string> reasons) {
    const bool wasEmpty = ignoredMicrophone_.empty();
    ignoredMicrophone_ = std::move(reasons);
    // Only the step between no reason and some reason matters: going from one reason to two
    // changes nothing, while removing the last one triggers a refresh.
    if (wasEmpty != ignoredMicrophone_.empty()) refresh();
}

}  // namespace watchers
