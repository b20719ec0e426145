#pragma once
// Writing an event draft from the search panel into the user's default
// calendar, asking for write access the first time.
//
// Guarantees (main thread): `done` runs exactly once, on the main thread,
// possibly before `add` returns (access already decided). An answer to the
// access question that arrives after `loop` is gone does nothing.
#include <functional>

#include "rt/MainLoop.h"
#include "tools/EventDraft.h"

namespace platform {
class Calendar;
}

namespace tools {

struct CalendarWriter {
    // `calendar` must outlive the pending write.
    static void add(platform::Calendar& calendar, rt::MainLoop& loop, const EventDraft& draft,
                    std::function<void(bool added)> done);
};

}  // namespace tools
