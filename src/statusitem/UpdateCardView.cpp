/*
 * Builds the update card from an UpdateFlow and computes the height that goes with it, keeping no
 * state of its own. Static functions turn the flow's phase, version, items and byte counts into
 * texts and a number, and the body puts them together again when one of the flow's published
 * members changes. Clicks go the other way: the card's two pills call the flow's later and
 * install, which answer the pending question. The progress bar takes a fraction or nothing, so it
 * knows nothing of the flow. The rules for which rows appear stand in both height and body and
 * have to agree.
 */
#include "statusitem/UpdateCardView.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "app/Fmt.h"
#include "app/L10n.h"
#include "island/IconView.h"
#include "island/Observing.h"
#include "ui/controls/Button.h"
#include "ui/core/GeometryReader.h"
#include "ui/drawing/Image.h"
#include "ui/drawing/Shape.h"
#include "ui/drawing/Text.h"
#include "ui/motion/Timeline.h"
#include "ui/stacks/Stack.h"

namespace statusitem {

using namespace ui;
using Kind = UpdateFlow::Kind;

namespace {

constexpr double inf = std::numeric_limits<double>::infinity();
// The sliding bar's cycle counts from 1 January 2001 (seconds after 1970).
constexpr double kReferenceDate = 978307200;

// The card's own button shape, 24 points high with the fill left to the caller, so that the green
// choice stands out from the faint one beside it.
View pill(const std::string& text, const Color& fill, std::function<void()> action) {
    return Button(Text(text)
                      .font(11.5, FontWeight::semibold)
                      .foregroundColor(Color::white)
                      .padding(Edges::horizontal, 12)
                      .frame({.height = 24})
                      .background(fill, Capsule())
                      .contentShape(Capsule())
                      .fixedSize(),
                  std::move(action))
        .buttonStyle(ButtonStyle::plain);
}

// Height and body both take their row count from here, which keeps the reserved space and the
// drawn list in step. Five items give 3 rows; while a check runs the count is 0 whatever the flow
// still holds.
int listedItems(const UpdateFlow& flow) {
    if (*flow.phase == Kind::checking) return 0;
    return int(std::min<size_t>(flow.items->size(), 3));
}

}  // namespace

// Differs from the card's pill in being always green and 22 points high, with the font size and
// side inset chosen by the caller.
View smallPill(const std::string& text, double fontSize, double inset,
               std::function<void()> action) {
    return Button(Text(text)
                      .font(fontSize, FontWeight::semibold)
                      .foregroundColor(Color::white)
                      .padding(Edges::horizontal, inset)
                      .frame({.height = 22})
                      .background(Color::green, Capsule())
                      .contentShape(Capsule())
                      .fixedSize(),
                  std::move(action))
        .buttonStyle(ButtonStyle::plain);
}

// Phases without a case of their own, found among them, share the "ready" title. The checking
// title names no version, since none has been reported for that check yet.
std::string UpdateCardView::title(const UpdateFlow& flow) {
    const std::string& v = *flow.version;
    switch (flow.phase->kind) {
        case Kind::checking:
            return app::L("Güncellemeler denetleniyor…");
        case Kind::downloading:
            return app::L("Velka Notch %@ indiriliyor", {v});
        case Kind::preparing:
            return app::L("Velka Notch %@ hazırlanıyor", {v});
        case Kind::installing:
            return app::L("Velka Notch %@ kuruluyor", {v});
        default:
            return app::L("Velka Notch %@ hazır", {v});
    }
}

// For a found update the line depends on the items: with some it is the heading of the list below
// it, with none it tells the user to click. No value means that body leaves the line out
// altogether.
std::optional<std::string> UpdateCardView::subtitle(const UpdateFlow& flow) {
    switch (flow.phase->kind) {
        case Kind::installing:
            return app::L("Biraz sonra yeniden açılacak");
        case Kind::found:
            return flow.items->empty() ? app::L("Güncellemek için tıkla") : app::L("Bu sürümde yeni:");
        default:
            return std::nullopt;
    }
}

// An update of 800 bytes with 100 received has progress 0.125, which makes 12.5 and is shown as 13
// percent.
std::string UpdateCardView::percentText(const UpdateFlow& flow) {
    const auto progress = flow.progress();
    if (!progress) return "\xE2\x80\xA6";
    // Halves go away from zero.
    return app::Fmt::percent(static_cast<int64_t>(std::round(*progress * 100)));
}

// The height is plain arithmetic on the flow, not a measurement of the built view, so a change to
// the rows, fonts or spacing in body needs a matching change here.
double UpdateCardView::height(const UpdateFlow& flow) {
    const Kind kind = flow.phase->kind;
    const int n = listedItems(flow);
    double footer = 0;
    switch (kind) {
        case Kind::found:
            footer = 32;
            break;
        case Kind::checking:
        case Kind::downloading:
        case Kind::preparing:
        case Kind::installing:
            footer = 16;
            break;
        default:
            footer = 0;
    }
    // Four items are the first case that needs the extra line: three are listed and one is left
    // over to be counted.
    const bool more = kind != Kind::checking && flow.items->size() >= 4;
    // A found update with five items takes 36 + 60 + 8 + 16 + 32 = 152 points; one without items
    // takes 36 + 32 = 68. The 8 is added only when there is a list to set apart.
    return 36 + 20 * n + (n > 0 ? 8 : 0) + (more ? 16 : 0) + footer;
}

// The builder runs again after this card value may be gone, so it captures a pointer to the flow
// and a copy of the icon instead of `this`. The flow itself has to outlive the view and its button
// actions.
View UpdateCardView::body() const {
    UpdateFlow* f = &flow;
    const platform::Icon appIcon = icon;
    return island::observing(flow.changes(), [f, appIcon] {
        const UpdateFlow& flow = *f;
        std::vector<View> titles{Text(title(flow)).font(12.5, FontWeight::semibold).lineLimit(1)};
        if (auto sub = subtitle(flow))
            titles.push_back(Text(*sub).font(11).foregroundColor(Color::white.opacity(0.6)).lineLimit(1));
        std::vector<View> rows{
            HStack({.spacing = 10},
                   {island::IconView(appIcon).frame(28, 28),
                    VStack({.alignment = HorizontalAlignment::leading, .spacing = 1}, std::move(titles)),
                    Spacer(0)})};
        const int n = listedItems(flow);
        if (n > 0) {
            std::vector<View> list;
            for (int i = 0; i < n; ++i) {
                const WhatsNewItem& item = (*flow.items)[size_t(i)];
                list.push_back(HStack({.spacing = 8},
                                      {Image(item.symbol)
                                           .font(11, FontWeight::semibold)
                                           .foregroundColor(Color::green)
                                           .frame({.width = 16}),
                                       Text(item.title).font(11.5, FontWeight::medium).lineLimit(1)})
                                   .id("update-item-" + std::to_string(i)));
            }
            // The count leaves out the three rows above: five items give "2". The leading 24 is
            // the symbol column's 16 plus the row spacing of 8, which lines the text up with the
            // item titles.
            if (flow.items->size() >= 4)
                list.push_back(Text(app::L("ve %@ yenilik daha",
                                           {std::to_string(flow.items->size() - 3)}))
                                   .font(10.5)
                                   .foregroundColor(Color::white.opacity(0.5))
                                   .padding(Edges::leading, 24)
                                   .id("update-more"));
            rows.push_back(
                VStack({.alignment = HorizontalAlignment::leading, .spacing = 4}, std::move(list)));
        }
        // Only a found update has a question to answer, so the buttons go as soon as the phase
        // moves on, and a running download puts its bar in their place.
        if (*flow.phase == Kind::found) {
            rows.push_back(HStack({.spacing = 8},
                                  {Spacer(0),
                                   pill(app::L("Sonra"), Color::white.opacity(0.14), [f] { f->later(); })
                                       .id("update-later"),
                                   pill(app::L("Güncelle"), Color::green, [f] { f->install(); })
                                       .id("update-install")}));
        } else if (*flow.phase == Kind::downloading) {
            // Bar and text both read the flow's progress, so an unknown length shows the sliding
            // bar and the ellipsis together.
            rows.push_back(HStack({.spacing = 8},
                                  {View(ProgressBar{flow.progress()}).id("update-progress"),
                                   Text(percentText(flow))
                                       .font(10.5, FontWeight::semibold)
                                       .monospacedDigit()
                                       .foregroundColor(Color::white.opacity(0.7))
                                       .id("update-percent")}));
        }
        return VStack({.alignment = HorizontalAlignment::leading, .spacing = 8}, std::move(rows))
            .frame({.maxWidth = inf, .maxHeight = inf, .alignment = Alignment::topLeading});
    });
}

// The width is known only once the layout offers one, hence the geometry reader. The outer frame
// fixes just the height and leaves the width to the parent.
View ProgressBar::body() const {
    const std::optional<double> v = value;
    return GeometryReader([v](const GeometryProxy& proxy) -> View {
               const double width = proxy.size.width;
               std::vector<View> layers{Capsule().fill(Color::white.opacity(0.15))};
               if (v) {
                   // At least 4 points are drawn, so a download that has just begun is visible: 1
                   // percent of 200 points would be 2. The clamp keeps a value outside 0...1 from
                   // drawing past the track.
                   layers.push_back(Capsule()
                                        .fill(Color::green)
                                        .frame(std::max(4.0, width * std::clamp(*v, 0.0, 1.0)), 5)
                                        .animation(Animation::linear(0.2), *v));
               } else {
                   layers.push_back(
                       TimelineView(TimelineSchedule::animation(),
                                    [width](const TimelineContext& context) {
                                        // The position comes from the clock and not from a stored
                                        // start time, so a bar rebuilt in mid-cycle carries on
                                        // where it was.
                                        const double t = std::chrono::duration<double>(
                                                             context.date.time_since_epoch())
                                                             .count() -
                                                         kReferenceDate;
                                        // p runs from 0 up to 1 every 1.4 seconds. On a 200 point
                                        // track the 60 point piece starts at -60, just out of
                                        // sight on the left, stands at 70 (centred) at half time
                                        // and leaves on the right at 200. The clip below hides
                                        // what lies outside the track.
                                        const double p = std::fmod(t, 1.4) / 1.4;
                                        return Capsule()
                                            .fill(Color::green)
                                            .frame(width * 0.3, 5)
                                            .offset(width * 1.3 * p - width * 0.3, 0);
                                    })
                           .frame(width, 5, Alignment::leading)
                           .clipShape(Capsule()));
               }
               return ZStack({.alignment = Alignment::leading}, std::move(layers)).frame(width, 5);
           })
        .frame({.height = 5});
}

}  // namespace statusitem
