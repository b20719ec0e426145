// A small scene to look at: a toggle, a slider, a picker, a text field and a
// capsule that springs when the toggle flips, driven through the pointer and
// the keyboard and drawn at several instants to PNG files (in
// $VELKA_UI_DEMO_DIR, else ./ui-demo). Not part of the application.
#include <gtest/gtest.h>

#include <QDir>
#include <cstdlib>

#include "SceneTestSupport.h"
#include "ui/controls/Picker.h"
#include "ui/drawing/Renderer.h"
#include "ui/drawing/Shape.h"
#include "ui/controls/Slider.h"
#include "ui/stacks/Stack.h"
#include "ui/drawing/Text.h"
#include "ui/controls/TextField.h"
#include "ui/controls/Toggle.h"
#include "ui/motion/Transaction.h"

using namespace ui;

namespace {

// The state behind the demo scene. The views change it through bindings that keep references to
// its fields, so it has to stay in place while the scene is in use.
struct DemoModel {
    bool expanded = false;
    double level = 0.4;
    int tint = 0;
    std::string name;
};

// The scene is taken as a reference to a pointer because the body is first built while that
// pointer is still null. The setters read it only when a control changes something, and by then
// the test has filled it in.
View demoBody(DemoModel& m, Scene*& scene) {
    auto bind = [&](auto& field) {
        using T = std::decay_t<decltype(field)>;
        return Binding<T>([&field] { return field; },
                          [&field, &scene](const T& v) {
                              field = v;
                              scene->setNeedsRender();
                          });
    };
    // Indexed by the model's tint, so the order and number of colours must match the picker's
    // values 0 to 2.
    const Color tints[] = {Color::blue, Color::pink, Color::green};
    // Unlike the fields bound above, this one is written inside withAnimation, together with the
    // render request. The layout change it causes therefore runs on the spring instead of jumping.
    const Binding<bool> expanded([&m] { return m.expanded; },
                                 [&m, &scene](const bool& v) {
                                     withAnimation(Animation::spring(0.42, 0.78), [&] {
                                         m.expanded = v;
                                         scene->setNeedsRender();
                                     });
                                 });
    // The capsule is 60 wide when collapsed and 240 * level + 60 when expanded. Level 1 gives 300,
    // exactly the width of the track behind it.
    return VStack(
               {.alignment = HorizontalAlignment::leading, .spacing = 12},
               {Toggle("Expanded", expanded).toggleStyle(ToggleStyle::switchStyle).id("toggle"),
                HStack({Text("Level").frame(50, 20, Alignment::leading),
                        Slider(bind(m.level), 0, 1, {.step = 0.05}).frame(160, 20).id("slider")}),
                Picker<int>("Tint", bind(m.tint), {{"Blue", 0}, {"Pink", 1}, {"Green", 2}})
                    .pickerStyle(PickerStyle::segmented)
                    .id("picker"),
                TextField("Your name", bind(m.name)).frame(220, 24).id("field"),
                ZStack({.alignment = Alignment::leading},
                       {Capsule().fill(Color::white.opacity(0.12)),
                        Capsule()
                            .fill(tints[m.tint])
                            .frame(m.expanded ? 240 * m.level + 60 : 60, 28)
                            .overlay(Text(m.name.empty() ? "Hi" : m.name)
                                         .font(12, FontWeight::semibold)
                                         .foregroundStyle(Color::white)
                                         .lineLimit(1)
                                         .padding(Edges::horizontal, 10))
                            .id("capsule")})
                    .frame(300, 28)})
        .padding(20)
        .frame({.maxWidth = inf, .maxHeight = inf, .alignment = Alignment::topLeading})
        .background(Color::ofWhite(0.12))
        .colorScheme(ColorScheme::dark)
        .foregroundStyle(Color::white);
}

TEST(DemoScene, RendersFramesToLookAt) {
    uitest::SceneFixture f;
    DemoModel model;
    Scene* scene = nullptr;
    f.host([&] { return demoBody(model, scene); }, {360, 260}, {.scale = 2});
    scene = f.scene.get();
    const char* env = std::getenv("VELKA_UI_DEMO_DIR");
    const QString dir = env ? QString::fromUtf8(env) : QDir::current().filePath("ui-demo");
    QDir().mkpath(dir);
    auto shoot = [&](const char* name) {
        // A failed assertion here leaves only the lambda, so the test goes on and tries the
        // remaining pictures.
        ASSERT_TRUE(savePng(scene->image(), QDir(dir).filePath(name).toStdString())) << name;
    };
    auto click = [&](Point p) {
        scene->pointer().pressed(p);
        scene->pointer().released(p);
        f.settle();
    };
    shoot("00-start.png");

    const Rect field = *f.frame("field");
    // The click gives the field the focus, which the typed characters need to reach it.
    click(field.center());
    // Each character is sent as an event of its own, carrying text but no key code and no
    // modifiers.
    for (char c : std::string("Velka"))
        scene->keyboard().keyPressed(KeyEvent{0, false, false, false, {c}});
    f.settle();
    const Rect picker = *f.frame("picker");
    click({picker.maxX() - 10, picker.midY()});
    const Rect slider = *f.frame("slider");
    // The knob's centre runs from 8 points inside one end to 8 inside the other. For the width of
    // 160 that is 144 points, and 0.8 of them lands on level 0.8, a whole number of 0.05 steps.
    click({slider.x + 8 + 0.8 * (slider.width - 16), slider.midY()});
    EXPECT_EQ(model.name, "Velka");
    EXPECT_EQ(model.tint, 2);
    EXPECT_NEAR(model.level, 0.8, 1e-9);
    shoot("01-edited.png");

    const Rect toggle = *f.frame("toggle");
    // Taken before the click and counted from the fixture's start, the base that f.at uses, so the
    // instants below are seconds since the toggle flipped.
    const double start = rt::toSeconds(f.loop.now() - f.start);
    click({toggle.maxX() - 8, toggle.midY()});
    EXPECT_TRUE(model.expanded);
    // The model is already expanded, but the clock has not been moved on yet, so the spring still
    // shows its starting width of 60.
    const double narrow = f.frame("capsule")->width;
    for (double t : {0.05, 0.1, 0.2, 0.35, 0.6, 1.0}) {
        f.at(start + t);
        char name[32];
        // The name carries the milliseconds, padded to at least three digits: 0.05 gives 050 and
        // 1.0 gives 1000.
        std::snprintf(name, sizeof name, "02-spring-%03d.png", static_cast<int>(t * 1000));
        shoot(name);
    }
    EXPECT_EQ(narrow, 60);
    // The last instant is 1 s. This spring comes within a thousandth of its change after about
    // 0.63 s and then rests exactly on the target, so the width can be compared for equality: 240
    // * 0.8 + 60 = 252.
    EXPECT_EQ(f.frame("capsule")->width, 240 * 0.8 + 60);
    std::printf("demo frames in %s\n", qPrintable(dir));
}

}  // namespace
