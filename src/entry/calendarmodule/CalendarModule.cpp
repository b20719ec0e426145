// The calendar module's entry: when the module is opened (or a binary links
// its code in), the calendar server's store goes to the slot its user
// keeps. Everything else of ours it calls lives in the application library.
#include <memory>

#include "platform/desktop/calendar/CalendarServer.h"
#include "platform/desktop/calendar/EdsCalendars.h"

namespace {

[[maybe_unused]] const bool calendarModuleProvided = [] {
    platform::CalendarServer::provide([](rt::MainLoop& loop) -> std::unique_ptr<platform::CalendarTexts> {
        return platform::EdsCalendars::start(loop);
    });
    return true;
}();

}  // namespace
