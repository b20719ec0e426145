/*
 * Builds the island activity that shows camera and microphone use. The small views take the
 * monitor's state through `observingPrivacy` and draw from it, while `activity` reads that state
 * once for the values it fixes. In both, a device counts as in use when its name is set, and the
 * camera takes precedence where a single colour or settings pane must be chosen. Views and tap
 * action refer to the monitor without owning it, so it must outlive the activity.
 */
#include "watchers/PrivacyIsland.h"

#include <algorithm>

#include "app/L10n.h"
#include "island/IconView.h"
#include "island/Observing.h"
#include "ui/drawing/Image.h"
#include "ui/drawing/Shape.h"
#include "ui/drawing/Text.h"
#include "ui/stacks/Stack.h"
#include "watchers/WatcherViews.h"

namespace watchers {

namespace {

using State = PrivacyMonitor::State;
using AppInfo = PrivacyMonitor::AppInfo;

constexpr const char* kPaneBase = "x-apple.systempreferences:com.apple.preference.security?";

ui::View observingPrivacy(const PrivacyMonitor& monitor, std::function<ui::View(const State&)> body) {
    return island::observing(monitor.state, std::move(body));
}

// Serves as both the leading and the minimal view; `compact` only tightens spacing and font size.
struct PrivacyIcons {
    const PrivacyMonitor& monitor;
    bool compact = false;

    ui::View body() const {
        // Copied to a local so the closure below holds the flag itself and not a pointer to this
        // short-lived struct.
        const bool small = compact;
        return observingPrivacy(monitor, [small](const State& s) {
            using namespace ui;
            std::vector<View> icons;
            if (s.cameraName)
                icons.push_back(Image("video.fill").foregroundColor(PrivacyIsland::camera()));
            if (s.microphoneName)
                icons.push_back(Image("mic.fill").foregroundColor(PrivacyIsland::microphone()));
            return HStack({.alignment = VerticalAlignment::center, .spacing = small ? 1.0 : 5.0},
                          icons)
                .font(small ? 10 : 12, FontWeight::semibold);
        });
    }
};

// Shows one mark: the icon of the first microphone application, else that of the first camera
// application, else a dot. Only the front entry of a list is looked at. With both devices in use
// and no icons, the dot has the camera's colour.
struct PrivacyTrailing {
    const PrivacyMonitor& monitor;

    ui::View body() const {
        return observingPrivacy(monitor, [](const State& s) -> ui::View {
            using namespace ui;
            if (!s.microphoneApps.empty() && s.microphoneApps.front().icon)
                return island::IconView(*s.microphoneApps.front().icon).frame(18, 18);
            if (!s.cameraApps.empty() && s.cameraApps.front().icon)
                return island::IconView(*s.cameraApps.front().icon).frame(18, 18);
            return Circle()
                .fill(s.cameraName ? PrivacyIsland::camera() : PrivacyIsland::microphone())
                .frame(8, 8);
        });
    }
};

ui::View row(const char* symbol, const ui::Color& color, const std::string& title,
             const std::string& detail, const std::vector<AppInfo>& apps) {
    using namespace ui;
    std::vector<View> icons;
    // Looks at the first three applications and skips those without an icon instead of moving on
    // to later ones: of five, with the second lacking an icon, two are drawn. The bundle id can
    // serve as view id because the monitor lists an application once.
    for (size_t i = 0; i < std::min<size_t>(3, apps.size()); ++i) {
        if (apps[i].icon)
            icons.push_back(island::IconView(*apps[i].icon).frame(20, 20).id(apps[i].bundleID));
    }
    return HStack(
        {.alignment = VerticalAlignment::center, .spacing = 10},
        {Image(symbol)
             .font(12, FontWeight::semibold)
             .foregroundColor(color)
             .frame(28, 28)
             .background(Circle().fill(color.opacity(0.2))),
         VStack({.alignment = HorizontalAlignment::leading, .spacing = 1},
                {Text(title).font(12, FontWeight::semibold).lineLimit(1),
                 Text(detail).font(10.5).foregroundColor(Color::white.opacity(0.6)).lineLimit(1)}),
         Spacer(6), HStack({.spacing = -4}, icons)});
}

// The camera row comes first. Fixed row ids let a row keep its identity when the other one appears
// or goes.
struct PrivacyExpanded {
    const PrivacyMonitor& monitor;

    ui::View body() const {
        return observingPrivacy(monitor, [](const State& s) {
            using namespace ui;
            std::vector<View> rows;
            if (s.cameraName)
                rows.push_back(row("video.fill", PrivacyIsland::camera(),
                                   app::L("Kamera kullanımda"), PrivacyIsland::cameraDetail(s),
                                   s.cameraApps)
                                   .id("camera-row"));
            if (s.microphoneName)
                rows.push_back(row("mic.fill", PrivacyIsland::microphone(),
                                   app::L("Mikrofon kullanımda"),
                                   PrivacyIsland::microphoneDetail(s), s.microphoneApps)
                                   .id("microphone-row"));
            return VStack({.alignment = HorizontalAlignment::leading, .spacing = 6}, rows)
                .frame(FlexFrameOptions{.maxWidth = inf, .alignment = Alignment::leading});
        });
    }
};

}  // namespace

const ui::Color& PrivacyIsland::camera() {
    // Created on the first call, so use from other static initialisers is fine, and the returned
    // reference stays valid afterwards.
    static const ui::Color color = ui::Color::green;
    return color;
}

const ui::Color& PrivacyIsland::microphone() {
    static const ui::Color color = ui::Color::orange;
    return color;
}

namespace {

// Joins the names with commas, as in "A, B". An empty list falls back to the device name, which is
// what the microphone row shows on systems where `PrivacyMonitor::microphoneApps` returns nothing.
std::string privacyAppNames(const std::vector<AppInfo>& apps, const std::optional<std::string>& otherwise) {
    if (apps.empty()) return otherwise.value_or("");
    std::string out;
    for (const auto& app : apps) out += (out.empty() ? "" : ", ") + app.name;
    return out;
}

}  // namespace

std::string PrivacyIsland::microphoneDetail(const State& s) {
    return privacyAppNames(s.microphoneApps, s.microphoneName);
}

std::string PrivacyIsland::cameraDetail(const State& s) { return privacyAppNames(s.cameraApps, s.cameraName); }

// `alert` changes the id and nothing else, so the alert and the standing activity look and act
// alike but can be told apart.
island::IslandActivity PrivacyIsland::activity(PrivacyMonitor& monitor, bool alert,
                                               platform::Workspace& workspace) {
    const State& s = monitor.state.value();
    const int rows = (s.cameraName ? 1 : 0) + (s.microphoneName ? 1 : 0);
    island::IslandActivity a;
    a.id = alert ? "privacy-alert" : "privacy";
    a.priority = 3;
    a.leading = PrivacyIcons{monitor, false};
    a.trailing = PrivacyTrailing{monitor};
    a.minimal = PrivacyIcons{monitor, true};
    a.expanded = PrivacyExpanded{monitor};
    // One row gives 44 and two give 78. The minimum of one row keeps the height at 44 if the state
    // is already empty when the activity is built.
    a.expandedHeight = 10 + 34 * std::max(rows, 1);
    // The tap action outlives this call, so it captures plain pointers; the monitor and the
    // workspace must both still exist when it runs.
    PrivacyMonitor* m = &monitor;
    platform::Workspace* ws = &workspace;
    a.action = [m, ws] {
        // Reads the state at the time of the tap, so the pane can differ from the indicator colour
        // chosen at build time. The microphone pane is the one opened when no camera is in use.
        ws->openURL(std::string(kPaneBase) +
                    (m->state->cameraName ? "Privacy_Camera" : "Privacy_Microphone"));
    };
    a.indicator = s.cameraName ? camera() : microphone();
    a.showsLeadingWhenExpanded = true;
    a.bubbleOnLeading = false;
    return a;
}

}  // namespace watchers
