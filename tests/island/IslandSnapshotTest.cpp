// Every island state drawn at 2x into the snapshot folder (see
// support/Snapshots.h), for people to look at beside the design.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "IslandViewFixture.h"
#include "support/Snapshots.h"
#include "ui/drawing/Renderer.h"

namespace island {
namespace {

using islandtest::IslandViewFixture;

// One picture to take. Without a change it shows the island at rest after setUp; with one, it can
// catch the island in the middle of an animation.
struct State {
    const char* name;
    // Decides whether the view is given the fixture's glow at all, so a state that fills in f.glow
    // needs true here.
    bool glow = false;
    // Sets the model up before the island is first drawn.
    std::function<void(IslandViewFixture&)> setUp;
    // What happens after it settled; the picture is taken `after` seconds
    // later (settled again when absent).
    std::function<void(IslandViewFixture&)> change = nullptr;
    // Counted from just before the change; 0 means wait until everything rests.
    double after = 0;
};

// The only thing checked is that each picture could be saved. Its content is compared with
// nothing, so a changed look does not fail here.
TEST(IslandSnapshot, EveryStateToLookAt) {
    const auto dir = testsupport::snapshotFolder("island");
    const State states[] = {
        {"hidden", false, [](IslandViewFixture&) {}},
        {"hidden-indicators", false,
         [](IslandViewFixture& f) {
             for (auto [id, c] : {std::pair{"battery-low", ui::Color::red},
                                  std::pair{"agents", ui::Color::orange}}) {
                 f.model.start(islandtest::quiet(id, c));
                 // Being quiet keeps both activities from opening the island: it stays hidden and
                 // shows them as dots.
                 f.model.setQuiet(id, true);
             }
         }},
        {"compact", false,
         [](IslandViewFixture& f) { f.model.start(islandtest::nowPlaying(f.drag)); }},
        {"expanded", false,
         [](IslandViewFixture& f) {
             f.model.start(islandtest::nowPlaying(f.drag));
             f.model.isHovering = true;
         }},
        {"floating-compact", false,
         [](IslandViewFixture& f) {
             f.model.floating = true;
             // No notch to wrap round: the width is 0 and only the height of 30 remains.
             f.model.notchSize = ui::Size{0, 30};
             f.model.start(islandtest::timer());
         }},
        {"floating-expanded", false,
         [](IslandViewFixture& f) {
             f.model.floating = true;
             f.model.notchSize = ui::Size{0, 30};
             f.model.start(islandtest::nowPlaying(f.drag));
             f.model.isHovering = true;
         }},
        {"floating-indicators", false,
         [](IslandViewFixture& f) {
             f.model.floating = true;
             f.model.notchSize = ui::Size{0, 30};
             f.model.start(islandtest::quiet("agents", ui::Color::orange));
             f.model.setQuiet("agents", true);
         }},
        {"bubble-trailing", false,
         [](IslandViewFixture& f) {
             f.model.start(islandtest::nowPlaying(f.drag));
             // Started while another activity holds the island, the timer appears as a bubble
             // beside it.
             f.model.start(islandtest::timer());
         }},
        {"bubble-leading", false,
         [](IslandViewFixture& f) {
             f.model.start(islandtest::nowPlaying(f.drag));
             f.model.start(islandtest::timer(true));
         }},
        {"goo-growing", false,
         [](IslandViewFixture& f) { f.model.start(islandtest::nowPlaying(f.drag)); },
         [](IslandViewFixture& f) { f.model.start(islandtest::timer()); }, 0.3},
        {"goo-leaving", false,
         [](IslandViewFixture& f) {
             f.model.start(islandtest::nowPlaying(f.drag));
             f.model.start(islandtest::timer());
         },
         [](IslandViewFixture& f) { f.model.end("timer"); }, 0.2},
        {"drag-up-60", false,
         [](IslandViewFixture& f) {
             f.model.start(islandtest::nowPlaying(f.drag));
             f.model.isHovering = true;
             // Moves the content up by 60 points and fades it to about half, while the black
             // outline stays opaque.
             f.model.dragOffset = -60;
         }},
        {"glass-expanded", false,
         [](IslandViewFixture& f) {
             // The setting is shared by the whole process. It does not leak into the next state
             // because each new fixture resets it to "system", along with a system version that
             // has glass.
             IslandTheme::setting = "glass";
             f.model.start(islandtest::nowPlaying(f.drag));
             f.model.isHovering = true;
         }},
        {"glass-compact", false,
         [](IslandViewFixture& f) {
             IslandTheme::setting = "glass";
             f.model.start(islandtest::nowPlaying(f.drag));
         }},
        {"glass-droplet", false,
         [](IslandViewFixture& f) {
             IslandTheme::setting = "glass";
             f.model.start(islandtest::nowPlaying(f.drag));
         },
         [](IslandViewFixture& f) { f.model.isHovering = true; }, 0.18},
        {"music-glow", true,
         [](IslandViewFixture& f) {
             // Fixed levels win over pushed ones, so the glow does not depend on audio. The meter
             // is shared, and the fixture's destructor clears them again.
             LevelMeter::shared().fixed = LevelMeter::Levels{0.7, {0.8, 0.5, 0.4, 0.3}};
             f.glow.music = true;
             f.glow.musicColor = ui::Color::pink;
             f.model.start(islandtest::nowPlaying(f.drag));
             f.model.isHovering = true;
         }},
        {"music-glow-compact", true,
         [](IslandViewFixture& f) {
             LevelMeter::shared().fixed = LevelMeter::Levels{0.5, {0.6, 0.5, 0.4, 0.3}};
             f.glow.music = true;
             f.glow.musicColor = ui::Color::cyan;
             f.model.start(islandtest::nowPlaying(f.drag));
         }},
        {"music-glow-dragged-up", true,
         [](IslandViewFixture& f) {
             LevelMeter::shared().fixed = LevelMeter::Levels{0.7, {0.8, 0.5, 0.4, 0.3}};
             f.glow.music = true;
             f.glow.musicColor = ui::Color::pink;
             f.model.start(islandtest::nowPlaying(f.drag));
             f.model.isHovering = true;
             f.model.dragOffset = -60;
         }},
        {"attention-glow", true,
         [](IslandViewFixture& f) {
             // The approval rhythm at its brightest when the picture is taken.
             f.glow.attention = IslandGlow::Attention{IslandGlow::Attention::Kind::approval,
                                                      f.loop.wallNow() + rt::seconds(3 - 0.65)};
             // The attention is dated 3 - 0.65 = 2.35 s ahead of the loop's clock. The rest()
             // below moves on by 3 s, which puts the picture 0.65 s past that date.
             f.model.start(islandtest::timer());
         }},
    };
    for (const State& s : states) {
        // A new fixture for each state gives it its own model, glow and clock, so the order of the
        // table does not matter.
        IslandViewFixture f;
        // Has to come before hosting, which sizes the panel from the model's maximum size at that
        // moment.
        s.setUp(f);
        f.hostIsland(true, s.glow);
        f.rest();
        if (s.change) {
            // Read before the change, so the wait is measured from the change itself: goo-growing
            // is taken at t + 0.3, whatever settle() does in between.
            const double t = f.now();
            s.change(f);
            f.settle();
            if (s.after > 0)
                f.at(t + s.after);
            else
                f.rest();
        }
        // The name becomes the file name, so two states with the same name would overwrite each
        // other's picture.
        const auto path = dir / (std::string(s.name) + ".png");
        // An expectation and not an assertion, so one failed save still lets the remaining states
        // be drawn.
        EXPECT_TRUE(ui::savePng(f.scene->image(), path.string())) << path;
    }
}

}  // namespace
}  // namespace island
