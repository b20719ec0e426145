#pragma once
// The second lower tab of the hub: the clipboard history, newest first, one
// click copying an entry back and one deleting it; before that the opt-in
// question, the way to the pasteboard permission, or the empty notice.
// Main thread only; the store and the state must outlive the views.
#include <functional>

#include "hub/HubState.h"
#include "tools/ClipboardStore.h"
#include "ui/core/View.h"

namespace platform {
class Workspace;
}
namespace rt {
class MainLoop;
}

namespace hub {

struct HubClipboardSection {
    HubState& state;
    tools::ClipboardStore& clipboard;
    std::function<void()> enable;
    bool showsHeader = false;
    // Opens the privacy pane when the permission is missing.
    platform::Workspace& workspace;
    // The clock of the rows' ages and where image thumbnails report back.
    rt::MainLoop& loop;

    ui::View body() const;
    // The header (when asked for) above exactly one notice or the rows.
    ui::View content() const;
    // Asks for the permission, and opens the privacy pane when it is still
    // missing afterwards.
    void requestPermission() const;
    // Copies the entry back and marks it as the one just copied.
    void copy(const tools::ClipboardStore::Item& item) const;

    static constexpr double rowHeight = 40;
};

// The section's title line; its clear button shows only while there is
// something to clear.
struct HubClipboardHeader {
    HubState& state;
    tools::ClipboardStore& clipboard;

    ui::View body() const;
};

}  // namespace hub
