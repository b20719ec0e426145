// The desktop pointer monitors without a display: their local side, and
// control events delivered to our windows as real ones.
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

// With no display the monitors still run their local side: an event goes through dispatchLocal,
// where a monitor may pass it on or swallow it, and the global monitor stays silent.
TEST(DesktopEventMonitorsTest, WithoutADisplayOnlyLocalEventsFlow) {
    guiApp();
    rt::VirtualLoop loop;
    DesktopEventMonitors monitors(loop);
    EXPECT_FALSE(monitors.seesGlobalEvents());
    int globals = 0;
    auto global = monitors.addGlobalMonitor(kMouseMonitorMask, [&](const Event&) { ++globals; });
    // Returning nullopt swallows the event, which is why dispatchLocal gives nothing back for the
    // drag. The mask holds only leftMouseDragged, so the default event below passes untouched.
    auto swallow =
        monitors.addLocalMonitor(maskOf(EventType::leftMouseDragged),
                                 [](const Event&) -> std::optional<Event> { return std::nullopt; });
    Event drag;
    drag.type = EventType::leftMouseDragged;
    EXPECT_EQ(monitors.dispatchLocal(drag), std::nullopt);
    Event move;
    EXPECT_TRUE(monitors.dispatchLocal(move));
    // Lets work queued on the loop run first, so a count of zero means that no global event was on
    // its way either.
    loop.runPending();
    EXPECT_EQ(globals, 0);
    EXPECT_TRUE(monitors.makeMouseEvent(drag, EventType::leftMouseUp, {-10000, -10000}));
}


// A window that writes down the pointer events Qt hands it.
class RecordingWindow : public QWindow {
public:
    // Kept in order of arrival, so one comparison checks the kind, the order and the place of the
    // events.
    std::vector<std::string> seen;

protected:
    void mousePressEvent(QMouseEvent* e) override { note("press", e); }
    void mouseReleaseEvent(QMouseEvent* e) override { note("release", e); }
    void mouseMoveEvent(QMouseEvent* e) override { note("move", e); }
    // Qt counts 120 for one wheel notch, so a scroll with dy of -2 is expected here as -240.
    void wheelEvent(QWheelEvent* e) override {
        seen.push_back("wheel " + std::to_string(e->angleDelta().y()));
    }

private:
    // The position is relative to the window and cut to whole pixels, which lets it be compared as
    // text. Only the right button is named; a left click and a move carry no suffix.
    void note(const char* what, QMouseEvent* e) {
        seen.push_back(std::string(what) + " " + std::to_string(int(e->position().x())) + "," +
                       std::to_string(int(e->position().y())) +
                       (e->button() == Qt::RightButton ? " right" : ""));
    }
};

TEST(DesktopEventMonitorsTest, ALocalControlEventReachesOurWindowUnderItAsARealOne) {
    guiApp();
    // Global points count y up from the bottom of the screen while Qt's geometry counts down from
    // the top, so the height is needed to convert. On a screen 800 high, y is 740, which is 60
    // from the top and 10 below the window's edge at 50.
    const double height = QGuiApplication::primaryScreen()->geometry().height();
    RecordingWindow window;
    window.setGeometry(100, 50, 200, 80);
    window.show();
    rt::VirtualLoop loop;
    SimEventMonitors sim(loop);
    SimControl control(loop);
    sim.addControlEvents(control);
    std::vector<std::string> monitorsSaw;
    // The mask takes in every event type, so any event that reached the monitors would leave a
    // mark.
    auto local = sim.addLocalMonitor(~EventMask{0}, [&](const Event&) {
        monitorsSaw.push_back("local");
        return std::optional<Event>();
    });
    sim.setWindowDelivery(sendToOurWindow);

    // Global points, y up: (110, height - 60) is 10 right and 10 down of the window's corner.
    const std::string y = std::to_string(height - 60);
    control.handle(R"({"event":"pointer","local":true,"x":110,"y":)" + y + "}");
    // One click makes a press and a release, with no second move.
    control.handle(R"({"event":"click","local":true,"x":110,"y":)" + y + "}");
    control.handle(R"({"event":"click","local":true,"button":"right","x":110,"y":)" + y + "}");
    control.handle(R"({"event":"scroll","local":true,"dy":-2,"x":110,"y":)" + y + "}");
    EXPECT_EQ(window.seen,
              (std::vector<std::string>{"move 10,10", "press 10,10", "release 10,10",
                                        "press 10,10 right", "release 10,10 right",
                                        "wheel -240"}));
    EXPECT_TRUE(monitorsSaw.empty());  // the window's own handlers run its monitors
    // The location stays in global points with y up, not in the window's own coordinates.
    EXPECT_EQ(sim.mouseLocation(), (rt::Point{110, height - 60}));

    // Where no window of ours lies, the local monitors still hear it.
    control.handle(R"({"event":"click","local":true,"x":10,"y":10})");
    // The window starts at x 100, so a click at x 10 misses it. Its press and release both go to
    // the monitor, and the window's six earlier entries stay as they were.
    EXPECT_EQ(monitorsSaw.size(), 2u);
    EXPECT_EQ(window.seen.size(), 6u);
}

}  // namespace
}  // namespace platform
