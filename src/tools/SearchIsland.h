#pragma once
// The search panel on the island: a query field over at most six result
// rows, the selection kept on the fourth row where it can be.
#include "island/IslandActivity.h"
#include "tools/SearchModel.h"

namespace platform {
class Workspace;
}

namespace tools {

struct SearchIsland {
    // Image export: draw the query as plain text (no live field).
    static inline bool flatForPreview = false;

    // The model and the workspace (file icons) outlive the activity.
    static island::IslandActivity activity(SearchModel& model,
                                           const platform::Workspace& workspace);
    // The card after an event from the search was written (`added`) or not;
    // the start as `calendar`'s zone and the interface's locale show it.
    static island::IslandActivity eventActivity(const EventDraft& draft, bool added,
                                                const EventCalendar& calendar, rt::WallTime now);
    // The first of the (at most six) rows shown.
    static size_t firstVisible(size_t count, int selection);
};

}  // namespace tools
