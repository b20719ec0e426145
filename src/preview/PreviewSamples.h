#pragma once
// Fixed sample content for the preview images (and the demo): each builder
// makes the feature's real models, fills them through their own sample entry
// points (`override`, published values) and, where asked, turns them into the
// feature's activity. The models live in the kit until it lets them go.
// Dates count from the kit loop's wall clock at the moment of the call.
#include <memory>
#include <string>
#include <vector>

#include "agents/AgentMonitor.h"
#include "agents/ClawdAnimation.h"
#include "creator/PrompterModel.h"
#include "devices/BatteryReader.h"
#include "devices/BatteryMonitor.h"
#include "focus/CalendarMonitor.h"
#include "hub/HubState.h"
#include "island/IslandActivity.h"
#include "island/IslandGlow.h"
#include "island/IslandModel.h"
#include "media/LyricsStore.h"
#include "media/NowPlayingIsland.h"
#include "preview/PreviewKit.h"

namespace preview {

struct PreviewSamples {
    PreviewSamples() = delete;

    // A 25-minute countdown with 12:34 left.
    static island::IslandActivity timerActivity(PreviewKit& kit);
    // A 45-minute event starting `seconds` from now: the weekly meeting with
    // a meeting link, or the dentist with a place.
    static focus::CalendarMonitor::Event event(PreviewKit& kit, double seconds, bool meeting);
    // The sample track, 74 s in, with its two players and the audio outputs.
    static island::IslandActivity musicActivity(PreviewKit& kit, island::IslandModel& island,
                                                media::NowPlayingPanelState::Panel panel, bool muted,
                                                media::LyricsStore::State lyrics);
    // One sample session per state (at most three).
    static agents::AgentMonitor& agents(PreviewKit& kit,
                                        const std::vector<agents::AgentMonitor::State>& states,
                                        std::optional<agents::AgentMonitor::Usage> usage);
    // The agent figure dancing `groove` beside the sample track.
    static void dance(PreviewKit& kit, agents::ClawdAnimation::Groove groove, island::IslandModel& island);
    // The music glow on, with the level meter held at `level` (bass `bass`).
    static std::shared_ptr<island::IslandGlow> glow(double level, double bass);

    // The teleprompter holding the sample script.
    static creator::PrompterModel& prompter(PreviewKit& kit);

    // The hub on `page` with every section filled: a paused stopwatch, the
    // sample track unless not `playing`, the meeting in 25 minutes, a
    // Focus, the weather, the shelf's files, the quick settings (asking for
    // the password of `asking`).
    struct HubOptions {
        hub::HubState::Page page = hub::HubState::Page::home;
        bool playing = true;
        std::optional<std::string> asking;
        std::vector<std::string> shelfFiles;
        bool backlightBlocked = false;
    };
    static island::IslandActivity hub(PreviewKit& kit, devices::BatteryMonitor& battery, const HubOptions& options);

    // The hub's lower sections: two notifications above three clipboard
    // rows, the first just copied.
    static island::IslandActivity lowerSections(PreviewKit& kit);

    // The hub's data-usage section: three networks and one speed test.
    static island::IslandActivity networkSection(PreviewKit& kit);

    // The desktop picture at `path`, or where it is missing (any system but
    // the one it names), a generated picture of its size in the temporary
    // folder.
    static std::string desktopPicture(const std::string& path);

    // The menu-bar grid's five battery columns from one reading: on battery,
    // charging, plugged in, low, low power.
    static std::vector<devices::BatterySnapshot> batteryColumns(devices::BatterySnapshot reading);
};

}  // namespace preview
