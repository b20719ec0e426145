// The standard controls, driven through a scene's pointer and keyboard
// dispatch, with a presenter that records menus, colour dialogs and drags.
#include <gtest/gtest.h>

#include <Qt>

#include "SceneTestSupport.h"
#include "support/Snapshots.h"
#include "ui/controls/Button.h"
#include "ui/controls/ColorPicker.h"
#include "ui/controls/ContextMenu.h"
#include "ui/controls/ControlSupport.h"
#include "ui/controls/DisclosureGroup.h"
#include "ui/controls/Form.h"
#include "ui/controls/Menu.h"
#include "ui/controls/Picker.h"
#include "ui/controls/ProgressView.h"
#include "ui/controls/ScrollView.h"
#include "ui/drawing/Shape.h"
#include "ui/controls/Slider.h"
#include "ui/stacks/Stack.h"
#include "ui/drawing/Text.h"
#include "ui/controls/Toggle.h"
#include "ui/hosting/UriList.h"

using namespace ui;

namespace {

// Tests host a body closure that captures their local variables by reference. They drive the
// scene's dispatchers directly and then compare the locals, the frames found by tag or the calls
// the presenter recorded. A local changed outside a binding shows only after setNeedsRender() and
// settle(), so tests that flip a flag by hand call both before they look again.
class ControlsTest : public ::testing::Test, public uitest::SceneFixture {
protected:
    // Press and release fall on the same point with no move between them, so this is a click and
    // cannot turn into a drag. It settles last, so callers can check state and frames straight
    // away.
    void clickAt(Point p) {
        scene->pointer().pressed(p);
        scene->pointer().released(p);
        settle();
    }
    // The tag must belong to a view that is shown at this moment, because the frame is
    // dereferenced without a check. The frame is looked up on each call and so follows layout
    // changes.
    void click(const char* tag) {
        const Rect f = *frame(tag);
        clickAt(f.center());
    }
    // Getter and setter both hold a reference to the caller's variable, so it has to outlive every
    // use of the binding.
    template <class T>
    Binding<T> bind(T& value) {
        return Binding<T>([&value] { return value; },
                          [this, &value](const T& v) {
                              value = v;
                              // The value is a plain variable that cannot announce its own change,
                              // so the setter has to ask for the render itself.
                              scene->setNeedsRender();
                          });
    }
};

TEST_F(ControlsTest, ButtonsClickDefaultActionAndDisabled) {
    int saved = 0, later = 0;
    bool disabled = false;
    host([&] {
        return HStack({Button("Later", [&] { ++later; }).id("later"),
                       Button("Save", [&] { ++saved; })
                           .keyboardShortcut(KeyboardShortcut::defaultAction)
                           .disabled(disabled)
                           .id("save")});
    });
    click("later");
    click("save");
    EXPECT_EQ(later, 1);
    EXPECT_EQ(saved, 1);
    // Return reaches the button through its default action shortcut, without a click or focus
    // being set up first. The count goes from 1 to 2.
    EXPECT_TRUE(scene->keyboard().keyPressed({Qt::Key_Return}));
    EXPECT_EQ(saved, 2);
    // The body reads this flag by reference when it is evaluated. It is set directly and not
    // through a binding, hence the explicit render request after it.
    disabled = true;
    scene->setNeedsRender();
    settle();
    click("save");
    // A disabled default button must also leave the key unhandled, so keyPressed reports false.
    // The unchanged count covers both the click and the key.
    EXPECT_FALSE(scene->keyboard().keyPressed({Qt::Key_Return}));
    EXPECT_EQ(saved, 2);
    // The default button wears the accent colour, the other a plain bezel.
    disabled = false;
    scene->setNeedsRender();
    settle();
    const Rect s = *frame("save"), l = *frame("later");
    // Four points in from the corner lies inside the bezel but away from the centred label, so the
    // sample is the button's background and not its text.
    EXPECT_EQ(uitest::pixelAt(scene->image(), s.x + 4, s.y + 4, 1),
              controls::accent().toQColor(ColorScheme::light));
    EXPECT_NE(uitest::pixelAt(scene->image(), l.x + 4, l.y + 4, 1),
              controls::accent().toQColor(ColorScheme::light));
}

TEST_F(ControlsTest, PlainButtonsAreHitOnlyWhereTheyDraw) {
    int taps = 0;
    // The 60 by 60 frame is applied outside the button, around a circle of 20. With the circle
    // centred at (30, 30) and a radius of 10, a click at (3, 3) is inside the tagged frame yet
    // well outside the drawing.
    host([&] {
        return Button(Circle().fill(Color::black).frame(20, 20), [&] { ++taps; })
            .buttonStyle(ButtonStyle::plain)
            .frame(60, 60)
            .id("b");
    });
    const Rect f = *frame("b");
    clickAt({f.x + 3, f.y + 3});  // a corner outside the circle
    EXPECT_EQ(taps, 0);
    clickAt(f.center());
    EXPECT_EQ(taps, 1);
}

TEST_F(ControlsTest, TogglesFlipAndTakeTheirFormLook) {
    bool on = false;
    // Both toggles are bound to the same variable. The checkbox turns it on, and the switch must
    // then show it as on for its click to turn it off again.
    host(
        [&] {
            return VStack(
                {Toggle("Checkbox", bind(on)).id("box"),
                 Form({Section({Toggle("Switch", bind(on)).id("switch")})}).frame(240, 120)});
        },
        {300, 200});
    click("box");
    EXPECT_TRUE(on);
    const Rect row = *frame("switch");
    // Ten points in from the trailing edge can only hit the switch if it is drawn there, not next
    // to its label.
    clickAt({row.maxX() - 10, row.midY()});
    EXPECT_FALSE(on);
    // In the form the switch sits at the trailing end of the row.
    EXPECT_GT(row.width, 150);
}

TEST_F(ControlsTest, SliderFollowsThePointerInSteps) {
    double value = 1;
    std::vector<bool> editing;
    host([&] {
        return Slider(bind(value), 0.8, 1.3,
                      {.step = 0.05, .onEditingChanged = [&](bool e) { editing.push_back(e); }})
            .frame(116, 20)
            .id("s");
    });
    const Rect f = *frame("s");
    // 116 wide: the knob's centre runs over 100 points from x + 8.
    scene->pointer().pressed({f.x + 8, f.midY()});
    EXPECT_NEAR(value, 0.8, 1e-9);
    // The span is 0.5, so 0.52 of it is 0.26 above 0.8. That is 5.2 steps of 0.05, which rounds to
    // 5 steps and gives 1.05.
    scene->pointer().moved({f.x + 8 + 52, f.midY()});  // 0.52 of the span: 1.06 -> 1.05
    EXPECT_NEAR(value, 1.05, 1e-9);
    // This point is far beyond the 116 point width. The slider keeps following a pointer pressed
    // on it, and the value stops at the upper bound.
    scene->pointer().moved({f.x + 200, f.midY()});
    EXPECT_NEAR(value, 1.3, 1e-9);
    scene->pointer().released({f.x + 200, f.midY()});
    settle();
    // Editing is reported once at the press and once at the release; the moves in between add no
    // calls.
    EXPECT_EQ(editing, (std::vector<bool>{true, false}));
    // The same mapping without a scene: (58 - 8) / 100 is half of the span from -3 to 3, which is
    // 0 and already on a step.
    EXPECT_NEAR(sliderValue(58, 116, -3, 3, 0.5), 0, 1e-9);
}

TEST_F(ControlsTest, SegmentedAndPopUpPickers) {
    enum class Shape3 { filled, classic, ring };
    Shape3 shape = Shape3::filled;
    int weight = 400;
    host(
        [&] {
            return VStack(
                {Picker<Shape3>("Shape", bind(shape),
                                {{"Fill", Shape3::filled},
                                 {"Classic", Shape3::classic},
                                 {"Ring", Shape3::ring}})
                     .pickerStyle(PickerStyle::segmented)
                     .labelsHidden()
                     .id("segments"),
                 Picker<int>("Weight", bind(weight),
                             {{"Normal", 400}, PickerOption<int>::divider(), {"Bold", 700}})
                     .id("popup")});
        },
        {300, 120});
    const Rect seg = *frame("segments");
    // Segments are laid out in option order, so a point just inside the trailing edge belongs to
    // the last one, Ring.
    clickAt({seg.maxX() - 5, seg.midY()});
    EXPECT_EQ(shape, Shape3::ring);
    click("popup");
    // The divider takes a place in the menu like an option does, so two options and one divider
    // make three entries and Bold is at index 2. The check mark is on Normal because weight is
    // still 400.
    ASSERT_EQ(presenter.menu.size(), 3u);
    EXPECT_TRUE(presenter.menu[0].checked);
    EXPECT_EQ(presenter.menu[1].kind, MenuItem::Kind::divider);
    EXPECT_FALSE(presenter.menu[2].checked);
    // The menu is anchored to the bottom edge of the picker, with a point of tolerance for
    // rounding.
    EXPECT_NEAR(presenter.menuAt->y, frame("popup")->maxY(), 1);
    EXPECT_TRUE(presenter.choose("Bold"));
    settle();
    EXPECT_EQ(weight, 700);
}

TEST_F(ControlsTest, APopUpInAFormRowOpensUnderItsButtonNotTheRow) {
    int weight = 400;
    host([&] {
        return Form({Section({}, {Picker<int>("Weight", bind(weight),
                                              {{"Normal", 400}, {"Bold", 700}})
                                       .id("row")})});
    }, {500, 120});
    const Rect row = *frame("row");
    // The button stands at the row's trailing edge.
    clickAt({row.maxX() - 10, row.midY()});
    ASSERT_TRUE(presenter.menuAt);
    // The two bounds rule out the wrong anchors. A menu placed at the row's leading edge fails the
    // first, and one placed at the pointer, 10 points from the trailing edge, fails the second.
    EXPECT_GT(presenter.menuAt->x, row.x + row.width / 2);
    EXPECT_LT(presenter.menuAt->x, row.maxX() - 40);
    EXPECT_NEAR(presenter.menuAt->y, row.maxY(), 4);
}

TEST_F(ControlsTest, MenusAndContextMenus) {
    std::string chosen;
    host([&] {
        return HStack(
            {Menu(Text("Camera"),
                  {MenuItem::section("Camera",
                                     {MenuItem::toggle("Auto", true, [&] { chosen = "auto"; })}),
                   MenuItem::button("Effects", [&] { chosen = "fx"; })})
                 .menuStyle(MenuStyle::borderlessButton)
                 .menuIndicatorHidden()
                 .id("menu"),
             Fill(Color::gray)
                 .frame(40, 40)
                 .contextMenu({MenuItem::button("Remove", [&] { chosen = "removed"; })})
                 .id("item")});
    });
    click("menu");
    // Auto sits inside a section, so this also checks that an entry in a section can be chosen by
    // its title.
    EXPECT_TRUE(presenter.choose("Auto"));
    EXPECT_EQ(chosen, "auto");
    // The context menu is requested directly for a scene point. The result tells whether a view
    // there offers one, which is why the last call, at a point with no such view, expects false.
    EXPECT_TRUE(showContextMenu(*scene, frame("item")->center()));
    EXPECT_TRUE(presenter.choose("Remove"));
    EXPECT_EQ(chosen, "removed");
    EXPECT_FALSE(showContextMenu(*scene, {1, 1}));
}

TEST_F(ControlsTest, ColorWellOpensTheDialogAndTakesThePick) {
    Color c = Color::red;
    bool automatic = false;
    host(
        [&] { return ColorPicker("Fill", bind(c)).labelsHidden().disabled(automatic).id("well"); });
    click("well");
    // The presenter keeps the callback it was given instead of showing a dialog. Calling it below
    // plays the part of the user picking a colour.
    ASSERT_TRUE(presenter.colorPicked);
    EXPECT_EQ(*presenter.colorInitial, Color::red);
    presenter.colorPicked(Color(0, 0.5, 1, 0.5));
    settle();
    EXPECT_EQ(c, Color(0, 0.5, 1, 0.5));
    // The callback of the first click is cleared, so that a callback present at the end could only
    // come from clicking the disabled well.
    presenter.colorPicked = nullptr;
    automatic = true;
    scene->setNeedsRender();
    settle();
    click("well");
    EXPECT_FALSE(presenter.colorPicked);
}

TEST_F(ControlsTest, ScrollViewScrollsWithinItsContent) {
    double position = 0;
    host(
        [&] {
            std::vector<View> rows;
            for (int i = 0; i < 10; ++i)
                rows.push_back(Fill(Color::gray).frame(50, 30).id("row" + std::to_string(i)));
            // With no spacing the ten rows of 30 make exactly 300 points of content, so the
            // largest offset in a view of 100 is 200. The numbers below depend on this.
            return ScrollView(VStack({.spacing = 0}, std::move(rows)), {.position = bind(position)})
                .frame(100, 100)
                .id("scroll");
        },
        {100, 100});
    EXPECT_EQ(frame("row0")->y, 0);
    ScrollEvent wheel;
    wheel.deltaY = -45;  // towards the end
    EXPECT_TRUE(scene->pointer().scrolled({50, 50}, wheel));
    settle();
    // The position counts from the top of the content and grows towards the end, while the rows
    // move the other way: 45 scrolled puts row0 at -45.
    EXPECT_EQ(position, 45);
    EXPECT_EQ(frame("row0")->y, -45);
    // Far more than is left to scroll, so the offset stops at 200 and the last row ends on the
    // view's bottom edge: 300 - 200 = 100.
    wheel.deltaY = -1000;
    scene->pointer().scrolled({50, 50}, wheel);
    settle();
    EXPECT_EQ(position, 200);  // 300 of content in a 100 view
    EXPECT_EQ(frame("row9")->maxY(), 100);
}

// The paging keys move the window's scroll view when nothing focused takes
// them; while it moves an indicator shows over its right edge, as long as
// the view is of the content, and goes a second after the last move.
TEST_F(ControlsTest, ScrollViewPagesByKeysAndShowsWhereItIsWhileMoving) {
    host(
        [&] {
            std::vector<View> rows;
            for (int i = 0; i < 10; ++i)
                rows.push_back(Fill(i % 2 ? Color::white : Color(0.9, 0.9, 0.9)).frame(100, 30).id("row" + std::to_string(i)));
            // No position binding is passed here, so the offset is the scroll view's own state and
            // can only be observed through the frame of row0.
            return ScrollView(VStack({.spacing = 0}, std::move(rows))).frame(100, 100).id("scroll");
        },
        {100, 100});
    auto top = [&] { return frame("row0")->y; };
    struct Key {
        const char* name;
        int key;
        double top;
    };
    // The cases run in order and each starts where the one before ended. A page is 85 of the 100
    // visible points, so some of the old content stays in view, and End stops at 200, the content
    // height less the view.
    for (const Key& k : {Key{"PageDown", Qt::Key_PageDown, -85}, Key{"PageDown again", Qt::Key_PageDown, -170},
                         Key{"PageUp", Qt::Key_PageUp, -85}, Key{"End", Qt::Key_End, -200},
                         Key{"Home", Qt::Key_Home, 0}}) {
        EXPECT_TRUE(scene->keyboard().keyPressed({k.key})) << k.name;
        settle();
        EXPECT_EQ(top(), k.top) << k.name;
    }
    EXPECT_FALSE(scene->keyboard().keyPressed({Qt::Key_PageDown, false, true})) << "with Ctrl";

    // The rows are white or 0.9 grey, about 230 of 255, so a lightness below 200 near the right
    // edge can only come from the indicator.
    auto indicator = [&] { return uitest::pixelAt(scene->image(), 95, 20, 1).lightness() < 200; };
    loop.advance(std::chrono::milliseconds(1100));  // since the keys moved it
    scene->renderNow();
    // The content is back at the top, where an indicator would cover y = 20, so a light pixel here
    // means that it is hidden and not merely elsewhere.
    EXPECT_FALSE(indicator());
    ScrollEvent wheel;
    wheel.deltaY = -45;
    scene->pointer().scrolled({50, 50}, wheel);
    settle();
    scene->renderNow();
    EXPECT_TRUE(testsupport::saveSnapshot(scene->image(), "ui", "scroll-indicator.png"));
    EXPECT_TRUE(indicator());
    // A view of 100 on content of 300 gives an indicator about 33 long. Scrolled by 45 it starts
    // near 15, so it covers y = 20 but must not reach y = 90.
    EXPECT_FALSE(uitest::pixelAt(scene->image(), 95, 90, 1).lightness() < 200) << "longer than a third";
    loop.advance(std::chrono::milliseconds(900));
    scene->renderNow();
    EXPECT_TRUE(indicator());
    // Together with the 900 ms before, this makes 1100 ms since the wheel moved the view, just
    // past the second for which the indicator stays.
    loop.advance(std::chrono::milliseconds(200));
    scene->renderNow();
    EXPECT_FALSE(indicator());
}

TEST_F(ControlsTest, DisclosureGroupShowsItsContentWhenOpened) {
    host([&] { return DisclosureGroup("Apps", Text("Mail").id("mail")).id("group"); });
    // Closed content is absent from the scene, not just invisible, so its tag has no frame at all.
    EXPECT_FALSE(frame("mail"));
    const Rect g = *frame("group");
    // The click goes near the group's top leading corner, in the header row that opens it.
    clickAt({g.x + 4, g.y + 6});
    EXPECT_TRUE(frame("mail"));
}

TEST_F(ControlsTest, DragSourceAndDropTarget) {
    bool targeted = false;
    std::vector<std::string> dropped;
    Point where;
    host([&] {
        return HStack({Fill(Color::gray)
                           .frame(40, 40)
                           .onDrag([] { return DragPayload{{"/tmp/report.pdf"}}; })
                           .id("source"),
                       Fill(Color::blue)
                           .frame(60, 60)
                           .onDrop(bind(targeted),
                                   [&](const DropInfo& d) {
                                       dropped = d.files;
                                       where = d.location;
                                       return true;
                                   })
                           .id("zone")});
    });
    const Rect s = *frame("source");
    scene->pointer().pressed(s.center());
    scene->pointer().moved({s.midX() + 10, s.midY()});
    // The second move continues a drag that has already begun and must not make the scene start
    // another one.
    scene->pointer().moved({s.midX() + 20, s.midY()});
    ASSERT_EQ(presenter.drags.size(), 1u);  // once per drag
    EXPECT_EQ(presenter.drags[0].files, (std::vector<std::string>{"/tmp/report.pdf"}));
    scene->pointer().released({s.midX() + 20, s.midY()});

    const Rect z = *frame("zone");
    // The second argument says whether the drag offers files.
    EXPECT_FALSE(scene->drops().dragMoved(z.center(), false));  // offers no files: not for it
    EXPECT_TRUE(scene->drops().dragMoved(z.center(), true));
    settle();
    EXPECT_TRUE(targeted);
    scene->drops().dragExited();
    // Leaving the zone writes the flag at once through the binding, so no settle is needed before
    // this check.
    EXPECT_FALSE(targeted);
    scene->drops().dragMoved(z.center(), true);
    EXPECT_TRUE(scene->drops().dropped({z.x + 5, z.y + 7}, {"/home/u/a.png"}));
    EXPECT_FALSE(targeted);
    EXPECT_EQ(dropped, (std::vector<std::string>{"/home/u/a.png"}));
    // The handler gets the location in the drop view's own coordinates: the scene point (z.x + 5,
    // z.y + 7) arrives as (5, 7).
    EXPECT_EQ(where, (Point{5, 7}));

    // Files read after the drop began go to the view chosen at the drop;
    // files that never came reach it marked so, and none refused reach it
    // not at all.
    dropped.clear();
    // The target and the location are fixed here, before the file names are known, and deliver
    // hands over the names later.
    const auto drop = scene->drops().beginDrop({z.x + 1, z.y + 2}, true);
    ASSERT_TRUE(drop);
    EXPECT_FALSE(scene->drops().beginDrop({z.x + 1, z.y + 2}, false));
    // An empty list is turned down before the handler runs, so dropped, cleared above, stays
    // empty. The same pending drop can still be delivered afterwards.
    EXPECT_FALSE(DropDispatcher::deliver(*drop, std::vector<std::string>{}));
    EXPECT_TRUE(dropped.empty());
    EXPECT_TRUE(DropDispatcher::deliver(*drop, std::vector<std::string>{"/home/u/b.png"}));
    EXPECT_EQ(dropped, (std::vector<std::string>{"/home/u/b.png"}));
    EXPECT_EQ(where, (Point{1, 2}));
    bool unread = false;
    // A pending drop built by hand from a handler and a default location, so that delivery can be
    // tested without a scene.
    const auto unreadDrop = DropDispatcher::PendingDrop{[&](const DropInfo& d) {
                                                             unread = d.unread && d.files.empty();
                                                             return false;
                                                         },
                                                         {}};
    // No value means that the files could not be read, unlike the empty list above. The handler
    // answers false and so does deliver; the flag it sets proves that it was called.
    EXPECT_FALSE(DropDispatcher::deliver(unreadDrop, std::nullopt));
    EXPECT_TRUE(unread);
}

// The list another application hands over at a drop, read as the toolkit
// reads it.
TEST(DroppedUriList, KeepsFileUrlsInTheirEncodedForm) {
    struct Case {
        const char* name;
        std::string list;
        std::vector<std::string> files;
    };
    // Lines may end in CRLF or a bare newline, and blanks around them are dropped. Comment lines
    // and schemes other than file are skipped. What remains is returned unchanged, with escapes
    // such as %20 left encoded and a host name kept.
    const Case cases[] = {
        {"crlf", "file:///home/u/a.txt\r\nfile:///home/u/b%20c.pdf\r\n",
         {"file:///home/u/a.txt", "file:///home/u/b%20c.pdf"}},
        {"bare newlines and blanks", "\n  file:///tmp/x  \n\n", {"file:///tmp/x"}},
        {"comments and other schemes",
         "# dragged\r\nhttps://example.com/a\r\nfile:///tmp/y\r\n", {"file:///tmp/y"}},
        {"bytes that are not UTF-8 stay encoded", "file:///home/u/caf%E9.txt\r\n",
         {"file:///home/u/caf%E9.txt"}},
        {"another host is the target's to judge", "file://host/share/z\r\n", {"file://host/share/z"}},
        {"nothing", "", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(localFileUrls(c.list), c.files);
    }
}

TEST_F(ControlsTest, SpinnerDrawsItsOwnStepsOnlyWhileShown) {
    // The text beside the spinner does not change, so a redraw that reaches it shows up as damage
    // outside the spinner's own area.
    host([&] {
        return VStack({Text("İzin bekleniyor…"),
                       ProgressView().controlSize(ControlSize::small).id("spin")})
            .padding(40);
    });
    const Rect spin = *frame("spin");
    EXPECT_EQ(spin.width, 16);
    // One frame per spoke step, each redrawing only the spinner (in device
    // pixels at the scene's scale, with the few pixels the scene adds round
    // what it redraws).
    const auto before = scene->frameCount();
    const double s = scene->scale();
    // toAlignedRect rounds outwards to whole pixels, and the margin of 8 on each side leaves room
    // for what the scene adds.
    const QRect own = QRectF(spin.x * s, spin.y * s, spin.width * s, spin.height * s)
                          .toAlignedRect()
                          .adjusted(-8, -8, 8, 8);
    // Each step shows a picture of its own; a turn later the first again.
    std::vector<QImage> steps;
    // A turn has 12 steps of a twelfth of a second. Thirteen pictures are taken so that the last,
    // at index 12, is one full turn after the first and can be compared with it.
    for (int i = 0; i < 13; ++i) {
        loop.advance(rt::seconds(1.0 / 12));
        const QRect d = scene->damage();
        EXPECT_TRUE(own.contains(d)) << i << ": " << d.x() << "," << d.y() << " " << d.width() << "x"
                                     << d.height() << " in " << own.x() << "," << own.y() << " "
                                     << own.width() << "x" << own.height();
        steps.push_back(scene->image().copy(own));
        if (i > 0) {
            EXPECT_NE(steps[i], steps[i - 1]) << i;
        }
    }
    EXPECT_EQ(steps[12], steps[0]);
    // Thirteen steps must cost exactly thirteen frames; any other work in the scene would raise
    // the count.
    EXPECT_EQ(scene->frameCount() - before, 13u);
    scene->setVisible(false);
    const auto hidden = scene->frameCount();
    // Five seconds would be 60 steps, so an unchanged count shows that a hidden scene stops the
    // spinner's frames altogether.
    loop.advance(rt::seconds(5));
    EXPECT_EQ(scene->frameCount(), hidden);
}

}  // namespace
