#include "ui/motion/Timeline.h"

#include <algorithm>
#include <cmath>

#include "ui/hosting/ViewRuntime.h"

namespace ui {

TimelineSchedule TimelineSchedule::periodic(rt::WallTime from, double interval) {
    TimelineSchedule s;
    s.from_ = from;
    s.interval_ = std::max(interval, 1e-3);
    return s;
}

TimelineSchedule TimelineSchedule::animation(double minimumInterval, bool paused) {
    TimelineSchedule s;
    s.animation_ = true;
    s.paused_ = paused;
    s.interval_ = std::max(0.0, minimumInterval);
    return s;
}

namespace {

struct TimelineContent final : ElementState {
    View content;
    uint64_t drawn = 0;  // the body's `TimelineContext::drawn`
    // Building the content noted timelines of its own.
    bool innerTimelines = false;
};

// What an animation timeline remembers between frames.
struct AnimationEntry {
    rt::WallTime date{};
    int64_t slot = 0;
    bool has = false;
};

class TimelineNode final : public Node {
public:
    TimelineNode(TimelineSchedule s, std::function<View(const TimelineContext&)> fn)
        : schedule_(s), fn_(std::move(fn)) {}

    void build(Element& e, LayoutContext& ctx) const override {
        auto state = std::make_unique<TimelineContent>();
        ViewRuntime* rt = ctx.runtime();
        const TimelineContext context{entry(e, rt)};
        state->content = fn_(context);
        state->drawn = context.drawn;
        // The very view of the last entry, with no timeline inside whose
        // wait would have to be noted again: its subtree stays as it is.
        const auto* before = dynamic_cast<const TimelineContent*>(ctx.stateBefore(e));
        const bool same =
            before && !before->innerTimelines && before->content.node() == state->content.node();
        if (!same && !state->content.isEmpty()) {
            const size_t waits = rt ? rt->timelineWaits() : 0;
            e.children.push_back(ctx.build(state->content, &e, 0, e.env, e.stackAxis));
            state->innerTimelines = rt && rt->timelineWaits() > waits;
        }
        e.state = std::move(state);
    }
    Size sizeThatFits(Element& e, ProposedSize p, LayoutContext& ctx) const override {
        return e.children.empty() ? Size{} : ctx.sizeThatFits(*e.children.front(), p);
    }
    void place(Element& e, Rect frame, LayoutContext& ctx) const override {
        e.frame = frame;
        if (!e.children.empty()) ctx.place(*e.children.front(), frame);
    }
    // A body that gave the very view it gave for the last entry (one that
    // keeps its view while its inputs stay put) shows nothing new.
    bool showsSameContent(const ElementState& before, const ElementState& now) const override {
        const auto* b = dynamic_cast<const TimelineContent*>(&before);
        const auto* n = dynamic_cast<const TimelineContent*>(&now);
        return b && n && b->content.node() == n->content.node() && b->drawn == n->drawn;
    }
    bool drawsSameViewsAgain(const ElementState& before, const ElementState& now) const override {
        const auto* b = dynamic_cast<const TimelineContent*>(&before);
        const auto* n = dynamic_cast<const TimelineContent*>(&now);
        return b && n && b->content.node() == n->content.node();
    }

private:
    rt::WallTime entry(Element& e, ViewRuntime* rt) const {
        if (!rt) return schedule_.from();
        const rt::WallTime now = rt->frameDate();
        if (schedule_.isAnimation()) {
            auto cell = rt->stateCell(e.identity, [] { return std::any(AnimationEntry{}); });
            auto& last = *std::any_cast<AnimationEntry>(&cell->value);
            if (schedule_.paused()) return last.has ? last.date : now;
            // Entries fall on one grid of the loop's clock, shared by every
            // timeline of every scene: views moving at the same rate draw on
            // the same frames, and two scenes of one window (a glow behind
            // the island, the level bars in it) on the same display frame,
            // sent to the screen once. Display frames do not fall exactly on
            // the grid: half a frame early counts as due.
            const double interval = std::max(schedule_.interval(), ViewRuntime::kFrameInterval);
            const double half = ViewRuntime::kFrameInterval / 2;
            const double time = rt::toSeconds(rt->frameTime().time_since_epoch());
            const auto slot = static_cast<int64_t>(std::floor((time + half) / interval + 1e-6));
            if (!last.has || slot != last.slot) last = {now, slot, true};
            // The next entry's moment from the grid alone, not from this
            // frame's time: every timeline due on it asks for the same one.
            const rt::MonoTime next{std::chrono::round<rt::Duration>(
                std::chrono::duration<double>((slot + 1) * interval - half))};
            rt->noteTimeline(e, std::max(next, rt->frameTime() + std::chrono::milliseconds(1)));
            return last.date;
        }
        // Whole nanoseconds, so that entries fall exactly on their grid even
        // far from `from` (dates since the epoch).
        const auto interval = std::max<rt::Duration::rep>(
            1, std::chrono::duration_cast<rt::Duration>(rt::seconds(schedule_.interval())).count());
        const auto since = std::chrono::duration_cast<rt::Duration>(now - schedule_.from()).count();
        if (since < 0) {
            rt->noteTimeline(e, rt->frameTime() + rt::Duration(-since));
            return schedule_.from();
        }
        const rt::WallTime date =
            schedule_.from() + std::chrono::duration_cast<rt::WallTime::duration>(
                                   rt::Duration(since / interval * interval));
        const rt::Duration wait = rt::Duration(interval - since % interval);
        rt->noteTimeline(e, rt->frameTime() + wait);
        return date;
    }

    TimelineSchedule schedule_;
    std::function<View(const TimelineContext&)> fn_;
};

}  // namespace

View TimelineView(TimelineSchedule schedule, std::function<View(const TimelineContext&)> content) {
    return View(std::make_shared<TimelineNode>(schedule, std::move(content)));
}

}  // namespace ui
