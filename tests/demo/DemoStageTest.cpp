// The stage drawn at the tours' key moments, at 2x, into
// $VELKA_SNAPSHOT_DIR/demo/ for people to look at, with a few pixel probes.
#include <QColor>
#include <QHash>
#include <QImage>
#include <QString>
#include <set>

#include "DemoFixture.h"
#include "demo/DemoStage.h"
#include "support/Snapshots.h"
#include "ui/core/Layout.h"
#include "ui/core/Node.h"
#include "ui/hosting/Scene.h"

namespace demotest {
namespace {

class DemoStageTest : public DemoFixture {
protected:
    // The stage as it looks `t` seconds into the tour: a fresh scene made a
    // second earlier, so that what the moment starts has settled.
    QImage stageAt(double t, demo::Layout layout = demo::Demo::layout()) {
        at(t - 1.0);
        ui::Scene scene(
            loop,
            [&] {
                return ui::View(demo::DemoStage{state(), demoModel(), session->glow(), layout});
            },
            layout.size, ui::SceneOptions{.scale = 2});
        scene.observe(state().objectWillChange());
        scene.observe(demoModel().objectWillChange());
        scene.renderNow();
        at(t);
        scene.renderNow();
        return scene.image();
    }
    void save(const QImage& image, const std::string& name) {
        EXPECT_TRUE(testsupport::saveSnapshot(image, "demo", name + ".png")) << name;
    }
    static QColor pixel(const QImage& image, double x, double y) {
        return image.pixelColor(int(x * 2), int(y * 2));
    }
};

TEST_F(DemoStageTest, ShortTourMoments) {
    make(true);
    const double W = 760, H = 475;
    struct Moment {
        double t;
        const char* name;
    };
    for (const Moment& m : {Moment{2.9, "lite-01-charging"}, Moment{4.9, "lite-02-meeting"},
                            Moment{8.6, "lite-03-clipboard"}, Moment{11.9, "lite-04-volume"},
                            Moment{13.5, "lite-05-input-source"}, Moment{15.5, "lite-06-timer"},
                            Moment{18.5, "lite-07-battery-menu"}, Moment{23.5, "lite-08-hub"}}) {
        const QImage image = stageAt(m.t);
        ASSERT_EQ(image.size(), QSize(int(W * 2), int(H * 2))) << m.name;
        save(image, m.name);
        // The notch is black; the desktop is not.
        EXPECT_LT(pixel(image, W / 2, 4).lightness(), 10) << m.name;
        EXPECT_GT(pixel(image, 20, H - 20).lightness(), 60) << m.name;
        if (std::string(m.name) == "lite-07-battery-menu") {
            // The menu's dark panel under the battery item.
            const QColor panel = pixel(image, W - 8 - 150, 60);
            EXPECT_LT(panel.lightness(), 60);
        }
    }
}

TEST_F(DemoStageTest, FullTourMoments) {
    make(false);
    const double W = 760;
    struct Moment {
        double t;
        const char* name;
    };
    for (const Moment& m :
         {Moment{2.9, "full-01-music"}, Moment{4.6, "full-02-player"},
          Moment{10.6, "full-03-reply"}, Moment{14.9, "full-04-meeting"},
          Moment{17.5, "full-05-airpods"}, Moment{21.0, "full-06-agent"},
          Moment{22.9, "full-07-approval"}, Moment{26.9, "full-08-timer"},
          Moment{29.5, "full-09-battery-menu"}, Moment{34.5, "full-10-hub"},
          Moment{37.8, "full-11-quick"}, Moment{41.5, "full-12-song"},
          Moment{44.5, "full-13-mirror"}, Moment{46.8, "full-14-prompter"},
          Moment{50.5, "full-15-prompter-running"}, Moment{54.0, "full-16-end"}}) {
        const QImage image = stageAt(m.t);
        save(image, m.name);
        EXPECT_LT(pixel(image, W / 2, 4).lightness(), 10) << m.name;
    }
}

// The stage in one scene from `t` on, as the demo window shows it.
class DemoStageSceneTest : public DemoStageTest {
protected:
    // The scene goes before the session it draws: the fixture's last
    // advance would render a frame of it.
    void TearDown() override {
        scene.reset();
        DemoStageTest::TearDown();
    }
    void showFrom(double t) {
        at(t);
        scene = std::make_unique<ui::Scene>(
            loop,
            [this] {
                return ui::View(demo::DemoStage{state(), demoModel(), session->glow(), demo::Demo::layout()});
            },
            demo::Demo::layout().size, ui::SceneOptions{.scale = 2});
        scene->observe(state().objectWillChange());
        scene->observe(demoModel().objectWillChange());
        scene->renderNow();
    }
    void until(double t) {
        at(t);
        scene->renderNow();
    }
    std::optional<ui::Rect> frame(std::string_view tag) const { return scene->layout()->frame(tag); }
    bool showsText(const std::string& text) const {
        std::set<uint64_t> keys;
        collect(scene->layout()->root(), keys);
        return keys.contains(qHash(QString::fromStdString(text)));
    }
    static void collect(const ui::Element& e, std::set<uint64_t>& keys) {
        if (auto key = e.node->contentKey(e)) keys.insert(*key);
        for (const ui::Element* child : e.children) collect(*child, keys);
    }
    void tap(std::string_view tag) {
        const auto f = frame(tag);
        ASSERT_TRUE(f) << tag;
        scene->pointer().pressed({f->midX(), f->midY()});
        scene->pointer().released({f->midX(), f->midY()});
        scene->renderNow();
    }

    std::unique_ptr<ui::Scene> scene;
};

// The song page of the full tour shows the cover the tour wrote, not the
// placeholder: the file is read from the temporary folder.
TEST_F(DemoStageSceneTest, SongPageShowsTheToursCover) {
    make(false);
    showFrom(38.0);
    until(41.5);
    ASSERT_TRUE(frame("hub-song-found"));
    ASSERT_TRUE(loop.runUntil([&] {
        scene->renderNow();
        return frame("hub-song-artwork").has_value();
    })) << "still the placeholder";
    until(41.6);
    EXPECT_FALSE(frame("hub-song-placeholder"));
    const auto cover = frame("hub-song-artwork");
    ASSERT_TRUE(cover);
    // The track's colours, rose to plum.
    const QColor middle = pixel(scene->image(), cover->midX(), cover->midY());
    EXPECT_GT(middle.red(), middle.green() + 60) << middle.name().toStdString();
    EXPECT_GT(middle.blue(), middle.green() + 20) << middle.name().toStdString();
    save(scene->image(), "full-12-song-cover");
}

// The prompter card of the full tour has its recorder, drawn: the record
// button's red dot inside its ring.
TEST_F(DemoStageSceneTest, PrompterCardHasItsRecorder) {
    make(false);
    showFrom(48.5);
    until(49.0);
    save(scene->image(), "full-15-prompter-recorder");
    ASSERT_TRUE(frame("prompter-record")) << "no recorder";
    const auto dot = frame("prompter-record-dot");
    ASSERT_TRUE(dot);
    const QColor red = pixel(scene->image(), dot->midX(), dot->midY());
    EXPECT_GT(red.red(), red.green() + 100) << red.name().toStdString();
}

TEST_F(DemoStageTest, CaptionPillSitsAboveTheBottomEdge) {
    make(true);
    const double W = 760, H = 475;
    const QImage image = stageAt(1.5);
    // Inside the pill, above its text: darker than the desktop beside it.
    const double y = H - 2.4 * 15 - 14;
    EXPECT_LT(pixel(image, W / 2, y).lightness() + 10, pixel(image, 15, y).lightness());
}

TEST_F(DemoStageTest, CompactLayoutMenuBar) {
    make(true);
    const auto compact = demo::Demo::layoutFor("compact");
    const QImage image = stageAt(18.5, compact);
    ASSERT_EQ(image.size(), QSize(960, 1000));
    save(image, "compact-battery-menu");
}

}  // namespace
}  // namespace demotest
