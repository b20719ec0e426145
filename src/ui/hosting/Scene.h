#pragma once
// A hosted view without a window: the body, its runtime (animation, state,
// lifecycle, timelines), the frames it draws and the input it receives. A
// HostWindow shows a Scene on screen; tests and the preview export drive one
// directly on the virtual-time loop:
//
//   rt::VirtualLoop loop;
//   Scene scene(loop, [&] { return IslandView(model); }, {560, 288});
//   scene.renderNow();
//   withAnimation(Animation::spring(0.42, 0.78), [&] { model.expand(); });
//   loop.advance(rt::seconds(0.2));   // frames at display rate on the way
//   scene.renderNow();                // one more, exactly at 0.2 s
//   scene.layout()->frame("island");
//
// Guarantees:
// - `setNeedsRender` takes the current transaction (ui/motion/Transaction.h) and
//   posts one frame; calls before it runs collapse into that frame.
// - After a frame, the next one is scheduled only while something moves or a
//   timeline waits, and only while the scene is visible: an idle or hidden
//   scene sets no timer. Showing a hidden scene draws a frame at once.
// - Preference observers and lifecycle handlers run after the frame, posted
//   on the loop.
// - With `displayRate`, a change made while something moves is drawn by the
//   frame already due (within one display interval of the last one), not by
//   one more.
// - Rendering never re-enters: a render asked for during a frame (by a
//   handler run inside it) becomes the next frame.
// - A frame that only serves timelines (nothing asked for a render since the
//   last one and nothing moves) builds just the timelines that fell due, and
//   draws just where they were and are; the rest of the tree is neither
//   built nor laid out again. Whatever a view outside a timeline shows must
//   therefore reach it through a render request, as any change does.
// - A timeline stepping through pictures named by keys (`drawingCache`), alone
//   in its scene, draws each step once while nothing else changes: shown
//   again, a step's patch is copied from the frame that drew it.
#include <QImage>
#include <QRegion>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "rt/MainLoop.h"
#include "ui/core/Layout.h"
#include "ui/drawing/Layers.h"
#include "ui/hosting/DropDispatcher.h"
#include "ui/hosting/KeyboardDispatcher.h"
#include "ui/hosting/PointerDispatcher.h"
#include "ui/hosting/ViewRuntime.h"

namespace platform {
class Pasteboard;
}

namespace ui {

class Presenter;

struct SceneOptions {
    Environment environment;
    double scale = 2;  // device pixels per point of the frames drawn
    // Where text fields copy to and paste from (Qt's clipboard when absent).
    platform::Pasteboard* pasteboard = nullptr;
    // Shows menus, colour dialogs and drags (Qt's when absent).
    Presenter* presenter = nullptr;
    // Frames at most at display rate: while a frame is already due within
    // one display interval of the last, a change waits for it instead of
    // drawing one more (a screen shows no more frames than that).
    bool displayRate = false;
};

class Scene {
public:
    Scene(rt::MainLoop& loop, std::function<View()> body, Size size, SceneOptions options = {});
    ~Scene();
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

    void setSize(Size size);
    Size size() const { return size_; }
    void setScale(double scale);
    double scale() const { return options_.scale; }
    void setEnvironment(Environment env);
    void setVisible(bool visible);
    bool isVisible() const { return visible_; }

    void setNeedsRender();
    // Lays out and draws a frame at once.
    void renderNow();

    template <class T>
    void retain(T&& handle) {
        retained_.push_back(std::make_shared<std::decay_t<T>>(std::forward<T>(handle)));
    }
    template <class Publisher>
    void observe(const Publisher& publisher) {
        retain(publisher.sink([this](const auto&) { setNeedsRender(); }));
    }

    const std::shared_ptr<const LayoutResult>& layout() const { return layout_; }
    const QImage& image() const { return image_; }
    // The device pixels of `image()` that the last frame drew again (all of
    // them after a change of size or scale): what a window must show again.
    const QRect& damage() const { return damage_; }
    // The same pixels piece by piece (`damage()` is their bounds): a ring
    // round an opaque island, two corners of it.
    const QRegion& damageRegion() const { return damageRegion_; }
    // The device pixels of `image()` that may be other than transparent:
    // where the frames drew since the image was last drawn whole (all of it
    // when that is not known).
    QRect drawnBounds() const { return painted_.isNull() ? image_.rect() : painted_; }
    View body() const { return body_(); }
    PointerDispatcher& pointer() { return pointer_; }
    KeyboardDispatcher& keyboard() { return keyboard_; }
    DropDispatcher& drops() { return drops_; }
    ViewRuntime& runtime() { return runtime_; }
    rt::MainLoop& loop() const { return loop_; }
    Presenter& presenter() const;
    platform::Pasteboard* pasteboard() const { return options_.pasteboard; }
    uint64_t frameCount() const { return frames_; }
    // A frame is scheduled (something moves or waits).
    bool hasScheduledFrame() const {
        return static_cast<bool>(timer_) && !timer_.hasRun() && !timer_.isCancelled();
    }

    // Frames made only of kept pictures at varying opacity are recorded as
    // layers for a window's server to blend (ui/drawing/Layers.h) instead
    // of being drawn: `layers()` holds the last frame's, and `image()` is
    // then behind. A frame that draws anything else is drawn as usual, the
    // whole image if it was behind, and has no layers.
    void setRecordsLayers(bool records);
    const std::vector<PictureLayer>* layers() const {
        return layersRecorded_ ? &recorder_.layers() : nullptr;
    }
    // Called after every frame (a window repaints from `image()`).
    std::function<void()> onFrame;

private:
    void deliverPreferences();
    void scheduleNextFrame();
    void renderFrame();
    void layOut(bool sameCanvas);
    bool rebuildTimelines();
    // Where `e`'s subtree puts pixels in the image, with room for overhang.
    QRect shownInk(const Element& e) const;
    // The pixels round `e` hidden by an opaque cover that stays put.
    QRegion coveredPixels(const Element& e) const;
    // What a timeline covers and the pixels hidden round it, as of its last
    // build: a timeline drawn again as it stands covers the same, and
    // nothing round it moves while only timelines change.
    struct TimelineCover {
        QRect ink;
        QRegion covered;
        // What a frame redrawing it as it stands draws again: the ink but
        // the covered pixels.
        QRegion shown;
    };
    std::unordered_map<const Element*, TimelineCover> timelineCovers_;

    // Pixels a timeline drew for a step whose picture is named by a key (a
    // spinner's spokes): while nothing else changes, the step shown again is
    // copied back instead of drawn. Kept for small patches, a few at a time.
    struct Replay {
        uint64_t timeline;
        uint64_t picture;
        Rect frame;
        QRegion region;
        QImage pixels;  // the region's bounds
    };
    static constexpr qint64 kReplayPixels = 128 * 128;
    static constexpr size_t kReplays = 16;
    std::optional<Replay> replayStep(const Element& timeline, const QRegion& region) const;
    bool replay(const Replay& step);
    // The pixels of what is drawn before the first timeline: while the rest
    // stands, a frame of timelines copies them back and draws only the rest
    // over them (the timelines and what comes after them), with what lies
    // round the first applied as it would be, instead of the whole tree
    // within their patches. Drawn patch by patch as the timelines' patches
    // first need them; dropped by every layout.
    struct Underlay {
        std::vector<const Element*> timelines;  // the outermost ones, sorted
        const Element* first = nullptr;         // of them, in drawing order
        std::vector<const Element*> around;     // what holds it, sorted
        QRect rect;                             // of `pixels`, in the image's pixels
        QImage pixels;
        QRegion drawn;
        // False when something round the first timeline draws itself or
        // draws it off-screen: the rest drawn alone would not show the same.
        bool usable = true;
    };
    std::optional<Underlay> underlay_;
    Underlay makeUnderlay(const std::vector<Element*>& due) const;
    // Draws the frame's `changed` pixels over the underlay (`patches`: each
    // changed timeline's); false when it cannot, and nothing is drawn.
    bool drawOverUnderlay(const std::vector<Element*>& due, const std::vector<QRegion>& patches,
                          const QRegion& changed);
    // Records the frame of `layout` when the scene records layers and the
    // frame is made of them, or else draws the whole image if recorded
    // frames left it behind; false when neither: the caller draws.
    bool drawnAlready(const LayoutResult& layout);
    // Records again only the timelines of a frame of timelines that
    // changed, when the last frame was recorded; false when it cannot.
    bool recordedAgain(const std::vector<const Element*>& changed);
    // Whether an observer of a preference lies round `e` or within it.
    static bool observed(const Element& e);
    bool timelinesObserved_ = false;

    rt::MainLoop& loop_;
    std::function<View()> body_;
    Size size_;
    SceneOptions options_;
    ViewRuntime runtime_;
    PointerDispatcher pointer_;
    KeyboardDispatcher keyboard_;
    DropDispatcher drops_;
    std::unique_ptr<Presenter> ownPresenter_;
    std::shared_ptr<const LayoutResult> layout_;
    // The same layout, for timelines built again within it.
    std::shared_ptr<LayoutResult> own_;
    bool needsLayout_ = true;
    QImage image_;
    QRect damage_;
    QRegion damageRegion_;
    // Where the last frame drew, when it drew only within the bounds of
    // its views (empty: anywhere).
    QRect painted_;
    bool recordsLayers_ = false;
    LayerRecorder recorder_;
    bool layersRecorded_ = false;
    // Kept from frame to frame, so that a steady frame of timelines asks
    // the allocator for nothing.
    std::vector<Element*> due_;
    std::vector<QRegion> patches_;
    std::vector<const Element*> changedTimelines_;
    bool imageBehind_ = false;
    // Cleared by every layout: they hold only while the rest stands.
    std::vector<Replay> replays_;
    Transaction pending_;
    bool posted_ = false;
    bool rendering_ = false;
    bool visible_ = true;
    uint64_t frames_ = 0;
    rt::WorkItem timer_;
    rt::MonoTime timerDue_{};
    rt::MonoTime lastFrame_{};
    std::map<std::pair<uint64_t, std::type_index>, std::any> preferences_;
    std::vector<std::shared_ptr<void>> retained_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace ui
