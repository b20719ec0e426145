#pragma once
// Evolution Data Server's calendars, with its client libraries (libecal,
// libedataserver and the ~45 libraries they bring: mail protocols, NSS,
// libsoup, libsecret; ~5 MB resident) mapped only where there is such a
// server: they live in a module of their own (`kModuleFileName`, beside the
// application library, opened as the media module is, see MediaModule.h)
// whose `EdsCalendars` this hands over.
//
// - The server is followed when its source registry owns its name on the
//   session bus, now or later, or when the bus can start it and the user
//   has sources of it (`$XDG_CONFIG_HOME/evolution/sources/*.source`): a
//   desktop that merely has it installed neither starts it nor maps its
//   libraries.
// - Until that is known `texts()` says it is pending (Evolution's own file
//   waits, see `CalendarTexts`); then it answers the module's store, or
//   nothing. The module is opened off the main thread.
// - A binary that links the module's code in (the tests) has its store
//   provided at start and never opens the module.
// - Main thread, but for `texts`.
#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/desktop/bus/Bus.h"
#include "platform/desktop/bus/BusPresence.h"
#include "platform/desktop/calendar/IcsCalendar.h"
#include "rt/MainLoop.h"
#include "rt/Published.h"

namespace platform {

class CalendarServer : public CalendarTexts {
public:
    static constexpr std::string_view kModuleFileName = "libvelkanotch-calendar.so";
    static constexpr const char* kSourcesName = "org.gnome.evolution.dataserver.Sources5";

    using Start = std::unique_ptr<CalendarTexts> (*)(rt::MainLoop& loop);
    // The module's store, handed over as the module is opened.
    static void provide(Start start);

    CalendarServer(rt::MainLoop& loop, dbus::Bus& session, std::filesystem::path configHome,
                   std::function<void(std::string line)> log = {});
    ~CalendarServer() override;
    CalendarServer(const CalendarServer&) = delete;
    CalendarServer& operator=(const CalendarServer&) = delete;

    Texts texts() const override;
    rt::Publisher<rt::Unit> changed() const override { return changed_.publisher(); }

    // Whether the server's store runs (the module opened).
    bool following() const { return following_; }

private:
    void look();
    void follow(bool onlyWithSources);
    void settle();

    rt::MainLoop& loop_;
    dbus::Bus& session_;
    std::filesystem::path configHome_;
    std::function<void(std::string line)> log_;
    BusPresence presence_;
    rt::Subscription owner_;
    bool asked_ = false;
    bool opening_ = false;
    bool following_ = false;
    std::atomic<bool> settled_{false};
    std::unique_ptr<CalendarTexts> store_;
    // Set once; read by `texts` on any thread without a lock, so that no
    // caller waits while another builds the store's texts.
    std::atomic<CalendarTexts*> shared_{nullptr};
    rt::Subscription storeChanges_;
    rt::Subject<rt::Unit> changed_;
    rt::Lifetime lifetime_;
};

}  // namespace platform
