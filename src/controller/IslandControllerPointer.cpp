// The pointer on and around the island: when the panel takes clicks, hover
// with its delay and margins, clicks on and off the island, the tap, the
// upward drag that dismisses and scrolling inside the expanded island.
#include <cmath>

#include "app/SettingsStore.h"
#include "controller/IslandController.h"
#include "media/NowPlayingIsland.h"

#include <algorithm>

#include "platform/Pasteboard.h"
#include "rt/ThreadCheck.h"
#include "tools/ShelfIsland.h"
#include "tools/ShelfStore.h"
#include "ui/motion/Animation.h"
#include "ui/motion/Transaction.h"

namespace island {

namespace {

using platform::EventType;

constexpr auto kHoverDelay = std::chrono::milliseconds(250);
constexpr auto kPhaselessSettle = std::chrono::milliseconds(150);
// A drag must move this far up before it counts, and is measured over this
// window for its speed.
constexpr double kDragStart = 6;
constexpr double kDragWindow = 0.1;
constexpr double kDismissDistance = 40;
constexpr double kFlickDistance = 10;
constexpr double kFlickSpeed = 450;
// Where a substituted release lands: away from every view.
constexpr rt::Point kFarAway{-10000, -10000};

rt::Rect grown(const rt::Rect& r, double by) {
    return r.insetBy(-by, -by);
}

}  // namespace

rt::Rect IslandController::islandRect() const {
    const ui::Size size = model_->islandSize();
    return {centerX_ - size.width / 2, screenTop_ - size.height, size.width, size.height};
}

void IslandController::installMouseMonitors() {
    const std::weak_ptr<void> weak = lifetime_.token();
    eventMonitors_.push_back(s_.events.addGlobalMonitor(platform::kMouseMonitorMask,
                                                        [this, weak](const platform::Event& e) {
                                                            if (!weak.expired()) handleMouse(e);
                                                        }));
    eventMonitors_.push_back(s_.events.addLocalMonitor(
        platform::kMouseMonitorMask,
        [this, weak](const platform::Event& e) -> std::optional<platform::Event> {
            if (weak.expired()) return e;
            const IslandDragResult r = handleIslandDrag(e);
            if (!(r != IslandDragResult::pass && e.type == EventType::leftMouseDragged))
                handleMouse(e);
            switch (r) {
                case IslandDragResult::pass:
                    return e;
                case IslandDragResult::swallow:
                    return std::nullopt;
                case IslandDragResult::releaseOutside:
                    if (auto release =
                            s_.events.makeMouseEvent(e, EventType::leftMouseUp, kFarAway))
                        return release;
                    return e;
            }
            return e;
        }));
    eventMonitors_.push_back(s_.events.addLocalMonitor(
        platform::maskOf(EventType::scrollWheel),
        [this, weak](const platform::Event& e) -> std::optional<platform::Event> {
            if (weak.expired()) return e;
            if (handleScroll(e)) return std::nullopt;
            return e;
        }));
}

// --- File drags to the shelf

bool IslandController::dragPasteboardCarriesFiles() {
    // A drag pasteboard's content is judged once: later events of the same
    // drag do no pasteboard work.
    const long count = s_.dragPasteboard.changeCount();
    if (count == dragChangeCount_) return false;
    dragChangeCount_ = count;
    const auto types = s_.dragPasteboard.types();
    return std::find(types.begin(), types.end(), platform::kPasteboardTypeFileURL) != types.end();
}

void IslandController::handleFileDrag(rt::Point p) {
    if (!s_.store.style->islandShelf) return;
    const rt::Rect target =
        hasNotch_ ? notchRect_ : rt::Rect{centerX_ - 150, screenTop_ - 40, 300, 40};
    const rt::Rect zone = target.insetBy(-80, -50);
    if (!fileDragActive_) {
        if (!dragPasteboardCarriesFiles()) {
            // The desktop's drag-and-drop tells what a drag carries only to
            // the window under it (`fileDragOverPanel`): near the notch the
            // panel takes the pointer so that the drag finds it. A drag that
            // is not a drag-and-drop is held by its own window, so this
            // changes nothing for it.
            if (zone.contains(p)) panel_->setIgnoresMouseEvents(false);
            return;
        }
        fileDragActive_ = true;
    }
    if (zone.contains(p)) {
        if (hubKind_ != HubKind::shelfDrop) openShelfDrop();
    } else if (hubKind_ == HubKind::shelfDrop && !grown(islandRect(), 30).contains(p)) {
        closeHub();
    }
    // While the drop zone shows, the panel takes the events so the drop
    // lands on it.
    panel_->setIgnoresMouseEvents(hubKind_ != HubKind::shelfDrop);
}

void IslandController::fileDragOverPanel(bool offersFiles, rt::Point p) {
    if (!offersFiles || !s_.store.style->islandShelf) return;
    fileDragActive_ = true;
    handleFileDrag(p);
}

void IslandController::endFileDrag() {
    if (!fileDragActive_) return;
    fileDragActive_ = false;
    // The button is up before the drop comes, and on a busy machine the drag
    // may still be moving over the panel when this fires: it then stays open.
    s_.loop.after(rt::seconds(0.5), lifetime_.guard([this] {
        if (hubKind_ == HubKind::shelfDrop && !fileDragActive_) closeHub();
    }));
}

void IslandController::openShelfDrop() {
    shelfDrop_->isTargeted = false;
    hubKind_ = HubKind::shelfDrop;
    model_->hub = tools::ShelfIsland::dropActivity(
        *shelf_, *shelfDrop_,
        lifetime_.guard([this](std::vector<std::string> files) { shelfDropped(files); }),
        lifetime_.guard([this] { shelfDropUnread(); }));
}

void IslandController::shelfDropUnread() {
    // The drop has ended without its files: the zone closes and the island
    // says why nothing was added.
    if (hubKind_ == HubKind::shelfDrop) closeHub();
    model_->showAlert(tools::ShelfIsland::unreadActivity(), 4);
}

void IslandController::shelfDropped(const std::vector<std::string>& files) {
    shelf_->add(files);
    hubKind_ = HubKind::features;
    hubState_->page = hub::HubState::Page::shelf;
    model_->hub = hubActivity();
}

void IslandController::handleMouse(const platform::Event& event) {
    VELKA_MAIN_THREAD(s_.loop);
    if (event.type == EventType::mouseMoved) followScreen();
    if (islandHidden()) return;

    const rt::Point pointer = s_.events.mouseLocation();
    const bool over = pointerOverIsland(pointer);

    switch (event.type) {
        case EventType::leftMouseDragged:
            handleFileDrag(pointer);
            return;
        case EventType::leftMouseUp:
            endFileDrag();
            // A drag that made the panel take the pointer near the notch
            // gives it back; an open drop zone keeps it for the drop.
            if (hubKind_ != HubKind::shelfDrop)
                panel_->setIgnoresMouseEvents(!over && !panel_->acceptsKey);
            return;
        case EventType::rightMouseDown: {
            const bool counts = over || (hasNotch_ && notchRect_.contains(pointer));
            if (!counts) return;
            // On the microphone indicator the click offers the microphone
            // modes instead of the hub.
            if (!model_->hub->has_value() && isMicrophoneTarget(pointer)) {
                openMicPanel();
                return;
            }
            toggleHub();
            return;
        }
        case EventType::mouseMoved:
            panel_->setIgnoresMouseEvents(!over && !panel_->acceptsKey);
            updateHover(pointer);
            return;
        case EventType::leftMouseDown:
            if (model_->presentation() == IslandModel::Presentation::hidden && hasNotch_ &&
                notchRect_.contains(pointer) && !model_->ongoing->empty()) {
                model_->isPinned = true;
                return;
            }
            if (over) return;  // the island view's tap takes it
            if (model_->hub->has_value() && !hubStaysOpen()) closeHub();
            if (*model_->isPinned) model_->isPinned = false;
            return;
        default:
            return;
    }
}

bool IslandController::pointerOverIsland(rt::Point pointer) const {
    if (model_->presentation() == IslandModel::Presentation::hidden) return false;
    if (grown(islandRect(), 2).contains(pointer)) return true;
    const auto bubble = bubbleRect();
    return bubble && bubble->contains(pointer);
}

void IslandController::followIslandUnderPointer() {
    // The panel takes the pointer by what the pointer's moves find; a hub
    // that opens under a pointer at rest would otherwise let its first
    // click through to the desktop below.
    const std::pair now{islandRect(), model_->presentation() != IslandModel::Presentation::hidden};
    if (pointerIsland_ == now) return;
    pointerIsland_ = now;
    // A file drag holds the pointer for its drop zone by its own rules.
    if (islandHidden() || fileDragActive_ || hubKind_ == HubKind::shelfDrop) return;
    panel_->setIgnoresMouseEvents(!pointerOverIsland(s_.events.mouseLocation()) && !panel_->acceptsKey);
}

std::optional<rt::Rect> IslandController::bubbleRect() const {
    if (!model_->primary()) return std::nullopt;
    if (model_->holdsOpen() || model_->isHovering || *model_->isPinned) return std::nullopt;
    const auto secondary = model_->secondary();
    if (!secondary) return std::nullopt;
    const double s = model_->notchSize->height;
    const double w = model_->islandSize().width;
    const double x = secondary->bubbleOnLeading ? centerX_ - w / 2 - 6 - s : centerX_ + w / 2 + 6;
    return rt::Rect{x, screenTop_ - s, s, s};
}

void IslandController::updateHover(rt::Point point) {
    if (!hasNotch_) return;
    if (!s_.store.style->islandOnHover) return;
    const rt::Rect island = islandRect();
    if (suppressHover_) {
        if (!grown(island.united(notchRect_), 2).contains(point)) suppressHover_ = false;
        return;
    }
    const rt::Rect zone = model_->isHovering ? grown(island, 6) : island.united(notchRect_);
    if (zone.contains(point)) {
        if (!model_->isHovering && model_->presentation() == IslandModel::Presentation::expanded) {
            hoverWork_.cancel();
            hoverWork_ = {};
            model_->isHovering = true;
            return;
        }
        if (model_->isHovering || hoverWork_) return;
        hoverWork_ = s_.loop.after(kHoverDelay, lifetime_.guard([this] {
            hoverWork_ = {};
            const rt::Rect now = islandRect().united(notchRect_);
            if (now.contains(s_.events.mouseLocation())) model_->isHovering = true;
        }));
        return;
    }
    hoverWork_.cancel();
    hoverWork_ = {};
    if (model_->isHovering) model_->isHovering = false;
    if (model_->hub->has_value() && hubKind_ != HubKind::clipboard && hubKind_ != HubKind::search &&
        !hubStaysOpen()) {
        closeHub();
    }
}

void IslandController::tapIsland() {
    if (model_->hub->has_value()) return;
    if (replyInProgress()) return;
    if (agentPrompt_) return;
    switch (model_->presentation()) {
        case IslandModel::Presentation::hidden:
            return;
        case IslandModel::Presentation::compact:
            model_->isPinned = true;
            return;
        case IslandModel::Presentation::expanded:
            break;
    }
    const auto primary = model_->primary();
    // With the now-playing card showing another panel than the player, the
    // tap belongs to that panel.
    if (primary && primary->id == "now-playing" &&
        *nowPlayingPanel_->panel != media::NowPlayingPanelState::Panel::player)
        return;
    std::function<void()> action = primary ? primary->action : nullptr;
    if (model_->alert->has_value()) model_->clearAlert();
    model_->isPinned = false;
    model_->isHovering = false;
    suppressHover_ = true;
    if (action) action();
}

bool IslandController::canDragDismiss() const {
    if (!model_->primary()) return false;
    if (!(model_->holdsOpen() || model_->isHovering || *model_->isPinned)) return false;
    if (model_->request->has_value()) return false;
    if (hubKind_ == HubKind::shelfDrop) return false;
    if (model_->hub->has_value() && hubState_->page.value() == hub::HubState::Page::shelf)
        return false;
    if (replyInProgress()) return false;
    if (agentPrompt_) return false;
    return true;
}

IslandController::IslandDragResult IslandController::handleIslandDrag(
    const platform::Event& event) {
    const rt::Point pointer = s_.events.mouseLocation();
    switch (event.type) {
        case EventType::leftMouseDown:
            islandDrag_.reset();
            if (canDragDismiss() && islandRect().contains(pointer)) {
                islandDrag_ = IslandDrag{pointer, {{event.timestamp, pointer.y}}, false};
            }
            return IslandDragResult::pass;
        case EventType::leftMouseDragged: {
            if (!islandDrag_) return IslandDragResult::pass;
            auto& drag = *islandDrag_;
            drag.samples.push_back({event.timestamp, pointer.y});
            std::erase_if(drag.samples, [&](const IslandDrag::Sample& s) {
                return event.timestamp - kDragWindow > s.time;
            });
            const double up = pointer.y - drag.start.y;
            if (!drag.active) {
                if (up <= kDragStart) return IslandDragResult::pass;
                const double dx = std::fabs(pointer.x - drag.start.x);
                drag.active = up > dx;
                if (!(dx < up)) return IslandDragResult::pass;
            }
            model_->dragOffset = up <= 0 ? 0.0 : -up;
            return IslandDragResult::swallow;
        }
        case EventType::leftMouseUp: {
            if (!islandDrag_) return IslandDragResult::pass;
            const IslandDrag drag = *islandDrag_;
            islandDrag_.reset();
            if (!drag.active) return IslandDragResult::pass;
            const double up = pointer.y - drag.start.y;
            const auto& first = drag.samples.front();
            const auto& last = drag.samples.back();
            bool dismiss = up > kDismissDistance;
            if (last.time > first.time) {
                const double speed = (last.y - first.y) / (last.time - first.time);
                dismiss = dismiss || (up > kFlickDistance && speed > kFlickSpeed);
            }
            if (dismiss) {
                collapseIsland();
            } else {
                ui::withAnimation(ui::Animation::spring(0.35, 0.8),
                                  [this] { model_->dragOffset = 0.0; });
            }
            return IslandDragResult::releaseOutside;
        }
        default:
            return IslandDragResult::pass;
    }
}

void IslandController::collapseIsland() {
    const auto& alert = *model_->alert;
    const auto primary = model_->primary();
    if ((alert && alert->id == "calendar-alert") ||
        (!alert && primary && primary->id == "calendar")) {
        model_->dragOffset = 0.0;
        dismissCalendarEvent();
        return;
    }
    hoverWork_.cancel();
    hoverWork_ = {};
    suppressHover_ = true;
    ui::withAnimation(ui::Animation::spring(0.42, 0.86), [this] {
        model_->dragOffset = 0.0;
        if (model_->hub->has_value()) closeHub();
        if (model_->alert->has_value()) model_->clearAlert();
        model_->isPinned = false;
        model_->isHovering = false;
    });
}

bool IslandController::handleScroll(const platform::Event& event) {
    // The queue panel scrolls first when it shows.
    if (*nowPlayingPanel_->panel == media::NowPlayingPanelState::Panel::queue &&
        model_->presentation() == IslandModel::Presentation::expanded &&
        islandRect().contains(s_.events.mouseLocation())) {
        const double delta =
            event.hasPreciseScrollingDeltas ? -event.scrollingDeltaY : event.scrollingDeltaY * -32;
        nowPlayingPanel_->queueScroll.scroll(delta);
        return true;
    }
    const bool inside = grown(islandRect(), 2).contains(s_.events.mouseLocation());
    return handleHubScroll(event, inside);
}

}  // namespace island
