// Text editing: the editing keys, and text fields driven through the
// pointer and keyboard dispatch of a scene.
#include <gtest/gtest.h>

#include <Qt>

#include "SceneTestSupport.h"
#include "platform/sim/SimPasteboard.h"
#include "ui/controls/Button.h"
#include "ui/stacks/Stack.h"
#include "ui/controls/TextEditing.h"
#include "ui/controls/TextField.h"
#include "ui/drawing/Shape.h"
#include "ui/drawing/Text.h"

using namespace ui;

namespace {

// Tests text editing at two levels: the TextEditing model fed with key events directly, and text
// fields in a hosted scene reached through pointer and keyboard dispatch. Both use the small
// builders here to make events. In the scene tests an edit goes from the key to the focused field,
// through the binding into the test's string, and back by a new render, so settle has to run
// between an action and its check. Later tests host more than one scene in turn, and the string
// outlives them.
KeyEvent key(int k, std::string text = {}, bool shift = false, bool control = false) {
    return KeyEvent{k, shift, control, false, std::move(text)};
}
// Key code 0 matches no editing key, so the event is handled by its text alone.
KeyEvent typed(const std::string& s) {
    return key(0, s);
}

TEST(TextEditing, EditingKeys) {
    struct Case {
        const char* name;
        const char* start;  // the caret at the end
        std::vector<KeyEvent> keys;
        const char* text;
        // Cursor is the moving end of the selection and anchor the fixed one; they are equal when
        // nothing is selected.
        int cursor, anchor;
    };
    // Word keys stop at word edges: from 15, word backspace removes "world" but keeps the space,
    // leaving 10. Word left goes from 7 to 4, the start of "two", and word right from 0 to 3, the
    // end of "one". Two shifted lefts from 4 keep the anchor at 4 and take the cursor to 2; a
    // plain left then collapses to 2 and does not step on to 1. The emoji is two code points, yet
    // one Backspace removes both.
    const Case cases[] = {
        {"typing", "", {typed("a"), typed("b"), typed("ç")}, "abç", 3, 3},
        {"backspace", "abc", {key(Qt::Key_Backspace)}, "ab", 2, 2},
        {"backspace_at_start_does_nothing", "", {key(Qt::Key_Backspace)}, "", 0, 0},
        {"backspace_whole_emoji", "a👍🏽", {key(Qt::Key_Backspace)}, "a", 1, 1},
        {"word_backspace",
         "hello big world",
         {key(Qt::Key_Backspace, {}, false, true)},
         "hello big ",
         10,
         10},
        {"left_then_type", "ac", {key(Qt::Key_Left), typed("b")}, "abc", 2, 2},
        {"delete_forward", "abc", {key(Qt::Key_Home), key(Qt::Key_Delete)}, "bc", 0, 0},
        {"shift_selects",
         "abcd",
         {key(Qt::Key_Left, {}, true), key(Qt::Key_Left, {}, true)},
         "abcd",
         2,
         4},
        {"typing_replaces_selection",
         "abcd",
         {key(Qt::Key_Left, {}, true), key(Qt::Key_Left, {}, true), typed("X")},
         "abX",
         3,
         3},
        {"left_collapses_selection",
         "abcd",
         {key(Qt::Key_Left, {}, true), key(Qt::Key_Left, {}, true), key(Qt::Key_Left)},
         "abcd",
         2,
         2},
        {"select_all_delete",
         "abcd",
         {key(Qt::Key_A, {}, false, true), key(Qt::Key_Backspace)},
         "",
         0,
         0},
        {"word_left", "one two", {key(Qt::Key_Left, {}, false, true)}, "one two", 4, 4},
        {"word_right_from_start",
         "one two",
         {key(Qt::Key_Home), key(Qt::Key_Right, {}, false, true)},
         "one two",
         3,
         3},
        {"line_breaks_become_spaces", "", {typed("a\nb")}, "a b", 3, 3},
        {"control_keys_type_nothing", "a", {key(Qt::Key_Tab, "\t")}, "a", 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TextEditing e;
        e.setText(QString::fromUtf8(c.start));
        for (const KeyEvent& k : c.keys) e.handleKey(k, false, {});
        EXPECT_EQ(e.text(), QString::fromUtf8(c.text));
        EXPECT_EQ(e.cursor(), c.cursor);
        EXPECT_EQ(e.anchor(), c.anchor);
    }
}

TEST(TextEditing, CommandsAndClipboard) {
    std::optional<std::string> board = std::string("pasted");
    // The two closures read and write the same local string, so the test can see what a copy or
    // cut has stored.
    const TextClipboard clip{[&] { return board; }, [&](const std::string& s) { board = s; }};
    TextEditing e;
    e.setText("secret");
    struct Case {
        const char* name;
        KeyEvent key;
        TextEditing::Command command;
    };
    for (const Case& c : {Case{"return", key(Qt::Key_Return), TextEditing::Command::submit},
                          Case{"escape", key(Qt::Key_Escape), TextEditing::Command::cancel},
                          Case{"up", key(Qt::Key_Up), TextEditing::Command::moveUp},
                          Case{"down", key(Qt::Key_Down), TextEditing::Command::moveDown}}) {
        SCOPED_TRACE(c.name);
        // These keys are handed back as commands for the caller to act on; the editor itself
        // leaves its text alone.
        const auto out = e.handleKey(c.key, false, clip);
        EXPECT_EQ(out.command, c.command);
        EXPECT_FALSE(out.textChanged);
    }
    EXPECT_EQ(e.text(), "secret");  // Return never inserts a line break
    // Secure: no copy, no cut; paste still works.
    e.handleKey(key(Qt::Key_A, {}, false, true), true, clip);
    e.handleKey(key(Qt::Key_C, {}, false, true), true, clip);
    // The refused cut also leaves the selection in place, which is why the paste below replaces
    // "secret" and does not add to it.
    e.handleKey(key(Qt::Key_X, {}, false, true), true, clip);
    EXPECT_EQ(*board, "pasted");
    EXPECT_EQ(e.text(), "secret");
    e.handleKey(key(Qt::Key_V, {}, false, true), true, clip);
    EXPECT_EQ(e.text(), "pasted");
    // Not secure: cut then paste twice.
    e.selectAll();
    // The cut moves "pasted" to the clipboard and empties the text. Each paste leaves the caret
    // after what it inserted, so the second one follows the first.
    e.handleKey(key(Qt::Key_X, {}, false, true), false, clip);
    EXPECT_EQ(e.text(), "");
    e.handleKey(key(Qt::Key_V, {}, false, true), false, clip);
    e.handleKey(key(Qt::Key_V, {}, false, true), false, clip);
    EXPECT_EQ(e.text(), "pastedpasted");
    // A multi-line editor takes Return as a line break.
    TextEditing m(true);
    m.handleKey(typed("a"), false, clip);
    // The command is none because the key was used up as a line break; a single-line editor
    // returned submit for the same key.
    EXPECT_EQ(m.handleKey(key(Qt::Key_Return), false, clip).command, TextEditing::Command::none);
    EXPECT_EQ(m.text(), "a\n");
}

TEST(TextEditing, InputMethodComposesBeforeCommitting) {
    TextEditing e;
    e.setText("x");
    // The first argument is text to commit, the second the text still being composed. Composed
    // text is kept apart in preedit until a commit inserts it at the caret and clears it.
    e.inputMethod("", "k");
    EXPECT_EQ(e.text(), "x");
    EXPECT_EQ(e.preedit(), "k");
    e.inputMethod(QString::fromUtf8("か"), "");
    EXPECT_EQ(e.text(), QString::fromUtf8("xか"));
    EXPECT_TRUE(e.preedit().isEmpty());
}

// Drives a hosted field as a user would and keeps its text in a member, so a test can also change
// the value from outside the field.
class TextFieldTest : public ::testing::Test, public uitest::SceneFixture {
protected:
    // Presses and releases 2 points inside the left edge, half way down. The tag must be in the
    // current layout, as the frame is dereferenced unchecked.
    void click(const char* tag) {
        const Rect f = *frame(tag);
        scene->pointer().pressed({f.x + 2, f.midY()});
        scene->pointer().released({f.x + 2, f.midY()});
        settle();
    }
    // Returns whether the scene took the key, which tells a handled key from one that nothing
    // listened to.
    bool press(KeyEvent k) {
        const bool taken = scene->keyboard().keyPressed(k);
        settle();
        return taken;
    }
    // Sends one event per byte, so it suits ASCII only; a longer UTF-8 character would be split
    // into pieces.
    void type(const std::string& s) {
        for (char ch : s) press(typed(std::string(1, ch)));
    }
    Binding<std::string> binding() {
        return Binding<std::string>([this] { return text; },
                                    [this](const std::string& v) {
                                        // The write asks for a render because the field is rebuilt
                                        // from this string; without it the scene would go on
                                        // showing the old text.
                                        text = v;
                                        scene->setNeedsRender();
                                    });
    }
    std::string text;
    std::vector<std::string> events;
    platform::SimPasteboard pasteboard;
};

TEST_F(TextFieldTest, ClickTypeSubmitCancelAndMove) {
    host(
        [&] {
            return VStack(
                {TextField(
                     "Reply", binding(),
                     {.plain = true,
                      .onSubmit = [&] { events.push_back("submit " + text); },
                      .onCancel = [&] { events.push_back("cancel"); },
                      .onMove = [&](int d) { events.push_back("move " + std::to_string(d)); }})
                     .frame(150, 20)
                     .id("field")});
        },
        {200, 100}, {.scale = 1, .pasteboard = &pasteboard});
    EXPECT_FALSE(press(typed("x")));  // nothing has the focus yet
    click("field");
    type("hi");
    EXPECT_EQ(text, "hi");
    EXPECT_TRUE(press(key(Qt::Key_Backspace)));
    EXPECT_EQ(text, "h");
    // The arrows are taken here because onMove is set: up reports -1 and down 1.
    EXPECT_TRUE(press(key(Qt::Key_Up)));
    EXPECT_TRUE(press(key(Qt::Key_Down)));
    EXPECT_TRUE(press(key(Qt::Key_Return)));
    EXPECT_TRUE(press(key(Qt::Key_Escape)));
    EXPECT_EQ(events, (std::vector<std::string>{"move -1", "move 1", "submit h", "cancel"}));
    // Neither submitting nor cancelling changes the text; clearing it is left to the handlers.
    EXPECT_EQ(text, "h");
    // Paste from the host's pasteboard, select all and type over it.
    pasteboard.setString("ello");
    // The caret stands after the "h", so pasting "ello" gives "hello".
    press(key(Qt::Key_V, {}, false, true));
    EXPECT_EQ(text, "hello");
    press(key(Qt::Key_A, {}, false, true));
    press(key(Qt::Key_C, {}, false, true));
    EXPECT_EQ(pasteboard.string(), "hello");
    type("Z");
    EXPECT_EQ(text, "Z");
}

TEST_F(TextFieldTest, OutsideChangesPutTheCaretAtTheEndAndArrowsMoveItWithoutOnMove) {
    host([&] {
        return TextField("Name", binding(), {.focusOnAppear = true}).frame(150, 24).id("field");
    });
    settle();  // focus on appear, after the first frame
    type("bc");
    press(key(Qt::Key_Up));  // to the start: nothing else listens
    type("a");
    EXPECT_EQ(text, "abc");
    text = "outside";
    scene->setNeedsRender();
    settle();
    // Before the outside change the caret stood after the "a", at 1. Had it stayed there, this
    // would give "o!utside".
    type("!");
    EXPECT_EQ(text, "outside!");
    // Return without a submit action presses the default button.
    int pressed = 0;
    // This field has no onSubmit, so Return passes on to the button that holds the default
    // shortcut, and the press still counts as taken.
    host([&] {
        return VStack(
            {TextField("Name", binding(), {.focusOnAppear = true}),
             Button("OK", [&] { ++pressed; }).keyboardShortcut(KeyboardShortcut::defaultAction)});
    });
    settle();
    EXPECT_TRUE(press(key(Qt::Key_Return)));
    EXPECT_EQ(pressed, 1);
}

TEST_F(TextFieldTest, SecureFieldEchoesBullets) {
    text = "abc";
    host([&] { return SecureField("", binding(), {.plain = true}).font(14).frame(120, 20); },
         {120, 20});
    // Nothing is focused in the three pictures compared here, so no caret can make them differ.
    EXPECT_FALSE(scene->keyboard().acceptsText());
    const QImage secure = scene->image();
    text = "\u2022\u2022\u2022";
    host([&] { return TextField("", binding(), {.plain = true}).font(14).frame(120, 20); },
         {120, 20});
    // Three hidden letters must look exactly like a plain field holding three bullets. The
    // comparison with a plain "abc" further down shows that the pictures do depend on the text.
    EXPECT_EQ(secure, scene->image());
    text = "abc";
    host([&] { return TextField("", binding(), {.plain = true}).font(14).frame(120, 20); },
         {120, 20});
    EXPECT_NE(secure, scene->image());
    // And it tells the input method so.
    text = "";
    host(
        [&] {
            return SecureField("", binding(), {.plain = true, .focusOnAppear = true})
                .frame(120, 20);
        },
        {120, 20});
    settle();
    EXPECT_TRUE(scene->keyboard().acceptsText());
    EXPECT_TRUE(scene->keyboard().isSecure());
}

TEST_F(TextFieldTest, InputMethodTextGoesToTheFocusedField) {
    host([&] { return TextField("", binding(), {.focusOnAppear = true}).frame(150, 24); });
    settle();
    scene->keyboard().inputMethod("", "ni");
    settle();
    // Composed text must not reach the binding; only the commit below does.
    EXPECT_EQ(text, "");
    scene->keyboard().inputMethod("\u306b", "");
    settle();
    EXPECT_EQ(text, "\u306b");
    const Rect caret = *scene->keyboard().caretRect();
    EXPECT_GT(caret.x, 0);
}

TEST_F(TextFieldTest, EditorTakesReturnAndMovesBetweenLines) {
    host([&] { return TextEditor(binding()).frame(120, 80).id("editor"); });
    click("editor");
    type("ab");
    press(key(Qt::Key_Return));
    type("cd");
    EXPECT_EQ(text, "ab\ncd");
    // In an editor, Up keeps the column: from the end of "cd" it lands after "ab", where a
    // single-line field would jump to the start.
    press(key(Qt::Key_Up));
    type("X");
    EXPECT_EQ(text, "abX\ncd");
    press(key(Qt::Key_Down));
    press(key(Qt::Key_End));
    type("Y");
    EXPECT_EQ(text, "abX\ncdY");
    // No handler is set for Escape, so the key is left for others.
    EXPECT_FALSE(press(key(Qt::Key_Escape)));
}

TEST_F(TextFieldTest, AFieldKeepsTheKeysWhileADecorationAroundItComesAndGoes) {
    // An editor with a placeholder laid over it while it is empty, and a
    // field with a background once it has text: the first key changes each.
    for (const bool editor : {true, false}) {
        SCOPED_TRACE(editor ? "editor" : "field");
        text.clear();
        // The first key turns the text from empty to filled, which swaps an empty View for a real
        // one, or the reverse, around the input. The input must still be recognised as the same
        // one, or it would lose the focus and the rest of "xyz".
        host([&] {
            if (editor)
                return TextEditor(binding())
                    .frame(150, 40)
                    .id("input")
                    .overlay(text.empty() ? Text("Type here").id("placeholder") : View());
            return TextField("", binding(), {.plain = true})
                .frame(150, 40)
                .id("input")
                .background(text.empty() ? View() : View(Rectangle()).id("filled"));
        });
        click("input");
        type("xyz");
        EXPECT_EQ(text, "xyz");
        // The two decorations are opposites: with text the editor's placeholder is gone and the
        // field's background is there. After three Backspaces empty the text, both turn round
        // again.
        EXPECT_EQ(frame(editor ? "placeholder" : "filled").has_value(), !editor);
        for (int i = 0; i < 3; ++i) press(key(Qt::Key_Backspace));
        EXPECT_EQ(frame(editor ? "placeholder" : "filled").has_value(), editor);
        // Typing once more proves that the focus also survived the change back to empty.
        type("ab");
        EXPECT_EQ(text, "ab");
    }
}

}  // namespace
