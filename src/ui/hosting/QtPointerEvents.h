#pragma once
// The platform's pointer events for Qt's: what the hosts of this
// application's windows pass to the event monitors' `dispatchLocal`.
// Time stamps are the caller's (the main loop's clock when the event was
// converted). Pure; main thread only, as Qt's events are.
#include <QPointF>
#include <optional>

#include "platform/EventMonitors.h"

class QMouseEvent;
class QWheelEvent;

namespace ui {

// Qt's global position (top-left origin, y down) as a global point (bottom-
// left of the primary screen, y up).
rt::Point pointFromQtGlobal(QPointF global, double primaryScreenHeight);

// The event our monitors know for one of Qt's mouse events; none for those
// they do not watch (other buttons, moves with only the right button held,
// Qt's extra double-click event after the second press).
std::optional<platform::Event> eventFromQt(const QMouseEvent& event, double primaryScreenHeight,
                                           double timestamp);
// Pixel deltas are a trackpad's precise points; otherwise one wheel notch
// (120 units) is one line. Qt's momentum phase counts as momentum changing.
platform::Event eventFromQt(const QWheelEvent& event, double primaryScreenHeight, double timestamp);

}  // namespace ui
