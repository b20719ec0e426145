/*
 * Turns scroll and drag gestures into offsets and tab changes for the hub. During a gesture the
 * raw distance adds up in `raw` or `rawTabDrag`, and a rubber-banded version is published through
 * HubMotion. At its end, settle() or endTabDrag() picks a resting place, and jump() or select()
 * springs there and resets the raw value, so the next gesture starts from what is shown. Viewport,
 * page width and heights must be set beforehand, since the bounds derive from them.
 */
#include "hub/HubState.h"

#include <algorithm>
#include <cmath>

#include "ui/motion/Animation.h"
#include "ui/motion/Transaction.h"

namespace hub {

namespace {

// homeOffset() in the header writes the same 6 as a literal, so the two must change together.
constexpr double kStateGap = 6;
// The share of movement shown just past a bound; a smaller value feels stiffer.
constexpr double kRubber = 0.55;
// A gesture faster than this decides by its direction, not its position.
constexpr double kFlingSpeed = 350;

}  // namespace

rt::Publisher<rt::Unit> HubMotion::objectWillChange() const {
    return rt::merge<rt::Unit>({scrollOffset.objectWillChange(), tabDrag.objectWillChange()});
}

// The new page is stored before the droplet advances, so droplet observers already read the new
// page.
HubState::PageProperty& HubState::PageProperty::operator=(Page page) {
    const Page old = published_.value();
    published_ = page;
    if (page != old) owner_.droplet = *owner_.droplet + 1;
    return *this;
}

// `motion` is left out on purpose: scroll steps do not reach observers of the whole state.
rt::Publisher<rt::Unit> HubState::objectWillChange() const {
    return rt::merge<rt::Unit>(
        {page.objectWillChange(), droplet.objectWillChange(), customMinutes.objectWillChange(),
         notifications.objectWillChange(), notificationsReadable.objectWillChange(),
         clipboardEnabled.objectWillChange(), networkUsageEnabled.objectWillChange(),
         copiedID.objectWillChange(), tab.objectWillChange()});
}

// With a viewport of 200 and a lower height of 300, home is 206 and the maximum 312.
double HubState::maximumOffset() const {
    return std::max(homeOffset(), homeOffset() + lowerHeight + kStateGap - viewportHeight);
}

// `d` must be positive, as it divides. With max 0 and d 100, x = 100 gives (1 - 1/1.55)·100, about
// 35.5.
double HubState::rubberBand(double x, double max, double d) {
    if (x < 0) return -(1 - 1 / (-x * kRubber / d + 1)) * d;
    if (x > max) return max + (1 - 1 / ((x - max) * kRubber / d + 1)) * d;
    return x;
}

void HubState::scroll(double delta) {
    raw += delta;
    motion.scrollOffset = rubberBand(raw, maximumOffset(), std::max(40.0, viewportHeight * 0.35));
}

bool HubState::isOverscrolled() const {
    const double offset = *motion.scrollOffset;
    return offset < -0.5 || offset > maximumOffset() + 0.5;
}

// With home at 206, a slow release at 90 returns to 0 and one at 120 goes to 206; at a speed of
// 400 even 90 goes to 206.
void HubState::settle(double v) {
    const double offset = *motion.scrollOffset;
    const double home = homeOffset();
    double target;
    if (offset < 0) {
        target = 0;
    } else if (offset < home) {
        if (std::fabs(v) > kFlingSpeed)
            target = v > 0 ? home : 0;
        else
            target = offset <= home / 2 ? 0 : home;
    } else {
        target = std::min(offset, maximumOffset());
    }
    jump(target);
}

void HubState::jump(double target) {
    // Drops leftover overscroll, so the next scroll() continues from the target.
    raw = target;
    const double current = *motion.scrollOffset;
    if (target != current || std::isnan(target) || std::isnan(current)) droplet = *droplet + 1;
    ui::withAnimation(ui::Animation::spring(0.42, 0.88), [&] { motion.scrollOffset = target; });
}

void HubState::updateLowerHeight() {
    // A tab not yet measured counts as 0, leaving the header's height alone.
    const auto measured = pageHeights.find(*tab);
    lowerHeight = lowerHeaderHeight + (measured == pageHeights.end() ? 0 : measured->second);
}

void HubState::dragTab(double dx) {
    rawTabDrag += dx;
    const int current = *tab;
    // The strip moves at most one page, and a missing neighbour makes that bound 0, so the drag
    // meets resistance at once.
    const double lower = current == tabCount - 1 ? 0 : -pageWidth;
    const double upper = current == 0 ? 0 : pageWidth;
    const double d = std::max(30.0, pageWidth * 0.2);
    double shown = rawTabDrag;
    if (rawTabDrag > upper)
        shown = upper + rubberBand(rawTabDrag - upper, 0, d);
    else if (rawTabDrag < lower)
        shown = lower - rubberBand(lower - rawTabDrag, 0, d);
    motion.tabDrag = shown;
}

void HubState::endTabDrag(double v) {
    const double drag = *motion.tabDrag;
    int step = 0;
    // A fling wins over distance. At a width of 300, a slow drag must pass 75; -80 selects the
    // next tab.
    if (std::fabs(v) > kFlingSpeed)
        step = v < 0 ? 1 : -1;
    else if (std::fabs(drag) > pageWidth * 0.25)
        step = drag < 0 ? 1 : -1;
    // Also with no step: the strip springs back to rest.
    select(std::clamp(*tab + step, 0, std::max(0, tabCount - 1)));
}

void HubState::select(int index) {
    rawTabDrag = 0;
    ui::withAnimation(ui::Animation::spring(0.38, 0.88), [&] {
        tab = index;
        motion.tabDrag = 0.0;
    });
    // Must follow the tab change, since it looks up the height of the selected tab.
    updateLowerHeight();
    if (*motion.scrollOffset > homeOffset()) jump(homeOffset());
}

void HubState::stepTab(int step) {
    const int target = std::clamp(*tab + step, 0, std::max(0, tabCount - 1));
    if (target != *tab) select(target);
}

// Sets the offsets without a spring; the droplet advances only if the page was not home.
void HubState::resetNavigation() {
    page = Page::home;
    raw = 0;
    motion.scrollOffset = 0.0;
    motion.tabDrag = 0.0;
    rawTabDrag = 0;
}

// The names become part of view ids in page(), so renaming one changes that id.
const char* pageName(HubState::Page page) {
    using P = HubState::Page;
    switch (page) {
        case P::home:
            return "home";
        case P::timer:
            return "timer";
        case P::audio:
            return "audio";
        case P::focus:
            return "focus";
        case P::shelf:
            return "shelf";
        case P::quick:
            return "quick";
        case P::wifi:
            return "wifi";
        case P::bluetooth:
            return "bluetooth";
        case P::awake:
            return "awake";
        case P::mirror:
            return "mirror";
        case P::prompter:
            return "prompter";
        case P::song:
            return "song";
    }
    return "home";
}

}  // namespace hub
