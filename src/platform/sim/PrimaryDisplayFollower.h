#pragma once
// Keeps the simulated Mac's main display the size of the real (or virtual)
// display Qt shows the application on: at construction and after every
// change of Qt's primary screen or of its geometry, the main display takes
// that screen's size in device-independent pixels (points) and its device
// pixel ratio, keeping the model's notch at its top centre.
//
// Needs a QGuiApplication; main thread only. Without a Qt screen the main
// display keeps what it had.
#include <memory>

#include "platform/sim/SimScreens.h"

namespace platform {

class PrimaryDisplayFollower {
public:
    explicit PrimaryDisplayFollower(SimScreens& screens);
    ~PrimaryDisplayFollower();
    PrimaryDisplayFollower(const PrimaryDisplayFollower&) = delete;
    PrimaryDisplayFollower& operator=(const PrimaryDisplayFollower&) = delete;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace platform
