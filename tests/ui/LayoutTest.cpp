// Frames that the declarative layout model gives for small trees, as tables.
#include <gtest/gtest.h>

#include "UiTestSupport.h"
#include "ui/core/Layout.h"
#include "ui/drawing/Shape.h"
#include "ui/drawing/Text.h"
#include "ui/stacks/Stack.h"

using namespace ui;

namespace {

// Lays out small view trees in a given container and checks the frames, identities and ideal sizes
// that come out. Most cases are rows of a table holding a builder, a container and the expected
// frames by id, all run by one parameterised test. A root that does not fill its container is
// centred in it, which explains most of the offsets. The later tests compare identities between
// two layouts, or derive their expectations from measured text because its width depends on the
// font.
View box(double w, double h, const char* id) {
    return Rectangle().frame(w, h).id(id);
}

struct Expect {
    const char* id;
    Rect frame;
};

struct LayoutCase {
    const char* name;
    // A function and not a finished View: the table is built during static initialisation, while
    // the tree is made when its case runs.
    std::function<View()> view;
    Size container;
    // A case lists just the ids that matter to it; other views in the tree go unchecked.
    std::vector<Expect> frames;
};

class LayoutTable : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(LayoutTable, FramesMatch) {
    const LayoutCase& c = GetParam();
    LayoutResult r(c.view(), c.container);
    for (const Expect& e : c.frames) {
        const auto f = r.frame(e.id);
        // Stops before an empty optional is dereferenced, and names the id that was not found.
        ASSERT_TRUE(f.has_value()) << e.id;
        EXPECT_NEAR(f->x, e.frame.x, 1e-6) << e.id;
        EXPECT_NEAR(f->y, e.frame.y, 1e-6) << e.id;
        EXPECT_NEAR(f->width, e.frame.width, 1e-6) << e.id;
        EXPECT_NEAR(f->height, e.frame.height, 1e-6) << e.id;
    }
}

const LayoutCase kCases[] = {
    {"spacer_pushes_to_edges",
     [] {
         // The spacer pushes "b" to 300 - 30 = 270. The row is as high as "a", so it sits at (100
         // - 20) / 2 = 40, and "b", being 10 high, is centred in it at 45.
         return HStack({box(50, 20, "a"), Spacer(), box(30, 10, "b")}).id("s");
     },
     {300, 100},
     {{"s", {0, 40, 300, 20}}, {"a", {0, 40, 50, 20}}, {"b", {270, 45, 30, 10}}}},
    {"spacing_and_centring",
     [] {
         // 50 + 10 + 30 = 90 wide, so the row starts at (300 - 90) / 2 = 105 and "b" at 105 + 50 +
         // 10 = 165.
         return HStack({.spacing = 10}, {box(50, 20, "a"), box(30, 10, "b")});
     },
     {300, 100},
     {{"a", {105, 40, 50, 20}}, {"b", {165, 45, 30, 10}}}},
    {"top_alignment",
     [] {
         // The same row as before, but "b" now starts at the row's top, 40, where centring gave
         // 45.
         return HStack({.alignment = VerticalAlignment::top, .spacing = 10},
                       {box(50, 20, "a"), box(30, 10, "b")});
     },
     {300, 100},
     {{"b", {165, 40, 30, 10}}}},
    {"vstack_leading_spacing",
     [] {
         // 20 + 4 + 10 = 34 high, so the stack starts at 33 and "b" at 33 + 20 + 4 = 57. Both
         // share the left edge of the wider box, 125.
         return VStack({.alignment = HorizontalAlignment::leading, .spacing = 4},
                       {box(50, 20, "a"), box(30, 10, "b")});
     },
     {300, 100},
     {{"a", {125, 33, 50, 20}}, {"b", {125, 57, 30, 10}}}},
    {"default_spacing_is_8",
     [] {
         // 10 + 8 + 10 = 28, centred in 100 at 36, which puts "b" at 54.
         return HStack({box(10, 10, "a"), box(10, 10, "b")});
     },
     {100, 10},
     {{"a", {36, 0, 10, 10}}, {"b", {54, 0, 10, 10}}}},
    {"spacer_min_length_overflows",
     [] {
         // The contents need 265 of 200 points. The stack does not squeeze them: the 65 too many
         // hang out evenly, 32.5 on each side.
         return HStack({.spacing = 0}, {box(40, 20, "a"), Spacer(185), box(40, 20, "b")});
     },
     {200, 20},
     {{"a", {-32.5, 0, 40, 20}}, {"b", {192.5, 0, 40, 20}}}},
    {"empty_view_takes_no_spacing",
     [] {
         // Two boxes and one gap make 30. If the empty view counted as a child, a second gap would
         // make it 40.
         return HStack({.spacing = 10}, {box(10, 10, "a"), EmptyView(), box(10, 10, "b")}).id("s");
     },
     {100, 10},
     {{"s", {35, 0, 30, 10}}}},
    {"max_width_infinity_leading",
     [] {
         // The outer frame fills the width, while the inner one keeps its 30 points and moves to
         // the leading edge.
         return Rectangle()
             .frame(30, 10)
             .id("inner")
             .frame({.maxWidth = inf, .alignment = Alignment::leading})
             .id("outer");
     },
     {300, 100},
     {{"outer", {0, 45, 300, 10}}, {"inner", {0, 45, 30, 10}}}},
    {"min_and_max_width_clamp_offer",
     [] { return Rectangle().frame(30, 10).frame({.minWidth = 100, .maxWidth = 200}).id("f"); },
     {300, 100},
     {{"f", {50, 45, 200, 10}}}},
    {"min_width_only_grows_child",
     [] { return Rectangle().frame(30, 10).frame({.minWidth = 100}).id("f"); },
     {300, 100},
     {{"f", {100, 45, 100, 10}}}},
    {"max_both_infinity_fills",
     [] { return box(30, 10, "c").frame({.maxWidth = inf, .maxHeight = inf}).id("f"); },
     {300, 100},
     {{"f", {0, 0, 300, 100}}, {"c", {135, 45, 30, 10}}}},
    {"ideal_width_when_unspecified",
     [] {
         // fixedSize(true, false) leaves the width unspecified and keeps the offered height.
         // Without a width on offer the frame falls back on its ideal 70, in spite of the infinite
         // maximum.
         return Rectangle()
             .frame({.idealWidth = 70, .maxWidth = inf})
             .frame({.height = 5})
             .fixedSize(true, false)
             .id("f");
     },
     {300, 100},
     {{"f", {115, 47.5, 70, 5}}}},
    {"flexible_and_fixed_share",
     [] {
         // The fixed 100 comes off the width, and the flexible view gets the other 200.
         return HStack({.spacing = 0}, {Rectangle().frame({.maxWidth = inf}).id("a"),
                                        Rectangle().frame({.width = 100}).id("b")});
     },
     {300, 100},
     {{"a", {0, 0, 200, 100}}, {"b", {200, 0, 100, 100}}}},
    {"equal_flexible_children_split",
     [] {
         // Two gaps of 10 leave 300 points, split into three equal parts.
         return HStack({.spacing = 10},
                       {Rectangle().id("a"), Rectangle().id("b"), Rectangle().id("c")});
     },
     {320, 50},
     {{"a", {0, 0, 100, 50}}, {"b", {110, 0, 100, 50}}, {"c", {220, 0, 100, 50}}}},
    {"layout_priority_goes_first",
     [] {
         // The view with the higher priority is served first, but the other's minimum of 50 is
         // held back for it, so "b" gets 250 and not 300.
         return HStack(
             {.spacing = 0},
             {Rectangle().frame({.minWidth = 50, .maxWidth = inf}).id("a"),
              Rectangle().frame({.minWidth = 50, .maxWidth = inf}).layoutPriority(1).id("b")});
     },
     {300, 10},
     {{"a", {0, 0, 50, 10}}, {"b", {50, 0, 250, 10}}}},
    {"padding_per_edge",
     [] {
         // The edges are top 1, leading 2, bottom 3, trailing 4: the size grows to 36 by 14, and
         // the child sits 2 to the right and 1 down from the padded corner.
         return box(30, 10, "c").padding(EdgeInsets{1, 2, 3, 4}).id("p");
     },
     {300, 100},
     {{"p", {132, 43, 36, 14}}, {"c", {134, 44, 30, 10}}}},
    {"padding_shrinks_offer",
     [] { return Rectangle().id("c").padding(Edges::horizontal, 12).id("p"); },
     {300, 100},
     {{"p", {0, 0, 300, 100}}, {"c", {12, 0, 276, 100}}}},
    {"overlay_bottom_trailing",
     [] { return box(100, 50, "base").overlay(box(20, 10, "badge"), Alignment::bottomTrailing); },
     {300, 100},
     {{"base", {100, 25, 100, 50}}, {"badge", {180, 65, 20, 10}}}},
    {"background_does_not_size",
     [] { return box(40, 20, "p").background(box(60, 30, "bg")).id("all"); },
     {300, 100},
     {{"all", {130, 40, 40, 20}}, {"bg", {120, 35, 60, 30}}}},
    {"background_is_offered_primary_size",
     [] { return box(40, 20, "p").background(Rectangle().id("bg")); },
     {300, 100},
     {{"bg", {130, 40, 40, 20}}}},
    {"zstack_top_leading",
     [] {
         // The stack is as large as its largest child, and both children share its top left
         // corner.
         return ZStack({.alignment = Alignment::topLeading}, {box(100, 50, "a"), box(20, 10, "b")});
     },
     {300, 100},
     {{"a", {100, 25, 100, 50}}, {"b", {100, 25, 20, 10}}}},
    {"vstack_spacer_fills_height",
     [] {
         // The fixed heights take 30 of the 100 points, so the spacer gets 70 and "b" starts at
         // 90.
         return VStack({.spacing = 0}, {Rectangle().frame({.height = 20}).id("a"), Spacer(),
                                        Rectangle().frame({.height = 10}).id("b")});
     },
     {300, 100},
     {{"a", {0, 0, 300, 20}}, {"b", {0, 90, 300, 10}}}},
    {"alignment_guide_shifts",
     [] {
         // The guide puts the leading line of "b" 10 points left of its own edge. Lining that up
         // with the edge of "a" at 125 moves "b" right to 135.
         return VStack(
             {.alignment = HorizontalAlignment::leading},
             {box(50, 10, "a"), box(20, 10, "b")
                                    .alignmentGuide(HorizontalAlignment::leading,
                                                    [](const ViewDimensions&) { return -10.0; })});
     },
     {300, 100},
     {{"a", {125, 36, 50, 10}}, {"b", {135, 54, 20, 10}}}},
    {"position_centres_child",
     [] { return box(10, 10, "p").position(20, 30).id("pos"); },
     {300, 100},
     {{"pos", {0, 0, 300, 100}}, {"p", {15, 25, 10, 10}}}},
    {"aspect_ratio_fit",
     [] { return Rectangle().aspectRatio(2, ContentMode::fit).id("r"); },
     {300, 100},
     {{"r", {50, 0, 200, 100}}}},
    {"fixed_size_uses_ideal",
     [] {
         // The ideal width wins even over a narrower container: 400 in 300 overflows by 50 on each
         // side.
         return Rectangle()
             .frame({.idealWidth = 400, .maxWidth = inf})
             .frame({.height = 10})
             .fixedSize(true, false)
             .id("f");
     },
     {300, 100},
     {{"f", {-50, 45, 400, 10}}}},
    {"group_children_join_the_stack",
     [] {
         // The group's boxes count as children of the row, which is therefore 30 wide and starts
         // at 35, with "c" third at 55.
         return HStack({.spacing = 0},
                       {box(10, 10, "a"), Group({box(10, 10, "b"), box(10, 10, "c")})})
             .id("s");
     },
     {100, 10},
     {{"s", {35, 0, 30, 10}}, {"c", {55, 0, 10, 10}}}},
};

// GoogleTest builds test names from these, so a new case needs a unique name made of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Stacks, LayoutTable, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(LayoutIdentity, ForEachKeepsIdentityWhenItemsMove) {
    uitest::guiApp();
    auto tree = [](std::vector<std::string> items) {
        // The first function gives each item's key, the second its view. Identity has to follow
        // the key and not the position in the list.
        return HStack(std::vector<View>{ForEach(
            items, [](const std::string& s) { return s; },
            [](const std::string& s) { return Rectangle().frame(10, 10).id(s); })});
    };
    LayoutResult before(tree({"a", "b", "c"}), {100, 10});
    // "c" moves from third to first, "a" from first to second, and "b" is gone.
    LayoutResult after(tree({"c", "a"}), {100, 10});
    EXPECT_EQ(before.find("a")->identity, after.find("a")->identity);
    EXPECT_EQ(before.find("c")->identity, after.find("c")->identity);
    // Guards against an identity that is simply the same for every view.
    EXPECT_NE(before.find("a")->identity, before.find("b")->identity);
}

TEST(LayoutIdentity, ExplicitIdChangeMakesANewView) {
    auto tree = [](std::string id) {
        // The changing id is on the outside, so it must give everything beneath it a new identity,
        // even a view whose own id stays "inner".
        return ZStack({Rectangle().frame(10, 10).id("inner").id(id)});
    };
    // Two separate layouts of the same tree must agree, so identity cannot depend on the view
    // objects themselves.
    LayoutResult a1(tree("one"), {10, 10}), a2(tree("one"), {10, 10}), b(tree("two"), {10, 10});
    EXPECT_EQ(a1.find("inner")->identity, a2.find("inner")->identity);
    EXPECT_NE(a1.find("inner")->identity, b.find("inner")->identity);
}

TEST(LayoutIdentity, ConditionalSiblingDoesNotShiftIdentity) {
    auto tree = [](bool show) {
        // The hidden view must still hold its place; otherwise "kept" would move from second child
        // to first and lose its identity.
        return VStack({when(show, Rectangle().frame(5, 5)), Rectangle().frame(10, 10).id("kept")});
    };
    LayoutResult shown(tree(true), {50, 50}), hidden(tree(false), {50, 50});
    EXPECT_EQ(shown.find("kept")->identity, hidden.find("kept")->identity);
}

// A feature view written as a small struct with a body.
struct Badge {
    double size;
    // The id is given inside the body, so finding it from outside shows that the struct was
    // expanded into its views.
    View body() const { return Circle().fill(Color::red).frame(size, size).id("badge"); }
};

TEST(LayoutFitting, StructViewsComposeLikeFunctions) {
    LayoutResult r(HStack({.spacing = 4}, {Badge{6}, Rectangle().frame(10, 10)}), {30, 10});
    // 6 + 4 + 10 = 20, centred in 30 at x 5; the 6-point badge is centred in the 10-point row at y
    // 2.
    EXPECT_EQ(*r.frame("badge"), (Rect{5, 2, 6, 6}));
}

TEST(LayoutFitting, IdealSizeOfAStack) {
    const View v = HStack({.spacing = 6}, {Rectangle().frame(18, 18), Rectangle().frame(40, 10)})
                       .padding(Edges::horizontal, 12);
    // No container is involved: this is the size the view takes when left to itself.
    const Size s = fittingSize(v);
    // The horizontal padding counts on both sides, 2 * 12 = 24, and the height is that of the
    // taller child.
    EXPECT_DOUBLE_EQ(s.width, 18 + 6 + 40 + 24);
    EXPECT_DOUBLE_EQ(s.height, 18);
}


// Texts beside spacers and buttons: what the stack offers them decides whether they are cut.
class TextInStacks : public ::testing::Test {
protected:
    // Qt needs its application object before text can be measured.
    void SetUp() override { uitest::guiApp(); }
    // The width a view takes unconstrained. Expectations are built on it because the real number
    // changes with the font.
    static double natural(const View& v) { return fittingSize(v).width; }
};

TEST_F(TextInStacks, ATextTakesWhatItNeedsBeforeTheSpacerAndTheButtonKeepsItsSize) {
    const View title = Text("Switched to battery power a moment ago").lineLimit(1);
    const View button = Rectangle().frame(44, 20).id("button");
    const double need = natural(title);
    // Room for all three: the text is whole, the spacer takes the rest.
    LayoutResult r(HStack({.spacing = 0}, {title.id("title"), Spacer(0).id("gap"), button}),
                   {need + 100, 40});
    // Of need + 100 points the text takes `need` and the button 44, which leaves 56 for the gap.
    EXPECT_NEAR(r.frame("title")->width, need, 0.5);
    EXPECT_NEAR(r.frame("gap")->width, 56, 0.5);
    EXPECT_NEAR(r.frame("button")->x, need + 56, 0.5);
    // Too little room: the spacer shrinks to its minimum first, then the text is cut, and the
    // button keeps its size.
    LayoutResult tight(HStack({.spacing = 0}, {title.id("title"), Spacer(0).id("gap"), button}),
                       {need - 20, 40});
    EXPECT_NEAR(tight.frame("button")->width, 44, 0.5);
    // (a cut text ends at a whole glyph and its ellipsis, so a few points may be left over)
    EXPECT_LE(tight.frame("title")->width, need - 64 + 0.5);
    // The button's 44 come out of need - 20, so need - 64 is left for the text; the cut may lose
    // up to 20 more.
    EXPECT_GT(tight.frame("title")->width, need - 64 - 20);
    // Whatever the cut text does not use goes back to the spacer, so the two together still fill
    // need - 64.
    EXPECT_NEAR(tight.frame("gap")->width + tight.frame("title")->width, need - 64, 0.5);
}

TEST_F(TextInStacks, TheHigherPriorityTextIsWholeBeforeTheOtherGetsRoom) {
    const View a = Text("A rather long secondary line of text").lineLimit(1);
    const View b = Text("Primary title").lineLimit(1);
    const double needB = natural(b);
    // Sized so that exactly 40 points remain once "b" has its full width.
    LayoutResult r(HStack({.spacing = 0}, {a.id("a"), b.layoutPriority(1).id("b")}),
                   {needB + 40, 40});
    EXPECT_NEAR(r.frame("b")->width, needB, 0.5);
    EXPECT_NEAR(r.frame("a")->width, 40, 0.5);
}

TEST_F(TextInStacks, AWrappingTextBesideAFixedButtonWrapsInTheRestOfTheRow) {
    const View notice = Text("Names of networks need the location permission; until it is "
                             "given the meter keeps one total for every network.");
    const View button = Text("Allow").fixedSize().id("button");
    const double buttonWidth = natural(button);
    LayoutResult r(HStack({.alignment = VerticalAlignment::top, .spacing = 8},
                          {notice.id("notice"), Spacer(0), button}),
                   {320, 200});
    EXPECT_NEAR(r.frame("button")->width, buttonWidth, 0.5);
    // The spacer shrinks to nothing but still has a gap of 8 on each side, hence 16. The tolerance
    // leaves room for lines that break short of the edge.
    EXPECT_NEAR(r.frame("notice")->width + buttonWidth + 16, 320, 8);
    EXPECT_GT(r.frame("notice")->height, 20);  // wrapped, and into the row's width, not half of it
}

}  // namespace
