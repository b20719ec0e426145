// The island on a screen without a notch (every desktop screen) and below the
// menu bar: the hub's pages, the search panel, the clipboard picker and the
// teleprompter's page get the room they are laid out for. Each is drawn at
// 2x for people to look at.
#include "IslandControllerFixture.h"

#include <map>
#include <set>

#include "creator/PrompterModel.h"
#include "island/IslandView.h"
#include "support/Snapshots.h"
#include "tools/ClipboardPicker.h"
#include "tools/SearchModel.h"
#include "ui/UiTestSupport.h"
#include "ui/core/Node.h"
#include "ui/drawing/PlacedText.h"
#include "ui/hosting/Scene.h"

namespace islandtest {
namespace {

using Page = hub::HubState::Page;

class IslandFloatingTest : public IslandControllerTest {
protected:
    // The island as the panel draws it, in a scene of its own at 2x.
    void shoot(const std::string& name) {
        advance(1);
        const ui::Size max = model().maximumSize();
        ui::Scene scene(loop, [this] { return ui::View(island::IslandView(model())); }, max,
                        ui::SceneOptions{.scale = 2});
        scene.renderNow();
        loop.runPending();
        advance(1);
        scene.renderNow();
        layout = scene.layout();
        EXPECT_TRUE(testsupport::saveSnapshot(scene.image(), "island-floating", name + ".png"));
    }
    // Whether the view `tag` lies whole inside the island's content.
    void expectInside(std::string_view tag) {
        const auto f = layout->frame(tag);
        ASSERT_TRUE(f) << tag;
        const ui::Size island = model().islandSize();
        const double left = (model().maximumSize().width - island.width) / 2;
        EXPECT_GE(f->x, left) << tag;
        EXPECT_LE(f->maxX(), left + island.width) << tag;
        EXPECT_LE(f->maxY(), island.height) << tag;
    }

    // What the island shows that it cuts at its sides, named; and the texts
    // it shows cut short to an ellipsis. What lies wholly outside it (a
    // pager's other pages, sections scrolled away) is not shown, and the hub
    // scrolls, so its lower edge cuts nothing.
    struct Shown {
        std::vector<std::string> outside;
        std::set<std::string> cut;
    };
    Shown shown() {
        const ui::Size island = model().islandSize();
        const double left = (model().maximumSize().width - island.width) / 2;
        const ui::Rect inside{left - 0.5, -0.5, island.width + 1, island.height + 1};
        Shown out;
        std::vector<const ui::Element*> pending{&layout->root()};
        while (!pending.empty()) {
            const ui::Element* e = pending.back();
            pending.pop_back();
            for (const ui::Element* child : e->children) pending.push_back(child);
            if (!e->node || !e->placed) continue;
            const ui::Rect f = e->frame;
            const bool visible = f.width > 0 && f.height > 0 && f.x < inside.maxX() && f.maxX() > inside.x &&
                                 f.y < inside.maxY() && f.maxY() > inside.y;
            if (!visible) continue;
            const auto text = ui::placedText(*e);
            if (text && text->truncated) out.cut.insert(text->text);
            // The island's own layers and a pager's strip of pages are wider.
            if (f.width < inside.width && (f.x < inside.x || f.maxX() > inside.maxX() || f.y < inside.y))
                out.outside.push_back((text ? "\"" + text->text + "\"" : e->tag ? *e->tag : std::string("element")) +
                                      " at " + std::to_string(int(f.x)) + "," + std::to_string(int(f.y)) + " " +
                                      std::to_string(int(f.width)) + "x" + std::to_string(int(f.height)));
        }
        return out;
    }

    std::shared_ptr<const ui::LayoutResult> layout;
};

struct Placement {
    const char* name;
    platform::Screen screen;
    const char* setting;
};

class EveryPage : public IslandFloatingTest, public testing::WithParamInterface<Placement> {};

TEST_P(EveryPage, FitsTheIsland) {
    const Placement& p = GetParam();
    const std::vector<std::pair<Page, const char*>> pages{
        {Page::home, "home"},         {Page::timer, "timer"},   {Page::audio, "audio"},
        {Page::focus, "focus"},       {Page::shelf, "shelf"},   {Page::quick, "quick"},
        {Page::wifi, "wifi"},         {Page::bluetooth, "bluetooth"}, {Page::awake, "awake"},
        {Page::mirror, "mirror"},     {Page::prompter, "prompter"}, {Page::song, "song"}};
    // The texts each page cuts at the island's full size, under the notch.
    screens.setScreens({notchedScreen(185)});
    make();
    std::map<Page, std::set<std::string>> cutUnderTheNotch;
    for (const auto& [page, name] : pages) {
        controller->openHubPage(page);
        shoot(std::string("notch-hub-") + name);
        cutUnderTheNotch[page] = shown().cut;
    }
    controller->closeHub();

    screens.setScreens({p.screen});
    setStyle([&](app::StatusStyle& s) { s.islandPlacement = p.setting; });
    advance(1);
    ASSERT_EQ(model().notchSize.value().width, 0);
    const std::string prefix = std::string(p.name) + "-";
    for (const auto& [page, name] : pages) {
        SCOPED_TRACE(name);
        controller->openHubPage(page);
        shoot(prefix + "hub-" + name);
        // The same room as under the standard notch, and the page whole in
        // it: nothing cut at its sides, no text cut that the notch's island
        // shows whole.
        EXPECT_EQ(model().islandSize().width, 433);
        const Shown here = shown();
        EXPECT_EQ(here.outside, std::vector<std::string>{});
        for (const auto& text : here.cut) EXPECT_TRUE(cutUnderTheNotch[page].contains(text)) << text;
    }
    // The teleprompter can be started: its Start button is on the island.
    controller->prompter().text = std::string("Merhaba.");
    controller->openHubPage(Page::prompter);
    shoot(prefix + "hub-prompter-script");
    expectInside("prompter-start");
    expectInside("prompter-microphone-switch");
    controller->closeHub();

    // Search rows, whole.
    std::filesystem::create_directories(home.path() / "Documents");
    for (const char* file : {"Safari notes from the long meeting.txt", "safety checklist.pdf"})
        (void)rt::writeFileAtomic(home.path() / "Documents" / file, "x");
    controller->toggleSearch();
    controller->searchModel()->setQuery("saf");
    advance(1);
    shoot(prefix + "search");
    expectInside("search-field");
    expectInside("search-row-0");
    controller->toggleSearch();

    // The clipboard picker with two items.
    pasteboard.setString("a first copied line");
    advance(0.6);
    pasteboard.setString("https://example.com/a/second/copied/link");
    advance(0.6);
    controller->toggleClipboardPicker();
    shoot(prefix + "picker");
    expectInside("picker-search");
}

INSTANTIATE_TEST_SUITE_P(
    Floating, EveryPage,
    testing::Values(Placement{"desktop", externalScreen(1, {0, 0, 1512, 982}), "auto"},
                    Placement{"below-menu-bar", notchedScreen(185), "below"}),
    [](const testing::TestParamInfo<Placement>& info) {
        std::string name = info.param.name;
        std::replace(name.begin(), name.end(), '-', '_');
        return name;
    });

}  // namespace
}  // namespace islandtest
