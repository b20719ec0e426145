/*
 * Draws the search panel and the card shown after an event was added, both as island activities.
 * The panel holds no state of its own: it reads the query, results and selection from the model,
 * and typing, arrows, hover and clicks go back as calls on that model. A change of the selection
 * or the results builds the field and rows again, with a window of rows placed around the
 * selection.
 */
#include "tools/SearchIsland.h"

#include "island/IconView.h"

#include <algorithm>

#include "app/L10n.h"
#include "notifications/ReplyField.h"
#include "island/Observing.h"
#include "platform/Workspace.h"
#include "ui/core/Binding.h"
#include "ui/drawing/Image.h"
#include "ui/drawing/Shape.h"
#include "ui/drawing/Text.h"
#include "ui/stacks/Stack.h"

namespace tools {

namespace {

using namespace ui;
using island::observing;

// `SearchModel::expandedHeight()` counts at most the same six rows; the two numbers have to change
// together, or the panel's height no longer fits its rows.
constexpr size_t kSearchVisibleRows = 6;

// A file's icon comes first; when there is no file or its image cannot be had, the symbol is
// drawn, and "circle" where the result has none. Both branches fill 22 by 22, so the titles line
// up whichever is used.
View resultIcon(const SearchResult& result, const platform::Workspace& workspace) {
    if (result.fileURL) {
        const auto icon = workspace.iconForFile(*result.fileURL);
        if (auto image = island::iconImage(icon.imageFile))
            return View(image->resizable()).frame(22, 22);
    }
    return View(Image(result.symbol.value_or("circle")))
        .font(13, FontWeight::semibold)
        .foregroundColor(result.tint)
        .frame(22, 22);
}

// One result line. It knows nothing of the model: the view passes in what a click and a hover do.
// Its height of 29 plus the spacing of 2 between rows makes the 31 points per row that
// `SearchModel::expandedHeight()` counts.
struct SearchRow {
    SearchResult result;
    bool selected;
    const platform::Workspace* workspace;
    std::function<void()> click;
    std::function<void()> hover;

    View body() const {
        // The title has the higher layout priority, so a long detail gives way before the title
        // does. A long title is cut in the middle, which keeps a file name's extension readable.
        std::vector<View> parts{resultIcon(result, *workspace),
                                Text(result.title)
                                    .font(12.5, FontWeight::semibold)
                                    .lineLimit(1)
                                    .truncationMode(TruncationMode::middle)
                                    .layoutPriority(1),
                                Spacer(6)};
        if (result.detail)
            parts.push_back(Text(*result.detail)
                                .font(10.5)
                                .foregroundColor(Color::white.opacity(0.4))
                                .lineLimit(1));
        // The hover handler captures this copy rather than `this`, because the row value may be
        // gone by the time the pointer arrives.
        auto h = hover;
        return HStack({.alignment = VerticalAlignment::center, .spacing = 9}, std::move(parts))
            .padding(Edges::horizontal, 8)
            .frame(FlexFrameOptions{.maxWidth = inf})
            .frame({.height = 29})
            .background(selected ? Color::white.opacity(0.16) : Color::clear, RoundedRectangle(10))
            .contentShape(RoundedRectangle(10))
            .onTapGesture(click)
            .onHover([h](bool inside) {
                // Leaving a row does nothing, so the row last pointed at stays selected and Return
                // still opens it.
                if (inside) h();
            });
    }
};

// The body copies both pointers into locals, so the handlers refer to the model and the workspace
// themselves and not to this short-lived value.
struct SearchView {
    SearchModel* model;
    const platform::Workspace* workspace;

    View body() const {
        SearchModel* m = model;
        const platform::Workspace* w = workspace;
        // Two observers are nested because either value can change alone: arrow keys move the
        // selection without touching the results, and a finished file search replaces the results
        // without a key press.
        return observing<int>(m->selection(), [m, w](const int&) {
            return observing<std::vector<SearchResult>>(
                m->results(), [m, w](const std::vector<SearchResult>& results) {
                    // Read from the model again, not taken from the outer observer's argument: the
                    // inner builder can run for new results alone, and the captured value would
                    // then be old.
                    const int selection = *m->selection();
                    // The live field writes through `setQuery()`, which also resets the selection
                    // and searches again; assigning the query directly would leave the old rows
                    // standing. Submit, close and the arrow keys' steps go straight to the model.
                    View field = SearchIsland::flatForPreview
                                     ? Text(*m->query())
                                           .font(13)
                                           .foregroundColor(Color::white)
                                           .frame(FlexFrameOptions{.maxWidth = inf,
                                                                   .alignment = Alignment::leading})
                                     : notifications::ReplyField(
                                           Binding<std::string>(
                                               [m] { return *m->query(); },
                                               [m](const std::string& q) { m->setQuery(q); }),
                                           app::L("Uygulama, dosya, işlem ya da hesap…"), 13,
                                           [m] { m->submit(); }, [m] { m->close(); },
                                           [m](int d) { m->move(d); }, false);
                    View bar = HStack({.alignment = VerticalAlignment::center, .spacing = 8},
                                      {Image("magnifyingglass")
                                           .font(12, FontWeight::semibold)
                                           .foregroundColor(Color::white.opacity(0.5)),
                                       field.frame({.height = 20}),
                                       Text(app::L("↩ aç"))
                                           .font(10.5, FontWeight::medium)
                                           .foregroundColor(Color::white.opacity(0.45))
                                           .fixedSize()})
                                   .padding(Edges::horizontal, 10)
                                   .frame({.height = 28})
                                   .background(Color::white.opacity(0.10), Capsule())
                                   .id("search-field");
                    std::vector<View> column{bar};
                    if (!results.empty()) {
                        // `first + visible` never passes the end of the results, since
                        // `firstVisible()` uses the same count and the same cap.
                        const size_t first = SearchIsland::firstVisible(results.size(), selection);
                        const size_t visible = std::min(results.size(), kSearchVisibleRows);
                        std::vector<View> rows;
                        for (size_t i = first; i < first + visible; ++i) {
                            // The index counts in the full result list, not in the window: with
                            // `first` at 2, the top row selects result 2.
                            const int index = static_cast<int>(i);
                            rows.push_back(View(SearchRow{results[i], index == selection, w,
                                                          [m, index] {
                                                              // The selection has to be set first, because
                                                              // `submit()` runs whatever row is selected.
                                                              m->setSelection(index);
                                                              m->submit();
                                                          },
                                                          [m, index] { m->setSelection(index); }})
                                               .id("search-row-" + std::to_string(i)));
                        }
                        column.push_back(VStack({.spacing = 2}, std::move(rows)));
                    }
                    return VStack({.alignment = HorizontalAlignment::center, .spacing = 6},
                                  std::move(column))
                        .frame(FlexFrameOptions{
                            .maxWidth = inf, .maxHeight = inf, .alignment = Alignment::top});
                });
        });
    }
};

}  // namespace

// Starts three rows above the selection, held between 0 and the last full window. With 10 results,
// selection 5 gives 2 and shows rows 2 to 7, the selected one fourth; selection 9 gives 4, not 6,
// and shows rows 4 to 9. Four results or none give 0.
size_t SearchIsland::firstVisible(size_t count, int selection) {
    const size_t visible = std::min(count, kSearchVisibleRows);
    // `visible` is at most `count`, so the subtraction cannot wrap, and the negative difference is
    // raised to 0 before the cast to an unsigned type. A selection past the end still gives a
    // valid window: 3 results with selection 7 give 0.
    return std::min(count - visible, static_cast<size_t>(std::max(selection - 3, 0)));
}

island::IslandActivity SearchIsland::eventActivity(const EventDraft& draft, bool added,
                                                   const EventCalendar& calendar,
                                                   rt::WallTime now) {
    // `added` decides symbol, colour, heading and detail together. On failure the detail names the
    // settings page where calendar access is granted, in place of the event's title and time.
    const std::string symbol =
        added ? "calendar.badge.checkmark" : "calendar.badge.exclamationmark";
    const Color tint = added ? Color::green : Color::orange;
    const std::string detail =
        added ? draft.title + " · " + draft.when(app::L10n::locale(), calendar.timeZone, now)
              : app::L("Gizlilik ve Güvenlik → Takvimler'den izin ver");
    island::IslandActivity a;
    a.id = "search-event";
    // The id differs from the panel's "search", and the priority of 900 is below the panel's 1000.
    a.priority = 900;
    a.leading = Image(symbol).foregroundColor(tint);
    a.trailing = EmptyView();
    a.minimal = Image(symbol).foregroundColor(tint);
    a.expanded = HStack(
        {.alignment = VerticalAlignment::center, .spacing = 10},
        {Image(symbol).font(18, FontWeight::semibold).foregroundColor(tint),
         VStack({.alignment = HorizontalAlignment::leading, .spacing = 2},
                {Text(added ? app::L("Takvime eklendi") : app::L("Takvime eklenemedi"))
                     .font(13, FontWeight::semibold),
                 Text(detail).font(11).foregroundColor(Color::white.opacity(0.6)).lineLimit(1)})});
    a.expandedHeight = 44;
    a.showsLeadingWhenExpanded = true;
    a.bubbleOnLeading = false;
    return a;
}

island::IslandActivity SearchIsland::activity(SearchModel& model,
                                              const platform::Workspace& workspace) {
    island::IslandActivity a;
    a.id = "search";
    a.priority = 1000;
    a.leading = Image("magnifyingglass").font(13, FontWeight::semibold);
    a.trailing = EmptyView();
    a.minimal = Image("magnifyingglass");
    a.expanded = SearchView{&model, &workspace};
    // The height is computed once, at this call. When the number of rows changes, only a newly
    // made activity carries the new height, while the view inside follows the model by itself.
    a.expandedHeight = model.expandedHeight();
    a.showsLeadingWhenExpanded = true;
    a.bubbleOnLeading = false;
    return a;
}

}  // namespace tools
