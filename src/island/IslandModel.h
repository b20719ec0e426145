#pragma once
// The island's whole state and the rules that derive what it shows.
//
// Main thread only. Published properties announce every assignment to their
// subscribers before the stored value changes (rt::Published), equal values
// included. Derived members are recomputed on every read.
//
// Guarantees:
// - `ongoing` never holds two activities with one id; after `start` and
//   `prefer` it is sorted by priority, highest first (stable), with the
//   preferred activity moved to the front.
// - An alert expires `duration` (or `alertDuration`) seconds after
//   `showAlert` on the loop's clock. When it expires under the pointer it
//   stays until `isHovering` is next assigned false, then clears at once.
//   Only hover defers the expiry; pinning does not.
// - The expiry work holds the model weakly: a model that is gone lets it run
//   harmlessly.
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "island/IslandActivity.h"
#include "rt/MainLoop.h"
#include "rt/Published.h"
#include "ui/drawing/Color.h"
#include "ui/core/Geometry.h"

namespace island {

class IslandModel {
public:
    enum class Presentation { hidden, compact, expanded };

    // `isHovering` runs the model's after-change rule on every assignment.
    class HoverFlag {
    public:
        HoverFlag& operator=(bool hovering);
        bool value() const { return published_.value(); }
        operator bool() const { return published_.value(); }
        rt::Publisher<bool> publisher() const { return published_.publisher(); }
        rt::Publisher<rt::Unit> objectWillChange() const { return published_.objectWillChange(); }

    private:
        friend class IslandModel;
        explicit HoverFlag(IslandModel& owner) : owner_(owner) {}
        IslandModel& owner_;
        rt::Published<bool> published_{false};
    };

    explicit IslandModel(rt::MainLoop& loop);
    IslandModel(const IslandModel&) = delete;
    IslandModel& operator=(const IslandModel&) = delete;

    // --- Published state (in declaration order)
    rt::Published<ui::Size> notchSize{ui::Size{185, 32}};
    rt::Published<bool> floating{false};
    rt::Published<std::vector<IslandActivity>> ongoing;
    rt::Published<std::set<std::string>> quiet;
    rt::Published<std::optional<IslandActivity>> alert;
    HoverFlag isHovering{*this};
    rt::Published<bool> isPinned{false};
    rt::Published<std::optional<IslandActivity>> hub;
    rt::Published<std::optional<IslandActivity>> request;
    // Id prefixes allowed while the screen is locked; absent means unlocked.
    rt::Published<std::optional<std::vector<std::string>>> lockScreen;
    rt::Published<double> dragOffset{0};

    // --- Plain state
    // What hover or pin shows when nothing is ongoing.
    std::optional<IslandActivity> fallback;
    // Seconds an alert stays when `showAlert` gets no duration.
    double alertDuration = 3.0;
    rt::WorkItem alertWork;
    bool alertExpired = false;
    std::optional<std::string> preferredID;

    // --- Operations
    // Adds the activity, or replaces the one with its id.
    void start(IslandActivity activity);
    // Removes the ongoing entries with this id, unquiets it and drops the
    // preference for it. The slots are not touched.
    void end(const std::string& id);
    // The user chose to see this ongoing activity first.
    void prefer(const std::string& id);
    void setQuiet(const std::string& id, bool quiet);
    void showAlert(IslandActivity activity, std::optional<double> duration = std::nullopt);
    // Cancels the pending expiry, resets `alertExpired`, then clears `alert`:
    // the three steps every early clearing takes, in this order.
    void clearAlert();

    // Fires before every assignment to any published property (for views
    // that re-render on any change of the model).
    rt::Publisher<rt::Unit> objectWillChange() const;

    // --- Derived
    std::vector<IslandActivity> visible() const;
    std::optional<IslandActivity> primary() const;
    std::optional<IslandActivity> secondary() const;
    Presentation presentation() const;
    bool showsBubble() const;
    std::vector<ui::Color> indicators() const;
    ui::Size islandSize() const;
    ui::Size maximumSize() const;
    // Room the panel keeps above a floating island, so the glow's halo above
    // its top is drawn, not cut at the panel's edge; the panel holds the
    // island's view this far down. A notched island meets the screen's edge.
    static constexpr double kFloatingHeadroom = 20;
    double headroom() const { return floating.value() ? kFloatingHeadroom : 0; }
    std::vector<std::string> animationKey() const;
    // An alert, request or hub holds the island open (while locked, only an
    // alert the lock-screen filter lets through).
    bool holdsOpen() const;

    static const char* name(Presentation p);

private:
    bool isLocked() const { return lockScreen->has_value(); }
    std::vector<IslandActivity> shown() const;
    std::optional<IslandActivity> allowed(const std::optional<IslandActivity>& a) const;
    void alertTimeUp();
    void hoverDidSet();
    static std::vector<IslandActivity> preferring(const std::optional<std::string>& id,
                                                  std::vector<IslandActivity> list);

    rt::MainLoop& loop_;
    rt::Lifetime lifetime_;
};

}  // namespace island
