#include "ui/hosting/Scene.h"

#include <algorithm>
#include <cmath>

#include "rt/ThreadCheck.h"
#include "ui/core/Preferences.h"
#include "ui/drawing/Covered.h"
#include "ui/drawing/Raster.h"
#include "ui/drawing/Renderer.h"
#include "ui/hosting/QtPresenter.h"

namespace ui {

namespace {

// Room around the views' bounds for what their drawing may overhang: glyphs,
// strokes centred on an edge.
constexpr double kOverhang = 8;

}  // namespace

Scene::Scene(rt::MainLoop& loop, std::function<View()> body, Size size, SceneOptions options)
    : loop_(loop),
      body_(std::move(body)),
      size_(size),
      options_(std::move(options)),
      runtime_(loop),
      pointer_(loop),
      keyboard_(runtime_) {
    if (!options_.presenter) {
        ownPresenter_ = std::make_unique<QtPresenter>();
        options_.presenter = ownPresenter_.get();
    }
    runtime_.setPresenter(options_.presenter);
    runtime_.setPasteboard(options_.pasteboard);
    std::weak_ptr<bool> alive = alive_;
    runtime_.setInvalidate([this, alive] {
        if (!alive.expired()) setNeedsRender();
    });
}

Scene::~Scene() {
    *alive_ = false;
    timer_.cancel();
    // Completions still held by a frame that never came are let go.
    for (auto& c : pending_.completions) c->release(&loop_);
}

Presenter& Scene::presenter() const {
    return *options_.presenter;
}

void Scene::setSize(Size size) {
    if (size == size_) return;
    size_ = size;
    setNeedsRender();
}

void Scene::setScale(double scale) {
    if (scale == options_.scale) return;
    options_.scale = scale;
    setNeedsRender();
}

void Scene::setEnvironment(Environment env) {
    options_.environment = std::move(env);
    setNeedsRender();
}

void Scene::setVisible(bool visible) {
    if (visible == visible_) return;
    visible_ = visible;
    if (visible_) {
        setNeedsRender();
    } else {
        timer_.cancel();
    }
}

void Scene::setNeedsRender() {
    VELKA_MAIN_THREAD(loop_);
    needsLayout_ = true;
    if (const Transaction* t = Transaction::current()) {
        for (const auto& c : t->completions) {
            if (std::find(pending_.completions.begin(), pending_.completions.end(), c) ==
                pending_.completions.end())
                c->retain();
        }
        pending_.merge(*t);
    }
    if (posted_) return;
    posted_ = true;
    std::weak_ptr<bool> alive = alive_;
    loop_.post([this, alive] {
        if (alive.expired() || !*alive.lock()) return;
        if (!posted_) return;
        if (options_.displayRate && hasScheduledFrame() &&
            timerDue_ - lastFrame_ <= rt::seconds(ViewRuntime::kFrameInterval * 1.05)) {
            // The next display frame draws the change.
            posted_ = false;
            return;
        }
        renderFrame();
    });
}

void Scene::renderNow() {
    VELKA_MAIN_THREAD(loop_);
    needsLayout_ = true;
    renderFrame();
}

void Scene::renderFrame() {
    if (rendering_) {
        setNeedsRender();
        return;
    }
    rendering_ = true;
    posted_ = false;
    timer_.cancel();
    Transaction transaction = std::move(pending_);
    pending_ = Transaction();
    const bool sameCanvas =
        image_.size() == canvasPixels(size_, options_.scale) && image_.isDetached();
    const bool timelinesOnly =
        !needsLayout_ && sameCanvas && own_ && !painted_.isNull() && runtime_.canRebuildTimelines();
    runtime_.beginFrame(transaction);
    lastFrame_ = runtime_.frameTime();
    const bool timelineFrame = timelinesOnly && rebuildTimelines();
    if (!timelineFrame) layOut(sameCanvas);
    ++frames_;
    // The frame's motions now hold the completions they need.
    for (auto& c : transaction.completions) c->release(&loop_);
    rendering_ = false;
    pointer_.setLayout(layout_);
    keyboard_.setLayout(layout_);
    drops_.setLayout(layout_);
    // A timeline that no observer sees and that holds none changed no
    // preference: the whole tree is not searched for them.
    if (!timelineFrame || timelinesObserved_) deliverPreferences();
    scheduleNextFrame();
    if (onFrame) onFrame();
}

void Scene::layOut(bool sameCanvas) {
    needsLayout_ = false;
    // What was recorded belongs to the layout going.
    recorder_.forget();
    replays_.clear();
    timelineCovers_.clear();
    underlay_.reset();
    runtime_.forgetTimelines();
    auto layout = std::make_shared<LayoutResult>(body_(), size_, options_.environment, &runtime_);
    // While no view comes or goes, everything is drawn within the views'
    // bounds: only those of this frame and the last are cleared and drawn,
    // and only they are shown again. (A glow breathing around a small island
    // then costs its own pixels, not the whole window's.)
    const double scale = options_.scale;
    if (sameCanvas && !runtime_.hasTransitions() && !painted_.isNull()) {
        const QRect box = shownInk(layout->root());
        damage_ = painted_.united(box);
        damageRegion_ = damage_;
        if (!drawnAlready(*layout)) renderImage(image_, *layout, scale, damage_, box);
        // What the clip cut off was never drawn: the next frame clears no more.
        painted_ = box.isEmpty() ? QRect(0, 0, 1, 1) : box;
    } else {
        if (!drawnAlready(*layout)) renderImage(image_, *layout, scale);
        damage_ = image_.rect();
        damageRegion_ = damage_;
        painted_ = runtime_.hasTransitions() ? QRect() : image_.rect();
    }
    runtime_.endFrame(layout);
    own_ = layout;
    layout_ = std::move(layout);
}

bool Scene::rebuildTimelines() {
    QRegion changed;
    runtime_.dueTimelines(due_);
    const std::vector<Element*>& due = due_;
    std::vector<QRegion>& patches = patches_;
    patches.clear();
    changedTimelines_.clear();
    bool built = false;
    timelinesObserved_ = false;
    for (Element* e : due) {
        auto kept = timelineCovers_.find(e);
        if (kept == timelineCovers_.end()) {
            TimelineCover cover{shownInk(*e), coveredPixels(*e), {}};
            // Under an opaque cover that stays put, the pixels keep what the
            // cover left there.
            cover.shown = QRegion(cover.ink) - cover.covered;
            kept = timelineCovers_.emplace(e, std::move(cover)).first;
        }
        const QRect before = kept->second.ink;
        const LayoutResult::Rebuild rebuilt = own_->rebuild(*e);
        if (rebuilt == LayoutResult::Rebuild::failed) {
            runtime_.forgetTimelines();
            timelineCovers_.clear();
            underlay_.reset();
            return false;
        }
        // The entry shows what the last one did: nothing to draw or send.
        if (rebuilt == LayoutResult::Rebuild::unchanged) continue;
        changedTimelines_.push_back(e);
        // Drawn again as it stands, it covers what it covered.
        const bool redrawn = rebuilt == LayoutResult::Rebuild::redrawn;
        if (!redrawn) runtime_.didRebuild(*own_, *e);
        built = built || !redrawn;
        timelinesObserved_ = timelinesObserved_ || (!redrawn && observed(*e));
        QRegion region = kept->second.shown;
        if (!redrawn) {
            TimelineCover now = kept->second;
            now.ink = shownInk(*e);
            now.shown = QRegion(now.ink) - now.covered;
            region = QRegion(before.united(now.ink)) - now.covered;
            // Timelines inside it were built anew, maybe in elements that
            // others held: what was kept of them all is measured again.
            timelineCovers_.clear();
            timelineCovers_.emplace(e, std::move(now));
        }
        changed = changed.isEmpty() ? region : changed.united(region);
        patches.push_back(std::move(region));
    }
    damage_ = changed.boundingRect();
    // Nothing changed: the layers recorded last stand (or the image drawn).
    if (changed.isEmpty() || recordedAgain(changedTimelines_) || drawnAlready(*own_)) {
        damageRegion_ = std::move(changed);
        painted_ = painted_.united(damage_);
        runtime_.endTimelineFrame();
        return true;
    }
    // The one timeline of the scene showing a step it showed before, over
    // the same unchanged rest: its pixels are those it drew then.
    std::optional<Replay> step;
    if (due.size() == 1 && built && runtime_.timelineWaits() == 1 && !changed.isEmpty() &&
        qint64(damage_.width()) * damage_.height() <= kReplayPixels)
        step = replayStep(*due.front(), changed);
    if (!step || !replay(*step)) {
        if (!drawOverUnderlay(due, patches, changed))
            renderImage(image_, *own_, options_.scale, changed);
        if (step) {
            step->pixels = image_.copy(damage_);
            if (replays_.size() >= kReplays) replays_.erase(replays_.begin());
            replays_.push_back(std::move(*step));
        }
    }
    damageRegion_ = std::move(changed);
    painted_ = painted_.united(damage_);
    runtime_.endTimelineFrame();
    return true;
}

namespace {

// Whether `a` is drawn before `b`, neither holding the other.
bool drawnBefore(const Element* a, const Element* b) {
    std::vector<const Element*> pa, pb;
    for (; a; a = a->parent) pa.push_back(a);
    for (; b; b = b->parent) pb.push_back(b);
    auto ia = pa.rbegin(), ib = pb.rbegin();
    while (ia != pa.rend() && ib != pb.rend() && *ia == *ib) ++ia, ++ib;
    if (ia == pa.rend() || ib == pb.rend() || ia == pa.rbegin()) return false;
    for (const Element* c : (*ia)->parent->children) {
        if (c == *ia) return true;
        if (c == *ib) return false;
    }
    return false;
}

}  // namespace

Scene::Underlay Scene::makeUnderlay(const std::vector<Element*>& due) const {
    Underlay u;
    std::vector<const Element*> all = runtime_.waitingTimelines();
    all.insert(all.end(), due.begin(), due.end());
    std::sort(all.begin(), all.end());
    all.erase(std::unique(all.begin(), all.end()), all.end());
    for (const Element* t : all) {
        bool inner = false;
        for (const Element* a = t->parent; a && !inner; a = a->parent)
            inner = std::binary_search(all.begin(), all.end(), a);
        if (inner) continue;
        u.timelines.push_back(t);
        if (!u.first || drawnBefore(t, u.first)) u.first = t;
    }
    if (!u.first) {
        u.usable = false;
        return u;
    }
    for (const Element* a = u.first->parent; a; a = a->parent) {
        u.around.push_back(a);
        if (a->node && (a->node->drawsItself(*a) || !a->node->drawsChildrenInPlace(*a)))
            u.usable = false;
    }
    std::sort(u.around.begin(), u.around.end());
    return u;
}

bool Scene::drawOverUnderlay(const std::vector<Element*>& due, const std::vector<QRegion>& patches,
                             const QRegion& changed) {
    // A focus ring is drawn after its view, over whatever lies inside it.
    if (runtime_.focusRing()) return false;
    if (!underlay_) underlay_ = makeUnderlay(due);
    Underlay& u = *underlay_;
    if (!u.usable) return false;
    // A timeline that came since the underlay was drawn might lie in it.
    for (const Element* e : due) {
        bool known = false;
        for (const Element* a = e; a && !known; a = a->parent)
            known = std::binary_search(u.timelines.begin(), u.timelines.end(), a);
        if (!known) {
            u.usable = false;
            return false;
        }
    }
    const double scale = options_.scale;
    for (const QRegion& patch : patches) {
        const QRegion missing = patch.subtracted(u.drawn).intersected(image_.rect());
        if (missing.isEmpty()) continue;
        DrawFilter before{DrawFilter::Part::before, u.first, &u.around};
        renderImage(image_, *own_, scale, missing, before, true);
        const QRect grown = u.rect.united(missing.boundingRect());
        if (grown != u.rect) {
            QImage pixels(grown.size(), QImage::Format_ARGB32_Premultiplied);
            for (const QRect& r : u.drawn)
                copyPixels(pixels, r.translated(-grown.topLeft()), u.pixels,
                           u.rect.topLeft() - grown.topLeft());
            u.pixels = std::move(pixels);
            u.rect = grown;
        }
        for (const QRect& r : missing)
            copyPixels(u.pixels, r.translated(-u.rect.topLeft()), image_, -u.rect.topLeft());
        u.drawn += missing;
    }
    for (const QRect& r : changed.intersected(image_.rect()))
        copyPixels(image_, r, u.pixels, u.rect.topLeft());
    DrawFilter from{DrawFilter::Part::from, u.first, &u.around};
    renderImage(image_, *own_, scale, changed, from, false);
    return true;
}

void Scene::setRecordsLayers(bool records) {
    if (records == recordsLayers_) return;
    recordsLayers_ = records;
    layersRecorded_ = false;
    recorder_.forget();
    // Recorded from the next frame on, or drawn again if recorded ones left
    // the image behind.
    setNeedsRender();
}

bool Scene::drawnAlready(const LayoutResult& layout) {
    const double scale = options_.scale;
    const QSize pixels = canvasPixels(size_, scale);
    if (recordsLayers_) {
        // Its timelines are watched: a frame in which only they change
        // records just them again.
        layersRecorded_ = recorder_.record(layout, scale, pixels, runtime_.waitingTimelines());
        if (layersRecorded_) {
            // Of the size of the frames, so that the next frame is still
            // one on the same canvas; what was drawn in it is let go (the
            // layers show it), and nothing is, until a frame draws again.
            if (!imageBehind_ || image_.size() != pixels || !image_.isDetached())
                image_ = makeUntouchedCanvasImage(size_, scale);
            imageBehind_ = true;
            replays_.clear();
            underlay_.reset();
            return true;
        }
    }
    if (!imageBehind_) return false;
    imageBehind_ = false;
    layersRecorded_ = false;
    renderImage(image_, layout, scale);
    return true;
}

bool Scene::recordedAgain(const std::vector<const Element*>& changed) {
    if (!recordsLayers_ || !layersRecorded_) return false;
    for (const Element* e : changed) {
        if (!recorder_.recordAgain(*own_, *e)) {
            layersRecorded_ = false;
            return false;
        }
    }
    return true;
}

bool Scene::observed(const Element& e) {
    for (const Element* a = &e; a; a = a->parent)
        if (preferenceObserver(*a)) return true;
    std::vector<const Element*> inside(e.children.begin(), e.children.end());
    while (!inside.empty()) {
        const Element* x = inside.back();
        inside.pop_back();
        if (preferenceObserver(*x)) return true;
        inside.insert(inside.end(), x->children.begin(), x->children.end());
    }
    return false;
}

std::optional<Scene::Replay> Scene::replayStep(const Element& timeline,
                                               const QRegion& region) const {
    if (timeline.children.size() != 1) return std::nullopt;
    const Element& content = *timeline.children.front();
    const std::optional<uint64_t> picture =
        content.node ? content.node->pictureKey(content) : std::nullopt;
    if (!picture) return std::nullopt;
    return Replay{timeline.identity, *picture, content.frame, region, {}};
}

bool Scene::replay(const Replay& step) {
    const auto kept = std::find_if(replays_.begin(), replays_.end(), [&](const Replay& r) {
        return r.timeline == step.timeline && r.picture == step.picture && r.frame == step.frame &&
               r.region == step.region;
    });
    if (kept == replays_.end()) return false;
    const QPoint origin = kept->region.boundingRect().topLeft();
    for (const QRect& r : kept->region) copyPixels(image_, r, kept->pixels, origin);
    return true;
}

QRegion Scene::coveredPixels(const Element& e) const {
    QRegion covered;
    const double scale = options_.scale;
    for (const Rect& r : coveredAround(e, &runtime_)) {
        const int left = int(std::ceil(r.x * scale - 1e-6)), top = int(std::ceil(r.y * scale - 1e-6));
        const int right = int(std::floor(r.maxX() * scale + 1e-6));
        const int bottom = int(std::floor(r.maxY() * scale + 1e-6));
        if (right > left && bottom > top) covered += QRect(left, top, right - left, bottom - top);
    }
    return covered;
}

QRect Scene::shownInk(const Element& e) const {
    std::optional<Rect> ink = inkBounds(e, &runtime_);
    if (!ink) return {};
    Rect b = ink->insetBy(-kOverhang, -kOverhang);
    // Up through the views around it: their spread and geometry effects
    // move and widen what it draws.
    for (const Element* a = &e; a; a = a->parent) b = shownInParent(*a, b, &runtime_);
    const double scale = options_.scale;
    return QRectF(b.x * scale, b.y * scale, b.width * scale, b.height * scale)
        .toAlignedRect()
        .intersected(image_.rect());
}

void Scene::scheduleNextFrame() {
    if (!visible_ || posted_) return;
    const std::optional<rt::MonoTime> next = runtime_.nextFrameTime();
    if (!next) return;
    // Never at once: a frame always lets the loop turn.
    const rt::Duration delay =
        std::max(rt::Duration(std::chrono::microseconds(100)), *next - loop_.now());
    timerDue_ = loop_.now() + delay;
    // The timer goes with the scene (cancelled first thing): `this` alone,
    // which the loop keeps without an allocation of its own.
    timer_ = loop_.after(delay, [this] { renderFrame(); });
}

void Scene::deliverPreferences() {
    // Observers hear a value when it first appears and when it changes;
    // after this render, so that a handler changing state renders again.
    std::vector<std::function<void()>> calls;
    for (const auto& obs : layout_->preferenceObservations()) {
        const auto key = std::make_pair(obs.identity, obs.key->type);
        auto it = preferences_.find(key);
        if (it != preferences_.end() && obs.key->equal(it->second, obs.value)) continue;
        preferences_[key] = obs.value;
        calls.push_back([action = *obs.action, value = obs.value] { action(value); });
    }
    if (calls.empty()) return;
    std::weak_ptr<bool> alive = alive_;
    loop_.post([alive, calls = std::move(calls)] {
        if (alive.expired() || !*alive.lock()) return;
        for (const auto& c : calls) c();
    });
}

}  // namespace ui
