/*
 * Folds the published slots (hub, request, alert, ongoing list) into one answer for the views:
 * what is shown, what sits beside it and at what size. Operations write the published properties;
 * the derived methods read them afresh, from shown() and allowed(), which apply the lock-screen
 * filter, through primary() to presentation() and islandSize(). An alert's end is shared between a
 * timer and the hover flag: the timer clears it, or, if the pointer is on the island by then, the
 * pointer's leaving does.
 */
#include "island/IslandModel.h"

#include <algorithm>
#include <charconv>

namespace island {

namespace {

// A double as the platform prints it: shortest round-trip digits, always
// with a fraction ("313.0", "30.5").
std::string describe(double v) {
    char buf[64];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
    std::string s(buf, ec == std::errc() ? end : buf);
    // Digits without a point or exponent get a fraction: 313 becomes "313.0", while 30.5, 1e+20,
    // inf and nan already hold one of these characters and stay as they are.
    if (s.find_first_of(".eninf") == std::string::npos) s += ".0";
    return s;
}

std::string describe(ui::Size s) { return "(" + describe(s.width) + ", " + describe(s.height) + ")"; }

bool startsWithAny(const std::string& id, const std::vector<std::string>& prefixes) {
    return std::any_of(prefixes.begin(), prefixes.end(), [&](const std::string& p) { return id.starts_with(p); });
}

}  // namespace

// The value is stored first, so hoverDidSet() reads the new one; the other way round, a waiting
// alert would outlive the pointer's leaving.
IslandModel::HoverFlag& IslandModel::HoverFlag::operator=(bool hovering) {
    published_.set(hovering);
    owner_.hoverDidSet();
    return *this;
}

IslandModel::IslandModel(rt::MainLoop& loop) : loop_(loop) {}

rt::Publisher<rt::Unit> IslandModel::objectWillChange() const {
    return rt::merge<rt::Unit>({notchSize.objectWillChange(), floating.objectWillChange(), ongoing.objectWillChange(),
                                quiet.objectWillChange(), alert.objectWillChange(), isHovering.objectWillChange(),
                                isPinned.objectWillChange(), hub.objectWillChange(), request.objectWillChange(),
                                lockScreen.objectWillChange(), dragOffset.objectWillChange()});
}

const char* IslandModel::name(Presentation p) {
    switch (p) {
        case Presentation::hidden: return "hidden";
        case Presentation::compact: return "compact";
        case Presentation::expanded: return "expanded";
    }
    return "hidden";
}

std::vector<IslandActivity> IslandModel::preferring(const std::optional<std::string>& id,
                                                    std::vector<IslandActivity> list) {
    if (!id) return list;
    auto it = std::find_if(list.begin(), list.end(), [&](const IslandActivity& a) { return a.id == *id; });
    // Rotating [A, B, C] for C gives [C, A, B], so the others keep their order. An unknown id has
    // to return here, as it + 1 would pass the end.
    if (it == list.end() || it == list.begin()) return list;
    std::rotate(list.begin(), it, it + 1);
    return list;
}

// A restarted activity loses its old place: it is appended, then sorted behind those of equal
// priority, unless it is the preferred one. The list is built aside and assigned once.
void IslandModel::start(IslandActivity activity) {
    std::vector<IslandActivity> list;
    list.reserve(ongoing->size() + 1);
    for (const auto& a : ongoing.value()) {
        if (a.id != activity.id) list.push_back(a);
    }
    list.push_back(std::move(activity));
    std::stable_sort(list.begin(), list.end(),
                     [](const IslandActivity& a, const IslandActivity& b) { return a.priority > b.priority; });
    ongoing = preferring(preferredID, std::move(list));
}

void IslandModel::end(const std::string& id) {
    ongoing.modify([&](std::vector<IslandActivity>& list) {
        std::erase_if(list, [&](const IslandActivity& a) { return a.id == id; });
    });
    quiet.modify([&](std::set<std::string>& ids) { ids.erase(id); });
    if (preferredID == id) preferredID.reset();
}

// The id is kept even when nothing ongoing has it, so a later start() with that id puts it first;
// end() forgets it.
void IslandModel::prefer(const std::string& id) {
    preferredID = id;
    ongoing = preferring(preferredID, ongoing.value());
}

void IslandModel::setQuiet(const std::string& id, bool isQuiet) {
    quiet.modify([&](std::set<std::string>& ids) {
        if (isQuiet) ids.insert(id);
        else ids.erase(id);
    });
}

void IslandModel::showAlert(IslandActivity activity, std::optional<double> duration) {
    alert = std::move(activity);
    // Resetting the flag and cancelling the earlier timer keep the previous alert's end from
    // cutting this one short.
    alertExpired = false;
    alertWork.cancel();
    const double seconds = duration.value_or(alertDuration);
    alertWork = loop_.after(rt::seconds(seconds), lifetime_.guard([this] { alertTimeUp(); }));
}

void IslandModel::clearAlert() {
    alertWork.cancel();
    alertExpired = false;
    alert = std::nullopt;
}

// With a 3 second alert and the pointer on the island at second 3, this sets the flag, and
// hoverDidSet() clears the alert when the pointer leaves. Had the pointer left at second 2, the
// alert would end here at 3.
void IslandModel::alertTimeUp() {
    if (isHovering.value()) {
        alertExpired = true;
        return;
    }
    clearAlert();
}

void IslandModel::hoverDidSet() {
    if (!isHovering.value() && alertExpired) clearAlert();
}

std::vector<IslandActivity> IslandModel::shown() const {
    if (!isLocked()) return ongoing.value();
    const auto& prefixes = **lockScreen;
    std::vector<IslandActivity> out;
    for (const auto& a : ongoing.value()) {
        if (startsWithAny(a.id, prefixes)) out.push_back(a);
    }
    return out;
}

std::optional<IslandActivity> IslandModel::allowed(const std::optional<IslandActivity>& a) const {
    if (!a) return std::nullopt;
    if (!isLocked()) return a;
    if (startsWithAny(a->id, **lockScreen)) return a;
    return std::nullopt;
}

std::vector<IslandActivity> IslandModel::visible() const {
    std::vector<IslandActivity> out;
    for (auto& a : shown()) {
        if (!quiet->contains(a.id)) out.push_back(std::move(a));
    }
    return out;
}

bool IslandModel::holdsOpen() const {
    if (isLocked()) return allowed(alert.value()).has_value();
    return hub->has_value() || request->has_value() || alert->has_value();
}

// Unlocked, the first filled slot wins in the order hub, request, alert, then the first activity
// that is not quiet. Hover or pin brings back what is quiet, or the fallback if nothing is
// ongoing. Locked, hub and request are passed over and the rest must match a prefix.
std::optional<IslandActivity> IslandModel::primary() const {
    const bool held = isHovering.value() || isPinned.value();
    if (!isLocked()) {
        if (hub.value()) return hub.value();
        if (request.value()) return request.value();
        if (alert.value()) return alert.value();
        if (auto v = visible(); !v.empty()) return v.front();
        if (held) {
            if (!ongoing->empty()) return ongoing->front();
            return fallback;
        }
        return std::nullopt;
    }
    if (auto a = allowed(alert.value())) return a;
    if (auto v = visible(); !v.empty()) return v.front();
    if (held) {
        if (auto s = shown(); !s.empty()) return s.front();
        return allowed(fallback);
    }
    return std::nullopt;
}

// An alert or request takes the main place, which pushes the first visible activity to second;
// otherwise the second visible one is next.
std::optional<IslandActivity> IslandModel::secondary() const {
    std::optional<IslandActivity> override_;
    if (isLocked()) {
        override_ = allowed(alert.value());
    } else {
        override_ = alert.value() ? alert.value() : request.value();
    }
    auto v = visible();
    if (override_) {
        if (v.empty()) return std::nullopt;
        return v.front();
    }
    if (v.size() < 2) return std::nullopt;
    return v[1];
}

IslandModel::Presentation IslandModel::presentation() const {
    if (!primary()) return Presentation::hidden;
    if (holdsOpen() || isHovering.value() || isPinned.value()) return Presentation::expanded;
    return Presentation::compact;
}

// Compact means that no alert, request or hub holds the island, so the bubble is the second
// visible activity.
bool IslandModel::showsBubble() const {
    return presentation() == Presentation::compact && secondary().has_value();
}

std::vector<ui::Color> IslandModel::indicators() const {
    std::vector<ui::Color> out;
    if (presentation() != Presentation::hidden) return out;
    for (const auto& a : shown()) {
        if (quiet->contains(a.id) && a.indicator) out.push_back(*a.indicator);
    }
    return out;
}

namespace {

// The expanded island is the notch width plus 248 points, but never narrower
// than under the standard 185-point notch: the hub's pages, the search
// panel, the clipboard picker and the teleprompter are laid out for that
// width, and without a notch (every desktop screen, or below the menu bar)
// 248 points cut them.
constexpr double kMinimumExpandedWidth = 185 + 248;

double expandedWidth(double notchWidth) {
    return std::max(notchWidth + 248, kMinimumExpandedWidth);
}

}  // namespace

// For a 185 by 32 notch, hidden is 181 by 30, compact 313 by 32, and expanded 433 wide and at most
// 260 high.
ui::Size IslandModel::islandSize() const {
    const ui::Size n = notchSize.value();
    switch (presentation()) {
        case Presentation::hidden: return {std::max(0.0, n.width - 4), std::max(0.0, n.height - 2)};
        case Presentation::compact: return {n.width + 128, n.height};
        case Presentation::expanded: {
            const double wanted = primary()->expandedHeight;
            return {expandedWidth(n.width), n.height + std::min(wanted, 228.0)};
        }
    }
    return n;
}

ui::Size IslandModel::maximumSize() const {
    const ui::Size n = notchSize.value();
    // The second width is a compact island with room for a bubble on both sides: 64 points past
    // the notch, a gap of 6 and a bubble as wide as the notch is high, hence height + 70 a side.
    // For 185 by 32 that is 389, so the expanded 433 wins.
    return {std::max(expandedWidth(n.width), n.width + 2 * (n.height + 70)), n.height + 228};
}

std::vector<std::string> IslandModel::animationKey() const {
    const auto p = primary();
    const auto s = secondary();
    return {name(presentation()), p ? p->id : "-", s ? s->id : "-", describe(islandSize()),
            std::to_string(indicators().size())};
}

}  // namespace island
