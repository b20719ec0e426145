/*
 * Builds the page that starts countdowns: two rows of presets, then a custom value with its own
 * start button. Each start goes through one local function that hands the timer its length and
 * then calls `close`. The custom minutes live in the caller's published value: the step buttons
 * write it, the observer passes it to the label, and the start button reads it when pressed.
 */
#include "tools/HubTimerPage.h"

#include "app/L10n.h"
#include "island/Observing.h"
#include "island/PanelHeader.h"
#include "tools/TimerIsland.h"
#include "ui/controls/Button.h"
#include "ui/drawing/Image.h"
#include "ui/drawing/Shape.h"
#include "ui/drawing/Text.h"
#include "ui/stacks/Stack.h"

namespace tools {

namespace {

using namespace ui;

// The content shape is the same circle as the background, so the corners of the 26 by 26 frame are
// not part of the button.
View stepButton(const char* symbol, std::function<void()> action) {
    return Button(View(Image(symbol))
                      .font(11, FontWeight::bold)
                      .frame(26, 26)
                      .background(Color::white.opacity(0.1), Circle())
                      .contentShape(Circle()),
                  std::move(action))
        .buttonStyle(ButtonStyle::plain);
}

}  // namespace

// Only exactly 60 is written in hours: 45 gives "45 dk", 60 gives "1 sa", and 120 would give "120
// dk".
std::string HubTimerPage::presetLabel(int minutes) {
    if (minutes == 60) return app::L("%@ sa", {"1"});
    return app::L("%@ dk", {std::to_string(minutes)});
}

View HubTimerPage::body(TimerController& timers, rt::Published<int>& customMinutes,
                        std::function<void()> back, std::function<void()> close) {
    // The button actions run after body() has returned and hold these pointers, so the controller
    // and the published value have to outlive the view.
    TimerController* t = &timers;
    rt::Published<int>* custom = &customMinutes;
    // start() stops a ringing alarm and replaces any countdown.
    auto start = [t, close](int minutes) {
        // The controller takes seconds: 5 minutes become 300.0.
        t->start(minutes * 60.0);
        close();
    };
    return island::observing<int>(customMinutes, [custom, back, start](const int& minutes) {
        std::vector<View> content{island::PanelHeader{app::L("Zamanlayıcı"), back}};
        for (const auto& row : presets) {
            std::vector<View> buttons;
            for (int m : row) {
                // Each action copies its own `m`. The ids stay unique only while no number occurs
                // twice in `presets`.
                buttons.push_back(
                    Button(Text(presetLabel(m))
                               .font(12, FontWeight::semibold)
                               .frame(FlexFrameOptions{.maxWidth = inf, .minHeight = 26})
                               .background(Color::white.opacity(0.1), Capsule())
                               .contentShape(Capsule()),
                           [start, m] { start(m); })
                        .buttonStyle(ButtonStyle::plain)
                        .id("preset-" + std::to_string(m)));
            }
            content.push_back(
                HStack({.alignment = VerticalAlignment::center, .spacing = 6}, std::move(buttons)));
        }
        // The actions read `**custom` at the press instead of capturing `minutes`. The steps clamp
        // at both ends: from 20 down it goes 15, 10, 5, 1, and one step up from 1 gives 6; 238
        // goes up to 240.
        content.push_back(
            HStack({.alignment = VerticalAlignment::center, .spacing = 8},
                   {stepButton("minus", [custom] { *custom = minus(**custom); }).id("custom-minus"),
                    Text(app::L("%@ dk", {std::to_string(minutes)}))
                        .font(13, FontWeight::semibold, FontDesign::rounded)
                        .monospacedDigit()
                        .frame(FlexFrameOptions{.minWidth = 52}),
                    stepButton("plus", [custom] { *custom = plus(**custom); }).id("custom-plus"),
                    Spacer(),
                    Button(Text(app::L("Başlat"))
                               .font(12, FontWeight::semibold)
                               .foregroundColor(Color::black)
                               .padding(Edges::horizontal, 14)
                               .frame({.height = 26})
                               .background(TimerIsland::tint, Capsule())
                               .contentShape(Capsule()),
                           [start, custom] { start(**custom); })
                        .buttonStyle(ButtonStyle::plain)
                        .id("custom-start")})
                .padding(Edges::top, 2));
        return VStack({.alignment = HorizontalAlignment::leading, .spacing = 6},
                      std::move(content));
    });
}

}  // namespace tools
