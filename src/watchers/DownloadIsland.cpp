/*
 * Builds the island activities for running downloads and for one that has finished. The running
 * form's views hold the monitor by reference and wrap their content in observingDownloads, so a
 * change to the published list reaches a closure that picks the first entry and builds the view
 * from it. The finished form takes no monitor: its views are fixed from the path, flag and actions
 * passed in. The percentage, name and status texts come from static functions that need only a
 * Download.
 */
#include "watchers/DownloadIsland.h"

#include <cmath>

#include "app/Fmt.h"
#include "app/L10n.h"
#include "island/Observing.h"
#include "ui/controls/Button.h"
#include "ui/controls/ControlStyle.h"
#include "ui/core/GeometryReader.h"
#include "ui/drawing/Image.h"
#include "ui/drawing/Shape.h"
#include "ui/drawing/Text.h"
#include "ui/stacks/Stack.h"
#include "watchers/WatcherViews.h"

namespace watchers {

namespace {

using Download = DownloadMonitor::Download;
using Downloads = std::vector<Download>;

// The monitor appends new downloads at the back, so the front is the oldest still listed, and the
// next one takes over once it is removed. The pointer reaches into `list` and is good only while
// that list is unchanged; null means no download.
const Download* shown(const Downloads& list) {
    return list.empty() ? nullptr : &list.front();
}

ui::View observingDownloads(const DownloadMonitor& monitor, std::function<ui::View(const Downloads&)> body) {
    return island::observing(monitor.downloads, std::move(body));
}

ui::Animation easeOut() {
    return ui::Animation::easeOut(0.3);
}

// With no download the fraction is 0, which leaves the arc empty over its faint track. The symbol
// is half the ring's size: 8 for a size of 16.
struct DownloadRing {
    const DownloadMonitor& monitor;
    double size;

    ui::View body() const {
        // Copied to a local so that the closure holds the number and not `this`; it runs again on
        // later changes to the list.
        const double s = size;
        return observingDownloads(monitor, [s](const Downloads& list) {
            using namespace ui;
            const Download* d = shown(list);
            const double f = d ? d->fraction : 0;
            return ZStack({Circle().stroke(Color::blue.opacity(0.25), 2.5),
                           Circle()
                               .trim(0, f)
                               .stroke(Color::blue,
                                       StrokeStyle{.lineWidth = 2.5, .lineCap = LineCap::round})
                               .rotationEffect(Angle::degrees(-90))
                               .animation(easeOut(), f),
                           Image(d && d->airDrop ? "dot.radiowaves.up.forward" : "arrow.down")
                               .font(s * 0.5, FontWeight::bold)
                               .foregroundColor(Color::blue)})
                .frame(s, s);
        });
    }
};

// A null download counts as 0 percent, so an empty list needs no case of its own here.
struct DownloadPercent {
    const DownloadMonitor& monitor;

    ui::View body() const {
        return observingDownloads(monitor, [](const Downloads& list) {
            return ui::Text(app::Fmt::percent(DownloadIsland::percent(shown(list))))
                .font(12, ui::FontWeight::semibold)
                .monospacedDigit()
                .foregroundColor(ui::Color::blue);
        });
    }
};

struct DownloadProgressView {
    const DownloadMonitor& monitor;
    platform::Workspace& workspace;

    ui::View body() const {
        platform::Workspace* ws = &workspace;
        return observingDownloads(monitor, [ws](const Downloads& list) -> ui::View {
            using namespace ui;
            const Download* d = shown(list);
            // The list can become empty while the expanded view is up; an empty stack stands in,
            // and `d` is not null below this line.
            if (!d) return HStack({});
            const std::string name = DownloadIsland::displayName(*d);
            std::vector<View> titleRow{Text(name)
                                           .font(12, FontWeight::semibold)
                                           .lineLimit(1)
                                           .truncationMode(TruncationMode::middle),
                                       Spacer(4)};
            // Counts the downloads other than the shown one: three in the list give "+2 daha".
            if (list.size() >= 2)
                titleRow.push_back(Text(app::L("+%@ daha", {std::to_string(list.size() - 1)}))
                                       .font(10.5)
                                       .foregroundColor(Color::white.opacity(0.5)));
            const double fraction = d->fraction;
            // The reader supplies the width given to the bar, and the fill takes its share: a
            // width of 200 at a fraction of 0.5 gives 100. At 0.01 the share would be 2, so the
            // floor of 4 applies; it equals the bar's height, which keeps the capsule from getting
            // narrower than it is tall.
            View bar = GeometryReader([fraction](const GeometryProxy& proxy) {
                           const double w = proxy.size.width;
                           return ZStack({.alignment = Alignment::leading},
                                         {Capsule().fill(Color::white.opacity(0.15)),
                                          Capsule()
                                              .fill(Color::blue)
                                              .frame({.width = std::max(4.0, w * fraction)})
                                              .animation(easeOut(), fraction)});
                       }).frame({.height = 4});
            return HStack({.alignment = VerticalAlignment::center, .spacing = 10},
                          {FileIcon(*ws, DownloadMonitor::finalURL(d->url)).frame(30, 30),
                           VStack({.alignment = HorizontalAlignment::leading, .spacing = 5},
                                  {HStack({.alignment = VerticalAlignment::center, .spacing = 6},
                                          titleRow),
                                   bar,
                                   Text(DownloadIsland::status(*d))
                                       .font(10.5)
                                       .monospacedDigit()
                                       .foregroundColor(Color::white.opacity(0.55))})})
                .frame(FlexFrameOptions{
                    .maxWidth = inf, .maxHeight = inf, .alignment = Alignment::leading});
        });
    }
};

// Holds its own path and actions and follows no list, since the monitor drops a file's entry
// before it reports the finish. Only the workspace is held by reference.
struct DownloadDoneView {
    std::filesystem::path url;
    bool airDrop = false;
    DownloadIsland::DoneActions actions;
    platform::Workspace& workspace;

    ui::View body() const {
        using namespace ui;
        View reveal = Button(Image("folder")
                                 .font(11, FontWeight::semibold)
                                 .frame(26, 26)
                                 .background(Circle().fill(Color::white.opacity(0.14)))
                                 .contentShape(Circle()),
                             actions.reveal)
                          .buttonStyle(ButtonStyle::plain)
                          .help(app::L("Finder'da göster"))
                          .id("reveal");
        View open = Button(Text(app::L("Aç"))
                               .font(11.5, FontWeight::semibold)
                               .padding(Edges::horizontal, 12)
                               .frame({.height = 26})
                               .background(Capsule().fill(Color::blue))
                               .contentShape(Capsule()),
                           actions.open)
                        .buttonStyle(ButtonStyle::plain)
                        .id("open");
        // The spacer takes up the leftover width and so pushes the buttons to the trailing edge.
        // With its minimum of 6 and the stack's spacing of 10 on both sides, the text and the
        // first button stay at least 26 apart.
        return HStack({.alignment = VerticalAlignment::center, .spacing = 10},
                      {FileIcon(workspace, url).frame(30, 30),
                       VStack({.alignment = HorizontalAlignment::leading, .spacing = 2},
                              {Text(airDrop ? app::L("AirDrop ile geldi") : app::L("İndirildi"))
                                   .font(10.5, FontWeight::medium)
                                   .foregroundColor(Color::white.opacity(0.55)),
                               Text(url.filename().string())
                                   .font(12.5, FontWeight::semibold)
                                   .lineLimit(1)
                                   .truncationMode(TruncationMode::middle)}),
                       Spacer(6), reveal, open})
            .frame(FlexFrameOptions{
                .maxWidth = inf, .maxHeight = inf, .alignment = Alignment::leading});
    }
};

std::string doneSymbol(bool airDrop) {
    return airDrop ? "dot.radiowaves.up.forward" : "arrow.down.circle.fill";
}

}  // namespace

// Null gives 0. A fraction of 0.125 gives 13, and 0.996 gives 100, so the label can read 100 while
// the download is still listed.
long DownloadIsland::percent(const Download* d) {
    return d ? std::lround(d->fraction * 100) : 0;
}

std::string DownloadIsland::displayName(const Download& download) {
    return DownloadMonitor::finalURL(download.url).filename().string();
}

std::string DownloadIsland::status(const Download& d) {
    // Without a positive total there is no size to compare with, so the text only says that the
    // file is arriving.
    if (d.total > 0) {
        const std::string bytes =
            app::L("%@ / %@", {app::Fmt::fileBytes(d.completed), app::Fmt::fileBytes(d.total)});
        return d.airDrop ? app::L("AirDrop · %@", {bytes}) : bytes;
    }
    return d.airDrop ? app::L("AirDrop ile alınıyor…") : app::L("İndiriliyor…");
}

// One activity with a fixed id serves the whole list: its views read the monitor by reference, so
// it need not be rebuilt when downloads come and go.
island::IslandActivity DownloadIsland::activity(DownloadMonitor& monitor,
                                                platform::Workspace& workspace) {
    island::IslandActivity a;
    a.id = "downloads";
    a.priority = 4;
    a.leading = DownloadRing{monitor, 16};
    a.trailing = DownloadPercent{monitor};
    a.minimal = DownloadRing{monitor, 16};
    a.expanded = DownloadProgressView{monitor, workspace};
    a.expandedHeight = 58;
    a.showsLeadingWhenExpanded = true;
    a.bubbleOnLeading = false;
    return a;
}

island::IslandActivity DownloadIsland::doneActivity(const std::filesystem::path& url, bool airDrop,
                                                    DoneActions actions,
                                                    platform::Workspace& workspace) {
    using namespace ui;
    island::IslandActivity a;
    // The file name tells finished downloads apart: "report.pdf" gives "download-done-report.pdf".
    a.id = "download-done-" + url.filename().string();
    a.priority = 6;
    a.leading = Image(doneSymbol(airDrop)).foregroundColor(Color::blue);
    a.trailing = Image("checkmark.circle.fill").foregroundColor(Color::green);
    a.minimal = Image(doneSymbol(airDrop)).foregroundColor(Color::blue);
    // `actions` is copied here, not moved, because `open` is read from it again for the activity's
    // own action.
    a.expanded = DownloadDoneView{url, airDrop, actions, workspace};
    a.expandedHeight = 58;
    a.action = actions.open;
    a.showsLeadingWhenExpanded = true;
    a.bubbleOnLeading = false;
    return a;
}

}  // namespace watchers
