// The island's side of software updates: the update card and messages for
// each phase of the shared update flow, the quiet "update-pending" mark,
// and the what's-new card after an upgrade.
#include "app/L10n.h"
#include "controller/IslandController.h"
#include "island/Observing.h"
#include "platform/Bundle.h"
#include "platform/Workspace.h"
#include "statusitem/UpdateCardView.h"
#include "statusitem/Updater.h"
#include "statusitem/WhatsNewView.h"
#include "ui/drawing/Image.h"
#include "ui/drawing/Text.h"
#include "ui/stacks/Stack.h"

namespace island {

using Kind = statusitem::UpdateFlow::Kind;

namespace {

constexpr const char* kUpdate = "update";
constexpr const char* kUpdatePending = "update-pending";

}  // namespace

platform::Icon IslandController::applicationIcon() const {
    return s_.workspace.iconForFile(s_.bundle.bundlePath());
}

void IslandController::subscribeUpdateRows() {
    if (!s_.updater) return;
    // S20: phase changes, once the flow holds the new phase.
    subscriptions_ += s_.updater->flow()
                          .phase.publisher()
                          .removeDuplicates()
                          .receiveOn(s_.loop)
                          .sink(lifetime_.guard([this](const statusitem::UpdateFlow::Phase& phase) {
                              updatePhaseChanged(phase);
                          }));
}

// Builds the card for both ids: kUpdate as an alert, kUpdatePending as the mark, whose priority
// and indicator the caller then overrides. It dereferences s_.updater unchecked, so callers must
// have made sure there is one.
IslandActivity IslandController::updateActivity(const std::string& id) {
    using namespace ui;
    statusitem::UpdateFlow& flow = s_.updater->flow();
    IslandActivity activity;
    activity.id = id;
    activity.priority = 5;
    activity.leading = Image("arrow.down.circle.fill").font(13, FontWeight::semibold).foregroundColor(Color::green);
    activity.minimal = activity.leading;
    // The closure holds a bare pointer and reads the version when it runs, so the text follows
    // flow.version without a new activity. The flow has to outlive the views made from this.
    const statusitem::UpdateFlow* f = &flow;
    activity.trailing = island::observing({flow.version.objectWillChange()}, [f] {
        return Text(*f->version)
            .font(11, FontWeight::semibold)
            .foregroundColor(Color::white.opacity(0.7))
            .lineLimit(1);
    });
    activity.expanded = statusitem::UpdateCardView{flow, applicationIcon()};
    // Unlike the version, the height is worked out once, here. A phase that needs another height
    // gets it because updatePhaseChanged builds the activity again.
    activity.expandedHeight = statusitem::UpdateCardView::height(flow);
    activity.showsLeadingWhenExpanded = true;
    return activity;
}

// Messages share the update card's id, so updateShown is true for both; updateMessageShown_ tells
// them apart.
IslandActivity IslandController::updateMessage(const std::string& title, const std::string& detail,
                                               const std::string& symbol, const ui::Color& tint) {
    using namespace ui;
    IslandActivity activity;
    activity.id = kUpdate;
    activity.priority = 5;
    activity.leading = Image(symbol).font(13, FontWeight::semibold).foregroundColor(tint);
    activity.minimal = activity.leading;
    activity.expanded =
        HStack({.spacing = 10},
               {Image(symbol).font(20, FontWeight::semibold).foregroundColor(tint),
                VStack({.alignment = HorizontalAlignment::leading, .spacing = 1},
                       {Text(title).font(12.5, FontWeight::semibold).lineLimit(1),
                        Text(detail)
                            .font(11)
                            .foregroundColor(Color::white.opacity(0.65))
                            .lineLimit(2)})});
    activity.expandedHeight = 46;
    activity.showsLeadingWhenExpanded = true;
    return activity;
}

void IslandController::updatePhaseChanged(const statusitem::UpdateFlow::Phase& phase) {
    if (!s_.updater) return;
    statusitem::UpdateFlow& flow = s_.updater->flow();
    // The quiet mark follows the flow as it is now, not the phase delivered.
    if (flow.phase->offersUpdate()) {
        IslandActivity pending = updateActivity(kUpdatePending);
        pending.priority = -2;
        pending.indicator = ui::Color::green;
        model_->start(std::move(pending));
        model_->setQuiet(kUpdatePending, true);
    } else {
        model_->end(kUpdatePending);
    }

    // Taken before the switch changes the alert, since the idle and failed cases depend on what
    // was up when the phase arrived.
    const auto& alert = *model_->alert;
    const bool updateShown = alert && alert->id == kUpdate;
    // Clearing the flag marks the alert as a card and not a message, so a later idle phase may
    // take it down.
    auto showCard = [this](double seconds) {
        updateMessageShown_ = false;
        model_->showAlert(updateActivity(kUpdate), seconds);
    };
    switch (phase.kind) {
        case Kind::idle:
            // The flow goes back to idle right after an up-to-date or failure
            // message; that message shares the card's id but stays its time.
            if (updateShown && !updateMessageShown_) model_->clearAlert();
            break;
        case Kind::checking:
        case Kind::downloading:
        case Kind::preparing:
        case Kind::installing:
            showCard(600);
            break;
        case Kind::found:
            // 120 seconds for someone who asked, 20 when the update turned up unasked.
            showCard(flow.userInitiated ? 120 : 20);
            break;
        case Kind::upToDate:
            if (flow.userInitiated) {
                // Set before the flow is reset below: the idle phase that follows finds
                // updateShown and this flag both true, skips clearAlert, and the message keeps its
                // 4 seconds.
                updateMessageShown_ = true;
                model_->showAlert(
                    updateMessage(app::L("Velka Notch güncel"),
                                  app::L("Sürüm %@", {statusitem::WhatsNew::currentVersion(s_.bundle)}),
                                  "checkmark.circle.fill", ui::Color::green),
                    4);
            }
            flow.phase = statusitem::UpdateFlow::Phase{};
            break;
        case Kind::failed:
            // A failure is also reported when the update alert is up, even if nobody asked for the
            // update. One that nobody asked for, with no such alert up, just resets the flow.
            if (flow.userInitiated || updateShown) {
                updateMessageShown_ = true;
                model_->showAlert(updateMessage(app::L("Güncelleme yapılamadı"), phase.message,
                                                "exclamationmark.triangle.fill", ui::Color::orange),
                                  8);
            }
            flow.phase = statusitem::UpdateFlow::Phase{};
            break;
    }
}

void IslandController::showWhatsNew(const std::string& version,
                                    const std::vector<statusitem::WhatsNewItem>& items) {
    // The hub is tested when the 2.5 seconds are over, not when the card is scheduled, so a hub
    // opened meanwhile stays and this card is dropped. Version and items are copied into the
    // closure because the caller's references need not last that long.
    whatsNewWork_ = s_.loop.after(rt::seconds(2.5), lifetime_.guard([this, version, items] {
        if (model_->hub->has_value()) return;
        using namespace ui;
        // Set before model_->hub, because shownOverFullscreen reads the two together. With
        // features, the card does not keep the island over a fullscreen application.
        hubKind_ = HubKind::features;
        IslandActivity card;
        card.id = "hub";
        card.priority = 1000;
        card.leading = Image("sparkles").font(13, FontWeight::semibold).foregroundColor(Color::green);
        card.trailing = Text(version)
                            .font(11, FontWeight::semibold)
                            .foregroundColor(Color::white.opacity(0.7))
                            .lineLimit(1);
        card.expanded = statusitem::WhatsNewView{version, items, lifetime_.guard([this] { closeHub(); })};
        card.expandedHeight = 228;
        card.showsLeadingWhenExpanded = true;
        model_->hub = std::move(card);
    }));
}

}  // namespace island
