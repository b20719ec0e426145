#pragma once
// The hub's mirror page: the live, mirrored and zoomable camera picture
// with a toolbar of round buttons (edge light, microphone meter, zoom,
// mirroring, framing grid, device menu, video effects), and a button on to
// the teleprompter page. Also the hub's accessory button that opens it, the
// camera and microphone menu, and the two overlays (grid, level meter).
//
// The views keep no state of their own: everything they show is published
// by the mirror camera. The hub gives them its navigation as functions.
// Main thread only.
#include <functional>
#include <string>

#include "creator/MirrorCamera.h"
#include "ui/core/View.h"

namespace creator {

struct HubMirrorPage {
    MirrorCamera& mirror;
    std::function<void()> back;          // to the hub's home page
    std::function<void()> openPrompter;  // to the teleprompter page
    // Whether the hub now shows the teleprompter page (the camera then keeps
    // running when this page goes).
    std::function<bool()> onPrompterPage;

    static std::string zoomText(double zoom);
    ui::View body() const;
};

// The accessory button: "video.fill" on the mirror page, "video" elsewhere.
struct HubMirrorButton {
    bool onMirrorPage = false;
    std::function<void()> toggle;

    ui::View body() const;
};

struct MirrorDeviceMenu {
    MirrorCamera& mirror;
    bool cameras = true;
    bool microphones = true;
    ui::View label;

    ui::View body() const;
    // The menu's rows as they stand now.
    std::vector<ui::MenuItem> items() const;
};

struct FramingGrid {
    ui::View body() const;
};

struct MicLevel {
    double level = 0;

    ui::View body() const;
};

}  // namespace creator
