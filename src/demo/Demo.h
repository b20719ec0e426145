#pragma once
// The demo mode: a borderless window showing a fake desktop (the stage) on
// which a scripted tour of the island plays by itself, for screen
// recordings. The stage is driven only by the tour's timed steps, never by
// the real pointer.
//
// What the mode reads of the environment, once per process:
// - VELKA_DEMO_LAYOUT: "compact" or "appstore" (exact, case-sensitive); any
//   other value, or none, is the default layout.
// - VELKA_DEMO_SCENARIO: "lite" chooses the short tour; anything else the
//   full one.
#include <optional>
#include <string>
#include <vector>

#include "ui/core/Geometry.h"

namespace demo {

struct Layout {
    ui::Size size;            // the window and the stage, W × H
    double batteryInset = 0;  // the battery item's centre, left of the right edge
    double captionSize = 15;  // the caption's point size; also picks the bubble's
    std::vector<std::string> turkishMenus;
    std::vector<std::string> englishMenus;
    bool fullMenuBar = true;  // application name, Wi-Fi symbol and clock too
};

struct Demo {
    Demo() = delete;

    // The layout a VELKA_DEMO_LAYOUT value names.
    static Layout layoutFor(const std::optional<std::string>& value);
    // Whether a VELKA_DEMO_SCENARIO value chooses the short tour.
    static bool liteFor(const std::optional<std::string>& value) {
        return value && *value == "lite";
    }

    // From the environment, on first use.
    static const Layout& layout();
    static bool lite();

    // Captions and sample texts are Turkish when the interface is.
    static bool turkish();
    // One of a pair of literals by the interface language.
    static std::string pick(const char* turkish, const char* english) {
        return Demo::turkish() ? turkish : english;
    }
};

}  // namespace demo
