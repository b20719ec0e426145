// The desktop pointer monitors without a display: Qt's events converted for
// the monitors, and the monitors' local side.
#include "platform/desktop/x11/DesktopEventMonitors.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QMouseEvent>
#include <QWheelEvent>
#include <QScreen>
#include <QWindow>
#include <string>
#include <vector>
#include <cstdlib>

#include "platform/sim/SimControl.h"
#include "platform/sim/SimEventMonitors.h"
#include "rt/VirtualLoop.h"
#include "support/GuiApp.h"

namespace platform {
namespace {

using testsupport::guiApp;

constexpr double kScreenHeight = 900;

TEST(DesktopEventMonitorsTest, MouseEventsFromQt) {
    guiApp();
    struct Row {
        const char* name;
        QEvent::Type type;
        Qt::MouseButton button;
        Qt::MouseButtons buttons;
        std::optional<EventType> expected;
    };
    const Row rows[] = {
        {"left press", QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton,
         EventType::leftMouseDown},
        {"left release", QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton,
         EventType::leftMouseUp},
        {"right press", QEvent::MouseButtonPress, Qt::RightButton, Qt::RightButton,
         EventType::rightMouseDown},
        {"right release", QEvent::MouseButtonRelease, Qt::RightButton, Qt::NoButton,
         EventType::rightMouseUp},
        {"move", QEvent::MouseMove, Qt::NoButton, Qt::NoButton, EventType::mouseMoved},
        {"move with the left button", QEvent::MouseMove, Qt::NoButton, Qt::LeftButton,
         EventType::leftMouseDragged},
        {"move with the right button", QEvent::MouseMove, Qt::NoButton, Qt::RightButton,
         std::nullopt},
        {"middle press", QEvent::MouseButtonPress, Qt::MiddleButton, Qt::MiddleButton,
         std::nullopt},
        {"double click after the second press", QEvent::MouseButtonDblClick, Qt::LeftButton,
         Qt::LeftButton, std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        QMouseEvent qt(row.type, QPointF(5, 6), QPointF(100, 30), row.button, row.buttons,
                       Qt::ShiftModifier);
        auto event = eventFromQt(qt, kScreenHeight, 12.5);
        ASSERT_EQ(event.has_value(), row.expected.has_value());
        if (!event) continue;
        EXPECT_EQ(event->type, *row.expected);
        // Global, y up: the window-local position plays no part.
        EXPECT_EQ(event->location, (rt::Point{100, 870}));
        EXPECT_EQ(event->timestamp, 12.5);
        EXPECT_EQ(event->modifierFlags, static_cast<uint64_t>(Qt::ShiftModifier));
    }
}

TEST(DesktopEventMonitorsTest, WheelEventsFromQt) {
    guiApp();
    struct Row {
        const char* name;
        QPoint pixelDelta;
        QPoint angleDelta;
        Qt::ScrollPhase phase;
        bool precise;
        double dx, dy;
        uint32_t phaseOut, momentumOut;
    };
    const Row rows[] = {
        {"wheel notch", {}, {0, 120}, Qt::NoScrollPhase, false, 0, 1, phaseNone, phaseNone},
        {"half a notch sideways",
         {},
         {-60, 0},
         Qt::NoScrollPhase,
         false,
         -0.5,
         0,
         phaseNone,
         phaseNone},
        {"trackpad begins",
         {3, -7},
         {24, -56},
         Qt::ScrollBegin,
         true,
         3,
         -7,
         phaseBegan,
         phaseNone},
        {"trackpad moves",
         {0, -4},
         {0, -32},
         Qt::ScrollUpdate,
         true,
         0,
         -4,
         phaseChanged,
         phaseNone},
        {"trackpad ends", {0, 0}, {0, 0}, Qt::ScrollEnd, false, 0, 0, phaseEnded, phaseNone},
        {"momentum", {0, -2}, {0, -16}, Qt::ScrollMomentum, true, 0, -2, phaseNone, phaseChanged},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        QWheelEvent qt(QPointF(1, 1), QPointF(40, 899), row.pixelDelta, row.angleDelta,
                       Qt::NoButton, Qt::NoModifier, row.phase, false);
        Event event = eventFromQt(qt, kScreenHeight, 3);
        EXPECT_EQ(event.type, EventType::scrollWheel);
        EXPECT_EQ(event.location, (rt::Point{40, 1}));
        EXPECT_EQ(event.hasPreciseScrollingDeltas, row.precise);
        EXPECT_DOUBLE_EQ(event.scrollingDeltaX, row.dx);
        EXPECT_DOUBLE_EQ(event.scrollingDeltaY, row.dy);
        EXPECT_EQ(event.phase, row.phaseOut);
        EXPECT_EQ(event.momentumPhase, row.momentumOut);
    }
}

TEST(DesktopEventMonitorsTest, WithoutADisplayOnlyLocalEventsFlow) {
    guiApp();
    rt::VirtualLoop loop;
    DesktopEventMonitors monitors(loop);
    EXPECT_FALSE(monitors.seesGlobalEvents());
    int globals = 0;
    auto global = monitors.addGlobalMonitor(kMouseMonitorMask, [&](const Event&) { ++globals; });
    auto swallow =
        monitors.addLocalMonitor(maskOf(EventType::leftMouseDragged),
                                 [](const Event&) -> std::optional<Event> { return std::nullopt; });
    Event drag;
    drag.type = EventType::leftMouseDragged;
    EXPECT_EQ(monitors.dispatchLocal(drag), std::nullopt);
    Event move;
    EXPECT_TRUE(monitors.dispatchLocal(move));
    loop.runPending();
    EXPECT_EQ(globals, 0);
    EXPECT_TRUE(monitors.makeMouseEvent(drag, EventType::leftMouseUp, {-10000, -10000}));
}


// A window that writes down the pointer events Qt hands it.
class RecordingWindow : public QWindow {
public:
    std::vector<std::string> seen;

protected:
    void mousePressEvent(QMouseEvent* e) override { note("press", e); }
    void mouseReleaseEvent(QMouseEvent* e) override { note("release", e); }
    void mouseMoveEvent(QMouseEvent* e) override { note("move", e); }
    void wheelEvent(QWheelEvent* e) override {
        seen.push_back("wheel " + std::to_string(e->angleDelta().y()));
    }

private:
    void note(const char* what, QMouseEvent* e) {
        seen.push_back(std::string(what) + " " + std::to_string(int(e->position().x())) + "," +
                       std::to_string(int(e->position().y())) +
                       (e->button() == Qt::RightButton ? " right" : ""));
    }
};

TEST(DesktopEventMonitorsTest, ALocalControlEventReachesOurWindowUnderItAsARealOne) {
    guiApp();
    const double height = QGuiApplication::primaryScreen()->geometry().height();
    RecordingWindow window;
    window.setGeometry(100, 50, 200, 80);
    window.show();
    rt::VirtualLoop loop;
    SimEventMonitors sim(loop);
    SimControl control(loop);
    sim.addControlEvents(control);
    std::vector<std::string> monitorsSaw;
    auto local = sim.addLocalMonitor(~EventMask{0}, [&](const Event&) {
        monitorsSaw.push_back("local");
        return std::optional<Event>();
    });
    sim.setWindowDelivery(sendToOurWindow);

    // Global points, y up: (110, height - 60) is 10 right and 10 down of the window's corner.
    const std::string y = std::to_string(height - 60);
    control.handle(R"({"event":"pointer","local":true,"x":110,"y":)" + y + "}");
    control.handle(R"({"event":"click","local":true,"x":110,"y":)" + y + "}");
    control.handle(R"({"event":"click","local":true,"button":"right","x":110,"y":)" + y + "}");
    control.handle(R"({"event":"scroll","local":true,"dy":-2,"x":110,"y":)" + y + "}");
    EXPECT_EQ(window.seen,
              (std::vector<std::string>{"move 10,10", "press 10,10", "release 10,10",
                                        "press 10,10 right", "release 10,10 right",
                                        "wheel -240"}));
    EXPECT_TRUE(monitorsSaw.empty());  // the window's own handlers run its monitors
    EXPECT_EQ(sim.mouseLocation(), (rt::Point{110, height - 60}));

    // Where no window of ours lies, the local monitors still hear it.
    control.handle(R"({"event":"click","local":true,"x":10,"y":10})");
    EXPECT_EQ(monitorsSaw.size(), 2u);
    EXPECT_EQ(window.seen.size(), 6u);
}

}  // namespace
}  // namespace platform
