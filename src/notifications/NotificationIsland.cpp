/*
 * Builds the island's activities for one application notification: the plain banner, and the reply
 * form that stands in for it. Both resolve the sender into a name and icon through AppInfo and
 * wrap an expanded view built by the helpers below. A banner may carry a Thumbnail, taken at once
 * from pixels in memory or decoded on a background queue and published through the main loop. The
 * reply form is drawn around one shared ReplyModel: its text and state are observed, so typing,
 * sending, success and failure redraw the form without a new activity.
 */
#include "notifications/NotificationIsland.h"

#include "island/IconView.h"

#include <QImage>
#include <QImageReader>
#include <algorithm>
#include <fstream>
#include <system_error>

#include "app/Fmt.h"
#include "app/L10n.h"
#include "devices/Observing.h"
#include "island/IslandTheme.h"
#include "island/Thumbnails.h"
#include "notifications/NotificationSenders.h"
#include "notifications/ReplyField.h"
#include "rt/SerialQueue.h"
#include "rt/Text.h"
#include "ui/controls/Button.h"
#include "ui/controls/Label.h"
#include "ui/drawing/ImageFormats.h"
#include "ui/drawing/Shape.h"
#include "ui/drawing/Text.h"
#include "ui/motion/Timeline.h"
#include "ui/stacks/Stack.h"

namespace notifications {

namespace fs = std::filesystem;
using devices::observing;

namespace {

using Item = NotificationMonitor::Item;
using AppInfo = NotificationIsland::AppInfo;

const ui::Color kPlaceholderIcon = ui::Color::white.opacity(0.18);

// The workspace hands out an image file when it has one; otherwise a tile
// with the application's initial stands in.
ui::View iconImage(const platform::Icon& icon, double size) {
    using namespace ui;
    // The lookup yields nothing when the icon has no usable image, and the lettered tile below is
    // drawn instead.
    if (auto image = island::iconImage(icon.imageFile))
        return View(image->resizable().interpolation(Interpolation::high)).frame(size, size);
    // A key such as "Mail.app" has the stem "Mail", so the tile shows "M". The prefix is taken by
    // grapheme, not by byte, so a first letter of several bytes such as "Ş" stays whole.
    std::string stem = fs::path(icon.key).stem().string();
    std::string initial = rt::uppercased(rt::graphemePrefix(stem, 1));
    // Corner and letter scale with the tile: at size 34 the radius is 7.48 and the font size 17.
    return ZStack({RoundedRectangle(size * 0.22).fill(kPlaceholderIcon),
                   Text(initial).font(size * 0.5, FontWeight::semibold)})
        .frame(size, size);
}

ui::View thumbnailView(const std::shared_ptr<Thumbnail>& thumbnail) {
    using namespace ui;
    // A banner without a picture has no Thumbnail object at all. One whose picture is still
    // loading, or could not be decoded, has the object but an empty image, and shows nothing as
    // well.
    if (!thumbnail) return EmptyView();
    // The view keeps the load alive: its published image is observed by
    // address.
    return observing<std::optional<Image>>(thumbnail->image,
                                           [thumbnail](const std::optional<Image>& image) {
                                               if (!image) return EmptyView();
                                               // Filling keeps the picture's own proportions and
                                               // covers the square, so a 200x100 picture is drawn
                                               // at 92x46. The clip then cuts off what lies outside
                                               // the 46-point frame; without it the picture would
                                               // run over the text beside it.
                                               return View(image->resizable())
                                                   .aspectRatio(std::nullopt, ContentMode::fill)
                                                   .frame(46, 46)
                                                   .clipShape(RoundedRectangle(9));
                                           });
}

ui::View timeText(rt::MainLoop& loop, rt::WallTime date) {
    using namespace ui;
    // The schedule ticks every 30 seconds from now, and the text is computed from the tick's date,
    // so "ago" keeps moving while the banner stays up. Only the notification's date is captured,
    // not the loop.
    return TimelineView(TimelineSchedule::periodic(loop.wallNow(), 30),
                        [date](const TimelineContext& context) {
                            return Text(app::Fmt::ago(date, context.date))
                                .font(10.5)
                                .foregroundColor(Color::white.opacity(0.45));
                        });
}

// An empty onReply means the notification offers no reply: the header then ends in the time
// instead of the button. With showContent off, title, message and picture are all held back and a
// neutral line takes their place; the application's name and icon remain.
ui::View notificationExpanded(const NotificationIsland::Context& context, const Item& item,
                              const AppInfo& app, bool showContent,
                              const std::function<void()>& onReply,
                              const std::shared_ptr<Thumbnail>& thumbnail) {
    using namespace ui;
    std::vector<View> header{
        Text(app.name).font(10.5, FontWeight::medium).foregroundColor(Color::white.opacity(0.55)),
        Spacer(6)};
    if (onReply) {
        header.push_back(Button(Label(app::L("Cevapla"), "arrowshape.turn.up.left.fill")
                                    .font(11, FontWeight::semibold)
                                    .padding(Edges::horizontal, 10)
                                    .frame({.height = 22})
                                    .background(Color::white.opacity(0.16), Capsule())
                                    .contentShape(Capsule()),
                                onReply)
                             .buttonStyle(ButtonStyle::plain)
                             .id("reply-button"));
    } else {
        header.push_back(timeText(context.loop, item.date).id("time"));
    }
    std::vector<View> column{
        HStack({.alignment = VerticalAlignment::center, .spacing = 6}, std::move(header))};
    if (showContent) {
        if (!item.title.empty())
            column.push_back(
                Text(item.title).font(13, FontWeight::semibold).lineLimit(1).id("title"));
        // A message without a title gets the title's line as well: three lines instead of two.
        column.push_back(Text(NotificationIsland::messageText(item))
                             .font(12)
                             .foregroundColor(Color::white.opacity(0.8))
                             .lineLimit(item.title.empty() ? 3 : 2)
                             .fixedSize(false, true)
                             .id("message"));
    } else {
        column.push_back(Text(app::L("Yeni bildirim")).font(13, FontWeight::semibold).id("title"));
    }
    std::vector<View> row{
        NotificationIsland::appIcon(app.icon, 34).id("icon"),
        VStack({.alignment = HorizontalAlignment::leading, .spacing = 2}, std::move(column))
            .frame({.maxWidth = inf, .alignment = Alignment::leading})};
    // showContent is tested here again, so a thumbnail handed in by mistake still cannot show
    // hidden content.
    if (showContent && thumbnail) row.push_back(thumbnailView(thumbnail).id("thumbnail"));
    return HStack({.alignment = VerticalAlignment::top, .spacing = 10}, std::move(row))
        .frame({.maxWidth = inf, .alignment = Alignment::leading});
}

// Observes the text alone, to colour the button once something is typed. The state is merely read
// while building: replyExpanded observes it and builds this button anew at each change, which is
// how "sending" reaches the label and the disabled flag.
ui::View sendButton(const std::shared_ptr<ReplyModel>& reply) {
    using namespace ui;
    return observing<std::string>(reply->text, [reply](const std::string& text) {
        const bool sending = *reply->state == ReplyModel::State::sending;
        // A sender may name its own submit button. A missing or empty name falls through to the
        // round arrow button.
        if (reply->submitText && !reply->submitText->empty())
            return Button(Text(sending ? std::string("…") : *reply->submitText)
                              .font(11.5, FontWeight::semibold)
                              .lineLimit(1)
                              .padding(Edges::horizontal, 10)
                              .frame({.height = 26})
                              .background(text.empty() ? ShapeStyle(Color::white.opacity(0.18))
                                                       : ShapeStyle(Color::green),
                                          Capsule()),
                          [reply] { reply->submit(); })
                .buttonStyle(ButtonStyle::plain)
                .disabled(sending)
                .id("send");
        return Button(Image(sending ? "ellipsis" : "arrow.up")
                          .font(12, FontWeight::bold)
                          .frame(26, 26)
                          .background(text.empty() ? ShapeStyle(Color::white.opacity(0.18))
                                                   : ShapeStyle(Color::green),
                                      Circle()),
                      [reply] { reply->submit(); })
            .buttonStyle(ButtonStyle::plain)
            .disabled(sending)
            .id("send");
    });
}

// The button and field closures each hold the shared model, so it lives at least as long as the
// view that calls into it. The header is built once; the body below follows the model's state.
ui::View replyExpanded(const Item& item, const AppInfo& app,
                       const std::shared_ptr<ReplyModel>& reply) {
    using namespace ui;
    View header = HStack({.alignment = VerticalAlignment::center, .spacing = 8},
                         {NotificationIsland::appIcon(app.icon, 20),
                          Text(item.title.empty() ? app.name : item.title)
                              .font(12.5, FontWeight::semibold)
                              .lineLimit(1),
                          Spacer(6),
                          Button(Image("xmark")
                                     .font(10, FontWeight::bold)
                                     .foregroundColor(Color::white.opacity(0.7))
                                     .frame(22, 22)
                                     .background(Color::white.opacity(0.12), Circle())
                                     .contentShape(Circle()),
                                 [reply] { reply->cancel(); })
                              .buttonStyle(ButtonStyle::plain)
                              .help(app::L("Vazgeç (Esc)"))
                              .id("close")});
    View body = observing<ReplyModel::State>(reply->state, [reply](const ReplyModel::State& state) {
        switch (state) {
            case ReplyModel::State::typing:
            case ReplyModel::State::sending:
                // Typing and sending share one form, so the text written stays visible while it is
                // on its way. The 26-point button plus 4 points above and below makes 34, the
                // minimum height of the sent and failed rows, so changing state does not make the
                // body jump.
                return HStack({.alignment = VerticalAlignment::center, .spacing = 8},
                              {ReplyField(
                                   Binding<std::string>::of(reply->text),
                                   reply->placeholder.value_or(app::L("Cevap yaz…")), 13,
                                   [reply] { reply->submit(); }, [reply] { reply->cancel(); },
                                   nullptr, false)
                                   .frame({.height = 22})
                                   .id("field"),
                               sendButton(reply)})
                    .padding(EdgeInsets{4, 12, 4, 4})
                    .background(Color::white.opacity(0.1), Capsule())
                    .id("form");
            case ReplyModel::State::sent:
                return Label(app::L("Gönderildi"), "checkmark.circle.fill")
                    .font(13, FontWeight::semibold)
                    .foregroundColor(Color::green)
                    .frame({.maxWidth = inf, .minHeight = 34})
                    .id("sent");
            // Leaves the switch for the return below it, so the lambda yields a view on every
            // path.
            case ReplyModel::State::failed:
                break;
        }
        return HStack({Label(app::L("Gönderilemedi"), "exclamationmark.circle.fill")
                           .font(12.5, FontWeight::semibold)
                           .foregroundColor(Color::orange),
                       Spacer(),
                       Button(Text(app::L("Uygulamada Aç"))
                                  .font(11.5, FontWeight::semibold)
                                  .padding(Edges::horizontal, 10)
                                  .frame({.height = 24})
                                  .background(Color::white.opacity(0.16), Capsule())
                                  .contentShape(Capsule()),
                              [reply] { reply->openApp(); })
                           .buttonStyle(ButtonStyle::plain)
                           .id("open-app")})
            .frame({.minHeight = 34})
            .id("failed");
    });
    return VStack({.alignment = HorizontalAlignment::leading, .spacing = 8}, {header, body})
        .frame({.maxWidth = inf, .alignment = Alignment::topLeading});
}

}  // namespace

// Blank text is dropped without a change of state. The trimming serves the test only: " ok " is
// sent with its blanks, exactly as typed.
void ReplyModel::submit() {
    if (rt::trimmedBlanks(*text).empty()) return;
    send(*text);
}

std::shared_ptr<Thumbnail> Thumbnail::of(const platform::NotificationImage& pixels) {
    auto thumbnail = std::make_shared<Thumbnail>();
    // The signs are checked before the casts, since a negative side would turn into a huge size_t.
    // The buffer must hold exactly four bytes a pixel, 24 for a 2x3 picture, because QImage trusts
    // the dimensions it is given and would read past a shorter one.
    if (pixels.width > 0 && pixels.height > 0 &&
        pixels.rgba.size() == size_t(pixels.width) * size_t(pixels.height) * 4) {
        // This QImage only borrows the caller's buffer; copy() below gives the thumbnail pixels of
        // its own, which outlive the notification record.
        QImage image(pixels.rgba.data(), pixels.width, pixels.height, pixels.width * 4,
                     QImage::Format_RGBA8888);
        thumbnail->image = ui::Image(image.copy());
    }
    // Set for rejected pixels too: done says that no more is coming, not that there is an image.
    thumbnail->done = true;
    return thumbnail;
}

// Returns at once with an empty thumbnail, which is filled in later on the main loop. The caller
// must keep the returned pointer, as the background job does not.
std::shared_ptr<Thumbnail> Thumbnail::load(rt::MainLoop& loop, fs::path path) {
    auto thumbnail = std::make_shared<Thumbnail>();
    // With a weak pointer the job does not prolong the thumbnail's life: if the banner is gone
    // before decoding ends, the result is simply discarded.
    std::weak_ptr<Thumbnail> weak = thumbnail;
    // The path comes from another application's record: only a plain file
    // of a sane size is read, and never on the main thread.
    rt::globalQueue(rt::QoS::userInitiated).async([loop = loop.poster(), weak, path = std::move(path)] {
        std::optional<QImage> decoded;
        // The error_code overloads report a missing or unreadable file instead of throwing out of
        // the queue's job. file_size is trusted only when ec is clear, since on failure it returns
        // the largest possible value.
        std::error_code ec;
        if (fs::is_regular_file(path, ec)) {
            auto size = fs::file_size(path, ec);
            if (!ec && size > 0 && size <= maxBytes) {
                // Decoded at the size shown: a sender's picture of any
                // size costs no more than that.
                QImageReader reader(QString::fromStdString(path.string()));
                // An unrecognised format leaves the size invalid and is never read, so the
                // thumbnail ends without an image.
                const bool known = ui::readKnownFormatOnly(reader);
                const QSize full = known ? reader.size() : QSize();
                // The scaled size has to be set before read(). Only the longer side is compared,
                // and the ratio is kept: a picture twice as wide as high becomes maxSide by half
                // of maxSide. Smaller ones are not enlarged.
                if (full.isValid() && std::max(full.width(), full.height()) > maxSide)
                    reader.setScaledSize(full.scaled(maxSide, maxSide, Qt::KeepAspectRatio));
                QImage image;
                if (known && (!full.isValid() || island::Thumbnails::decodable(full, "bildirim resmi")))
                    image = reader.read();
                if (!image.isNull()) decoded = std::move(image);
            }
        }
        // Views observe the image, so it is changed on the main loop only. The post happens after
        // a failure as well, so that done is set in every case.
        loop->post([weak, decoded = std::move(decoded)] {
            auto live = weak.lock();
            if (!live) return;
            if (decoded) live->image = ui::Image(*decoded);
            live->done = true;
        });
    });
    return thumbnail;
}

// The name starts out as the bundle identifier and the icon as none, so a sender that is neither
// installed nor in the known list still gets a label, with the bell from appIcon as its icon.
AppInfo AppInfo::make(const platform::Workspace& workspace, const std::string& bundleID) {
    AppInfo info{bundleID, workspace.urlForApplication(bundleID), bundleID, std::nullopt};
    if (!info.url) {
        if (auto known = NotificationSenders::find(bundleID)) {
            info.name = known->name;
            // A known sender without an icon keeps none rather than an Icon with an empty file,
            // which leads appIcon to the bell.
            if (!known->icon.empty()) info.icon = platform::Icon{bundleID, known->icon};
        }
        return info;
    }
    {
        std::string name = info.url->filename().string();
        // Removes ".app" wherever it occurs, one at a time until none is left: "Mail.app" becomes
        // "Mail".
        for (size_t at; (at = name.find(".app")) != std::string::npos;) name.erase(at, 4);
        info.name = name;
        info.icon = workspace.iconForFile(*info.url);
    }
    return info;
}

// Keeps the first answer for each identifier as long as the process runs, fallback names included.
// The map has no lock, so calls belong on one thread. The result is a copy, and activity and
// replyActivity call make directly instead.
AppInfo AppInfo::cached(const platform::Workspace& workspace, const std::string& bundleID) {
    static std::map<std::string, AppInfo> known;
    auto it = known.find(bundleID);
    if (it != known.end()) return it->second;
    return known.emplace(bundleID, make(workspace, bundleID)).first->second;
}

ui::View NotificationIsland::appIcon(const std::optional<platform::Icon>& icon, double size) {
    using namespace ui;
    // The bell returns before the glass treatment below, which therefore touches application icons
    // only.
    if (!icon)
        return Image("bell.fill")
            .font(0.62 * size, FontWeight::semibold)
            .foregroundColor(Color::white.opacity(0.8))
            .frame(size, size);
    View image = iconImage(*icon, size);
    if (island::IslandTheme::glass()) image = image.grayscale(1).brightness(-0.08).contrast(1.1);
    return image;
}

// Estimates the height from the text's length, without laying it out. A picture takes 46 points
// and its spacing from the text's width, so the text is expected to wrap sooner: a body of 50
// graphemes with no subtitle gives 76 with a picture and 62 without.
double NotificationIsland::expandedHeight(const Item& item, bool showContent) {
    if (!showContent) return 54;
    std::string joined = item.subtitle;
    if (!item.body.empty()) joined += (joined.empty() ? "" : " ") + item.body;
    size_t n = rt::graphemeCount(joined);
    // Asks whether the item names a picture, not whether it could be decoded, so the height does
    // not change when loading ends.
    if (item.imagePath || (item.desktop && item.desktop->image)) return n >= 46 ? 76 : 66;
    return n >= 61 ? 76 : 62;
}

// The dash appears only between two texts: "Ekip" and "Merhaba" give "Ekip — Merhaba", while
// either one alone is returned as it is. Both empty give an empty string.
std::string NotificationIsland::messageText(const Item& item) {
    if (item.subtitle.empty()) return item.body;
    if (item.body.empty()) return item.subtitle;
    return item.subtitle + " — " + item.body;
}

island::IslandActivity NotificationIsland::activity(const Context& context, const Item& item,
                                                    bool showContent,
                                                    std::function<void()> onReply) {
    AppInfo app = AppInfo::make(context.workspace, item.bundleID);
    std::shared_ptr<Thumbnail> thumbnail;
    // Pixels delivered with the notification win over a file path. With content hidden neither
    // branch runs, so the file is not even opened.
    if (showContent && item.desktop && item.desktop->image)
        thumbnail = Thumbnail::of(*item.desktop->image);
    else if (showContent && item.imagePath)
        thumbnail = Thumbnail::load(context.loop, *item.imagePath);
    island::IslandActivity activity;
    // replyActivity uses the same id and priority, so both forms carry one identity on the island.
    activity.id = "app-notification";
    activity.priority = 5;
    activity.leading = appIcon(app.icon, 18);
    activity.trailing = ui::Circle().fill(ui::Color::accentColor).frame(7, 7);
    activity.minimal = appIcon(app.icon, 18);
    activity.expanded = notificationExpanded(context, item, app, showContent, onReply, thumbnail);
    activity.expandedHeight = expandedHeight(item, showContent);
    // A sender with no application on disk gets no action. The URL is copied because app ends with
    // this function, whereas the workspace is held by reference and must outlive the activity.
    if (app.url)
        activity.action = [&workspace = context.workspace, url = *app.url] {
            workspace.openApplication(url);
        };
    activity.indicator = std::nullopt;
    activity.showsLeadingWhenExpanded = true;
    activity.bubbleOnLeading = false;
    return activity;
}

island::IslandActivity NotificationIsland::replyActivity(const Context& context, const Item& item,
                                                         std::shared_ptr<ReplyModel> reply) {
    AppInfo app = AppInfo::make(context.workspace, item.bundleID);
    island::IslandActivity activity;
    activity.id = "app-notification";
    activity.priority = 5;
    activity.leading = appIcon(app.icon, 18);
    activity.trailing = ui::Image("arrowshape.turn.up.left.fill")
                            .font(11, ui::FontWeight::semibold)
                            .foregroundColor(ui::Color::white.opacity(0.7));
    activity.minimal = appIcon(app.icon, 18);
    activity.expanded = replyExpanded(item, app, reply);
    // One height serves all the model's states, since the activity is not rebuilt when the state
    // changes.
    activity.expandedHeight = 92;
    // The form as a whole has no action, unlike the banner; here the application is opened through
    // the failed row's button.
    activity.action = nullptr;
    activity.indicator = std::nullopt;
    activity.showsLeadingWhenExpanded = true;
    activity.bubbleOnLeading = false;
    return activity;
}

}  // namespace notifications
