#pragma once
// The quick settings' switches on the Linux desktop this session runs:
// - Bluetooth: the adapter's power and device connections through BlueZ.
// - Dark mode: read from the settings portal's "color-scheme"
//   (org.freedesktop.appearance), or from GNOME's own setting without a
//   portal; switched through GNOME's org.gnome.desktop.interface
//   color-scheme or KDE's colour schemes (BreezeDark, BreezeLight).
// - Night light: GNOME's night-light-enabled, or KDE's night colour (its
//   kwinrc entry, then KWin told to read it again).
// - Desktop icons: where the desktop draws them and offers a switch
//   (Cinnamon's and MATE's show-desktop-icons, Xfce's icon style).
// - Screen lock: the desktop's screensaver service, else logind's Lock of
//   this session.
// Which desktop runs is read from XDG_CURRENT_DESKTOP; a switch the desktop
// lacks is offered as none.
//
// Guarantees:
// - Nothing waits: the desktop's tools run as child processes whose output
//   is read on the main loop, and bus calls answer there. Reads answer what
//   the desktop said last; after each switch the setting is read back and
//   `changes` fires when anything read differs. Tools run from `toolFolder`
//   by full path, with fixed arguments (no shell).
// - Until the first answers arrive, a switch whose offer depends on them
//   (a setting the desktop may lack) is offered as none.
// - Main thread only.
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/SystemControls.h"
#include "platform/desktop/bus/Bus.h"
#include "rt/MainLoop.h"
#include "rt/Process.h"
#include "rt/Published.h"

namespace platform {

class BluezBluetooth;

class DesktopSystemControls : public SystemControls {
public:
    enum class Desktop { gnome, kde, cinnamon, mate, xfce, other };
    // The desktop named first in XDG_CURRENT_DESKTOP's list that is known.
    static Desktop desktopFrom(const std::string& currentDesktop);

    struct Options {
        // XDG_CURRENT_DESKTOP.
        std::string currentDesktop;
        std::filesystem::path toolFolder = "/usr/bin";
    };

    DesktopSystemControls(rt::MainLoop& loop, dbus::Buses& buses, BluezBluetooth* bluetooth, Options options);
    ~DesktopSystemControls() override;
    DesktopSystemControls(const DesktopSystemControls&) = delete;
    DesktopSystemControls& operator=(const DesktopSystemControls&) = delete;

    // --- SystemControls
    bool setBluetoothPower(bool on) override;
    int32_t connectBluetoothDevice(const std::string&, bool) override { return kIOReturnError; }
    std::optional<bool> nightShiftEnabled() override;
    bool setNightShift(bool on) override;
    bool darkAppearance() override;
    // The portal's "prefer dark" (1) and "prefer light" (2), else the
    // desktop's own setting where it names both (KDE's colour scheme) or
    // only dark (GNOME's prefer-dark).
    std::optional<bool> prefersDarkAppearance() override;
    std::optional<bool> createDesktopPreference() override;
    void runTool(const std::string&, const std::vector<std::string>&) override {}
    bool lockScreenImmediately() override;
    SwitchOffer offer(QuickSwitch which) override;
    void setDarkAppearance(bool dark) override;
    void setDesktopIconsHidden(bool hidden) override;
    bool answersLater() const override { return true; }
    void connectBluetoothLater(const std::string& address, bool connect,
                               std::function<void(int32_t status)> done) override;
    rt::Publisher<rt::Unit> changes() override { return changes_.publisher(); }

    // --- Pure parts
    // A boolean as GSettings, kreadconfig and xfconf-query print one:
    // "true"/"false", or for Xfce's icon style a number (0: no icons).
    static std::optional<bool> parseBoolean(std::string_view text);
    // GNOME's color-scheme as gsettings prints it ("'prefer-dark'").
    static std::optional<bool> parseColorScheme(std::string_view text);

    // One boolean setting that desktop tools read and write.
    struct ToolSetting;

private:
    void readPortal();
    void read(ToolSetting& setting);
    void write(ToolSetting& setting, bool on);
    void run(std::vector<std::string> command, std::function<void(bool ok, std::string out)> done);
    void changed();

    rt::MainLoop& loop_;
    dbus::Buses& buses_;
    BluezBluetooth* bluetooth_;
    Options options_;
    Desktop desktop_;
    rt::Lifetime lifetime_;
    rt::Subject<rt::Unit> changes_;
    std::vector<rt::Subscription> subscriptions_;
    std::set<std::unique_ptr<rt::Process>> running_;

    // Dark mode as the portal says it (none: no portal answer).
    std::optional<bool> portalDark_;
    // The portal's color-scheme value itself (0 says no preference).
    std::optional<int64_t> portalScheme_;
    std::unique_ptr<ToolSetting> dark_;
    std::unique_ptr<ToolSetting> nightLight_;
    std::unique_ptr<ToolSetting> icons_;
    std::string gnomeScreenSaver_;
    std::string freedesktopScreenSaver_;
    std::string logind_;
};

}  // namespace platform
