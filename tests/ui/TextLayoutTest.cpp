// Text measuring, wrapping, truncation and scaling, and text inside stacks.
#include <gtest/gtest.h>

#include "UiTestSupport.h"
#include "ui/core/Layout.h"
#include "ui/drawing/Shape.h"
#include "ui/stacks/Stack.h"
#include "ui/drawing/Text.h"
#include "ui/drawing/TextLayout.h"

using namespace ui;

namespace {

// Checks text layout by comparing what layoutText returns with widths and line metrics taken
// separately from TextMeasurer. Most tests build a style, propose a width and optionally a height,
// and then inspect the resulting lines, size, scale and truncation flag. The last ones go through
// views and LayoutResult instead, so that frames and stacks decide the proposal. SetUp calls
// guiApp before each test, ahead of any font or measuring work.
class TextLayoutTest : public ::testing::Test {
protected:
    void SetUp() override { uitest::guiApp(); }
    static TextStyle style(double size = 13) {
        TextStyle s;
        s.font = Font::system(size);
        return s;
    }
    // Measures a string as a single run. The defaults match style(), so a test that changes the
    // font or tracking has to pass the same values here or the comparison means nothing.
    static double width(const QString& s, const Font& f = Font::system(13), double tracking = 0) {
        return TextMeasurer::of(f, tracking).width(s);
    }
};

// Holds single spaces and no ellipsis, so any ellipsis found in a laid out line came from
// truncation. It must stay long enough to overflow two lines at a width of 150.
const QString kLong =
    QStringLiteral("The quick brown fox jumps over the lazy dog near the river bank");

TEST_F(TextLayoutTest, IdealSizeIsOneUnwrappedLine) {
    const LaidOutText& t = layoutText(QStringLiteral("Hello world"), style(), {});
    ASSERT_EQ(t.lines.size(), 1u);
    EXPECT_DOUBLE_EQ(t.size.width, width("Hello world"));
    EXPECT_DOUBLE_EQ(t.size.height, TextMeasurer::of(Font::system(13), 0).lineHeight());
    // Inter at 13 points is about as tall as the system font's line.
    EXPECT_NEAR(t.size.height, 15.7, 0.6);
}

TEST_F(TextLayoutTest, WrapsAtWordsWithLineSpacing) {
    TextStyle s = style();
    s.lineSpacing = 3;
    const LaidOutText& t = layoutText(kLong, s, {120.0, std::nullopt});
    ASSERT_GT(t.lines.size(), 2u);
    const double lh = TextMeasurer::of(s.font, 0).lineHeight();
    EXPECT_NEAR(t.lineAdvance, lh + 3, 0.01);
    // The first line adds its bare height and each later one a full advance, so spacing falls only
    // between lines. With a line height of 16 and an advance of 19, three lines make 16 + 2 * 19 =
    // 54.
    EXPECT_NEAR(t.size.height, lh + static_cast<double>(t.lines.size() - 1) * t.lineAdvance, 1e-9);
    for (const TextLine& l : t.lines) {
        EXPECT_LE(l.width, 120.0 + 1e-6);
        // The space at a break belongs to neither line; a leading one would shift the line's
        // visible start.
        EXPECT_FALSE(l.text.startsWith(' '));
        EXPECT_FALSE(l.text.contains(QChar(0x2026)));
    }
    EXPECT_FALSE(t.truncated);
}

TEST_F(TextLayoutTest, LongWordBreaksBetweenCharacters) {
    const LaidOutText& t =
        layoutText(QStringLiteral("Supercalifragilistic"), style(), {40.0, std::nullopt});
    EXPECT_GT(t.lines.size(), 1u);
    for (const TextLine& l : t.lines) EXPECT_LE(l.width, 40.0 + 1e-6);
}

// Each line takes as much as fits and no more, in a long paragraph as in a
// short one: with and without break opportunities, with tracking.
TEST_F(TextLayoutTest, LongParagraphsWrapGreedily) {
    QString prose, word;
    // The running number makes each repetition different, so a lost or doubled stretch shows up
    // when the lines are joined again.
    for (int i = 0; i < 300; ++i) prose += QStringLiteral("lorem ipsum dolor%1 sit amet ").arg(i);
    for (int i = 0; i < 3000; ++i) word += QChar('a' + i % 26);
    struct Case {
        const char* name;
        QString text;
        double tracking;
    };
    for (const Case& c : {Case{"prose", prose, 0}, Case{"noSpaces", word, 0},
                          Case{"trackedNoSpaces", word, 1.5}}) {
        SCOPED_TRACE(c.name);
        TextStyle s = style();
        s.tracking = c.tracking;
        const LaidOutText& t = layoutText(c.text, s, {120.0, std::nullopt});
        ASSERT_GT(t.lines.size(), 10u);
        QString joined;
        for (size_t i = 0; i < t.lines.size(); ++i) {
            const QString& line = t.lines[i].text;
            EXPECT_LE(t.lines[i].width, 120.0 + 1e-6);
            joined += line;
            // The last line has no successor to test against, and leaving here also keeps a stray
            // space off the end of the joined text.
            if (i + 1 == t.lines.size()) break;
            // The next line's first word (or character) would not have fit.
            const QString next = t.lines[i + 1].text;
            const qsizetype space = next.indexOf(' ');
            // For prose the candidate is the line, the swallowed space and the next word, or the
            // whole next line when it holds just one word. Without spaces a single further
            // character is enough.
            const QString more = c.text.contains(' ') ? line + ' ' + next.left(space < 0 ? next.size() : space)
                                                      : line + next.left(1);
            EXPECT_GT(width(more, s.font, c.tracking), 120.0) << i;
            // Puts back the space that the break consumed. The prose ends in a space of its own,
            // hence the trimmed comparison below.
            if (c.text.contains(' ')) joined += ' ';
        }
        EXPECT_EQ(joined, c.text.trimmed());
        EXPECT_FALSE(t.truncated);
    }
}

// A one-line row of a very long text shows its start (or end) with the
// ellipsis, as a short text too long for the row does.
TEST_F(TextLayoutTest, AVeryLongTextInOneLineKeepsItsEnds) {
    QString text;
    for (int i = 0; i < 100000; ++i) text += QChar(i % 2 ? 'x' : 'y');
    text += QStringLiteral("END");
    for (TruncationMode mode : {TruncationMode::tail, TruncationMode::head, TruncationMode::middle}) {
        TextStyle s = style();
        s.lineLimit = 1;
        s.truncation = mode;
        const LaidOutText& t = layoutText(text, s, {200.0, std::nullopt});
        ASSERT_EQ(t.lines.size(), 1u);
        EXPECT_TRUE(t.truncated);
        const QString& line = t.lines[0].text;
        EXPECT_LE(t.lines[0].width, 200.0 + 1e-6);
        // Guards against cutting far too much: the shortened line must still fill three quarters
        // of the row.
        EXPECT_GT(t.lines[0].width, 150.0);
        // Tail and middle keep the start of the text, head and middle keep its end, so middle must
        // pass both checks with true.
        EXPECT_EQ(line.startsWith("yx"), mode != TruncationMode::head);
        EXPECT_EQ(line.endsWith("END"), mode != TruncationMode::tail);
    }
    // Unwrapped, no line is wider than a screen could ever show.
    const LaidOutText& ideal = layoutText(text, style(), {});
    ASSERT_EQ(ideal.lines.size(), 1u);
    // For 100,003 characters this allows less than 0.2 points each, so the reported width has to
    // be capped rather than be the sum of all the characters.
    EXPECT_LT(ideal.size.width, 20000.0);
}

TEST_F(TextLayoutTest, LineLimitTruncatesTheLastLine) {
    struct Case {
        const char* name;
        int limit;
        TruncationMode mode;
    };
    for (const Case& c :
         {Case{"one_tail", 1, TruncationMode::tail}, Case{"two_tail", 2, TruncationMode::tail},
          Case{"one_middle", 1, TruncationMode::middle},
          Case{"one_head", 1, TruncationMode::head}}) {
        SCOPED_TRACE(c.name);
        TextStyle s = style();
        s.lineLimit = c.limit;
        s.truncation = c.mode;
        const LaidOutText& t = layoutText(kLong, s, {150.0, std::nullopt});
        ASSERT_EQ(t.lines.size(), static_cast<size_t>(c.limit));
        EXPECT_TRUE(t.truncated);
        const QString last = t.lines.back().text;
        EXPECT_LE(t.lines.back().width, 150.0 + 1e-6);
        const qsizetype at = last.indexOf(QChar(0x2026));
        // Stops the test here if there is no ellipsis, because the checks below use the index to
        // split the line.
        ASSERT_GE(at, 0);
        switch (c.mode) {
            case TruncationMode::tail:
                // With a limit of two, the last line starts partway through the text, so only the
                // position of the ellipsis is checked and not the prefix.
                EXPECT_EQ(at, last.size() - 1);
                break;
            case TruncationMode::head:
                EXPECT_EQ(at, 0);
                EXPECT_TRUE(kLong.endsWith(last.mid(1)));
                break;
            case TruncationMode::middle:
                EXPECT_GT(at, 0);
                EXPECT_LT(at, last.size() - 1);
                // The parts on both sides of the ellipsis must come unchanged from the two ends.
                // For "The qu…bank" the index is 6, giving "The qu" and "bank".
                EXPECT_TRUE(kLong.startsWith(last.left(at)));
                EXPECT_TRUE(kLong.endsWith(last.mid(at + 1)));
                break;
        }
    }
}

TEST_F(TextLayoutTest, ProposedHeightLimitsLines) {
    const double lh = TextMeasurer::of(Font::system(13), 0).lineHeight();
    // No line limit is set, so the height alone does the cutting: two lines fit with 2 points to
    // spare, which is too little for a third.
    const LaidOutText& t = layoutText(kLong, style(), {120.0, lh * 2 + 2});
    EXPECT_EQ(t.lines.size(), 2u);
    EXPECT_TRUE(t.truncated);
}

TEST_F(TextLayoutTest, MinimumScaleFactorShrinksBeforeTruncating) {
    TextStyle s = style(20);
    // With one line allowed the text cannot escape by wrapping, which leaves shrinking and
    // cutting.
    s.lineLimit = 1;
    s.minimumScaleFactor = 0.5;
    const QString text = QStringLiteral("Lumen Field Radio");
    const double full = width(text, Font::system(20));
    const LaidOutText& t = layoutText(text, s, {full * 0.8, std::nullopt});
    EXPECT_LT(t.scale, 1.0);
    EXPECT_GE(t.scale, 0.5);
    EXPECT_FALSE(t.truncated);
    EXPECT_EQ(t.lines.front().text, text);
    EXPECT_LE(t.size.width, full * 0.8 + 1e-6);

    // Too narrow even at the minimum: minimum scale, then truncation.
    const LaidOutText& tight = layoutText(text, s, {full * 0.3, std::nullopt});
    // At half scale the text still needs about 0.5 of its full width and only 0.3 is offered, so
    // the scale stops at its floor and the rest is cut.
    EXPECT_DOUBLE_EQ(tight.scale, 0.5);
    EXPECT_TRUE(tight.truncated);
}

TEST_F(TextLayoutTest, FontFeatures) {
    Font mono = Font::system(13).monospacedDigit();
    EXPECT_DOUBLE_EQ(width("1111", mono), width("8888", mono));
    // The colon occurs once in both strings, so equal totals mean that the digits are equally
    // wide.
    EXPECT_DOUBLE_EQ(width("12:01", mono), width("88:88", mono));
    EXPECT_GT(width("Hello", Font::system(13, FontWeight::black)),
              width("Hello", Font::system(13, FontWeight::regular)));
    // Tracking follows every character including the last: three letters add 1.8, where counting
    // only the gaps would add 1.2. The tolerance is tight enough to tell them apart.
    EXPECT_NEAR(width("abc", Font::system(13), 0.6), width("abc") + 3 * 0.6, 0.05);
    Font monospaced = Font::system(13, FontWeight::regular, FontDesign::monospaced);
    EXPECT_DOUBLE_EQ(width("iiii", monospaced), width("MMMM", monospaced));
}

TEST_F(TextLayoutTest, TextInAStackTakesTheRestAndWraps) {
    // A fixed icon beside a long text: the text gets what is left and wraps.
    const View v =
        HStack({.alignment = VerticalAlignment::top, .spacing = 6},
               {Rectangle().frame(18, 18).id("icon"), Text(kLong.toStdString()).id("text")})
            .frame({.width = 200});
    LayoutResult r(v, {400, 200});
    const Rect text = *r.frame("text");
    EXPECT_NEAR(text.x, r.frame("icon")->maxX() + 6, 1e-9);
    EXPECT_LE(text.width, 200 - 18 - 6 + 1e-6);
    // The width check alone would also pass for a text cut to one line; the height shows that it
    // wrapped.
    EXPECT_GT(text.height, 30);
}

TEST_F(TextLayoutTest, LineLimitAndFixedSizeInLayout) {
    const auto lineHeight = TextMeasurer::of(Font::system(12), 0).lineHeight();
    struct Case {
        const char* name;
        View view;
        // Expected line count, where 0 stands for as many lines as the unrestricted layout gives.
        int lines;
    };
    const Case cases[] = {
        {"line_limit_2", Text(kLong.toStdString()).lineLimit(2).font(12).frame({.width = 100}), 2},
        {"height_caps_lines",
         Text(kLong.toStdString()).font(12).frame({.width = 100, .height = lineHeight * 3}), 3},
        {"fixed_vertical_wraps_fully",
         Text(kLong.toStdString())
             .font(12)
             .fixedSize(false, true)
             .frame({.width = 100, .height = lineHeight}),
         0},
    };
    // Reference layout with the same font and width as the cases but no height limit. It supplies
    // both the full line count and the line advance.
    const LaidOutText& all = layoutText(kLong,
                                        [] {
                                            TextStyle s;
                                            s.font = Font::system(12);
                                            return s;
                                        }(),
                                        {100.0, std::nullopt});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LayoutResult r(ZStack({c.view}), {400, 400});
        const Element& root = r.root();
        // The text element is the deepest one.
        const Element* e = &root;
        while (!e->children.empty()) e = e->children.front();
        const int expected = c.lines ? c.lines : static_cast<int>(all.lines.size());
        // Measures the text element itself, since the frame around it keeps its given height even
        // when a vertically fixed text runs past it.
        EXPECT_NEAR(e->frame.height, lineHeight + (expected - 1) * all.lineAdvance, 1e-6);
    }
}

TEST_F(TextLayoutTest, UppercaseAndBaseline) {
    LayoutResult r(HStack({.alignment = VerticalAlignment::firstTextBaseline},
                          {Text("abc").textCase(TextCase::uppercase).font(20).id("big"),
                           Text("ABC").font(10).id("small")}),
                   {300, 100});
    // The width must be that of the capitals, so the case change has to happen before measuring.
    EXPECT_NEAR(r.frame("big")->width, width("ABC", Font::system(20)), 1e-9);
    const double bigBaseline = r.frame("big")->y + TextMeasurer::of(Font::system(20), 0).ascent();
    const double smallBaseline =
        r.frame("small")->y + TextMeasurer::of(Font::system(10), 0).ascent();
    // The two ascents differ, so the baselines can only meet if the smaller text is moved down by
    // the difference.
    EXPECT_NEAR(bigBaseline, smallBaseline, 1e-9);
}

}  // namespace
