/*
 * Draws the clipboard history. body() wraps content() in an observer of the hub state, the store
 * and the thumbnail cache; content() then walks a fixed chain of tests (opt-in, permission, empty
 * list) and adds the first notice that applies, or the rows. Clicks in a row go back to the store,
 * and copying also records the entry's id in the hub state, which makes that row show its
 * confirmation. Handlers hold pointers to the store, the workspace and the loop, but copies of the
 * entries.
 */
#include "hub/HubClipboardSection.h"

#include "app/L10n.h"
#include "devices/Observing.h"
#include "hub/HubRelativeTime.h"
#include "hub/HubRows.h"
#include "island/Thumbnails.h"
#include "rt/MainLoop.h"
#include "ui/controls/Button.h"
#include "ui/drawing/Image.h"
#include "ui/drawing/Shape.h"
#include "ui/drawing/Text.h"
#include "ui/stacks/Stack.h"

namespace hub {

using island::Thumbnails;

using namespace ui;
using ClipboardEntry = tools::ClipboardStore::Item;
using Access = tools::ClipboardStore::Access;

namespace {

// Redraws on a change of the hub state, the store's list or permission, or
// a finished thumbnail.
rt::Publisher<rt::Unit> sectionChanges(const HubState& state,
                                       const tools::ClipboardStore& clipboard) {
    // Whatever content() reads has to be merged here, otherwise a change of it would not redraw
    // the section.
    return state.objectWillChange()
        .merge(clipboard.items().objectWillChange())
        .merge(clipboard.access().objectWillChange())
        .merge(clipboard.neverAsked().objectWillChange())
        .merge(Thumbnails::changes().publisher());
}

View symbolPicture(const char* symbol) {
    return Image(symbol).font(14, FontWeight::semibold).foregroundColor(Color::white.opacity(0.7));
}

// Gives the small picture at the start of a row. Only images have a preview; if the file path is
// missing or the thumbnail is not there yet, the photo symbol stands in. When the thumbnail is
// finished, its change reaches sectionChanges() and the row is built again.
View picture(const ClipboardEntry& item, tools::ClipboardStore& clipboard, rt::MainLoop& loop) {
    switch (item.kind) {
        case ClipboardEntry::Kind::image:
            if (auto file = clipboard.imagePath(item)) {
                // The size asked for matches the 24 by 24 frame below; change them together.
                if (auto image = Thumbnails::image(*file, 24, loop)) {
                    return Image(*image, image->devicePixelRatio())
                        .resizable()
                        .interpolation(Interpolation::high)
                        .scaledToFill()
                        .frame(24, 24)
                        .clipShape(RoundedRectangle(5));
                }
            }
            return symbolPicture("photo");
        case ClipboardEntry::Kind::link:
            return symbolPicture("link");
        case ClipboardEntry::Kind::files:
            return symbolPicture("doc.fill");
        case ClipboardEntry::Kind::text:
            return symbolPicture("text.alignleft");
    }
    // Covers a kind the switch does not name, so that every path returns a view.
    return symbolPicture("text.alignleft");
}

// One entry of the history: a large button that copies it and a small one that deletes it, side by
// side so that neither click triggers the other.
struct HubClipboardRow {
    ClipboardEntry item;
    tools::ClipboardStore& clipboard;
    bool copied = false;
    std::function<void()> action;
    rt::MainLoop& loop;

    View body() const {
        // The confirmation takes the place of the age, so the row keeps its two lines. The age is
        // worked out from the loop's clock when the row is built.
        View status = copied ? Text(app::L("Kopyalandı")).font(10).foregroundColor(Color::green)
                             : Text(HubRelativeTime::text(item.date, loop.wallNow()))
                                   .font(10)
                                   .foregroundColor(Color::white.opacity(0.45));
        // Long titles are cut in the middle, which keeps both the beginning and the end readable.
        View label = HStack({.spacing = 8},
                            {picture(item, clipboard, loop).frame(24, 24),
                             VStack({.alignment = HorizontalAlignment::leading, .spacing = 1},
                                    {Text(tools::displayTitle(item))
                                         .font(11.5, FontWeight::medium)
                                         .lineLimit(1)
                                         .truncationMode(TruncationMode::middle),
                                     status.id("clipboard-status")}),
                             Spacer(0)})
                         .contentShape(Rectangle());
        // The delete handler outlives this row object, so it captures a pointer to the store and a
        // copy of the entry, not this.
        tools::ClipboardStore* store = &clipboard;
        const ClipboardEntry entry = item;
        View remove = Button(Image("xmark")
                                 .font(9, FontWeight::bold)
                                 .foregroundColor(Color::white.opacity(0.45))
                                 .frame(20, 20)
                                 .contentShape(Rectangle()),
                             [store, entry] { store->deleteItem(entry); })
                          .buttonStyle(ButtonStyle::plain)
                          .help(app::L("Sil"))
                          .id("clipboard-delete");
        // The minimum height of 40 is the same figure as HubClipboardSection::rowHeight, which is
        // handed to the lazy rows; keep the two in step.
        return hubCard(HStack({.spacing = 8}, {Button(label, action)
                                                   .buttonStyle(ButtonStyle::plain)
                                                   .help(app::L("Panoya kopyala"))
                                                   .id("clipboard-copy"),
                                               remove})
                           .padding(Edges::horizontal, 4)
                           .frame(FlexFrameOptions{
                               .maxWidth = inf, .minHeight = 40, .alignment = Alignment::leading}),
                       12);
    }
};

}  // namespace

void HubClipboardSection::requestPermission() const {
    clipboard.requestAccess();
    // Access is read again after the request, so a permission that has been granted by now does
    // not lead to the privacy pane.
    if (*clipboard.access() != Access::allowed)
        tools::ClipboardStore::openPrivacySettings(workspace);
}

void HubClipboardSection::copy(const ClipboardEntry& item) const {
    clipboard.copy(item);
    // The state holds a single id, so copying another entry moves the mark there and the earlier
    // row shows its age again.
    state.copiedID = item.id;
}

View HubClipboardSection::body() const {
    // The copy keeps the callbacks alive for later redraws; its references still lead to the same
    // state and store.
    const HubClipboardSection section = *this;
    return devices::observing(sectionChanges(state, clipboard),
                              [section] { return section.content(); });
}

View HubClipboardSection::content() const {
    std::vector<View> parts;
    if (showsHeader) parts.push_back(HubClipboardHeader{state, clipboard});
    const HubClipboardSection section = *this;
    // The order of these tests matters. Until the user opts in, the permission is not mentioned,
    // and the empty notice appears only when access is allowed, so a missing permission is not
    // mistaken for an empty history.
    if (!*state.clipboardEnabled) {
        parts.push_back(View(HubNotice{"doc.on.clipboard",
                                       app::L("Kopyaladıkların burada bir hafta saklansın mı? "
                                              "Yalnızca bu Mac'te tutulur."),
                                       HubButtonAction{app::L("Saklamaya başla"), enable}})
                            .id("hub-clipboard-opt-in"));
    } else if (*clipboard.access() != Access::allowed && *clipboard.neverAsked()) {
        // Access is missing but was never asked for, so the button can still make the request.
        // Once neverAsked turns false with access still missing, the next branch applies and its
        // button leads to the settings.
        parts.push_back(
            View(HubNotice{"hand.raised.fill",
                           app::L("Kopyaladıklarını burada görmek için macOS'tan pano izni "
                                  "gerekiyor."),
                           HubButtonAction{app::L("İzin ver"),
                                           [section] { section.requestPermission(); }}})
                .id("hub-clipboard-ask"));
    } else if (*clipboard.access() != Access::allowed) {
        platform::Workspace* w = &workspace;
        parts.push_back(
            View(
                HubNotice{"hand.raised.fill",
                          app::L("macOS'un pano izni gerekiyor: Gizlilik ve Güvenlik'te Velka "
                                 "Notch için “Her zaman izin ver”i seç."),
                          HubButtonAction{app::L("Ayarlar"),
                                          [w] { tools::ClipboardStore::openPrivacySettings(*w); }}})
                .id("hub-clipboard-settings"));
    } else if (clipboard.items()->empty()) {
        // The notice has no button, since there is nothing to do but copy something.
        parts.push_back(
            View(HubNotice{"doc.on.clipboard", app::L("Henüz bir şey kopyalanmadı."), std::nullopt})
                .id("hub-clipboard-empty"));
    } else {
        // Taken as values and pointers because the row builder is kept by the lazy rows and can
        // run after this call has returned.
        const std::optional<std::string> copiedID = *state.copiedID;
        tools::ClipboardStore* store = &clipboard;
        rt::MainLoop* clock = &loop;
        // A finished thumbnail must rebuild the rows that wait for it.
        const std::pair<std::optional<std::string>, int> key{copiedID, Thumbnails::generation()};
        // The copied id is part of the key because marking a row changes the state and not
        // necessarily the list; without it the rows could keep their old look.
        parts.push_back(HubLazyRows<ClipboardEntry>(
            state, *clipboard.items(), rowHeight, key, [](const ClipboardEntry& item) { return item.id; },
            [section, copiedID, store, clock](const ClipboardEntry& item) -> View {
                // The optional is tested before it is compared, so with nothing copied yet no row
                // is marked.
                return HubClipboardRow{item, *store, copiedID && *copiedID == item.id,
                                       [section, item] { section.copy(item); }, *clock};
            }));
    }
    // Stacked here: the observing wrapper keeps a group from joining the
    // caller's stack.
    return VStack({.spacing = 6}, std::move(parts));
}

// Observes nothing itself. Inside the section it is built again together with content(); drawn
// elsewhere, it depends on its caller to redraw it when the switch or the list changes.
View HubClipboardHeader::body() const {
    std::optional<HubButtonAction> action;
    if (*state.clipboardEnabled && !clipboard.items()->empty()) {
        tools::ClipboardStore* store = &clipboard;
        action = HubButtonAction{app::L("Temizle"), [store] { store->clear(); }};
    }
    return HubSectionHeader{app::L("Pano"), std::move(action)};
}

}  // namespace hub
