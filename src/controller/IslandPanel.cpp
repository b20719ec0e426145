#include "controller/IslandPanel.h"

#include <QDropEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPointer>
#include <QWheelEvent>

#include "app/Log.h"
#include "ui/hosting/QtPointerEvents.h"
#include "ui/hosting/x11/X11Desktop.h"

namespace island {

namespace {

ui::HostOptions panelOptions() {
    ui::HostOptions options;
    options.acceptsKeyboard = false;
    options.ignoresMouse = true;
    options.alwaysOnTop = true;
    // Files dragged from other applications reach the shelf's drop zone.
    options.acceptsDrops = true;
    options.environment.colorScheme = ui::ColorScheme::dark;
    // On a Wayland desktop the island is a layer surface where the
    // compositor offers one: through XWayland an X window above native ones
    // swallows every press over its whole rectangle.
    options.layerShell = true;
    options.log = [](const std::string& line) { app::Log::write(line); };
    return options;
}

}  // namespace

IslandPanel::IslandPanel(rt::MainLoop& loop, platform::EventMonitors& events, std::function<ui::View()> body)
    : ui::HostWindow(loop, std::move(body), panelOptions()), loop_(loop), events_(events) {
    setProperty(platform::kFeedsLocalMonitorsProperty, true);
}

bool IslandPanel::event(QEvent* event) {
    const auto type = event->type();
    if (type == QEvent::Leave && onLayerSurface()) pointerLeftLayer();
    if (type == QEvent::DragEnter || type == QEvent::DragMove || type == QEvent::Drop) {
        const auto* drag = static_cast<const QDropEvent*>(event);
        // text/uri-list, as file managers offer files: what a drag offers is
        // known without asking its source, which may take its time.
        const QMimeData* mime = drag->mimeData();
        const bool offersFiles = mime && mime->hasUrls();
        const ui::Rect f = frame();
        const rt::Point at{f.x + drag->position().x(), f.maxY() - drag->position().y()};
        if (fileDragMoved) fileDragMoved(offersFiles, at);
        // The drop zone may have just appeared: lay it out before it is hit.
        if (type != QEvent::DragMove) renderNow();
    }
    // A drop's files are read with the event loop running: the panel may be
    // gone once it is delivered.
    const QPointer<IslandPanel> alive(this);
    const bool handled = ui::HostWindow::event(event);
    if (!alive) return handled;
    if ((type == QEvent::DragLeave || type == QEvent::Drop) && fileDragEnded) fileDragEnded();
    return handled;
}

void IslandPanel::makeKeyWindow(uint32_t time) {
    if (!acceptsKey) return;
    key_ = true;
    makeKey(time);
}

void IslandPanel::resignKeyWindow() {
    key_ = false;
    setFlag(Qt::WindowDoesNotAcceptFocus, true);
    resignKey();
}

bool IslandPanel::hugsIsland() {
    if (!hugs_) {
        const auto desktop = ui::X11Desktop::shared(loop_);
        hugs_ = desktop && desktop->xwayland();
    }
    return *hugs_;
}

void IslandPanel::setIgnoresMouseEvents(bool ignores) {
    if (ignores == ignoresMouse_) return;
    ignoresMouse_ = ignores;
    setIgnoresMouse(ignores);
}

void IslandPanel::orderFrontRegardless() {
    orderFront();
}

void IslandPanel::notePointer(const QPointF& global) {
    if (!onLayerSurface()) return;
    lastPointer_ = global;
    events_.notePointerOnOwnSurface(ui::pointFromQtGlobal(global, ui::primaryScreenHeight()));
}

void IslandPanel::pointerLeftLayer() {
    // The pointer went on to another client's window, where it is heard of
    // no more: it is taken to be just below the panel where it left, so
    // that what follows the pointer (hover) lets go of the island.
    if (!lastPointer_) return;
    const QRect g = geometry();
    const QPointF below(lastPointer_->x(), g.y() + g.height() + 1);
    lastPointer_.reset();
    const rt::Point at = ui::pointFromQtGlobal(below, ui::primaryScreenHeight());
    events_.notePointerOnOwnSurface(at);
    if (!localFilter) return;
    platform::Event moved;
    moved.type = platform::EventType::mouseMoved;
    moved.location = at;
    moved.timestamp = platform::eventTimestamp(loop_.now());
    moved.windowNumber = windowNumber();
    localFilter(moved);
}

bool IslandPanel::passes(QMouseEvent* event) {
    notePointer(event->globalPosition());
    if (!localFilter) return true;
    auto e = ui::eventFromQt(*event, ui::primaryScreenHeight(), platform::eventTimestamp(loop_.now()));
    if (!e) return true;
    e->windowNumber = windowNumber();
    const auto delivered = localFilter(*e);
    if (!delivered) return false;
    if (delivered->type == e->type && delivered->location == e->location) return true;
    // A substitute: deliver it where it says, in the window's own points.
    const ui::Rect f = frame();
    const ui::Point local{delivered->location.x - f.x, f.maxY() - delivered->location.y};
    if (delivered->type == platform::EventType::leftMouseUp) scene().pointer().released(local);
    else if (delivered->type == platform::EventType::leftMouseDown) scene().pointer().pressed(local);
    else scene().pointer().moved(local);
    return false;
}

void IslandPanel::mousePressEvent(QMouseEvent* event) {
    if (passes(event)) ui::HostWindow::mousePressEvent(event);
}

void IslandPanel::mouseReleaseEvent(QMouseEvent* event) {
    if (passes(event)) ui::HostWindow::mouseReleaseEvent(event);
}

void IslandPanel::mouseMoveEvent(QMouseEvent* event) {
    if (passes(event)) ui::HostWindow::mouseMoveEvent(event);
}

void IslandPanel::wheelEvent(QWheelEvent* event) {
    notePointer(event->globalPosition());
    if (localFilter) {
        auto e = ui::eventFromQt(*event, ui::primaryScreenHeight(), platform::eventTimestamp(loop_.now()));
        e.windowNumber = windowNumber();
        if (!localFilter(e)) {
            event->accept();
            return;
        }
    }
    ui::HostWindow::wheelEvent(event);
}

}  // namespace island
