#pragma once
// A scene on the virtual-time loop, for tests of animation, state, input and
// controls, with a presenter that records menus, colour dialogs and drags.
#include <memory>

#include "UiTestSupport.h"
#include "rt/VirtualLoop.h"
#include "ui/hosting/Presenter.h"
#include "ui/hosting/Scene.h"

namespace uitest {

struct RecordingPresenter : ui::Presenter {
    std::vector<ui::MenuItem> menu;
    std::optional<ui::Point> menuAt;
    std::function<void(const ui::Color&)> colorPicked;
    std::optional<ui::Color> colorInitial;
    std::vector<ui::DragPayload> drags;

    void showMenu(const std::vector<ui::MenuItem>& items, ui::Point at) override {
        menu = items;
        menuAt = at;
    }
    void showColorDialog(const ui::Color& initial, bool,
                         std::function<void(const ui::Color&)> picked) override {
        colorInitial = initial;
        colorPicked = std::move(picked);
    }
    void startDrag(const ui::DragPayload& payload, ui::Point) override { drags.push_back(payload); }
    // Chooses the menu entry titled `title` (looking into sections).
    bool choose(const std::string& title) {
        std::function<bool(const std::vector<ui::MenuItem>&)> find =
            [&](const std::vector<ui::MenuItem>& items) {
                for (const auto& m : items) {
                    if (m.kind == ui::MenuItem::Kind::section && find(m.children)) return true;
                    if (m.title == title && m.action && m.enabled) {
                        auto fn = m.action;
                        fn();
                        return true;
                    }
                }
                return false;
            };
        return find(menu);
    }
};

class SceneFixture {
public:
    SceneFixture() { guiApp(); }

    // Tests draw at 1x unless they say otherwise.
    ui::Scene& host(std::function<ui::View()> body, ui::Size size = {200, 100},
                    ui::SceneOptions options = {.scale = 1}) {
        if (!options.presenter) options.presenter = &presenter;
        scene = std::make_unique<ui::Scene>(loop, std::move(body), size, options);
        start = loop.now();
        scene->renderNow();
        return *scene;
    }
    // Moves the clock to `t` seconds after the scene was made (frames run on
    // the way) and draws one frame exactly then.
    void at(double t) {
        const auto target = start + rt::seconds(t);
        if (target > loop.now()) loop.advance(target - loop.now());
        scene->renderNow();
    }
    // Runs what is posted (a render asked for, lifecycle handlers).
    void settle() { loop.runPending(); }
    std::optional<ui::Rect> frame(std::string_view tag) const {
        return scene->layout()->frame(tag);
    }

    rt::VirtualLoop loop;
    RecordingPresenter presenter;
    std::unique_ptr<ui::Scene> scene;
    rt::MonoTime start{};
};

}  // namespace uitest
