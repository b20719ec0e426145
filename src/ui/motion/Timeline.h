#pragma once
// Views redrawn on a schedule.
//
// - `periodic(from, interval)`: entries at from + n * interval; the content is
//   built with the latest entry's date (never before `from`), and the host
//   wakes exactly at the next entry.
// - `animation(minimumInterval, paused)`: an entry every display frame, at most
//   one per `minimumInterval`; while paused no frame is scheduled and the
//   content keeps the date of the last entry.
// A body that returns the very view it returned for the last entry (the
// same value, kept while what it shows stays put) is neither built nor
// drawn again for that entry.
// Entries are only drawn while the host is visible: a hidden host schedules
// nothing and catches up when it is shown again. While something else moves,
// frames come at display rate and an entry falls on the first frame at or
// after its date. Without a host (a static image) the content is built once
// with the schedule's start date; to draw a chosen moment, host the view in
// a Scene on a VirtualLoop started at that date.
#include <functional>
#include <memory>

#include "rt/MainLoop.h"
#include "ui/core/View.h"

namespace ui {

struct TimelineContext {
    rt::WallTime date;  // the entry's date on the wall clock
    // A body that gives the view of its last entry again, but with values it
    // reads when drawn changed (a fade it only sets, `View::opacity(live)`),
    // sets this to a new value: the view is then drawn again without being
    // built again. Left as it was, the same view draws nothing new.
    mutable uint64_t drawn = 0;
};

// A value that a timeline's view reads when drawn (a live fade or turn, a
// canvas's input), for a body that gives that same view for every entry:
// `show` sets it and, when it changed, has the entry drawn again.
template <class T>
class DrawnValue {
public:
    std::shared_ptr<const T> reader() const { return value_; }
    void show(const T& now, const TimelineContext& entry) {
        if (!(now == *value_)) {
            *value_ = now;
            ++draws_;
        }
        entry.drawn = draws_;
    }

private:
    std::shared_ptr<T> value_ = std::make_shared<T>();
    uint64_t draws_ = 0;
};

class TimelineSchedule {
public:
    static TimelineSchedule periodic(rt::WallTime from, double interval);
    // Periodic entries on whole multiples of `interval` since the epoch
    // (every second on the second, every 15 s at :00, :15, ...).
    static TimelineSchedule every(double interval) { return periodic(rt::WallTime{}, interval); }
    static TimelineSchedule animation(double minimumInterval = 0, bool paused = false);

    bool isAnimation() const { return animation_; }
    bool paused() const { return paused_; }
    double interval() const { return interval_; }
    rt::WallTime from() const { return from_; }

private:
    TimelineSchedule() = default;
    bool animation_ = false;
    bool paused_ = false;
    double interval_ = 1;
    rt::WallTime from_{};
};

View TimelineView(TimelineSchedule schedule, std::function<View(const TimelineContext&)> content);

}  // namespace ui
