/*
 * Builds the hub's row about an update from the state of an `UpdateFlow`. `body` hands
 * `island::observing` the flow's change signal and a builder, which reads the phase, version,
 * items and progress afresh on each run and gives an empty view when the phase offers no update.
 * The subtitle comes from `summary`, which joins the item titles through ICU. The install action
 * and the builder both hold a plain pointer to the flow, so the flow has to outlive the view.
 */
#include "statusitem/HubUpdateRow.h"

#include <unicode/listformatter.h>
#include <unicode/locid.h>

#include <memory>

#include "app/L10n.h"
#include "island/IconView.h"
#include "island/Observing.h"
#include "statusitem/UpdateCardView.h"
#include "ui/drawing/Text.h"
#include "ui/stacks/Stack.h"

namespace statusitem {

using namespace ui;
using Kind = UpdateFlow::Kind;

namespace {

// ICU supplies the separators and the final conjunction of the interface language. If the
// formatter can't be created, the titles are joined with commas instead, so three of them read "a,
// b, c".
std::string joinedList(const std::vector<std::string>& parts) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::ListFormatter> formatter(
        icu::ListFormatter::createInstance(icu::Locale(app::L10n::locale().c_str()), status));
    std::string out;
    if (U_FAILURE(status) || !formatter) {
        for (const auto& part : parts) out += (out.empty() ? "" : ", ") + part;
        return out;
    }
    std::vector<icu::UnicodeString> items;
    for (const auto& part : parts) items.push_back(icu::UnicodeString::fromUTF8(part));
    icu::UnicodeString joined;
    formatter->format(items.data(), int32_t(items.size()), joined, status);
    // A failure while formatting leaves no usable joined text, so the first title stands alone.
    if (U_FAILURE(status)) return parts.empty() ? "" : parts.front();
    joined.toUTF8String(out);
    return out;
}

}  // namespace

std::string HubUpdateRow::summary(const UpdateFlow& flow) {
    // Without item titles the second line would be blank, so it asks for a click instead.
    if (flow.items->empty()) return app::L("Güncellemek için tıkla");
    std::vector<std::string> titles;
    for (const auto& item : *flow.items) titles.push_back(item.title);
    return joinedList(titles);
}

View HubUpdateRow::body() const {
    // The builder captures this pointer and a copy of the icon rather than `this`, since it can
    // run after the row value is gone.
    UpdateFlow* f = &flow;
    const platform::Icon appIcon = icon;
    return island::observing(flow.changes(), [f, appIcon]() -> View {
        const UpdateFlow& flow = *f;
        if (!flow.phase->offersUpdate()) return {};
        View trailing;
        switch (flow.phase->kind) {
            case Kind::found:
                trailing = smallPill(app::L("Güncelle"), 11, 10, [f] { f->install(); });
                break;
            case Kind::downloading:
                trailing = View(ProgressBar{flow.progress()}).frame({.width = 56});
                break;
            default:
                trailing = View(ProgressBar{std::nullopt}).frame({.width = 56});
        }
        return HStack({.spacing = 8},
                      {island::IconView(appIcon).frame(24, 24),
                       VStack({.alignment = HorizontalAlignment::leading, .spacing = 1},
                              {Text(app::L("Velka Notch %@ hazır", {*flow.version}))
                                   .font(11.5, FontWeight::semibold)
                                   .lineLimit(1),
                               Text(summary(flow))
                                   .font(10.5)
                                   .foregroundColor(Color::white.opacity(0.65))
                                   .lineLimit(1)})
                           // The texts take what they need before the space between.
                           .layoutPriority(1),
                       Spacer(6), trailing.id("hub-update-trailing")})
            .frame({.height = height})
            .id("hub-update-row");
    });
}

}  // namespace statusitem
