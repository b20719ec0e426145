#pragma once
// The expanded now-playing island: a container that shows one of four panels
// (player, sources, audio output, queue), the player itself with its header
// buttons, lyric line, progress row and transport, and the two small views
// the player is built from.
#include <functional>
#include <string>
#include <tuple>

#include "devices/VolumeMonitor.h"
#include "island/SliderDragState.h"
#include "media/LyricsStore.h"
#include "media/MediaAppControl.h"
#include "media/NowPlayingMonitor.h"
#include "ui/core/View.h"

namespace media {

class NowPlayingPanelState;

struct NowPlayingExpanded {
    NowPlayingMonitor& monitor;
    devices::VolumeMonitor& volume;
    NowPlayingPanelState& panel;
    LyricsStore& lyrics;
    island::SliderDragState& sliders;
    MediaAppControl& control;

    ui::View body() const;
};

struct PlayerPanel {
    NowPlayingMonitor& monitor;
    NowPlayingPanelState& panel;
    LyricsStore& lyrics;
    island::SliderDragState& sliders;
    MediaAppControl& control;

    ui::View body() const;
    ui::View queueButton() const;
    ui::View lyricsButton() const;
    std::optional<ui::View> sourceButton(const NowPlayingMonitor::Media& media) const;
    static ui::View control_(const std::string& symbol, double size, std::function<void()> action);
};

// The current line of synced lyrics, or a dimmed placeholder for the store's
// state; a new line slides up from below.
struct LyricsLine {
    const LyricsStore& lyrics;
    NowPlayingMonitor::Media media;

    struct Shown {
        std::string id;
        std::string text;
        bool placeholder = false;
        bool operator==(const Shown&) const = default;
    };
    Shown line(rt::WallTime at) const;
    ui::View body() const;
};

// Elapsed time, a draggable bar and the remaining time (or a live badge); a
// seek is reported once, when a drag of the bar ends.
struct NowPlayingProgress {
    NowPlayingMonitor::Media media;
    ui::Color accent;
    island::SliderDragState& drag;
    std::function<void(double)> onSeek;

    static constexpr const char* kSliderID = "now-playing-progress";

    // "1:05", "59:59", "1:02:05".
    static std::string format(double seconds);
    // The texts and bar value at `at`, as drawn.
    struct Reading {
        std::string left;
        std::string right;
        double bar = 0;
        bool interactive = false;
    };
    Reading read(rt::WallTime at) const;
    ui::View body() const;
};

}  // namespace media
