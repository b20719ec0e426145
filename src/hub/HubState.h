#pragma once
// The hub panel's navigation: which page shows, where the vertical scroller
// between the home page and the lower sections stands, which lower tab is
// selected and how far it is dragged sideways, and a few content flags the
// lower sections read.
//
// Main thread only. `HubMotion` holds the two values that change on every
// gesture event, so a scroll step publishes only there and redraws only the
// offset modifiers that observe it. `scroll(by:)` and `dragTab(by:)` never
// animate; `jump(to:)` and `select` change their values inside a spring
// transaction, so a host animates them.
//
// Vertical geometry (points): the content is the home page (one viewport
// high), a 6-point gap, the lower area (`lowerHeight`) and a 6-point bottom
// margin. The home offset is `viewportHeight` + 6; the maximum offset is the
// larger of that and `lowerHeight` + 12, so a short lower area can still be
// brought fully to the top.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "notifications/NotificationMonitor.h"
#include "rt/Published.h"

namespace hub {

class HubMotion {
public:
    // 0 shows the home page; the home offset puts the lower area at the top.
    rt::Published<double> scrollOffset{0};
    // Sideways offset of the lower tab strip; positive towards the previous
    // tab.
    rt::Published<double> tabDrag{0};

    rt::Publisher<rt::Unit> objectWillChange() const;
};

class HubState {
public:
    enum class Page {
        home,
        timer,
        audio,
        focus,
        shelf,
        quick,
        wifi,
        bluetooth,
        awake,
        mirror,
        prompter,
        song
    };

    // Every assignment of a different page advances `droplet`.
    class PageProperty {
    public:
        PageProperty& operator=(Page page);
        Page value() const { return published_.value(); }
        operator Page() const { return published_.value(); }
        Page operator*() const { return published_.value(); }
        rt::Publisher<Page> publisher() const { return published_.publisher(); }
        const rt::Published<Page>& published() const { return published_; }
        rt::Publisher<rt::Unit> objectWillChange() const { return published_.objectWillChange(); }

    private:
        friend class HubState;
        explicit PageProperty(HubState& owner) : owner_(owner) {}
        HubState& owner_;
        rt::Published<Page> published_{Page::home};
    };

    HubState() = default;
    HubState(const HubState&) = delete;
    HubState& operator=(const HubState&) = delete;

    // --- Published
    PageProperty page{*this};
    // Trigger of the island's droplet animation.
    rt::Published<int> droplet{0};
    rt::Published<int> customMinutes{20};
    rt::Published<std::vector<notifications::NotificationMonitor::Item>> notifications;
    rt::Published<bool> notificationsReadable{true};
    rt::Published<bool> clipboardEnabled{false};
    rt::Published<bool> networkUsageEnabled{false};
    rt::Published<std::optional<std::string>> copiedID;
    rt::Published<int> tab{0};

    // --- Plain: written by the hub's views, the gesture and the controller;
    // changing them redraws nothing.
    bool showNotificationContent = true;
    HubMotion motion;
    double viewportHeight = 0;
    double lowerHeight = 0;
    double raw = 0;
    int tabCount = 1;
    double pageWidth = 0;
    double lowerHeaderHeight = 0;
    std::map<int, double> pageHeights;
    double rawTabDrag = 0;

    // Every published field (for views that observe the whole state).
    rt::Publisher<rt::Unit> objectWillChange() const;

    double homeOffset() const { return viewportHeight + 6; }
    double maximumOffset() const;

    void scroll(double delta);
    bool isOverscrolled() const;
    void settle(double velocity);
    void jump(double target);
    void updateLowerHeight();
    void dragTab(double dx);
    void endTabDrag(double velocity);
    void select(int index);
    void stepTab(int step);
    // The opening and closing reset: home page, scroller at the top, no
    // drag; the selected tab stays.
    void resetNavigation();

    // Past a bound the displacement grows ever more slowly and never reaches
    // `dimension`.
    static double rubberBand(double value, double max, double dimension);
};

const char* pageName(HubState::Page page);

}  // namespace hub
