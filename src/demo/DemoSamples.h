#pragma once
// The demo's sample content: the features' own models, made fresh, filled
// through their override operations and published properties, and turned
// into activities by the features' own builders. Nothing is read from the
// system (apart from the one battery reading the tours start from) and no
// monitor is started, so the tour looks the same on every machine.
// Main thread only; each holder owns its models and outlives its activity.
#include <memory>
#include <string>
#include <vector>

#include "controller/IslandController.h"
#include "focus/CalendarMonitor.h"
#include "hub/HubState.h"
#include "island/IslandActivity.h"
#include "island/IslandModel.h"
#include "island/SliderDragState.h"
#include "platform/MicrophoneAudio.h"
#include "platform/sim/SimDefaults.h"

namespace demo {

// The platform the sample models are built on (the composition root's, or
// a test's simulated one).
using DemoServices = island::IslandController::Services;

// The platform and what the demo keeps of its own: settings in memory only
// (the tour's prompter text, shelf and camera choices never replace the
// user's) and no microphone.
struct DemoKit {
    explicit DemoKit(DemoServices services);
    ~DemoKit();
    DemoKit(const DemoKit&) = delete;
    DemoKit& operator=(const DemoKit&) = delete;

    DemoServices services;
    platform::SimDefaults defaults;
    platform::UnavailableMicrophoneAudio microphone;

    std::unique_ptr<creator::PrompterModel> makePrompter(const std::string& text);
    std::unique_ptr<creator::MirrorCamera> makeMirror();
};

// The sample meeting, `seconds` from `now`: 45 minutes long, with a link.
focus::CalendarMonitor::Event sampleMeeting(rt::WallTime now, double seconds);
// The meeting as the island's alert: id "calendar-alert", a 300 s lead,
// a 20-point ring, the calendar card, tap opens the event.
island::IslandActivity meetingAlert(const focus::CalendarMonitor::Event& event,
                                    platform::Workspace& workspace);

// A running 25-minute countdown with 12:34 left.
struct DemoTimer {
    explicit DemoTimer(DemoKit& kit);
    ~DemoTimer();
    std::unique_ptr<tools::TimerController> timers;
    island::IslandActivity activity;
};

// The hub with every model it reads.
struct DemoHub {
    struct Options {
        hub::HubState::Page page = hub::HubState::Page::home;
        devices::BatteryMonitor* battery = nullptr;
        bool playing = true;
        std::vector<std::string> shelfFiles;
        hub::HubState* state = nullptr;  // none: a hub state of its own
        creator::MirrorCamera* mirror = nullptr;
        creator::PrompterModel* prompter = nullptr;
        media::SongRecognizer* song = nullptr;
    };

    DemoHub(DemoKit& kit, Options options);
    ~DemoHub();
    DemoHub(const DemoHub&) = delete;
    DemoHub& operator=(const DemoHub&) = delete;

    hub::HubState& state() { return *state_; }
    island::IslandActivity activity() const;

    // The shelf's sample files.
    static std::vector<std::string> sampleShelf();
    // The hub's sample teleprompter text.
    static std::string samplePrompterText();

private:
    DemoKit& kit_;
    devices::BatteryMonitor& battery_;
    std::unique_ptr<hub::HubState> ownState_;
    hub::HubState* state_;
    std::unique_ptr<tools::TimerController> timers_;
    std::unique_ptr<media::NowPlayingMonitor> nowPlaying_;
    std::unique_ptr<devices::VolumeMonitor> volume_;
    std::unique_ptr<focus::CalendarMonitor> calendar_;
    std::unique_ptr<watchers::WeatherMonitor> weather_;
    std::unique_ptr<tools::ShelfStore> shelf_;
    std::unique_ptr<quicksettings::QuickSettings> quick_;
    std::unique_ptr<devices::BrightnessMonitor> brightness_;
    std::unique_ptr<devices::KeyboardMonitor> keyboard_;
    std::unique_ptr<focus::FocusMonitor> focus_;
    // What a slider drag of the hub writes; the activity is built from a
    // const holder.
    mutable island::SliderDragState sliders_;
    std::unique_ptr<tools::ClipboardStore> clipboard_;
    std::unique_ptr<creator::MirrorCamera> ownMirror_;
    std::unique_ptr<creator::PrompterModel> ownPrompter_;
    std::unique_ptr<creator::CreatorRecorder> recorder_;
    std::unique_ptr<media::SongRecognizer> ownSong_;
    creator::MirrorCamera* mirror_;
    creator::PrompterModel* prompter_;
    media::SongRecognizer* song_;
};

// Now playing "Neon Tide" by "Lumen Field" in the player panel.
struct DemoMusic {
    DemoMusic(DemoKit& kit, island::IslandModel& island);
    ~DemoMusic();
    std::unique_ptr<media::NowPlayingMonitor> monitor;
    std::unique_ptr<devices::VolumeMonitor> volume;
    std::unique_ptr<media::NowPlayingPanelState> panel;
    std::unique_ptr<media::LyricsStore> lyrics;
    island::SliderDragState sliders;
    std::unique_ptr<media::MediaAppControl> control;
    island::IslandActivity activity;

    // A 120 × 120 artwork: a gradient at −60° between two colours.
    static QImage artwork(int side, const ui::Color& from, const ui::Color& to);
};

}  // namespace demo
