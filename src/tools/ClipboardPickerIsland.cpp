/*
 * Builds the island's two clipboard activities: the picker and the confirmation after a copy. The
 * picker's view reads query, selection and results from the model each time its body runs, and the
 * field, clicks and hovering write back through the model's methods, so the view keeps no state of
 * its own. The picker activity holds bare pointers to the model and the loop, which must both
 * outlive it. Its height is computed once, from the number of results at the moment it is built.
 */
#include "tools/ClipboardPickerIsland.h"

#include <algorithm>
#include <ctime>

#include "app/L10n.h"
#include "notifications/ReplyField.h"
#include "rt/LocaleFormat.h"
#include "ui/core/Binding.h"
#include "island/Observing.h"
#include "island/Thumbnails.h"
#include "ui/drawing/Image.h"
#include "ui/drawing/Shape.h"
#include "ui/drawing/Text.h"
#include "ui/stacks/Stack.h"

namespace tools {

namespace {

using namespace ui;
using island::observing;

// The view, the height and the first visible row all use this count; they must agree for the shown
// rows to fit.
constexpr size_t kPickerVisibleRows = 5;

std::string symbolOf(ClipboardItem::Kind kind) {
    switch (kind) {
        case ClipboardItem::Kind::text:
            return "text.alignleft";
        case ClipboardItem::Kind::link:
            return "link";
        case ClipboardItem::Kind::image:
            return "photo";
        case ClipboardItem::Kind::files:
            return "doc.fill";
    }
    return "text.alignleft";
}

View itemSymbol(const ClipboardItem& item) {
    return View(Image(symbolOf(item.kind)))
        .font(13, FontWeight::semibold)
        .foregroundColor(Color::white.opacity(0.7))
        .frame(22, 22);
}

// An image's thumbnail comes from the worker that decodes it scaled to the
// row: a rebuild (every key press) never reads or decodes a file. The symbol
// stands in until it has come, and for good when the file cannot be read.
View itemIcon(const ClipboardItem& item, const ClipboardStore& store, rt::MainLoop& loop) {
    auto path = store.imagePath(item);
    if (!path) return itemSymbol(item);
    // Observing the thumbnails' changes lets this closure run again when one arrives. It may run
    // after this function has returned, so it holds copies of the entry and the path, but the loop
    // only by reference.
    return observing({island::Thumbnails::changes().publisher()}, [item, file = *path, &loop] {
        if (auto thumbnail = island::Thumbnails::image(file, 22, loop))
            return View(Image(*thumbnail, thumbnail->devicePixelRatio()).resizable())
                .scaledToFill()
                .frame(22, 22)
                .clipShape(RoundedRectangle(5))
                .id("picker-thumbnail");
        return itemSymbol(item);
    });
}

// `now` is handed in rather than read here, so that the rows of one build share the same instant.
// The fixed row height of 32 is the one `expandedHeight` reckons with.
struct PickerRow {
    ClipboardItem item;
    const ClipboardStore* clipboard;
    bool selected;
    rt::WallTime now;
    rt::MainLoop* loop;
    std::function<void()> click;
    std::function<void()> hover;

    View body() const {
        // Copied so that the handler does not depend on this row, which may be gone when the
        // pointer enters.
        auto h = hover;
        return HStack({.alignment = VerticalAlignment::center, .spacing = 8},
                      {itemIcon(item, *clipboard, *loop),
                       Text(displayTitle(item))
                           .font(12, FontWeight::medium)
                           .lineLimit(1)
                           .truncationMode(TruncationMode::middle)
                           .layoutPriority(1),
                       Spacer(6),
                       Text(relativeTime(item.date, now))
                           .font(10)
                           .foregroundColor(Color::white.opacity(0.45))})
            .padding(Edges::horizontal, 8)
            .frame(FlexFrameOptions{.maxWidth = inf})
            .frame({.height = 32})
            .background(selected ? Color::white.opacity(0.16) : Color::clear, RoundedRectangle(10))
            .contentShape(RoundedRectangle(10))
            .onTapGesture(click)
            .onHover([h](bool inside) {
                if (inside) h();
            });
    }
};

// Shows the size of the whole history, not of the filtered results, and follows the store's items
// by itself.
struct ClipboardCount {
    const ClipboardStore* clipboard;
    View body() const {
        return observing<std::vector<ClipboardItem>>(
            clipboard->items(), [](const std::vector<ClipboardItem>& items) {
                return Text(std::to_string(items.size()))
                    .font(12, FontWeight::semibold)
                    .monospacedDigit()
                    .foregroundColor(Color::white.opacity(0.6));
            });
    }
};

struct ClipboardPickerView {
    ClipboardPickerModel* model;
    bool canPaste;
    rt::MainLoop* loop;

    View body() const {
        ClipboardPickerModel* m = model;
        // Taken once per build so that the window and its rows rest on the same list; each call
        // filters the history again.
        const auto results = m->results();
        const int selection = *m->selection();
        View field = notifications::ReplyField(
                         Binding<std::string>([m] { return *m->query(); },
                                              [m](const std::string& q) { m->setQuery(q); }),
                         app::L("Panoda ara…"), 12.5, [m] { m->submit(); }, [m] { m->close(); },
                         [m](int d) { m->move(d); }, false)
                         .frame({.height = 20});
        View bar = HStack({.alignment = VerticalAlignment::center, .spacing = 8},
                          {Image("magnifyingglass")
                               .font(12, FontWeight::semibold)
                               .foregroundColor(Color::white.opacity(0.5)),
                           field,
                           Text(canPaste ? app::L("↩ yapıştır") : app::L("↩ kopyala"))
                               .font(10.5, FontWeight::medium)
                               .foregroundColor(Color::white.opacity(0.45))
                               .fixedSize()})
                       .padding(Edges::horizontal, 10)
                       .frame({.height = 28})
                       .background(Color::white.opacity(0.10), Capsule())
                       .id("picker-search");
        std::vector<View> column{bar};
        if (!results.empty()) {
            const size_t first = ClipboardPickerIsland::firstVisible(results.size(), selection);
            const size_t visible = std::min(results.size(), kPickerVisibleRows);
            std::vector<View> rows;
            const auto now = loop->wallNow();
            // `firstVisible` returns at most the count minus the visible rows, so the last index
            // stays inside the results: with 7 results the window starts at 2 at the latest and
            // ends with index 6.
            for (size_t i = first; i < first + visible; ++i) {
                // The index is the position in the full results, not in the window, since the
                // model's selection counts that way. A click selects first because `submit` takes
                // no argument and acts on the selection.
                const int index = static_cast<int>(i);
                rows.push_back(View(PickerRow{results[i], &m->clipboard(), index == selection, now,
                                              loop,
                                              [m, index] {
                                                  m->setSelection(index);
                                                  m->submit();
                                              },
                                              [m, index] { m->setSelection(index); }})
                                   .id("picker-row-" + std::to_string(i)));
            }
            column.push_back(VStack({.spacing = 2}, std::move(rows)));
        } else {
            column.push_back(Text(m->clipboard().items()->empty()
                                      ? app::L("Henüz bir şey kopyalanmadı.")
                                      : app::L("Sonuç yok"))
                                 .font(11.5)
                                 .foregroundColor(Color::white.opacity(0.55))
                                 .frame(FlexFrameOptions{.maxWidth = inf, .minHeight = 32})
                                 .id("picker-empty"));
        }
        return VStack({.alignment = HorizontalAlignment::center, .spacing = 6}, std::move(column))
            .frame(
                FlexFrameOptions{.maxWidth = inf, .maxHeight = inf, .alignment = Alignment::top});
    }
};

}  // namespace

// Rows of 32 with gaps of 2 between them, then 34 for the search bar (28) and the gap below it
// (6), and 8 more. Three results give 4 + 96 + 42 = 142. No results count as one row because the
// message shown instead is at least 32 high too.
double ClipboardPickerIsland::expandedHeight(size_t results) {
    const double n = static_cast<double>(std::clamp<size_t>(results, 1, kPickerVisibleRows));
    return (n - 1) * 2 + n * 32 + 34 + 8;
}

// Selection 7 of 10 gives min(5, 5) = 5, so rows 5 to 9 show and row 7 is third. Selection 1 gives
// 0, and selection 9 still gives 5, which keeps five rows in view. The maximum is taken on signed
// values, before the cast, because a negative number would turn into a huge size.
size_t ClipboardPickerIsland::firstVisible(size_t count, int selection) {
    const size_t visible = std::min(count, kPickerVisibleRows);
    return std::min(count - visible, static_cast<size_t>(std::max(selection - 2, 0)));
}

island::IslandActivity ClipboardPickerIsland::activity(ClipboardPickerModel& model, bool canPaste,
                                                       rt::MainLoop& loop) {
    island::IslandActivity a;
    a.id = "clipboard-picker";
    a.priority = 1000;
    a.leading = Image("doc.on.clipboard.fill").font(13, FontWeight::semibold);
    a.trailing = ClipboardCount{&model.clipboard()};
    a.minimal = Image("doc.on.clipboard.fill");
    a.expanded = ClipboardPickerView{&model, canPaste, &loop};
    a.expandedHeight = expandedHeight(model.results().size());
    a.showsLeadingWhenExpanded = true;
    a.bubbleOnLeading = false;
    return a;
}

// Holds no model or loop, so it may outlive both.
island::IslandActivity ClipboardPickerIsland::copiedActivity() {
    island::IslandActivity a;
    a.id = "clipboard-copied";
    a.priority = 900;
    a.leading = Image("checkmark.circle.fill").foregroundColor(Color::green);
    a.trailing =
        Text("⌘V").font(12, FontWeight::semibold).foregroundColor(Color::white.opacity(0.6));
    a.minimal = Image("checkmark.circle.fill").foregroundColor(Color::green);
    a.expanded = HStack({.alignment = VerticalAlignment::center, .spacing = 10},
                        {Image("doc.on.clipboard.fill")
                             .font(18, FontWeight::semibold)
                             .foregroundColor(Color::white.opacity(0.8)),
                         VStack({.alignment = HorizontalAlignment::leading, .spacing = 2},
                                {Text(app::L("Kopyalandı")).font(13, FontWeight::semibold),
                                 Text(app::L("Yapıştırmak için ⌘V"))
                                     .font(11)
                                     .foregroundColor(Color::white.opacity(0.6))}),
                         Spacer(0)});
    a.expandedHeight = 44;
    a.showsLeadingWhenExpanded = true;
    a.bubbleOnLeading = false;
    return a;
}

// Picks the form by age in seconds first, then by local calendar day. A date in the future, as
// after the clock was set back, has a negative age and reads as now.
std::string relativeTime(rt::WallTime date, rt::WallTime now) {
    const double age = std::chrono::duration<double>(now - date).count();
    if (age < 60) return app::L("şimdi");
    // Units are rounded down: 90 seconds give 1 minute, 3,599 give 59 minutes, 3,600 give 1 hour
    // and 43,199 give 11 hours. Within twelve hours this form wins even across midnight.
    if (age < 12 * 3600) {
        const long minutes = static_cast<long>(age / 60);
        const std::string amount = minutes < 60 ? app::L("%@ dk", {std::to_string(minutes)})
                                                : app::L("%@ sa", {std::to_string(minutes / 60)});
        return app::L("%@ önce", {amount});
    }
    const std::time_t d = std::chrono::system_clock::to_time_t(date);
    const std::time_t n = std::chrono::system_clock::to_time_t(now);
    std::tm dl{}, nl{};
    localtime_r(&d, &dl);
    localtime_r(&n, &nl);
    std::tm yesterday = nl;
    // `mktime` normalizes the day: on 1 March, day 0 becomes the last day of February, and on 1
    // January it becomes 31 December of the year before. It also sets `tm_yday` anew, which the
    // comparison below needs.
    yesterday.tm_mday -= 1;
    std::mktime(&yesterday);
    char text[32];
    if (dl.tm_year == yesterday.tm_year && dl.tm_yday == yesterday.tm_yday) {
        std::snprintf(text, sizeof text, "%02d:%02d", dl.tm_hour, dl.tm_min);
        return app::L("dün %@", {text});
    }
    std::snprintf(text, sizeof text, "%d.%02d", dl.tm_mday, dl.tm_mon + 1);
    return text;
}

}  // namespace tools
