// Other applications' notifications on the island: the two roads in (the
// database monitor and the system banner watcher), the suppression of the
// database copy of a banner already shown, and replying in place through
// the banner's own reply field. On a Linux desktop the one road in is the
// desktop's notification service, which also carries the reply and the
// click back to the sender.
#include <algorithm>
#include <functional>
#include <utility>

#include "app/SettingsStore.h"
#include "controller/IslandController.h"
#include "notifications/NotificationReply.h"
#include "platform/Defaults.h"
#include "platform/NotificationServer.h"
#include "platform/Workspace.h"
#include "rt/Text.h"

namespace island {

using notifications::NotificationIsland;
namespace NotificationReplier = notifications::NotificationReplier;
namespace NotificationReply = notifications::NotificationReply;
using notifications::ReplyModel;
using Item = notifications::NotificationMonitor::Item;
using namespace std::chrono_literals;

// One reply from opening to end. It is shared so that pending timers and send callbacks can hold
// it and compare it with replySession_, which tells them whether their reply is still the current
// one. desktopID decides the road: with it set, banner stays empty and is not touched.
struct IslandController::ReplySession {
    platform::AXElement banner;
    Item item;
    std::shared_ptr<ReplyModel> model;
    // The notification of the desktop's service being answered (no banner).
    std::optional<uint32_t> desktopID;
};

namespace {

// Entries must be in lower case, because the lookup uses the lower-cased sender.
const std::set<std::string>& claudeApps() {
    static const std::set<std::string> apps{"com.anthropic.claudefordesktop",
                                            "com.anthropic.claude"};
    return apps;
}

// Compared with the id of the alert on show, to tell an application's notification from any other
// alert before it is updated or recorded as the banner's.
constexpr const char* kNotificationID = "app-notification";

}  // namespace

NotificationIsland::Context IslandController::notificationContext() {
    return {s_.loop, s_.workspace};
}

// Null while no reply is open.
std::shared_ptr<ReplyModel> IslandController::replyModel() const {
    return replySession_ ? replySession_->model : nullptr;
}

// Returns true when the notification was shown, merged into the banner's alert or held until a
// reply ends, and false when it was dropped. An empty onReply means that no reply can be offered.
bool IslandController::notificationArrived(const Item& item, bool fromBanner,
                                           std::function<void()> onReply) {
    const app::StatusStyle style = *s_.store.style;
    const std::string sender = rt::lowercased(item.bundleID);
    if (style.islandAgents && style.silenceClaudeNotifications && claudeApps().count(sender))
        return false;
    const auto now = s_.loop.now();
    if (!fromBanner) {
        // A copy matches with the same title for under 30 s, or with any title for under 12 s. For
        // a banner at 0 s, a copy at 8 s matches even if its title differs, one at 20 s needs the
        // same title, and one at 30 s is treated as new.
        auto shown = std::find_if(
            shownFromBanner_.begin(), shownFromBanner_.end(), [&](const ShownBanner& banner) {
                return banner.app == sender &&
                       (banner.title == item.title || now - banner.at < 12s) &&
                       now - banner.at < 30s;
            });
        if (shown != shownFromBanner_.end()) {
            // The database copy of a banner: it may bring fuller content to
            // the alert the banner raised, and is spent by that match so a
            // later, different notification of the same application is not
            // taken for another copy.
            shownFromBanner_.erase(shown);
            if (replySession_) return false;
            if (!bannerOnIsland_ || bannerOnIsland_->app != sender) return false;
            const auto& alert = *model_->alert;
            if (!alert || alert->id != kNotificationID) return false;
            // The reply acts on the banner's element, so the callback comes from the banner's
            // record. Without it the fuller alert would lose its way to reply.
            auto onBannerReply = bannerOnIsland_->onReply;
            model_->showAlert(
                NotificationIsland::activity(notificationContext(), item, style.notificationContent,
                                             onBannerReply),
                onBannerReply ? 6.0 : 4.0);
            return true;
        }
    }
    if (!style.islandNotifications) return false;
    // The sender is in lower case here, so entries in the muted list match only if they are too.
    if (std::find(style.mutedNotificationApps.begin(), style.mutedNotificationApps.end(), sender) !=
        style.mutedNotificationApps.end())
        return false;
    if (focus_->active->has_value()) return false;
    if (replySession_) {
        // The reply keeps the island while the person types; what comes
        // meanwhile waits for its end instead of being lost. A reply that
        // failed is over but for its "Open in App", and gives way at once.
        heldNotification_ = HeldNotification{item, fromBanner, std::move(onReply)};
        // The notification must be held before this call: endReply takes it out and passes it back
        // to this method, which by then finds no session and can show it.
        if (*replySession_->model->state == ReplyModel::State::failed) endReply(true);
        return true;
    }
    // Read before onReply is moved into the activity, since a moved-from function no longer tells
    // whether there was one.
    const bool canReply = static_cast<bool>(onReply);
    auto activity = NotificationIsland::activity(notificationContext(), item, style.notificationContent,
                                                 std::move(onReply));
    if (item.desktop) activity.action = desktopClick(item);
    // The duration in alertDuration can lengthen these times but not shorten them: with 3 s set,
    // an alert that can be answered still stays for 7 s.
    model_->showAlert(std::move(activity), std::max(model_->alertDuration, canReply ? 7.0 : 5.0));
    // The banner guide offers what the system banners need; a desktop's
    // service has no banners of the system's to hide that way.
    if (!s_.notificationServer && !style.hideSystemBanners && !bannerGuideWork_) {
        // Holds no reference to the controller beyond its lifetime guard.
        bannerGuideWork_ = s_.loop.after(7s, lifetime_.guard([this] {
            // A setting that was never written counts as not shown, so the guide appears.
            auto shown = s_.defaults.standard().boolean("notificationBannerGuideShown");
            if (!(shown && *shown)) showBannerGuide();
            bannerGuideWork_ = {};
        }));
    }
    return true;
}

void IslandController::bannerAppeared(const notifications::SystemBannerWatcher::Banner& banner) {
    // Without a bundle ID the application's name stands in, and the ignored, muted and matching
    // checks then compare that name.
    const std::string senderID = banner.bundleID.value_or(banner.appName);
    const std::string sender = rt::lowercased(senderID);
    if (notifications::NotificationMonitor::ignoredApps().count(sender)) return;
    Item item;
    item.id = static_cast<int64_t>(std::hash<std::string>{}(banner.key));
    item.bundleID = senderID;
    item.title = banner.title;
    item.body = banner.message;
    item.date = s_.loop.wallNow();
    const auto now = s_.loop.now();
    // Entries older than 30 s can no longer match a database copy, so dropping them here keeps the
    // list short.
    std::erase_if(shownFromBanner_, [&](const ShownBanner& shown) { return now - shown.at > 30s; });
    // Recorded before the notification is judged, so the database copy is recognised even when the
    // banner itself is refused.
    shownFromBanner_.push_back({sender, banner.title, now});

    std::function<void()> onReply;
    if (std::any_of(banner.actions.begin(), banner.actions.end(), [](const std::string& action) {
            return NotificationReply::isReplyAction(action);
        }))
        onReply =
            lifetime_.guard([this, item, element = banner.element] { startReply(element, item); });
    // onReply is passed as a copy because the record below needs it again.
    notificationArrived(item, true, onReply);
    const auto& alert = *model_->alert;
    if (alert && alert->id == kNotificationID)
        bannerOnIsland_ = BannerOnIsland{sender, banner.title, onReply};
}

void IslandController::openSender(const Item& item) {
    auto app = NotificationIsland::AppInfo::make(s_.workspace, item.bundleID);
    if (app.url) s_.workspace.openApplication(*app.url);
}

// Gives the click back to the sender through the service when the notification has a default
// action, and otherwise opens the sending application.
std::function<void()> IslandController::desktopClick(const Item& item) {
    if (item.desktop && item.desktop->hasDefaultAction() && s_.notificationServer)
        return lifetime_.guard([this, id = item.desktop->id] {
            s_.notificationServer->invokeAction(id, "default");
            model_->clearAlert();
        });
    return lifetime_.guard([this, item] { openSender(item); });
}

// A null result is how callers learn that this notification cannot be answered in place.
std::function<void()> IslandController::desktopReply(const Item& item) {
    if (!item.desktop || !item.desktop->canReply() || !s_.notificationServer) return nullptr;
    return lifetime_.guard([this, item] { startDesktopReply(item); });
}

void IslandController::startDesktopReply(const Item& item) {
    if (replySession_ || !item.desktop) return;
    auto model = std::make_shared<ReplyModel>();
    model->placeholder = item.desktop->replyPlaceholder;
    model->submitText = item.desktop->replySubmitText;
    model->send = lifetime_.guard([this](const std::string& text) { sendReply(text); });
    model->cancel = lifetime_.guard([this] { endReply(true); });
    model->openApp = lifetime_.guard([this, item] {
        desktopClick(item)();
        endReply(true);
    });
    // The empty banner and the set desktopID send the text through the service and keep endReply
    // from cancelling a banner.
    replySession_ = std::make_shared<ReplySession>(ReplySession{{}, item, model, item.desktop->id});
    model_->showAlert(NotificationIsland::replyActivity(notificationContext(), item, model), 300.0);
    // Besides allowing keyboard input, this flag keeps the mouse handlers from letting clicks
    // through the panel when the pointer leaves the island during a reply.
    panel_->acceptsKey = true;
    panel_->setIgnoresMouseEvents(false);
    panel_->makeKeyWindow();
}

void IslandController::startReply(platform::AXElement element, const Item& item) {
    if (replySession_) return;
    // If the banner's reply cannot be started, the sender is opened instead and no session is
    // created.
    if (!NotificationReplier::begin(s_.accessibility, element)) {
        openSender(item);
        model_->clearAlert();
        return;
    }
    auto model = std::make_shared<ReplyModel>();
    model->send = lifetime_.guard([this](const std::string& text) { sendReply(text); });
    model->cancel = lifetime_.guard([this] { endReply(true); });
    model->openApp = lifetime_.guard([this, item] {
        openSender(item);
        endReply(true);
    });
    replySession_ = std::make_shared<ReplySession>(ReplySession{element, item, model});
    model_->showAlert(NotificationIsland::replyActivity(notificationContext(), item, model), 300.0);
    panel_->acceptsKey = true;
    panel_->setIgnoresMouseEvents(false);
    panel_->makeKeyWindow();
}

void IslandController::sendReply(const std::string& text) {
    // Leaving the typing state at once makes a second submit do nothing, so the text is not sent
    // twice.
    if (!replySession_ || *replySession_->model->state != ReplyModel::State::typing) return;
    replySession_->model->state = ReplyModel::State::sending;
    if (replySession_->desktopID && s_.notificationServer) {
        auto session = replySession_;
        // The answer may come after this reply was closed. The session is captured and compared,
        // here and again after the 1.2 s in which the sent state shows, so that a newer reply is
        // not ended by it.
        s_.notificationServer->reply(*session->desktopID, text, lifetime_.guard([this, session](bool sent) {
            session->model->state = sent ? ReplyModel::State::sent : ReplyModel::State::failed;
            if (sent && replySession_ == session)
                s_.loop.after(1200ms, lifetime_.guard([this, session] {
                    if (replySession_ == session) endReply(false);
                }));
        }));
        return;
    }
    // The counter is shared because each retry runs as a separate timer callback.
    sendAttempt(replySession_, text, std::make_shared<int>(0));
}

void IslandController::sendAttempt(std::shared_ptr<ReplySession> session, std::string text,
                                   std::shared_ptr<int> attempts) {
    if (NotificationReplier::textArea(s_.accessibility, session->banner)) {
        const bool sent = NotificationReplier::send(s_.accessibility, session->banner, text);
        session->model->state = sent ? ReplyModel::State::sent : ReplyModel::State::failed;
        if (sent) s_.loop.after(1200ms, lifetime_.guard([this] { endReply(false); }));
        return;
    }
    // The banner shows its field only once it has opened its reply area.
    if (*attempts > 9) {
        session->model->state = ReplyModel::State::failed;
        return;
    }
    // With the count starting at 0, ten retries follow the first look. The eleventh look finds 10
    // and fails the reply after about one second.
    ++*attempts;
    s_.loop.after(100ms, lifetime_.guard([this, session, text, attempts] {
        sendAttempt(session, text, attempts);
    }));
}

void IslandController::endReply(bool cancelled) {
    if (!replySession_) return;
    // The session leaves the member first, so the held notification passed on below is not held
    // again. The local copy keeps it alive for the banner's cancel.
    auto session = std::move(replySession_);
    replySession_ = nullptr;
    if (cancelled && *session->model->state != ReplyModel::State::sent && !session->desktopID)
        NotificationReplier::cancel(s_.accessibility, session->banner);
    panel_->acceptsKey = false;
    panel_->resignKeyWindow();
    model_->clearAlert();
    // The slot is emptied before the call, and this comes after clearAlert, which would otherwise
    // remove the alert just raised.
    if (auto held = std::exchange(heldNotification_, std::nullopt))
        notificationArrived(held->item, held->fromBanner, std::move(held->onReply));
}

}  // namespace island
