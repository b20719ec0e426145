#include "island/IslandView.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "IslandViewFixture.h"
#include "ui/hosting/HitTest.h"

namespace island {
namespace {

using islandtest::IslandViewFixture;

class IslandViewTest : public testing::Test, public IslandViewFixture {
protected:
    // Where the view marked `tag` is shown: its layout frame moved by the
    // offsets of it and its ancestors.
    std::optional<ui::Rect> shown(std::string_view tag) const {
        const ui::Element* e = scene->layout()->find(tag);
        if (!e) return std::nullopt;
        const ui::Point local = ui::toLocal(*e, e->frame.origin(), scene->layout()->values());
        ui::Rect r = e->frame;
        r.x -= local.x;
        r.y -= local.y;
        return r;
    }
    QColor pixel(double x, double y) const { return uitest::pixelAt(scene->image(), x, y); }
    int alpha(double x, double y) const { return uitest::alphaAt(scene->image(), x, y); }
    // An activity whose bubble is a white square, to see when it shows.
    static IslandActivity plain(std::string id, bool bubbleOnLeading = false) {
        IslandActivity a = islandtest::timer(bubbleOnLeading);
        a.id = std::move(id);
        a.minimal = ui::Fill(ui::Color::white).frame(10, 10);
        return a;
    }
};

TEST_F(IslandViewTest, HiddenIslandIsOnlyItsOutline) {
    hostIsland();
    rest();
    EXPECT_EQ(model.presentation(), IslandModel::Presentation::hidden);
    const double left = midX() - 181.0 / 2, right = midX() + 181.0 / 2;
    // Flat top meeting the screen edge, round bottom corners, no ears.
    EXPECT_EQ(alpha(left + 0.5, 0.5), 255);
    EXPECT_EQ(alpha(right - 0.5, 0.5), 255);
    EXPECT_EQ(alpha(left + 0.5, 29.5), 0);
    EXPECT_EQ(alpha(right - 0.5, 29.5), 0);
    EXPECT_EQ(alpha(midX(), 29.5), 255);
    EXPECT_EQ(alpha(left - 1, 0.5), 0);
    EXPECT_EQ(alpha(midX(), 30.5), 0);
}

TEST_F(IslandViewTest, CompactAndExpandedContentLayout) {
    model.start(islandtest::nowPlaying(drag));
    hostIsland();
    rest();
    const double compactLeft = midX() - 313.0 / 2;
    EXPECT_EQ(*frame("now-playing-compact"), (ui::Rect{compactLeft, 0, 313, 32}));
    EXPECT_EQ(*frame("np-leading"), (ui::Rect{compactLeft + 12, 6, 20, 20}));
    EXPECT_EQ(frame("np-trailing")->maxX(), compactLeft + 313 - 12);
    EXPECT_FALSE(frame("np-expanded").has_value());

    model.isHovering = true;
    settle();
    rest();
    const double left = midX() - 433.0 / 2;
    EXPECT_FALSE(frame("now-playing-compact").has_value());
    EXPECT_EQ(*frame("now-playing-expanded"), (ui::Rect{left, 0, 433, 152}));
    // The header keeps the leading view; the body fills what is left below
    // the notch, inside 22 points each side and 6 at the bottom.
    EXPECT_EQ(*frame("np-leading"), (ui::Rect{left + 22, 6, 20, 20}));
    EXPECT_EQ(frame("np-trailing")->maxX(), left + 433 - 22);
    const ui::Rect body = *frame("np-expanded");
    EXPECT_EQ(body.midX(), midX());
    EXPECT_GE(body.y, 32);
    EXPECT_LE(body.maxY(), 152 - 6);
}

TEST_F(IslandViewTest, SizeChangesSpringWithTheAnimationKey) {
    model.start(islandtest::nowPlaying(drag));
    hostIsland();
    rest();
    const double t = now();
    model.isHovering = true;
    settle();
    at(t + 0.1);
    const double width = frame("now-playing-expanded")->width;
    EXPECT_GT(width, 313);
    EXPECT_LT(width, 433);
    at(t + 2);
    EXPECT_EQ(frame("now-playing-expanded")->width, 433);
    settle();
    EXPECT_FALSE(scene->hasScheduledFrame());
}

TEST_F(IslandViewTest, DraggingUpFadesTheContentButNotTheOutline) {
    model.start(islandtest::nowPlaying(drag));
    model.isHovering = true;
    hostIsland();
    struct Row {
        double drag;
        double opacity;
    };
    for (Row r : {Row{0, 1}, Row{-60, 0.5}, Row{-72, 0.4}, Row{-100, 0.4}, Row{30, 1}}) {
        model.dragOffset = r.drag;
        settle();
        rest();
        // The white block over the black island shows the content's opacity.
        const ui::Rect probe = *shown("np-probe");
        EXPECT_EQ(probe.y, frame("np-probe")->y + r.drag) << r.drag;
        const QColor c = pixel(probe.midX(), probe.midY());
        EXPECT_NEAR(c.red(), 255 * r.opacity, 3) << r.drag;
        EXPECT_EQ(c.alpha(), 255) << r.drag;
    }
}

TEST_F(IslandViewTest, BubbleSitsAGapBesideTheIslandOnItsSideAndFadesInLate) {
    struct Row {
        const char* name;
        bool leading;
    };
    for (Row r : {Row{"trailing", false}, Row{"leading", true}}) {
        IslandViewFixture f;
        f.model.start(islandtest::nowPlaying(f.drag));
        f.hostIsland();
        f.rest();
        const double t = f.now();
        f.model.start(plain("bubble", r.leading));
        f.settle();
        // Bubble centre: half a bubble, half the compact island and the gap
        // away from the middle.
        const double side = r.leading ? -1 : 1;
        const double centre = f.midX() + side * (16 + 313.0 / 2 + 6);
        f.at(t + 0.4);
        EXPECT_LT(uitest::pixelAt(f.scene->image(), centre, 16).red(), 20) << r.name;
        f.at(t + 3);
        const ui::Element* e = f.scene->layout()->find("bubble");
        ASSERT_NE(e, nullptr) << r.name;
        const ui::Point local = ui::toLocal(*e, e->frame.origin(), f.scene->layout()->values());
        EXPECT_DOUBLE_EQ(e->frame.midX() - local.x, centre) << r.name;
        EXPECT_EQ(uitest::pixelAt(f.scene->image(), centre, 16).red(), 255) << r.name;
        // The goo at rest is the bubble's black disc: radius 16 round it.
        EXPECT_EQ(uitest::alphaAt(f.scene->image(), centre + 14.5, 16), 255) << r.name;
        EXPECT_EQ(uitest::alphaAt(f.scene->image(), centre - 14.5, 16), 255) << r.name;
        EXPECT_EQ(uitest::alphaAt(f.scene->image(), centre + side * 17.5, 16), 0) << r.name;
        EXPECT_EQ(uitest::alphaAt(f.scene->image(), centre, 33), 0) << r.name;
        // Nothing on the other side.
        EXPECT_EQ(uitest::alphaAt(f.scene->image(), f.midX() - side * 178.5, 16), 0) << r.name;
        // Taps reach their own actions.
        f.scene->pointer().pressed({centre, 16});
        f.scene->pointer().released({centre, 16});
        f.scene->pointer().pressed({f.midX(), 16});
        f.scene->pointer().released({f.midX(), 16});
        EXPECT_EQ(f.bubbleTaps, 1) << r.name;
        EXPECT_EQ(f.islandTaps, 1) << r.name;
    }
}

TEST_F(IslandViewTest, IndicatorsSitTrailingAroundANotchAndCentredWhenFloating) {
    for (bool floating : {false, true}) {
        IslandViewFixture f;
        if (floating) {
            f.model.floating = true;
            f.model.notchSize = ui::Size{0, 30};
        }
        f.model.start(islandtest::quiet("battery-low", ui::Color::red));
        f.model.start(islandtest::quiet("agents", ui::Color::green));
        f.model.setQuiet("battery-low", true);
        f.model.setQuiet("agents", true);
        f.hostIsland();
        f.rest();
        ASSERT_EQ(f.model.presentation(), IslandModel::Presentation::hidden);
        // Two 6-point dots 4 apart: red then green, 10 in from the trailing
        // edge around a notch (181 x 30), centred on the floating island.
        const double y = floating ? 14 : 15;
        const double greenX = floating ? f.midX() + 5 : f.midX() + 181.0 / 2 - 10 - 3;
        const QColor green = uitest::pixelAt(f.scene->image(), greenX, y);
        const QColor red = uitest::pixelAt(f.scene->image(), greenX - 10, y);
        EXPECT_GT(green.green(), 150) << floating;
        EXPECT_LT(green.red(), 100) << floating;
        EXPECT_GT(red.red(), 200) << floating;
        EXPECT_LT(red.green(), 100) << floating;
    }
}

TEST_F(IslandViewTest, OnlyTheExpandedGlassIslandLetsTheBackdropThrough) {
    struct Row {
        const char* name;
        std::string setting;
        platform::OperatingSystemVersion os;
        bool hover;
        bool seeThrough;
    };
    const Row rows[] = {
        {"glass expanded", "glass", {26, 0, 0}, true, true},
        {"glass compact stays black", "glass", {26, 0, 0}, false, false},
        {"classic expanded", "classic", {26, 0, 0}, true, false},
        {"glass setting below 26", "glass", {15, 0, 0}, true, false},
    };
    for (const Row& r : rows) {
        IslandViewFixture f;
        islandtest::machine().system.setOperatingSystemVersion(r.os);
        IslandTheme::setting = r.setting;
        f.model.start(islandtest::nowPlaying(f.drag));
        f.model.isHovering = r.hover;
        f.hostIsland(true);
        f.rest();
        // Low in the island's body, away from its content, past the top band.
        const double y = r.hover ? 148 : 28;
        const QColor c = uitest::pixelAt(f.scene->image(), f.midX() + 120, y);
        EXPECT_EQ(c.red() + c.green() + c.blue() > 60, r.seeThrough) << r.name;
        // The band at the top is black in every look.
        const QColor top = uitest::pixelAt(f.scene->image(), f.midX(), 2);
        EXPECT_LT(top.red() + top.green() + top.blue(), 10) << r.name;
    }
}

}  // namespace
}  // namespace island
