/*
 * Checks how Qt mouse and wheel events are translated into platform events. Each table row is
 * built into a Qt event and passed to eventFromQt with the screen height and a timestamp, and the
 * result is compared field by field. Mouse events may translate to nothing, while a wheel event
 * gives an event in each row.
 */
#include "ui/hosting/QtPointerEvents.h"

#include <gtest/gtest.h>

#include <QMouseEvent>
#include <QWheelEvent>

#include "support/GuiApp.h"

namespace ui {
namespace {

using platform::Event;
using platform::EventType;
using platform::phaseBegan;
using platform::phaseChanged;
using platform::phaseEnded;
using platform::phaseNone;
using testsupport::guiApp;

// Qt counts y downwards and the platform event upwards, so y is subtracted from this height: 30
// becomes 870 and 899 becomes 1.
constexpr double kScreenHeight = 900;

TEST(QtPointerEventsTest, MouseEvents) {
    guiApp();
    struct Row {
        const char* name;
        QEvent::Type type;
        Qt::MouseButton button;
        // The buttons held once the event has happened, as against the one that caused it. A
        // release therefore lists none, and a move has no causing button, so only this field tells
        // a drag from a plain move.
        Qt::MouseButtons buttons;
        // Empty where no event is to come out, as for the middle button or for a double click,
        // whose second press has already been reported.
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
        // Must stay fatal and come first: it guarantees that the expected type is there to be
        // dereferenced once an event was produced.
        ASSERT_EQ(event.has_value(), row.expected.has_value());
        if (!event) continue;
        EXPECT_EQ(event->type, *row.expected);
        // Global, y up: the window-local position plays no part.
        EXPECT_EQ(event->location, (rt::Point{100, 870}));
        EXPECT_EQ(event->timestamp, 12.5);
        EXPECT_EQ(event->modifierFlags, static_cast<uint64_t>(Qt::ShiftModifier));
    }
}

TEST(QtPointerEventsTest, WheelEvents) {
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
    // Without a pixel delta the angle delta counts in notches of 120, so -60 gives -0.5. With one,
    // the pixels are taken as they are and the deltas are precise: (3, -7) wins over (24, -56). An
    // end with zero deltas is not precise but still carries its phase. Momentum is reported in its
    // own field and leaves the ordinary phase at none.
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

}  // namespace
}  // namespace ui
