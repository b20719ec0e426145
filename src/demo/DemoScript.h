#pragma once
// The tour engine: a list of timed steps that change the stage, the island
// model and the glow, fired from a 120 Hz timer on the main loop, and the
// two tours built on it (the full one, about 55 s, and the short one,
// 28.2 s). The last step of either ends the application.
//
// Guarantees (main thread only):
// - Steps fire in time order; steps with equal times in the order they were
//   added. A late tick fires every overdue step at once, in that order.
// - The step list is built once, before `run`, and not changed afterwards.
// - The script owns every sample model its steps use.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "demo/DemoKit.h"
#include "demo/DemoState.h"
#include "devices/BatteryReader.h"
#include "island/IslandActivity.h"
#include "island/IslandGlow.h"
#include "island/IslandModel.h"
#include "island/SliderDragState.h"
#include "rt/MainLoop.h"
#include "rt/Published.h"
#include "ui/drawing/Color.h"

namespace agents {
class AgentMonitor;
}
namespace creator {
class MirrorCamera;
class PrompterModel;
}  // namespace creator
namespace devices {
class BatteryMonitor;
class BluetoothMonitor;
class KeyboardMonitor;
class VolumeMonitor;
}  // namespace devices
namespace hub {
class HubState;
}
namespace media {
class SongRecognizer;
}
namespace notifications {
class ReplyModel;
}
namespace platform {
class Pasteboard;
}
namespace tools {
class ClipboardPickerModel;
class ClipboardStore;
}

namespace demo {

class Script {
public:
    struct Step {
        double time = 0;  // seconds after `run`
        std::function<void()> action;
    };

    // `terminate` ends the application (the last step calls it).
    Script(DemoState& state, island::IslandModel& model, island::IslandGlow& glow, DemoKit& kit,
           std::function<void()> terminate);
    ~Script();
    Script(const Script&) = delete;
    Script& operator=(const Script&) = delete;

    // Fills the steps with the full tour and makes its sample models.
    void prepare();
    // The same for the short tour.
    void prepareLite();
    // Starts the tour now.
    void run();
    // Fires every pending step whose time has come.
    void fireDue();
    // The beat-driven music glow, on while the music is in front.
    void startMusicGlow(const ui::Color& color);
    void stopMusicGlow();

    const std::vector<Step>& steps() const { return steps_; }
    size_t pendingCount() const { return pending_.size(); }
    bool running() const { return timer_.isValid(); }

    // The sample models the steps change, for the tests' checks.
    hub::HubState* hubState() const { return hubState_; }
    notifications::ReplyModel* reply() const { return reply_.get(); }
    tools::ClipboardPickerModel* picker() const { return picker_.get(); }
    tools::ClipboardStore* clipboard() const { return clipboard_.get(); }
    devices::VolumeMonitor* volume() const { return volume_.get(); }
    devices::BatteryMonitor* battery() const { return battery_.get(); }
    agents::AgentMonitor* agents() const { return agents_; }
    creator::MirrorCamera* mirror() const { return mirror_; }
    creator::PrompterModel* prompter() const { return prompter_; }
    media::SongRecognizer* song() const { return song_; }
    const devices::BatterySnapshot& chargingSnapshot() const { return charging_; }
    // The temporary folder of the short tour's clipboard.
    const std::filesystem::path& clipboardFolder() const { return clipboardFolder_; }

    // The snapshot a tour starts from: one reading with the fields the tour
    // shows overwritten. `percent` 72 with a known full-charge capacity
    // sets the remaining capacity to that share of it.
    static devices::BatterySnapshot liteSnapshot(devices::BatterySnapshot read, bool charging);

    // Appends a step (the tours' only way to build their lists).
    void add(double time, std::function<void()> action) {
        steps_.push_back({time, std::move(action)});
    }

private:
    void caption(const char* turkish, const char* english);
    void captionOff();
    void hover(bool on);
    void dismissAlert();
    // Renders the expanded views once off screen so that their first
    // appearance in the tour does not stall.
    void warmUp(const std::vector<island::IslandActivity>& activities);
    devices::BatterySnapshot readBattery() const;

    DemoState& state_;
    island::IslandModel& model_;
    island::IslandGlow& glow_;
    DemoKit& kit_;
    std::function<void()> terminate_;
    rt::MonoTime start_{};
    std::vector<Step> steps_;
    std::vector<Step> pending_;
    rt::Timer timer_;
    rt::Timer beat_;
    std::vector<rt::Subscription> glowWatch_;
    rt::Lifetime lifetime_;

    // Sample models of the tours (those of the sample kit live in the kit).
    std::unique_ptr<devices::BatteryMonitor> battery_;
    devices::BatterySnapshot charging_;
    hub::HubState* hubState_ = nullptr;
    creator::MirrorCamera* mirror_ = nullptr;
    creator::PrompterModel* prompter_ = nullptr;
    media::SongRecognizer* song_ = nullptr;
    agents::AgentMonitor* agents_ = nullptr;
    std::shared_ptr<notifications::ReplyModel> reply_;
    std::unique_ptr<devices::BluetoothMonitor> bluetooth_;
    std::unique_ptr<tools::ClipboardStore> clipboard_;
    std::unique_ptr<platform::Pasteboard> pasteboard_;
    std::unique_ptr<tools::ClipboardPickerModel> picker_;
    std::unique_ptr<devices::VolumeMonitor> volume_;
    std::unique_ptr<devices::KeyboardMonitor> keyboard_;
    island::SliderDragState sliders_;
    std::filesystem::path clipboardFolder_;
};

}  // namespace demo
