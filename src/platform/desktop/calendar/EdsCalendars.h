#pragma once
// The calendars Evolution Data Server keeps (GNOME Calendar's and
// Evolution's, online accounts included), handed to `IcsCalendar` as
// iCalendar texts.
//
// - The source registry (on the session bus) lists the enabled calendar
//   sources; each is opened as a calendar client and swept through views of
//   windows around now, nearest first (half a day either side, then one, two
//   and three days, then to 33 days ahead: a little wider than the range the calendar
//   expands), each window shown as soon as the server has sent it, so that
//   a busy calendar's next meeting does not wait for its whole month. The
//   views stay open to follow changes, and a new sweep every 6 h moves the
//   windows with the days. A source added, removed, enabled, disabled or
//   renamed is followed too.
// - All of it runs on a thread of its own with its own GLib main context;
//   nothing here ever waits on the bus from the caller's thread. Without a
//   registry on the bus (or without Evolution Data Server at build time,
//   when `start` gives none) the store is simply never serving.
// - What the server sends is taken as hostile: only events, at most
//   `maxSources` sources, `maxComponents` events and `maxSourceBytes` of
//   text a source (those nearest now kept: the farthest go first, and the
//   windows beyond a full one are not asked for), `maxTotalBytes` in all,
//   `maxComponentBytes` an event, `maxZones` time zones a source; each cut
//   is told once in `texts().cuts`.
// - Until the registry answers (at most `kDecideSeconds`, 5 s), `texts()`
//   says it is still deciding: Evolution's own calendar file is then not
//   read beside what the server is about to send.
// - `changed` fires on the main loop after each window of a source's first
//   sweep, after a renewal's, and after every change that follows,
//   coalesced while one is pending.
#include <memory>
#include <string>

#include "platform/desktop/calendar/IcsCalendar.h"
#include "rt/MainLoop.h"
#include "rt/Published.h"

namespace platform {

class EdsCalendars : public CalendarTexts {
public:
    static constexpr size_t maxSources = IcsCalendar::maxCollections;
    static constexpr size_t maxComponents = IcsCalendar::maxFiles;
    static constexpr size_t maxComponentBytes = IcsCalendar::maxItemBytes;
    // Less than a whole-calendar file: the wrapping and the zones fit beside.
    static constexpr size_t maxSourceBytes = IcsCalendar::maxFileBytes - (2u << 20);
    // For all sources together, renewed views filling included.
    static constexpr size_t maxTotalBytes = 64u << 20;
    static constexpr size_t maxZones = 16;
    static constexpr size_t maxZoneBytes = 64 * 1024;
    static constexpr size_t maxTitleBytes = 256;

    // Whether this build reads Evolution Data Server at all.
    static bool built();
    // Starts following the server; none when the build does not read it.
    static std::unique_ptr<EdsCalendars> start(rt::MainLoop& loop);

    ~EdsCalendars() override;
    EdsCalendars(const EdsCalendars&) = delete;
    EdsCalendars& operator=(const EdsCalendars&) = delete;

    Texts texts() const override;
    rt::Publisher<rt::Unit> changed() const override { return changed_.publisher(); }

    struct Impl;

private:
    explicit EdsCalendars(rt::MainLoop& loop);

    std::shared_ptr<Impl> impl_;
    rt::Subject<rt::Unit> changed_;
    rt::Lifetime lifetime_;
};

}  // namespace platform
