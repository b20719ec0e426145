/*
 * Assembles the platform the island runs on: simulated screens, audio, power, keyboard and more,
 * owned by one object and joined with the installed system, defaults and folders services. The
 * constructor builds the parts in dependency order, `islandServices` passes them on for the
 * controller, and the control-event functions let requests from the control socket reach them. In
 * desktop mode, real pointer events are merged with simulated ones. The SMC is also registered
 * with the native layer, which the destructor undoes.
 */
#include "app/entry/SimulatedMac.h"

#include "app/Services.h"
#include "app/SettingsStore.h"
#include "island/IslandModel.h"
#include "native/smc.h"
#include "platform/ProcessBundle.h"
#include "platform/SystemInfo.h"
#include "platform/desktop/DesktopEventMonitors.h"
#include "platform/sim/PrimaryDisplayFollower.h"
#include "platform/sim/SimAudio.h"
#include "platform/sim/SimAudioTaps.h"
#include "platform/sim/SimDisplays.h"
#include "platform/sim/SimKeyboard.h"
#include "platform/sim/SimDistributedNotifications.h"
#include "platform/sim/SimEventMonitors.h"
#include "platform/sim/SimPower.h"
#include "platform/sim/SimScreens.h"
#include "platform/sim/SimScriptRunner.h"
#include "platform/sim/SimSmc.h"
#include "platform/sim/SimSystemInfo.h"
#include "platform/sim/SimWindowServer.h"
#include "platform/sim/SimWorkspace.h"

namespace entry {

namespace {

platform::EnvironmentLookup processEnvironment() {
    return [](std::string_view name) -> std::optional<std::string> {
        // The copy supplies the terminating zero that a `string_view` need not have. A variable
        // that is set but empty gives an empty string, an unset one gives nothing.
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
    PointerInput(platform::DesktopEventMonitors& desktop, platform::SimEventMonitors& sim)
        : desktop_(desktop), sim_(sim) {}

    // One handler is registered with both sources. It is shared rather than copied, so state
    // inside it stays single, and the returned token holds both registrations together. The
    // lambdas capture `this`, so they must not run after this object is gone.
    Token addGlobalMonitor(platform::EventMask mask, GlobalHandler handler) override {
        auto shared = std::make_shared<GlobalHandler>(std::move(handler));
        auto a = desktop_.addGlobalMonitor(mask, [this, shared](const platform::Event& e) {
            fromSim_ = false;
            (*shared)(e);
        });
        auto b = sim_.addGlobalMonitor(mask, [this, shared](const platform::Event& e) {
            // Set before the handler runs, so a handler that asks for `mouseLocation()` gets the
            // position from the source of the event it is handling.
            fromSim_ = true;
            (*shared)(e);
        });
        return std::make_shared<std::pair<Token, Token>>(std::move(a), std::move(b));
    }
    Token addLocalMonitor(platform::EventMask mask, LocalHandler handler) override {
        auto shared = std::make_shared<LocalHandler>(std::move(handler));
        auto a = desktop_.addLocalMonitor(mask, [this, shared](const platform::Event& e) {
            fromSim_ = false;
            return (*shared)(e);
        });
        auto b = sim_.addLocalMonitor(mask, [this, shared](const platform::Event& e) {
            fromSim_ = true;
            return (*shared)(e);
        });
        return std::make_shared<std::pair<Token, Token>>(std::move(a), std::move(b));
    }
    // Follows the source last heard through a monitor added here; until a simulated event arrives
    // that way, this is the desktop's position.
    rt::Point mouseLocation() const override {
        return fromSim_ ? sim_.mouseLocation() : desktop_.mouseLocation();
    }
    std::optional<platform::Event> makeMouseEvent(const platform::Event& like, platform::EventType type,
                                                  rt::Point location) const override {
        return desktop_.makeMouseEvent(like, type, location);
    }
    // Goes to the desktop source alone: local handlers are registered with both, and offering the
    // event to both could run a handler twice.
    std::optional<platform::Event> dispatchLocal(const platform::Event& event) override {
        return desktop_.dispatchLocal(event);
    }

private:
    platform::DesktopEventMonitors& desktop_;
    platform::SimEventMonitors& sim_;
    bool fromSim_ = false;
};

// Order matters: the window server and the displays take the screens, the keyboard takes the
// distributed notifications, and the power source takes the SMC. Without `desktop`, `follower_`,
// `desktopEvents_` and `pointer_` stay null.
SimulatedMac::SimulatedMac(rt::MainLoop& loop, bool desktop) : loop_(loop) {
    screens_ = std::make_unique<platform::SimScreens>(
        platform::SimHardwareModel::fromEnvironment(processEnvironment()));
    if (desktop) follower_ = std::make_unique<platform::PrimaryDisplayFollower>(*screens_);
    simEvents_ = std::make_unique<platform::SimEventMonitors>(loop);
    windowServer_ = std::make_unique<platform::SimWindowServer>(screens_.get());
    distributed_ = std::make_unique<platform::SimDistributedNotifications>(loop);
    workspace_ = std::make_unique<platform::SimWorkspace>();
    audio_ = std::make_unique<platform::SimAudio>(loop);
    const auto speakers = audio_->addDevice(platform::SimAudio::Preset::builtInSpeakers);
    audio_->setDefaultOutput(speakers);
    audioTaps_ = std::make_unique<platform::SimAudioTaps>(loop);
    displays_ = std::make_unique<platform::SimDisplays>(*screens_);
    keyboard_ = std::make_unique<platform::SimKeyboard>(*distributed_);
    bundle_ = std::make_unique<platform::ProcessBundle>();
    // The battery's SMC keys come from the simulated power source; the
    // system's pmset is used when the machine has one.
    smc_ = std::make_unique<platform::SimSmc>();
    native::attachSmc(smc_.get());
    power_ = std::make_unique<platform::SimPower>(smc_.get());
    power_->setChargeLimitTool("/usr/bin/pmset");
    scripts_ = std::make_unique<platform::SimScriptRunner>(loop);
    if (desktop) {
        desktopEvents_ = std::make_unique<platform::DesktopEventMonitors>(loop);
        // `PointerInput` keeps references to both event sources, so they have to exist before it.
        pointer_ = std::make_unique<PointerInput>(*desktopEvents_, *simEvents_);
    }
}

SimulatedMac::~SimulatedMac() {
    // The destructor body runs before the members are destroyed, so the native layer is given null
    // while `smc_` still exists and is not left holding a pointer to a freed object.
    native::attachSmc(nullptr);
}

platform::EventMonitors& SimulatedMac::events() {
    if (pointer_) return *pointer_;
    return *simEvents_;
}

island::IslandController::Services SimulatedMac::islandServices(app::SettingsStore& store) {
    const auto& services = app::services();
    // The list is positional, so its order has to match what `Services` expects. System, defaults,
    // folders and the process identifier come from `app::services()`, which must be installed by
    // then.
    return island::IslandController::Services{loop_,
                                              store,
                                              *screens_,
                                              events(),
                                              *windowServer_,
                                              *distributed_,
                                              *workspace_,
                                              *audio_,
                                              *displays_,
                                              *keyboard_,
                                              *services.system,
                                              *services.defaults,
                                              *bundle_,
                                              *services.folders,
                                              *audioTaps_,
                                              *power_,
                                              services.system->processIdentifier(),
                                              *scripts_};
}

void SimulatedMac::addControlEvents(platform::SimControl& control) {
    // Gives null when the installed system service is not the simulated one; `screens_` receives
    // that null as it is.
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
    scripts_->addControlEvents(control);
}

// The handler keeps a reference to the controller and reads its state at each request, so the
// controller has to outlive `control`. `runMenuBarApplication` creates the control after the
// delegate, so it is destroyed first.
void addIslandControlEvents(platform::SimControl& control, island::IslandController& controller) {
    control.add("island", "the island's state: presentation, primary, alert, hover, pin, panel frame",
                [&controller](const nlohmann::json&) {
                    auto& model = controller.model();
                    nlohmann::json reply;
                    reply["presentation"] = island::IslandModel::name(model.presentation());
                    const auto primary = model.primary();
                    // Both branches are spelled as `nlohmann::json` because the conditional
                    // operator needs a common type. Without a primary item the key is still
                    // present and holds null.
                    reply["primary"] = primary ? nlohmann::json(primary->id) : nlohmann::json(nullptr);
                    const auto& alert = *model.alert;
                    reply["alert"] = alert ? nlohmann::json(alert->id) : nlohmann::json(nullptr);
                    reply["hovering"] = model.isHovering.value();
                    reply["pinned"] = *model.isPinned;
                    reply["floating"] = *model.floating;
                    reply["hidden"] = controller.panelHidden();
                    const rt::Rect f = controller.panel().frame();
                    // Sent as x, y, width, height: a 300 by 40 panel at 100, 0 becomes [100, 0,
                    // 300, 40].
                    reply["frame"] = {f.x, f.y, f.width, f.height};
                    reply["notch"] = {model.notchSize->width, model.notchSize->height};
                    return reply;
                });
}

}  // namespace entry
