#pragma once
// The clipboard picker on the island (a filter field over at most five rows
// of the history) and the short "copied" confirmation.
#include <string>

#include "island/IslandActivity.h"
#include "rt/MainLoop.h"
#include "tools/ClipboardPicker.h"

namespace tools {

struct ClipboardPickerIsland {
    // `canPaste`: Return pastes into the application in front (else copies).
    static island::IslandActivity activity(ClipboardPickerModel& model, bool canPaste,
                                           rt::MainLoop& loop);
    static island::IslandActivity copiedActivity();
    // 74, 108, 142, 176 or 210 for one to five rows (none counts as one).
    static double expandedHeight(size_t results);
    // The index of the first of the (at most five) rows shown, keeping the
    // selected row third from the top where possible.
    static size_t firstVisible(size_t count, int selection);
};

// A row's time: "şimdi", "5 dk önce", "dün 14:05", "3 Oca" (translated).
std::string relativeTime(rt::WallTime date, rt::WallTime now);

}  // namespace tools
