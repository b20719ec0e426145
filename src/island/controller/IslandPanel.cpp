/*
 * Hosts the island's view in a Qt window that stays on top, and shows every mouse press, release
 * and move to a filter before the view gets it. Each Qt handler picks an event type and asks one
 * shared check, which builds a platform event and runs the filter. The base window handles the Qt
 * event only if the filter returns it with type and location unchanged.
 */
#include "island/controller/IslandPanel.h"

#include <QMouseEvent>

namespace island {

namespace {

ui::HostOptions panelOptions() {
    ui::HostOptions options;
    options.acceptsKeyboard = false;
    options.ignoresMouse = true;
    options.alwaysOnTop = true;
    options.environment.colorScheme = ui::ColorScheme::dark;
    return options;
}

double eventSeconds(const QMouseEvent* event) {
    return static_cast<double>(event->timestamp()) / 1000.0;
}

}  // namespace

IslandPanel::IslandPanel(rt::MainLoop& loop, std::function<ui::View()> body)
    : ui::HostWindow(loop, std::move(body), panelOptions()) {}

void IslandPanel::makeKeyWindow() {
    if (!acceptsKey) return;
    key_ = true;
    makeKey();
}

// Puts the no-focus flag back, so the window stops taking keyboard focus once the key state is
// given up.
void IslandPanel::resignKeyWindow() {
    key_ = false;
    setFlag(Qt::WindowDoesNotAcceptFocus, true);
}

void IslandPanel::setIgnoresMouseEvents(bool ignores) {
    if (ignores == ignoresMouse_) return;
    ignoresMouse_ = ignores;
    setIgnoresMouse(ignores);
}

void IslandPanel::orderFrontRegardless() {
    if (!isVisible()) show();
    raise();
}

int64_t IslandPanel::windowNumber() const {
    return static_cast<int64_t>(winId());
}

bool IslandPanel::passes(QMouseEvent* event, platform::EventType type) {
    if (!localFilter) return true;
    platform::Event e;
    e.type = type;
    const QPointF global = event->globalPosition();
    // Qt measures y down from the top, platform events up from the bottom: on a 900-point-high
    // primary screen, y 10 becomes 890.
    e.location = {global.x(), ui::primaryScreenHeight() - global.y()};
    e.timestamp = eventSeconds(event);
    e.modifierFlags = static_cast<uint64_t>(event->modifiers().toInt());
    e.windowNumber = windowNumber();
    e.clickCount = type == platform::EventType::leftMouseDown ? 1 : 0;
    e.pressure = type == platform::EventType::leftMouseUp ? 0 : 1;
    const auto delivered = localFilter(e);
    // An empty result means the filter swallowed the event, so neither the view nor the base
    // window sees it.
    if (!delivered) return false;
    if (delivered->type == type && delivered->location == e.location) return true;
    // A substitute: deliver it where it says, in the window's own points.
    const ui::Rect f = frame();
    // Flips y back, relative to the panel's top left: with f.x 500 and f.maxY() 900, location
    // (520, 890) becomes (20, 10).
    const ui::Point local{delivered->location.x - f.x, f.maxY() - delivered->location.y};
    if (delivered->type == platform::EventType::leftMouseUp) scene().pointer().released(local);
    else if (delivered->type == platform::EventType::leftMouseDown) scene().pointer().pressed(local);
    else scene().pointer().moved(local);
    // The scene already has the substitute; returning true would deliver the original as well.
    return false;
}

void IslandPanel::mousePressEvent(QMouseEvent* event) {
    const auto type = event->button() == Qt::RightButton ? platform::EventType::rightMouseDown
                                                         : platform::EventType::leftMouseDown;
    if (passes(event, type)) ui::HostWindow::mousePressEvent(event);
}

void IslandPanel::mouseReleaseEvent(QMouseEvent* event) {
    const auto type = event->button() == Qt::RightButton ? platform::EventType::rightMouseUp
                                                         : platform::EventType::leftMouseUp;
    if (passes(event, type)) ui::HostWindow::mouseReleaseEvent(event);
}

void IslandPanel::mouseMoveEvent(QMouseEvent* event) {
    const auto type = (event->buttons() & Qt::LeftButton) ? platform::EventType::leftMouseDragged
                                                          : platform::EventType::mouseMoved;
    if (passes(event, type)) ui::HostWindow::mouseMoveEvent(event);
}

}  // namespace island
