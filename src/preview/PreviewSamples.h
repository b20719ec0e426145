#pragma once
// Fixed sample content for the preview images and the demo's tours: each
// builder makes the feature's real models, fills them through their own
// sample entry points (`override`, published values) and, where asked, turns
// them into the feature's activity. The models live in the kit until it lets
// them go. Dates count from the kit loop's wall clock at the moment of the
// call.
#include <memory>
#include <string>
#include <vector>

#include <QImage>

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
#include "preview/SampleKit.h"
#include "ui/drawing/Color.h"

namespace creator {
class CreatorRecorder;
class MirrorCamera;
}  // namespace creator
namespace media {
class SongRecognizer;
}

namespace preview {

struct PreviewSamples {
    PreviewSamples() = delete;

    // A 25-minute countdown with 12:34 left.
    static island::IslandActivity timerActivity(SampleKit& kit);
    // A 45-minute event starting `seconds` from now: the weekly meeting with
    // a meeting link, or the dentist with a place.
    static focus::CalendarMonitor::Event event(SampleKit& kit, double seconds, bool meeting);
    // The sample track, 74 s in, with its two players and the audio outputs.
    static island::IslandActivity musicActivity(SampleKit& kit, island::IslandModel& island,
                                                media::NowPlayingPanelState::Panel panel, bool muted,
                                                media::LyricsStore::State lyrics);
    // One sample session per state (at most three).
    static agents::AgentMonitor& agents(SampleKit& kit,
                                        const std::vector<agents::AgentMonitor::State>& states,
                                        std::optional<agents::AgentMonitor::Usage> usage);
    // The agent figure dancing `groove` beside the sample track.
    static void dance(SampleKit& kit, agents::ClawdAnimation::Groove groove, island::IslandModel& island);
    // The music glow on, with the level meter held at `level` (bass `bass`).
    static std::shared_ptr<island::IslandGlow> glow(double level, double bass);

    // The teleprompter holding the sample script.
    static creator::PrompterModel& prompter(SampleKit& kit);
    // A camera mirror, not started.
    static creator::MirrorCamera& mirror(SampleKit& kit);
    // The recorder of `mirror`, driving `prompter` while it records.
    static creator::CreatorRecorder& recorder(SampleKit& kit, creator::MirrorCamera& mirror,
                                              creator::PrompterModel& prompter);
    // The teleprompter running in the hub's place, with the recorder of
    // `mirror` at its lower right.
    static island::IslandActivity prompterActivity(SampleKit& kit, creator::PrompterModel& prompter,
                                                   creator::MirrorCamera& mirror);

    // The hub on `page` with every section filled: a paused stopwatch, the
    // sample track unless not `playing`, the meeting in 25 minutes, a
    // Focus, the weather, the shelf's files, the quick settings (asking for
    // the password of `asking`), the camera mirror, the teleprompter with
    // its recorder and the song recogniser.
    struct HubOptions {
        hub::HubState::Page page = hub::HubState::Page::home;
        bool playing = true;
        std::optional<std::string> asking;
        std::vector<std::string> shelfFiles;
        bool backlightBlocked = false;
        // Each made for the hub when absent.
        hub::HubState* state = nullptr;
        creator::MirrorCamera* mirror = nullptr;
        creator::PrompterModel* prompter = nullptr;
        media::SongRecognizer* song = nullptr;
    };
    static island::IslandActivity hub(SampleKit& kit, devices::BatteryMonitor& battery, const HubOptions& options);

    // The hub's lower sections: two notifications above three clipboard
    // rows, the first just copied.
    static island::IslandActivity lowerSections(SampleKit& kit);

    // The hub's data-usage section: three networks and one speed test.
    static island::IslandActivity networkSection(SampleKit& kit);

    // A square of `side` points filled with a gradient at -60 degrees from
    // `from` to `to` (the sample artworks).
    static QImage artwork(int side, const ui::Color& from, const ui::Color& to);
    // The three files on the sample shelf.
    static std::vector<std::string> shelfFiles();

    // The desktop picture at `path`, or where it is missing (any system but
    // the one it names), a generated picture of its size in the temporary
    // folder.
    static std::string desktopPicture(const std::string& path);

    // The menu-bar grid's five battery columns from one reading: on battery,
    // charging, plugged in, low, low power.
    static std::vector<devices::BatterySnapshot> batteryColumns(devices::BatterySnapshot reading);
};

}  // namespace preview
