/*
 * Shows the camera in a small draggable window, with a second window for choosing its shape. Model
 * is the shared state: hover callbacks in the two views write hovering and pickerHovering, the
 * constructor's subscriptions turn those into pickerShown, and HostedBubble shows or hides the
 * picker window from that. A press in the picker goes through select, which stores the style,
 * saves it and resizes the window. The windows exist between show and hide, and their views hold
 * bare pointers to the model and the camera, so both must outlive them.
 */
#include "creator/CameraBubble.h"

#include <algorithm>

#include "app/L10n.h"
#include "creator/MirrorCamera.h"
#include "creator/MirrorFeed.h"
#include "platform/Defaults.h"
#include "ui/controls/Button.h"
#include "ui/controls/ControlStyle.h"
#include "ui/drawing/Font.h"
#include "ui/drawing/Image.h"
#include "ui/hosting/HostWindow.h"
#include "ui/motion/Animation.h"
#include "ui/motion/Transaction.h"
#include "ui/stacks/Stack.h"

namespace creator {

namespace {

constexpr const char* kStyle = "bubbleStyle";

class HostedBubble : public CameraBubble::Window {
public:
    HostedBubble(rt::MainLoop& loop, const rt::Rect& frame, std::function<ui::View()> body,
                 CameraBubble& bubble)
        : bubble_(bubble),
          window_(loop, std::move(body), ui::HostOptions{}),
          picker_(loop, [&bubble] {
              return CameraBubble::picker(bubble.model(), [&bubble](CameraBubble::Style s) {
                  bubble.select(s);
              });
          }) {
        window_.setFrame(frame);
        window_.observe(bubble.model().style.publisher());
        window_.show();
        picker_.setFrame(CameraBubble::pickerFrame(frame, *bubble.model().style));
        picker_.observe(bubble.model().style.publisher());
        // Made now, so that its number is known before it first shows.
        (void)picker_.winId();
        shown_ = bubble.model().pickerShown.publisher().sink([this](const bool& on) {
            if (on) picker_.show();
            else picker_.hide();
        });
    }
    rt::Rect frame() const override { return window_.frame(); }
    // The picker's place depends on the model's style as well as on the frame, so a new style has
    // to be stored before this is called, as select does.
    void setFrame(const rt::Rect& frame) override {
        window_.setFrame(frame);
        window_.setNeedsRender();
        picker_.setFrame(CameraBubble::pickerFrame(frame, *bubble_.model().style));
    }
    int64_t pickerWindowNumber() const override { return static_cast<int64_t>(picker_.winId()); }

private:
    CameraBubble& bubble_;
    ui::HostWindow window_;
    ui::HostWindow picker_;
    // Declared last so that it is destroyed first: its callback uses picker_.
    rt::Subscription shown_;
};

// Three buttons 28 wide, two gaps of 2 and 4 of padding at each end: 84 + 4 + 8 = 96. It has to
// match the sizes used in picker, and a further style would need a wider one.
constexpr double kPickerWidth = 3 * 28 + 2 * 2 + 2 * 4;
constexpr double kPickerHeight = 24;

}  // namespace

const CameraBubble::StyleInfo& CameraBubble::info(Style style) {
    // Indexed by the enum's value, so the rows must stay in the order of Style. The second column
    // is what select saves and the constructor compares against.
    static const StyleInfo table[] = {
        {Style::circle, "circle", 190, 190, "circle", "Daire"},
        {Style::square, "square", 190, 190, "square", "Kare"},
        {Style::wide, "wide", 304, 171, "rectangle", "Geniş"},
    };
    return table[int(style)];
}

ui::Shape CameraBubble::shape(Style style) {
    switch (style) {
        case Style::circle:
            return ui::Circle();
        case Style::square:
            return ui::RoundedRectangle(32);
        case Style::wide:
            return ui::RoundedRectangle(24);
    }
    return ui::Circle();
}

CameraBubble::CameraBubble(rt::MainLoop& loop, platform::DefaultsStore& defaults,
                           WindowFactory makeWindow)
    : loop_(loop), defaults_(defaults), makeWindow_(std::move(makeWindow)) {
    const auto raw = defaults_.string(kStyle).value_or("");
    // A missing or unknown saved value falls back to the circle.
    model_.style = raw == "square" ? Style::square : raw == "wide" ? Style::wide : Style::circle;
    // Published values reach a subscriber before they are stored.
    overBubble_ = model_.hovering.publisher().sink(
        lifetime_.guard([this](const bool& on) { pointerMoved(on || *model_.pickerHovering); }));
    overPicker_ = model_.pickerHovering.publisher().sink(
        lifetime_.guard([this](const bool& on) { pointerMoved(on || *model_.hovering); }));
}

// Leaving the bubble starts the 0.2 second wait; entering the picker within it cancels the hide,
// so the picker stays up while the pointer crosses.
void CameraBubble::pointerMoved(bool over) {
    hidePicker_.cancel();
    if (over) {
        if (!*model_.pickerShown) model_.pickerShown = true;
        return;
    }
    if (!*model_.pickerShown) return;
    hidePicker_ = loop_.after(rt::seconds(0.2), lifetime_.guard([this] { model_.pickerShown = false; }));
}

CameraBubble::~CameraBubble() = default;

void CameraBubble::show(MirrorCamera& mirror, const platform::Screen& screen) {
    if (window_) return;
    const auto& i = info(*model_.style);
    const rt::Rect frame{screen.visibleFrame.x + 40, screen.visibleFrame.y + 40, i.width, i.height};
    screen_ = screen;
    MirrorCamera* m = &mirror;
    window_ = makeWindow_(
        loop_, frame,
        // The window is the bubble's own, so it never outlives `this`.
        [this, m] {
            return view(
                *m, model_,
                [this](rt::Size delta) {
                    // window_ is still empty while makeWindow_ runs, and after hide.
                    if (!window_) return;
                    auto f = window_->frame();
                    f.x += delta.width;
                    // Drag offsets grow downwards and screen points upwards: a drag of (10, 5)
                    // moves the frame to x + 10, y - 5.
                    f.y -= delta.height;
                    window_->setFrame(f);
                });
        },
        *this);
}

void CameraBubble::hide() {
    // With the windows gone, no view is left to report the pointer leaving, so the flags are
    // cleared by hand; otherwise the next show would begin as if the pointer were still there.
    window_.reset();
    hidePicker_.cancel();
    model_.hovering = false;
    model_.pickerHovering = false;
    model_.pickerShown = false;
}

void CameraBubble::select(Style style) {
    if (!window_ || style == *model_.style) return;
    model_.style = style;
    defaults_.set(kStyle, platform::DefaultsValue(info(style).raw));
    const auto& i = info(style);
    auto f = window_->frame();
    double x = f.x, y = f.y;
    if (screen_) {
        // The lower left corner is kept, so a larger style grows to the right and up, and those
        // are the edges checked. On a visible area from 0 to 1440, a 190-wide bubble at x = 1250
        // that turns wide (304) moves to 1136.
        x = std::min(x, screen_->visibleFrame.x + screen_->visibleFrame.width - i.width);
        y = std::min(y, screen_->visibleFrame.y + screen_->visibleFrame.height - i.height);
    }
    window_->setFrame({x, y, i.width, i.height});
}

ui::View CameraBubble::view(const MirrorCamera& mirror, Model& model,
                            std::function<void(rt::Size)> drag) {
    const Style style = *model.style;
    const ui::Shape outline = shape(style);
    // The 3-point stroke is centred on its path, so an inset of half that, 1.5, keeps the border
    // within the outline.
    ui::View feed = ui::View(MirrorFeed{mirror, outline})
                        .overlay(outline.inset(1.5).stroke(ui::Color::white, 3))
                        .padding(4);
    Model* mp = &model;
    // This nearly invisible layer on top carries the drag, hover and help. It is clipped and
    // padded like the feed, so that both cover the same shape.
    ui::View controls = ui::Fill(ui::Color::black.opacity(0.01))
                            .gesture(ui::DragGesture{.minimumDistance = 1,
                                                     .onChanged = [drag](const ui::DragValue& v) {
                                                         if (drag) drag(v.translation);
                                                     }})
                            .clipShape(outline)
                            .padding(4)
                            .onHover([mp](bool inside) { mp->hovering = inside; })
                            .help(app::L("Taşımak için sürükle"));
    return ui::ZStack({feed, controls}).id("camera-bubble");
}

ui::View CameraBubble::picker(Model& model, std::function<void(Style)> select) {
    const Style style = *model.style;
    std::vector<ui::View> buttons;
    for (Style s : allStyles) {
        const auto& i = info(s);
        std::string symbol = i.symbol;
        // The current style gets the filled symbol, such as circle.fill.
        if (s == style) symbol += ".fill";
        buttons.push_back(ui::Button(ui::View(ui::Image(symbol))
                                         .font(ui::Font::system(11, ui::FontWeight::semibold))
                                         .foregroundStyle(ui::Color::white)
                                         .frame(28, 24)
                                         .contentShape(ui::Rectangle()),
                                     [select, s] {
                                         if (select) select(s);
                                     })
                              .buttonStyle(ui::ButtonStyle::plain)
                              .help(app::L(i.label))
                              .id(std::string("bubble-style-") + i.raw));
    }
    Model* mp = &model;
    return ui::HStack({.spacing = 2}, std::move(buttons))
        .padding(ui::Edges::horizontal, 4)
        .background(ui::Color::black.opacity(0.6), ui::Capsule())
        .frame(kPickerWidth, kPickerHeight)
        .onHover([mp](bool inside) { mp->pickerHovering = inside; })
        .id("bubble-picker");
}

rt::Rect CameraBubble::pickerFrame(const rt::Rect& bubble, Style style) {
    // Over the bubble's lower edge, inside its outline (a circle's is
    // further in); screen points grow upwards.
    const double lift = 4 + (style == Style::circle ? 22 : 12);
    // For a circle at (40, 40), 190 wide: x = 40 + (190 - 96) / 2 = 87 and y = 40 + 26 = 66.
    return {bubble.x + (bubble.width - kPickerWidth) / 2, bubble.y + lift, kPickerWidth,
            kPickerHeight};
}

CameraBubble::WindowFactory CameraBubble::hostWindow() {
    return [](rt::MainLoop& loop, const rt::Rect& frame, std::function<ui::View()> body,
              CameraBubble& bubble) -> std::unique_ptr<Window> {
        return std::make_unique<HostedBubble>(loop, frame, std::move(body), bubble);
    };
}

}  // namespace creator
