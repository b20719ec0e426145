/*
 * Turns the outcome of a recording into an island activity returned by value; nothing is shown or
 * kept here. Both outcomes share one row layout, priority and expanded height, and differ in id,
 * colour and wording. Only a saved recording gets a tap action.
 */
#include "creator/RecordingIsland.h"

#include "app/L10n.h"
#include "platform/Workspace.h"
#include "ui/drawing/Image.h"
#include "ui/drawing/Text.h"
#include "ui/stacks/Stack.h"

namespace creator {

using namespace ui;

namespace {

// The detail alone is dimmed and limited to two lines; the title gets no line limit here.
View message(const char* symbol, const Color& tint, const std::string& title,
             const std::string& detail) {
    return HStack({.alignment = VerticalAlignment::center, .spacing = 10},
                  {Image(symbol).font(20, FontWeight::semibold).foregroundColor(tint),
                   VStack({.alignment = HorizontalAlignment::leading, .spacing = 1},
                          {Text(title).font(12.5, FontWeight::semibold),
                           Text(detail)
                               .font(11)
                               .foregroundColor(Color::white.opacity(0.65))
                               .lineLimit(2)})});
}

}  // namespace

island::IslandActivity RecordingIsland::savedRecordingActivity(const std::filesystem::path& file,
                                                               platform::Workspace& workspace) {
    island::IslandActivity a;
    a.id = "recording-saved";
    a.priority = 5;
    a.leading = Image("record.circle").foregroundColor(Color::green);
    a.minimal = Image("record.circle").foregroundColor(Color::green);
    a.expanded = message("checkmark.circle.fill", Color::green, app::L("Kayıt kaydedildi"),
                         app::L("Finder'da göstermek için tıkla"))
                     .id("recording-saved");
    a.expandedHeight = 46;
    // A tap comes after this function has returned, so the closure copies the path; the workspace
    // is held by bare pointer and must outlive the activity.
    platform::Workspace* w = &workspace;
    a.action = [w, file] { w->activateFileViewerSelecting({file}); };
    a.showsLeadingWhenExpanded = true;
    return a;
}

island::IslandActivity RecordingIsland::failedRecordingActivity(const std::string& text) {
    island::IslandActivity a;
    a.id = "recording-failed";
    a.priority = 5;
    a.leading = Image("record.circle").foregroundColor(Color::orange);
    a.minimal = Image("record.circle").foregroundColor(Color::orange);
    // The text becomes the title without passing through app::L, so the caller supplies the final
    // wording; {} makes the detail an empty string.
    a.expanded = message("exclamationmark.triangle.fill", Color::orange, text, {})
                     .id("recording-failed");
    a.expandedHeight = 46;
    a.showsLeadingWhenExpanded = true;
    return a;
}

}  // namespace creator
