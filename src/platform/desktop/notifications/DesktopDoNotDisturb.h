#pragma once
// Do Not Disturb where this desktop keeps it, chosen once at `start()` by
// the desktop's name ($XDG_CURRENT_DESKTOP):
// - GNOME: `org.gnome.desktop.notifications show-banners` (off means Do Not
//   Disturb), through the `gsettings` tool: read and written by runs on a
//   worker, followed by one `gsettings monitor` child. Used when the tool
//   knows the key.
// - KDE: the serving program's `Inhibited` property, switched with
//   `Inhibit`/`UnInhibit` (only the application's own inhibition can be
//   lifted from here). Used when the server says it is KDE's.
// - Xfce: xfconf's `do-not-disturb` of the notification daemon's channel,
//   over the bus, followed through `PropertyChanged`.
// - Elsewhere, or where the desktop's place cannot be reached: the
//   application's own switch, a small file written atomically off the main
//   thread (which its own notification server obeys).
//
// Guarantees: see platform/DoNotDisturb.h. Main thread only; every outside
// read and write is asynchronous, with a time limit.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "platform/DoNotDisturb.h"
#include "platform/desktop/bus/Bus.h"
#include "rt/MainLoop.h"
#include "rt/Process.h"
#include "rt/SerialQueue.h"

namespace platform {

class DesktopDoNotDisturb : public DoNotDisturb {
public:
    enum class Place { none, gnome, kde, xfce, own };

    struct Options {
        // The desktop's names, as $XDG_CURRENT_DESKTOP lists them.
        std::string desktop;
        std::filesystem::path gsettings = "/usr/bin/gsettings";
        // The application's own switch.
        std::filesystem::path ownFile;
        std::chrono::milliseconds timeout{5000};
    };
    static std::string currentDesktop();

    DesktopDoNotDisturb(rt::MainLoop& loop, dbus::Bus& session, Options options);
    ~DesktopDoNotDisturb() override;
    DesktopDoNotDisturb(const DesktopDoNotDisturb&) = delete;
    DesktopDoNotDisturb& operator=(const DesktopDoNotDisturb&) = delete;

    void start();

    const rt::Published<std::optional<bool>>& enabled() const override { return enabled_; }
    void set(bool on, std::function<void(bool ok)> done) override;
    std::string place() const override;
    Place where() const { return place_; }

    // `gsettings get` output as the switch (show-banners off is on); none
    // for anything else.
    static std::optional<bool> fromShowBanners(std::string_view output);
    // The own file's content as the switch; none when it is not one.
    static std::optional<bool> readOwn(std::string_view data);

private:
    void choose();
    void useOwn();
    void startGnome();
    void monitorGnome();
    void gnomeLine(std::string_view line);
    void startKde();
    void startXfce();
    void take(std::optional<bool> value);

    rt::MainLoop& loop_;
    dbus::Bus& bus_;
    Options options_;
    Place place_ = Place::none;
    rt::Published<std::optional<bool>> enabled_{std::nullopt};
    std::optional<uint32_t> kdeCookie_;
    std::unique_ptr<rt::Process> monitor_;
    std::string monitorBuffer_;
    int monitorRestarts_ = 0;
    rt::Subscription signal_;
    rt::WorkItem retry_;
    bool started_ = false;
    rt::Lifetime lifetime_;
    std::unique_ptr<rt::SerialQueue> worker_;
};

}  // namespace platform
