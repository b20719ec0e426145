#pragma once
// The camera bubble: a small floating window that shows the camera's
// picture in a circle, a rounded square or a wide rounded rectangle, so
// that screen recordings show the speaker's face. It floats above other
// windows, can be dragged anywhere and shows a style picker while the
// pointer is over it. The chosen style is remembered ("bubbleStyle").
//
// The picker is drawn in the bubble's own window, so a recording made while
// the pointer is over the bubble shows it.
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
        rt::Published<bool> hovering{false};
    };

    // The bubble's window: placed in screen points (bottom-left origin).
    class Window {
    public:
        virtual ~Window() = default;
        virtual rt::Rect frame() const = 0;
        virtual void setFrame(const rt::Rect& frame) = 0;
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
    Window* window() { return window_.get(); }
    Model& model() { return model_; }

    // The bubble's drawing (feed, outline) with the picker over it.
    static ui::View view(const MirrorCamera& mirror, Model& model,
                         std::function<void(Style)> select, std::function<void(rt::Size)> drag);
    static WindowFactory hostWindow();

private:
    rt::MainLoop& loop_;
    platform::DefaultsStore& defaults_;
    WindowFactory makeWindow_;
    Model model_;
    std::unique_ptr<Window> window_;
    std::optional<platform::Screen> screen_;
};

}  // namespace creator
