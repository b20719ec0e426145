#pragma once
// The expanded player's secondary panels: the playing sources, the Music
// queue around the playing track, and the sound output with the playing
// application's own volume. The hub shows the audio panel as its audio page.
#include <functional>
#include <string>

#include "devices/VolumeMonitor.h"
#include "island/SliderDragState.h"
#include "media/MediaAppControl.h"
#include "media/NowPlayingMonitor.h"
#include "ui/core/View.h"
#include "ui/drawing/Color.h"

namespace media {

class NowPlayingPanelState;

// Up to four players the monitor knows; a tap resumes a paused one.
struct SourcesPanel {
    NowPlayingMonitor& monitor;
    NowPlayingPanelState& panel;

    static constexpr size_t kMaxRows = 4;

    ui::View body() const;
    ui::View row(const NowPlayingMonitor::Source& source) const;
    // "Artist · App", or the application's name alone.
    static std::string subtitle(const NowPlayingMonitor::Source& source);
};

// Music's playlist in a window five rows high, opened on the playing track
// as the second visible row.
struct QueuePanel {
    NowPlayingMonitor& monitor;
    NowPlayingPanelState& panel;
    MediaAppControl& control;

    static constexpr double kRowHeight = 32;
    static constexpr size_t kVisibleRows = 5;

    ui::View body() const;
    ui::View row(const MediaAppControl::QueueItem& item) const;
    static ui::View note(const std::string& text);
    // Sizes the scroll window for the current queue and, once per fresh
    // queue view, scrolls the playing track to the second row.
    void measure() const;
};

// The output devices (four at most) with the current one ticked, a mute
// button and the output volume.
struct AudioPanel {
    devices::VolumeMonitor& volume;
    ui::Color accent;
    island::SliderDragState& sliders;
    std::function<void()> onBack;

    static constexpr size_t kMaxDevices = 4;

    ui::View body() const;
    static std::string symbol(const devices::VolumeMonitor::Device& device);
};

// The playing application's own volume, or how to let a browser take
// scripted volume changes.
struct AppVolumeRow {
    NowPlayingMonitor& monitor;
    MediaAppControl& control;
    island::SliderDragState& sliders;

    ui::View body() const;
    // The browser hint for `browser`.
    static std::string hint(const std::string& browser);
};

// A localised template filled with one name: every "%1$@", else the first "%@".
std::string fillName(const std::string& templ, const std::string& name);

}  // namespace media
