/*
 * Builds the list of recent notifications as views. The section's `body` wraps `content` so that
 * it is rebuilt when a thumbnail finishes or the update phase changes. `content` stacks an
 * optional header and update row over one of three things: the access notice, the empty notice or
 * the windowed rows. A row asks `senderOf` for its application's name and icon, which come from
 * the notification itself or from a process-wide cache filled through the workspace. Pictures that
 * are not ready yield an empty view, and the row then shows a bell or leaves the attachment out.
 */
#include "hub/HubNotificationsSection.h"

#include "notifications/NotificationIsland.h"

#include <map>
#include <optional>

#include "app/L10n.h"
#include "devices/Observing.h"
#include "hub/HubRelativeTime.h"
#include "hub/HubRows.h"
#include "island/Thumbnails.h"
#include "platform/Workspace.h"
#include "statusitem/HubUpdateRow.h"
#include "ui/controls/Button.h"
#include "ui/drawing/Image.h"
#include "ui/drawing/Shape.h"
#include "ui/drawing/Text.h"
#include "ui/stacks/Stack.h"

namespace hub {

using island::Thumbnails;

using namespace ui;
using NotificationItem = notifications::NotificationMonitor::Item;

namespace {

// The sending application as the workspace knows it, looked up once per
// bundle id for the life of the process.
struct SenderApp {
    std::string name;
    // Left unset when no icon file is known; the row then draws the bell symbol.
    std::optional<std::filesystem::path> iconFile;
};

// The map only grows and its nodes never move, so a returned reference into it stays valid. An
// application the workspace cannot find is cached too, under its bundle id, and is not looked up
// again.
const SenderApp& sender(const std::string& bundleID, platform::Workspace* workspace) {
    static std::map<std::string, SenderApp> apps;
    if (auto found = apps.find(bundleID); found != apps.end()) return found->second;
    SenderApp app{bundleID, std::nullopt};
    if (workspace) {
        if (auto url = workspace->urlForApplication(bundleID)) {
            std::string name = url->filename().string();
            // "Mail.app" becomes "Mail"; a file name without that ending is used whole.
            if (name.ends_with(".app")) name.resize(name.size() - 4);
            app.name = name;
            const auto icon = workspace->iconForFile(*url);
            if (!icon.imageFile.empty()) app.iconFile = icon.imageFile;
        }
    }
    if (!workspace) {
        // Nothing was resolved, so nothing is kept.
        static SenderApp unresolved;
        // The next call without a workspace overwrites this object, so the reference has to be
        // copied before then, as `senderOf` does by returning a value. Keeping the result out of
        // `apps` lets a later call with a workspace still resolve the same id.
        unresolved = std::move(app);
        return unresolved;
    }
    return apps.emplace(bundleID, std::move(app)).first->second;
}

// A notification of the desktop's service names its application itself
// (its desktop entry's name and icon).
SenderApp senderOf(const NotificationItem& item, platform::Workspace* workspace) {
    if (item.desktop) {
        SenderApp app{item.desktop->applicationName, std::nullopt};
        // An entry that gives no application name falls back to the bundle id, so the row's first
        // line still has a sender to show.
        if (app.name.empty()) app.name = item.bundleID;
        if (!item.desktop->applicationIcon.empty()) app.iconFile = item.desktop->applicationIcon;
        return app;
    }
    return sender(item.bundleID, workspace);
}

// An empty view means there is no loop or no image at the moment. Callers test for that with
// `isEmpty` instead of reserving space for a picture.
View thumbnail(const std::filesystem::path& file, double side, rt::MainLoop* loop) {
    if (!loop) return {};
    auto image = Thumbnails::image(file, side, *loop);
    if (!image) return {};
    return Image(*image, image->devicePixelRatio())
        .resizable()
        .interpolation(Interpolation::high)
        .scaledToFill()
        .frame(side, side)
        .clipShape(RoundedRectangle(6));
}

}  // namespace

// The title fallback keeps the second line filled: a notification with only the title "Done" gives
// "Done", while subtitle "A" and body "B" give "A — B".
std::string HubNotificationRow::message() const {
    std::string out;
    for (const std::string* part : {&item.subtitle, &item.body}) {
        if (part->empty()) continue;
        if (!out.empty()) out += " — ";
        out += *part;
    }
    return out.empty() ? item.title : out;
}

// With the content hidden, the sender's name replaces the title, so that nothing the notification
// says shows in the row. A notification without a title gets the same name.
std::string HubNotificationRow::title() const {
    if (showContent && !item.title.empty()) return item.title;
    return senderOf(item, workspace).name;
}

std::string HubNotificationRow::tooltip() const {
    if (!showContent) return "";
    std::string out;
    for (const std::string& part : {item.title, message()}) {
        if (part.empty()) continue;
        if (!out.empty()) out += "\n";
        out += part;
    }
    return out;
}

View HubNotificationRow::body() const {
    const SenderApp app = senderOf(item, workspace);
    View icon = app.iconFile && loop ? thumbnail(*app.iconFile, 24, loop) : View();
    // Covers a missing icon file, a missing loop and a thumbnail that is not ready yet; the 24 by
    // 24 frame below keeps the text in place when the real icon arrives.
    if (icon.isEmpty()) icon = Image("bell.fill").foregroundColor(Color::white.opacity(0.7));
    std::vector<View> row{
        icon.frame(24, 24),
        VStack({.alignment = HorizontalAlignment::leading, .spacing = 1},
               {HStack({.spacing = 4},
                       {Text(title()).font(11.5, FontWeight::semibold).lineLimit(1), Spacer(4),
                        Text(HubRelativeTime::text(
                                 item.date, loop ? loop->wallNow() : rt::WallTime::clock::now()))
                            .font(10)
                            .foregroundColor(Color::white.opacity(0.45))
                            .lineLimit(1)}),
                Text(showContent ? message() : app::L("Yeni bildirim"))
                    .font(10.5)
                    .foregroundColor(Color::white.opacity(0.65))
                    .lineLimit(1)}),
    };
    // The attachment counts as content, so hiding the content hides it as well. It is added only
    // once its thumbnail exists.
    if (showContent && item.imagePath) {
        View attachment = thumbnail(*item.imagePath, 28, loop);
        if (!attachment.isEmpty()) row.push_back(attachment.id("hub-attachment"));
    }
    // The minimum height of 42 equals `HubNotificationsSection::rowHeight`, the height the list
    // gives its rows. Change both together, since the list computes row positions from that
    // number.
    View label =
        hubCard(HStack({.spacing = 8}, std::move(row))
                    .padding(Edges::horizontal, 4)
                    .frame(FlexFrameOptions{
                        .maxWidth = inf, .minHeight = 42, .alignment = Alignment::leading}),
                12)
            .contentShape(RoundedRectangle(12));
    View button = Button(label, action).buttonStyle(ButtonStyle::plain);
    const std::string tip = tooltip();
    // The help modifier is attached only for a text that is not empty, which leaves rows with
    // hidden content without a tooltip.
    return tip.empty() ? button : button.help(tip);
}

View HubNotificationsSection::body() const {
    // The closure owns a copy of the section because it runs again on later changes. The copy
    // still refers to the same `state`, `workspace`, `loop` and `updateFlow`, which must outlive
    // the view.
    const HubNotificationsSection section = *this;
    std::vector<rt::Publisher<rt::Unit>> changes{Thumbnails::changes().publisher()};
    // The update row comes and goes with the phase, and the gap below it
    // with the row.
    if (updateFlow) changes.push_back(updateFlow->phase.objectWillChange());
    return island::observing(std::move(changes), [section] { return section.content(); });
}

View HubNotificationsSection::content() const {
    std::vector<View> parts;
    if (showsHeader) parts.push_back(HubSectionHeader{app::L("Bildirimler"), std::nullopt});
    if (updateFlow && updateFlow->phase->offersUpdate())
        parts.push_back(statusitem::HubUpdateRow{*updateFlow, appIcon});
    // Readability is tested before emptiness, so a database that cannot be read asks for access
    // instead of claiming there are no notifications.
    if (!*state.notificationsReadable) {
        parts.push_back(
            View(HubNotice{"lock.fill",
                           app::L("Önceki bildirimler için Tam Disk Erişimi gerekiyor."),
                           HubButtonAction{app::L("Aç"), openFullDiskAccess}})
                .id("hub-notice-access"));
    } else if (state.notifications->empty()) {
        parts.push_back(View(HubNotice{"bell.slash", app::L("Bildirim Merkezi'nde bildirim yok."),
                                       std::nullopt})
                            .id("hub-notice-empty"));
    } else {
        const bool showContent = state.showNotificationContent;
        // The members are copied to locals so that the row builder captures values and not `this`;
        // the list keeps the builder and calls it while scrolling, after this function has
        // returned.
        auto open = this->open;
        platform::Workspace* workspace = this->workspace;
        rt::MainLoop* loop = this->loop;
        // A finished thumbnail must rebuild the rows that wait for it.
        const std::pair<bool, int> key{showContent, Thumbnails::generation()};
        parts.push_back(HubLazyRows<NotificationItem>(
            state, *state.notifications, rowHeight, key,
            [](const NotificationItem& item) { return (long long)item.id; },
            [showContent, open, workspace, loop](const NotificationItem& item) -> View {
                return HubNotificationRow{item, showContent, [open, item] { open(item); },
                                          workspace, loop};
            }));
    }
    // A stack of its own: the section is one view to the lower area, so a
    // group would lay the update row over the notice.
    if (parts.size() == 1) return parts.front();
    // Uses the same gap as the rows of the list, so the header, update row and notifications are
    // evenly spaced.
    return VStack({.spacing = lazyrows::kSpacing}, std::move(parts));
}

}  // namespace hub
