/*
 * Draws the shelf in the island and on the hub page, and turns gestures into calls on the store.
 * The count and the hub page are built from the store's published items, and the drop zone from
 * the published hover flag. Their buttons, menus and drop handlers hold no list of their own:
 * removing or clearing goes to the store, whose newly published list is what these views are built
 * from. The closures keep plain pointers to the store and the workspace, so both must outlive the
 * views made here.
 */
#include "tools/ShelfIsland.h"

#include "app/L10n.h"
#include "island/PanelHeader.h"
#include "platform/Workspace.h"
#include "ui/controls/Button.h"
#include "ui/core/Binding.h"
#include "island/Observing.h"
#include "ui/drawing/Image.h"
#include "ui/drawing/Shape.h"
#include "ui/drawing/Symbols.h"
#include "ui/drawing/Text.h"
#include "ui/hosting/Presenter.h"
#include "ui/motion/Animation.h"
#include "ui/stacks/Stack.h"

namespace tools {

const ui::Color ShelfIsland::tint = ui::Color::rgb255(89, 191, 255);

namespace {

using namespace ui;
using island::observing;
using Items = std::vector<ShelfStore::Item>;

// The island's trailing label: the shelf's title while it is empty, otherwise the number of files,
// so three parked files show "3". It counts the whole shelf, not just the cells the hub page has
// room for.
View shelfCount(ShelfStore& store) {
    return observing<Items>(store.items(), [](const Items& items) {
        return Text(items.empty() ? app::L("Raf") : std::to_string(items.size()))
            .font(13, FontWeight::semibold, FontDesign::rounded)
            .foregroundColor(ShelfIsland::tint);
    });
}

// Makes `content` accept file drops, or returns it unchanged when drags are off. A drop takes one
// of two ways: an unread one runs `onUnread`, if set, and is reported as not accepted; any other
// hands its files to `onDrop` and is reported as accepted. `onDrop` is called without a check, so
// it must hold a function, while `onUnread` may be empty.
View dropTarget(View content, ShelfDropState& drop,
                std::function<void(std::vector<std::string>)> onDrop, std::function<void()> onUnread) {
    if (!ShelfIsland::acceptsDrags) return content;
    return content.onDrop(Binding<bool>::of(drop.isTargeted), [onDrop, onUnread](const DropInfo& info) {
        if (info.unread) {
            if (onUnread) onUnread();
            return false;
        }
        // Accepted even when the list is empty or names nothing the shelf can take; sorting that
        // out is left to the receiver of the files.
        onDrop(info.files);
        return true;
    });
}

View shelfDropZone(ShelfDropState& drop, std::function<void(std::vector<std::string>)> onDrop,
                   std::function<void()> onUnread) {
    ShelfDropState* d = &drop;
    // Only the look depends on the hover flag. The drop handler is attached around this observing
    // view, outside its builder, and its binding writes the same flag the builder reads: a drag
    // entering the zone sets it, which strengthens the fill from 0.05 to 0.14 and the border from
    // 0.45 to 0.9 and swaps symbol and text.
    View zone = observing<bool>(drop.isTargeted, [](const bool& targeted) {
        const Color tint = ShelfIsland::tint;
        return VStack({.alignment = HorizontalAlignment::center, .spacing = 6},
                      {Image(targeted ? "tray.and.arrow.down.fill" : "tray.and.arrow.down")
                           .font(22, FontWeight::semibold)
                           .foregroundColor(tint)
                           .symbolEffect(SymbolEffect::bounce, {.value = targeted}),
                       Text(targeted ? app::L("Bırak, rafa eklensin")
                                     : app::L("Dosyaları buraya bırak"))
                           .font(12, FontWeight::semibold),
                       Text(app::L("Sonra sürükleyip çıkar ya da AirDrop ile gönder"))
                           .font(10.5)
                           .foregroundColor(Color::white.opacity(0.55))
                           .lineLimit(1)
                           .minimumScaleFactor(0.85)})
            .padding(Edges::horizontal, 10)
            .frame(FlexFrameOptions{.maxWidth = inf, .maxHeight = inf})
            .background(ZStack(
                {RoundedRectangle(14).fill(tint.opacity(targeted ? 0.14 : 0.05)),
                 RoundedRectangle(14).strokeBorder(tint.opacity(targeted ? 0.9 : 0.45),
                                                   StrokeStyle{.lineWidth = 1.5, .dash = {6, 5}})}))
            .animation(Animation::easeOut(0.2), targeted)
            .id("shelf-drop-zone");
    });
    return dropTarget(zone, *d, std::move(onDrop), std::move(onUnread));
}

// One grid cell: icon above file name, with drag, menu and tooltip added at the end. The actions
// run long after this call, so they capture the item by value; a reference into the list would
// dangle once the store replaces it.
View shelfItemView(const ShelfStore::Item& item, ShelfStore& store,
                   platform::Workspace& workspace) {
    const std::string name = item.url.filename().string();
    View iconView = View(Image("doc.fill")).font(26).foregroundColor(Color::white.opacity(0.8));
    // The generic document symbol stays when the store has no icon for the file. Asking on every
    // redraw is cheap, because the store answers repeated requests from its cache.
    if (const auto& icon = store.icon(item)) iconView = View(icon->resizable()).scaledToFit();
    View view = VStack({.spacing = 3},
                       {iconView.frame(34, 34), Text(name)
                                                    .font(9.5)
                                                    .foregroundColor(Color::white.opacity(0.8))
                                                    .lineLimit(1)
                                                    .truncationMode(TruncationMode::middle)})
                    .frame(FlexFrameOptions{.maxWidth = inf})
                    .contentShape(Rectangle());
    // Leaves after the visible part is complete, so an exported image shows the same cell without
    // the interactive parts.
    if (!ShelfIsland::acceptsDrags) return view;
    ShelfStore* s = &store;
    platform::Workspace* w = &workspace;
    std::vector<MenuItem> menu{
        MenuItem::button(app::L("Finder'da Göster"), [w, item] { w->activateFileViewerSelecting({item.url}); })};
    // The menu has three entries with a sharing service and two without. The item goes in as a
    // list of one, because `airDrop` without an argument would send the whole shelf.
    if (s->canShare())
        menu.push_back(MenuItem::button(app::L("AirDrop ile Gönder"), [s, item] { s->airDrop(std::vector{item}); }));
    menu.push_back(MenuItem::button(app::L("Raftan Kaldır"), [s, item] { s->remove(item); }));
    // The payload is the plain path rather than a "file" URL. The tooltip gives the full name,
    // which the label may have shortened in the middle.
    return view.onDrag([item] { return DragPayload{{item.url.string()}}; }).contextMenu(std::move(menu)).help(name);
}

// The common shape of the page's two footer buttons. The capsule is given both as background and
// as content shape, so the clickable area matches what is drawn, padding included.
View pageButtonLabel(View label, Color background) {
    return label.fixedSize()
        .font(11.5, FontWeight::semibold)
        .padding(Edges::horizontal, 12)
        .frame({.height = 26})
        .background(background, Capsule())
        .contentShape(Capsule());
}

}  // namespace

island::IslandActivity ShelfIsland::dropActivity(ShelfStore& store, ShelfDropState& drop,
                                                 std::function<void(std::vector<std::string>)> onDrop,
                                                 std::function<void()> onUnread) {
    island::IslandActivity a;
    a.id = "shelf-drop";
    a.priority = 1000;
    a.leading =
        Image("tray.and.arrow.down.fill").font(13, FontWeight::semibold).foregroundColor(tint);
    a.trailing = shelfCount(store);
    // This activity has no minimal form, unlike the unread alert, which shows its symbol there.
    a.minimal = EmptyView();
    // The zone stretches to whatever room it gets, so the height set on the next line decides how
    // tall it is.
    a.expanded = shelfDropZone(drop, std::move(onDrop), std::move(onUnread));
    a.expandedHeight = 92;
    a.showsLeadingWhenExpanded = true;
    a.bubbleOnLeading = false;
    return a;
}

// Fixed content that depends on neither the store nor the hover flag. It is meant for the case in
// which the drop handler ran `onUnread`, when no files reached the store and the shelf is
// unchanged.
island::IslandActivity ShelfIsland::unreadActivity() {
    island::IslandActivity a;
    a.id = "shelf-unread";
    a.priority = 5;
    a.leading = Image("tray.and.arrow.down.fill").font(13, FontWeight::semibold).foregroundColor(tint);
    a.minimal = Image("tray.and.arrow.down.fill").foregroundColor(tint);
    a.expanded =
        HStack({.alignment = VerticalAlignment::center, .spacing = 10},
               {Image("exclamationmark.triangle.fill")
                    .font(20, FontWeight::semibold)
                    .foregroundColor(Color::orange),
                VStack({.alignment = HorizontalAlignment::leading, .spacing = 1},
                       {Text(app::L("Dosyalar gelmedi")).font(12.5, FontWeight::semibold),
                        Text(app::L("Sürüklendikleri uygulama onları vermedi"))
                            .font(11)
                            .foregroundColor(Color::white.opacity(0.65))
                            .lineLimit(2)})})
            .id("shelf-unread");
    a.expandedHeight = 46;
    a.showsLeadingWhenExpanded = true;
    return a;
}

// Builds the page anew from each list it is given: a header, then either the empty notice or the
// grid with its footer. The builder outlives this call, so it captures pointers to the store and
// workspace and copies of `back` and `columns`.
View HubShelfPage(ShelfStore& store, platform::Workspace& workspace, std::function<void()> back,
                  std::vector<GridItem> columns) {
    ShelfStore* s = &store;
    platform::Workspace* w = &workspace;
    return observing<Items>(store.items(), [s, w, back, columns](const Items& items) {
        std::vector<View> content{island::PanelHeader{app::L("Raf"), back}};
        if (items.empty()) {
            content.push_back(
                VStack({.spacing = 6},
                       {Image("tray").font(22).foregroundColor(Color::white.opacity(0.4)),
                        Text(app::L("Raf boş. Dosyaları çentiğe sürükle; burada bekler."))
                            .font(11)
                            .foregroundColor(Color::white.opacity(0.6))})
                    .frame(FlexFrameOptions{.maxWidth = inf, .minHeight = 90})
                    .id("shelf-empty"));
        } else {
            std::vector<View> cells;
            // The page shows fewer files than the store can hold. With 15 parked, the first 12 get
            // a cell, two rows of the default six columns; the other three stay on the shelf and
            // move up as earlier ones are removed. The path serves as the cell's id, which ties it
            // to its file rather than to its position.
            for (size_t i = 0; i < items.size() && i < ShelfIsland::pageItems; ++i)
                cells.push_back(shelfItemView(items[i], *s, *w).id(items[i].id()));
            content.push_back(
                LazyVGrid({.columns = columns, .spacing = 6}, std::move(cells)).id("shelf-grid"));
            content.push_back(Spacer(0));
            // The share button only where the system can send to nearby
            // devices: a button that opens nothing is worse than none.
            std::vector<View> buttons;
            if (s->canShare()) {
                // Falls back to a general radio-waves symbol where the symbol set has no
                // "airdrop". The button sends the whole shelf, including files beyond the visible
                // cells.
                const char* symbol = symbolExists("airdrop") ? "airdrop" : "dot.radiowaves.up.forward";
                buttons.push_back(Button(pageButtonLabel(HStack({.spacing = 5},
                                                                {Image(symbol), Text(app::L("AirDrop ile Gönder"))}),
                                                         ShelfIsland::tint.opacity(0.25)),
                                         [s] { s->airDrop(); })
                                      .buttonStyle(ButtonStyle::plain)
                                      .id("shelf-airdrop"));
            }
            // Keeps the clear button at the trailing edge whether or not a share button stands
            // before it.
            buttons.push_back(Spacer());
            // Clears entries without a cell too. The list published by this is empty, so the page
            // turns to its empty notice.
            buttons.push_back(Button(pageButtonLabel(Text(app::L("Temizle")), Color::white.opacity(0.10)),
                                     [s] { s->clear(); })
                                  .buttonStyle(ButtonStyle::plain)
                                  .id("shelf-clear"));
            content.push_back(HStack({.spacing = 8}, std::move(buttons)));
        }
        return VStack({.alignment = HorizontalAlignment::leading, .spacing = 8},
                      std::move(content));
    });
}

}  // namespace tools
