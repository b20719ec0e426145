/*
 * Adds an event draft to the calendar, asking for access first when that is still undecided. `add`
 * branches on the authorization status: with access it calls `save` directly, and when refused it
 * reports false. After a request, the answer is posted to the main loop and ends in the same two
 * ways.
 */
#include "tools/CalendarWriter.h"

#include "app/Log.h"
#include "platform/Calendar.h"

namespace tools {

namespace {

void save(platform::Calendar& calendar, const EventDraft& draft,
          const std::function<void(bool)>& done) {
    if (!calendar.defaultCalendarForNewEvents()) {
        done(false);
        return;
    }
    // An all-day event ends where it starts; a timed one lasts an hour.
    const rt::WallTime end = draft.allDay ? draft.start : draft.start + std::chrono::hours(1);
    const auto result = calendar.save({draft.title, draft.allDay, draft.start, end});
    if (!result.saved) app::Log::write("etkinlik eklenemedi: " + result.error);
    done(result.saved);
}

}  // namespace

void CalendarWriter::add(platform::Calendar& calendar, rt::MainLoop& loop, const EventDraft& draft,
                         std::function<void(bool)> done) {
    using Status = platform::CalendarAuthorization;
    switch (calendar.authorizationStatus()) {
        case Status::fullAccess:
        case Status::writeOnly:
            save(calendar, draft, done);
            return;
        case Status::restricted:
        case Status::denied:
            done(false);
            return;
        case Status::notDetermined:
            break;
    }
    // `calendar` and `loop` are held by reference and must outlive the pending answer; the draft
    // and `done` are copied, since the caller's may be gone by then.
    calendar.requestWriteOnlyAccess([&calendar, &loop, draft, done](bool granted) {
        // The answer may come on any thread.
        loop.post([&calendar, draft, done, granted] {
            app::Log::write(std::string("takvim yazma izni: ") + (granted ? "true" : "false"));
            if (granted) {
                save(calendar, draft, done);
            } else {
                done(false);
            }
        });
    });
}

}  // namespace tools
