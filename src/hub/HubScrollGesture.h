#pragma once
// Turns the scroll events that reach the island while the hub shows its home
// page into hub navigation: vertical scrolling between the home page and the
// lower sections (rubber band, momentum, snapping), sideways swipes between
// the lower tabs, and the stepped moves of a classic mouse wheel.
//
// A value mutated in place by its owner (the island controller), main
// thread only. It keeps no timer: after a phaseless event the owner
// schedules `endPhaseless` 0.15 s later (replacing the one pending).
#include <limits>
#include <vector>

#include "hub/HubState.h"

namespace hub {

struct HubScrollGesture {
    enum class Phase { wheel, began, changed, ended, momentum, momentumEnded, phaseless };

    struct Event {
        Phase phase = Phase::changed;
        // Positive moves the lower tab strip right.
        double dx = 0;
        // Positive scrolls towards the lower sections.
        double dy = 0;
        // Seconds.
        double time = 0;
    };

    struct Sample {
        double time;
        double delta;
    };

    bool isTracking = false;
    bool ignoresMomentum = false;
    // Axis lock of the current gesture: none = undecided, true = sideways.
    std::optional<bool> horizontal;
    double pendingX = 0;
    double pendingY = 0;
    std::vector<Sample> samples;
    double lastPhaseless = -std::numeric_limits<double>::infinity();
    double lastWheelTab = -std::numeric_limits<double>::infinity();

    void handle(const Event& event, HubState& state);
    // Ends a gesture made of phaseless events as if it had ended 1/60 s
    // after its last event.
    void endPhaseless(HubState& state);

    // How long after a phaseless event its gesture is finished.
    static constexpr double phaselessSettle = 0.15;

private:
    void begin();
    void wheel(const Event& event, HubState& state);
    void change(const Event& event, HubState& state);
    void end(double now, HubState& state);
    double velocity(double now) const;
};

}  // namespace hub
