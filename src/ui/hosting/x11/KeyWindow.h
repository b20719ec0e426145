#pragma once
// Where an X server of a Wayland compositor is the only way on screen (a
// compositor without layer-shell, such as GNOME's), the compositor hands the
// keyboard to the X server only for a window it manages and has activated:
// an override-redirect panel can set the X input focus to itself, but the
// keys still go to whatever native window the compositor focused. A panel
// that must take typing there shows this window instead: an ordinary,
// undecorated, transparent window of one pixel under the panel, which the
// compositor activates, and whose keys (and input-method text) reach the
// panel as if typed into it.
//
// - `take` shows it and, once the manager has mapped it, asks the manager to
//   activate it as of `time` (a press's server time, or the server's present
//   time when 0: the request follows the person's key, so it is newer than
//   anything they did before).
// - `giveBack` hides it; the manager then focuses the window that had the
//   keyboard before, as it does for any window that goes.
// - Keys arrive only while it holds the focus; the panel reads them from it
//   through its ordinary key and input-method handling.
#include <QRasterWindow>
#include <cstdint>
#include <memory>

class QWindow;

namespace ui {

class X11Desktop;

class KeyWindow : public QRasterWindow {
public:
    KeyWindow(QWindow& panel, std::shared_ptr<X11Desktop> desktop);
    ~KeyWindow() override;

    void take(uint32_t time);
    void giveBack();
    bool taken() const { return wanted_; }

protected:
    bool event(QEvent* event) override;
    void exposeEvent(QExposeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void activateNow();

    QWindow& panel_;
    std::shared_ptr<X11Desktop> desktop_;
    bool wanted_ = false;
    bool asked_ = false;  // activation asked for since it was shown
    uint32_t time_ = 0;
};

}  // namespace ui
