// A hosted view in a real Qt window on the offscreen platform.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QMouseEvent>
#include <QScreen>

#include "UiTestSupport.h"
#include "rt/Published.h"
#include "rt/VirtualLoop.h"
#include "ui/hosting/HostWindow.h"
#include "ui/drawing/Shape.h"
#include "ui/stacks/Stack.h"
#include "ui/controls/TextField.h"
#include "ui/motion/Transaction.h"

#include <QInputMethodEvent>
#include <QInputMethodQueryEvent>
#include <QKeyEvent>

using namespace ui;

namespace {

// Checks that a HostWindow turns its builder function into layout, pixels, input handling and
// window state. Each fixture test creates windows on one virtual loop, changes something such as
// the frame, observed state or alpha, and then drives the window with renderNow, runPending or
// advance before it looks at the result. Pointer, key and input method events are sent straight to
// the window. The first test needs no window: it converts rectangles between a bottom-left screen
// origin and Qt's top-left one.
TEST(ScreenCoordinates, BottomLeftOriginToQt) {
    struct Case {
        const char* name;
        Rect screen;
        double primaryHeight;
        Rect qt;
    };
    // The Qt y is primaryHeight - y - height, while x and the size stay as they are. The second
    // screen gives 982 - 0 - 900 = 82, and a rectangle above the primary screen gives 600 - 700 -
    // 100 = -200.
    for (const Case& c :
         {Case{"bottom_left_corner", {0, 0, 100, 50}, 600, {0, 550, 100, 50}},
          Case{"top_edge", {300, 568, 200, 32}, 600, {300, 0, 200, 32}},
          Case{"above_primary", {0, 700, 100, 100}, 600, {0, -200, 100, 100}},
          Case{"second_screen_left", {-1440, 0, 1440, 900}, 982, {-1440, 82, 1440, 900}}}) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(toQtGlobal(c.screen, c.primaryHeight), c.qt);
        // The same formula undoes itself, so each case must also hold in the other direction.
        EXPECT_EQ(fromQtGlobal(c.qt, c.primaryHeight), c.screen);
    }
}

class HostWindowTest : public ::testing::Test {
protected:
    // Qt needs its application object before a window is created, and SetUp runs ahead of every
    // test body.
    void SetUp() override { uitest::guiApp(); }
    void send(QWindow& w, QEvent::Type type, QPointF at, Qt::MouseButton button = Qt::NoButton) {
        // Qt's `buttons` are those still held after the event. A press includes its own button; a
        // release or a move here reports none.
        const Qt::MouseButtons buttons =
            type == QEvent::MouseButtonPress ? Qt::MouseButtons(button) : Qt::MouseButtons();
        QMouseEvent ev(type, at, w.mapToGlobal(at), button, buttons, Qt::NoModifier);
        // sendEvent delivers before it returns, so a test can check the effect on its next line.
        QCoreApplication::sendEvent(&w, &ev);
    }
    // Belongs to the fixture, so it outlives the windows that the test bodies create on it.
    rt::VirtualLoop loop;
};

TEST_F(HostWindowTest, ClickAndHoverReachTheViewAtItsPlace) {
    int taps = 0;
    std::vector<bool> hovers;
    // The builder and its handlers capture by reference, so the counters are declared first and
    // outlive the window.
    HostWindow window(loop, [&] {
        return VStack({.alignment = HorizontalAlignment::leading, .spacing = 0},
                      {Fill(Color::white)
                           .frame(100, 40)
                           .onTapGesture([&] { ++taps; })
                           .onHover([&](bool in) { hovers.push_back(in); })
                           .id("button"),
                       Spacer()})
            .padding(EdgeInsets{20, 30, 0, 0})
            .frame({.maxWidth = inf, .maxHeight = inf, .alignment = Alignment::topLeading});
    });
    const double h = primaryScreenHeight();
    ASSERT_GT(h, 0);
    // 300 x 200 points whose top edge touches the top of the primary screen.
    window.setFrame({100, h - 200, 300, 200});
    // The frame's y of h - 200 becomes h - (h - 200) - 200 = 0 in Qt's coordinates.
    EXPECT_EQ(window.geometry(), QRect(100, 0, 300, 200));
    EXPECT_EQ(window.frame(), (Rect{100, h - 200, 300, 200}));
    window.show();
    window.renderNow();
    // The insets run top, leading, bottom, trailing, so 20 and 30 put the button at x 30, y 20.
    // This is an ASSERT because the events below aim at (80, 40), the centre of that frame.
    ASSERT_EQ(*window.layout()->frame("button"), (Rect{30, 20, 100, 40}));
    EXPECT_EQ(uitest::pixelAt(window.lastImage(), 80, 40, window.deviceScale()), QColor(Qt::white));

    send(window, QEvent::MouseMove, {80, 40});
    EXPECT_EQ(hovers, (std::vector<bool>{true}));
    send(window, QEvent::MouseButtonPress, {80, 40}, Qt::LeftButton);
    send(window, QEvent::MouseButtonRelease, {80, 40}, Qt::LeftButton);
    EXPECT_EQ(taps, 1);
    send(window, QEvent::MouseButtonPress, {200, 150}, Qt::LeftButton);  // outside the button
    send(window, QEvent::MouseButtonRelease, {200, 150}, Qt::LeftButton);
    EXPECT_EQ(taps, 1);
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(&window, &leave);
    // Just one false in all, although the pointer was first pressed elsewhere and then left the
    // window.
    EXPECT_EQ(hovers, (std::vector<bool>{true, false}));
}

struct HeightKey {
    using Value = double;
    static Value defaultValue() { return 0; }
    static void reduce(Value& v, const Value& n) { v = n; }
};

TEST_F(HostWindowTest, RendersOncePerPassAndDeliversPreferenceChanges) {
    int builds = 0;
    double height = 30;
    std::vector<double> heard;
    HostWindow window(loop, [&] {
        // Counts how often the tree is built, which is how the test tells one render from several.
        ++builds;
        return Fill(Color::black)
            .frame(50, height)
            .preference<HeightKey>(height)
            .onPreferenceChange<HeightKey>([&](double v) { heard.push_back(v); });
    });
    window.setFrame({0, 0, 100, 100});
    window.renderNow();
    EXPECT_EQ(builds, 1);
    // Three requests made before the loop runs share one pass, so the count goes from 1 to 2 and
    // not to 4.
    window.setNeedsRender();
    window.setNeedsRender();
    window.setNeedsRender();
    loop.runPending();
    EXPECT_EQ(builds, 2);
    EXPECT_EQ(heard, (std::vector<double>{30}));  // heard once, not again for an equal value
    // The builder reads `height` by reference, so the new value takes effect at the next render.
    height = 45;
    window.setNeedsRender();
    loop.runPending();
    EXPECT_EQ(heard, (std::vector<double>{30, 45}));
}

TEST_F(HostWindowTest, ReRendersWhenObservedStatePublishes) {
    rt::Published<double> width(40);
    HostWindow window(loop, [&] { return Fill(Color::black).frame(width.value(), 10).id("bar"); });
    window.setFrame({0, 0, 200, 20});
    // From here on a published change is enough to bring a render; the test never calls
    // setNeedsRender or renderNow.
    window.observe(width.publisher());
    loop.runPending();
    EXPECT_EQ(window.layout()->frame("bar")->width, 40);
    width.set(120);
    width.set(150);  // two changes in one pass: one render with the last
    loop.runPending();
    EXPECT_EQ(window.layout()->frame("bar")->width, 150);
}

TEST_F(HostWindowTest, WindowFlags) {
    HostWindow passive(
        loop, [] { return Fill(Color::clear); }, HostOptions{.ignoresMouse = true});
    // Ignoring the mouse and refusing the focus are separate flags, and the calls below lift them
    // one at a time.
    EXPECT_TRUE(passive.flags().testFlag(Qt::WindowTransparentForInput));
    EXPECT_TRUE(passive.flags().testFlag(Qt::WindowDoesNotAcceptFocus));
    EXPECT_TRUE(passive.flags().testFlag(Qt::FramelessWindowHint));
    EXPECT_TRUE(passive.flags().testFlag(Qt::WindowStaysOnTopHint));
    // An alpha channel is what lets the clear parts of the window show what lies behind it.
    EXPECT_EQ(passive.format().alphaBufferSize(), 8);
    passive.setIgnoresMouse(false);
    EXPECT_FALSE(passive.flags().testFlag(Qt::WindowTransparentForInput));
    passive.makeKey();
    EXPECT_FALSE(passive.flags().testFlag(Qt::WindowDoesNotAcceptFocus));
}

// A layer surface asked for where the toolkit runs on no desktop is not
// tried: the window stays the toolkit's and the log says why. A titled
// window is never a layer, and nothing is said of it.
TEST_F(HostWindowTest, AWindowThatCannotBeALayerSaysWhy) {
    std::vector<std::string> lines;
    auto log = [&](const std::string& line) { lines.push_back(line); };
    HostWindow panel(loop, [] { return Fill(Color::black); }, HostOptions{.layerShell = true, .log = log});
    EXPECT_FALSE(panel.onLayerSurface());
    // An ASSERT, since reading lines[0] from an empty vector would be undefined.
    ASSERT_EQ(lines.size(), 1u);
    // The message must name the running platform, in quotes.
    EXPECT_NE(lines[0].find("\"offscreen\""), std::string::npos) << lines[0];
    // Emptied so that whatever is found afterwards comes from the titled window.
    lines.clear();
    HostWindow titled(loop, [] { return Fill(Color::black); },
                      HostOptions{.titled = true, .layerShell = true, .log = log});
    EXPECT_FALSE(titled.onLayerSurface());
    EXPECT_TRUE(lines.empty());
}

TEST_F(HostWindowTest, AlphaFadesOnTheLoopClockAndCompletes) {
    HostWindow window(loop, [] { return Fill(Color::black); });
    int done = 0;
    window.setAlpha(0);
    window.animateAlpha(1, Animation::linear(0.2), [&] { ++done; });
    // Half of the 0.2 seconds, so a linear fade stands near 0.5; the tolerance allows for the size
    // of a step.
    loop.advance(rt::seconds(0.1));
    EXPECT_NEAR(window.opacity(), 0.5, 0.05);
    // Now at 0.25 seconds, past the end: the opacity must be exactly 1 and the callback must have
    // run once.
    loop.advance(rt::seconds(0.15));
    EXPECT_EQ(window.opacity(), 1);
    EXPECT_EQ(done, 1);
    // A fade replaced half way completes, and the new one runs from there.
    int first = 0, second = 0;
    window.animateAlpha(0, Animation::linear(0.2), [&] { ++first; });
    loop.advance(rt::seconds(0.1));
    window.animateAlpha(1, Animation::spring(0.3, 1), [&] { ++second; });
    // No time passes here, so the first callback comes from being replaced and not from reaching
    // its end.
    loop.runPending();
    EXPECT_EQ(first, 1);
    // Long enough for the spring to settle, after which the opacity is exactly its target.
    loop.advance(rt::seconds(2));
    EXPECT_EQ(second, 1);
    EXPECT_EQ(window.opacity(), 1);
}

TEST_F(HostWindowTest, KeysAndInputMethodReachTheFocusedField) {
    std::string text;
    HostWindow window(
        loop,
        [&] {
            // The binding reads and writes the test's own string, so `text` shows just what the
            // field has stored.
            return TextField("",
                             Binding<std::string>([&] { return text; },
                                                  [&](const std::string& v) { text = v; }),
                             {.focusOnAppear = true})
                .frame(150, 24);
        },
        HostOptions{.acceptsKeyboard = true});
    window.setFrame({0, 0, 200, 40});
    window.renderNow();
    loop.runPending();  // the field takes the focus after its first frame
    QKeyEvent a(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, "a");
    QCoreApplication::sendEvent(&window, &a);
    // The constructor's string is text still being composed. The field may show it, but must not
    // store it yet, so `text` stays "a".
    QInputMethodEvent compose("ka", {});
    QCoreApplication::sendEvent(&window, &compose);
    EXPECT_EQ(text, "a");
    // A commit string with no composing text ends the composition and stores the result after the
    // typed letter.
    QInputMethodEvent commit;
    commit.setCommitString("\u304b");
    QCoreApplication::sendEvent(&window, &commit);
    EXPECT_EQ(text, "a\u304b");
    QInputMethodQueryEvent query(Qt::ImEnabled | Qt::ImCursorRectangle);
    QCoreApplication::sendEvent(&window, &query);
    EXPECT_TRUE(query.value(Qt::ImEnabled).toBool());
    // With text in front of it, the cursor cannot be at the left edge any more.
    EXPECT_GT(query.value(Qt::ImCursorRectangle).toRectF().x(), 0);
}

}  // namespace
