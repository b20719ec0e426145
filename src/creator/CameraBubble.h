#pragma once
// The camera bubble: a small floating window that shows the camera's
// picture in a circle, a rounded square or a wide rounded rectangle, so
// that screen recordings show the speaker's face. It floats above other
// windows, can be dragged anywhere and shows a style picker while the
// pointer is over it. The chosen style is remembered ("bubbleStyle").
//
// The picker floats in a window of its own over the bubble's lower edge, so
// that the application's screen recordings can leave it out while the
// bubble itself is recorded. It shows while the pointer is over the bubble
// or the picker, and a moment after, so the pointer can cross between them.
//
// Main thread only.
#include <functional>
#include <memory>
#include <optional>

#include "platform/Screens.h"
#include "rt/MainLoop.h"
#include "rt/Published.h"
#include "ui/core/View.h"
#include "ui/drawing/Shape.h"

namespace platform {
class DefaultsStore;
}

namespace creator {

class MirrorCamera;

class CameraBubble {
public:
    enum class Style { circle, square, wide };
    struct StyleInfo {
        Style style;
        const char* raw;
        double width, height;
        const char* symbol;
        const char* label;
    };
    static const StyleInfo& info(Style style);
    static constexpr Style allStyles[] = {Style::circle, Style::square, Style::wide};
    static ui::Shape shape(Style style);

    struct Model {
        rt::Published<Style> style{Style::circle};
        rt::Published<bool> hovering{false};        // the pointer over the bubble
        rt::Published<bool> pickerHovering{false};  // over the picker
        rt::Published<bool> pickerShown{false};
    };

    // The bubble's window: placed in screen points (bottom-left origin).
    class Window {
    public:
        virtual ~Window() = default;
        virtual rt::Rect frame() const = 0;
        virtual void setFrame(const rt::Rect& frame) = 0;
        // The picker's own window (0: none).
        virtual int64_t pickerWindowNumber() const { return 0; }
    };
    using WindowFactory = std::function<std::unique_ptr<Window>(
        rt::MainLoop&, const rt::Rect& frame, std::function<ui::View()> body, CameraBubble&)>;

    CameraBubble(rt::MainLoop& loop, platform::DefaultsStore& defaults,
                 WindowFactory makeWindow = hostWindow());
    ~CameraBubble();

    void show(MirrorCamera& mirror, const platform::Screen& screen);
    void hide();
    void select(Style style);
    bool shown() const { return window_ != nullptr; }
    // What screen recordings leave out: the picker's window (0: none).
    int64_t pickerWindowNumber() const { return window_ ? window_->pickerWindowNumber() : 0; }
    Window* window() { return window_.get(); }
    Model& model() { return model_; }

    // The bubble's drawing (feed, outline), dragged by `drag`.
    static ui::View view(const MirrorCamera& mirror, Model& model,
                         std::function<void(rt::Size)> drag);
    // The style picker, and where its window sits over a bubble's frame.
    static ui::View picker(Model& model, std::function<void(Style)> select);
    static rt::Rect pickerFrame(const rt::Rect& bubble, Style style);
    static WindowFactory hostWindow();

private:
    rt::MainLoop& loop_;
    platform::DefaultsStore& defaults_;
    WindowFactory makeWindow_;
    void pointerMoved(bool overBubbleOrPicker);

    Model model_;
    rt::Subscription overBubble_, overPicker_;
    rt::WorkItem hidePicker_;
    rt::Lifetime lifetime_;
    std::unique_ptr<Window> window_;
    std::optional<platform::Screen> screen_;
};

}  // namespace creator
