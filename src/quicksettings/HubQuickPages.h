#pragma once
// The hub's quick-settings pages: the page of eight toggles with the slider
// strip, and its Wi-Fi, Bluetooth and keep-awake sub-pages. Each page keeps
// no state: it draws what the model publishes on every change and calls the
// model's operations. Pages move between each other through `open` and
// `back`, which the hub turns into its page changes. The model outlives
// every page. Main thread only.
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "quicksettings/QuickSettings.h"
#include "ui/core/View.h"
#include "ui/stacks/Grid.h"

namespace quicksettings {

enum class QuickPage { home, quick, wifi, bluetooth, awake };

struct HubQuickSettingsPage {
    QuickSettings& quick;
    std::function<void()> openSettings;
    std::function<void()> close;
    std::function<ui::View()> sliders;
    std::vector<ui::GridItem> columns;
    std::function<void(QuickPage)> open;

    // The toggles' second lines.
    static std::string wifiStatus(const QuickSettings::WiFi& wifi);
    static std::string bluetoothStatus(std::optional<bool> on,
                                       const std::vector<QuickSettings::Device>& devices);
    static std::string awakeStatus(std::optional<rt::WallTime> until);

    ui::View body() const;
};

struct HubWiFiPage {
    QuickSettings& quick;
    std::function<void(QuickPage)> open;

    static constexpr int kMaxRows = 5;
    // How full the signal glyph is for a strength in dBm.
    static double signal(int rssi);

    ui::View body() const;
};

struct HubBluetoothPage {
    QuickSettings& quick;
    std::function<void(QuickPage)> open;

    static constexpr int kMaxRows = 5;

    ui::View body() const;
};

struct HubAwakePage {
    QuickSettings& quick;
    std::function<void(QuickPage)> open;

    struct Choice {
        std::optional<int> minutes;
        std::string label;
    };
    static const std::vector<Choice>& choices();

    ui::View body() const;
};

}  // namespace quicksettings
