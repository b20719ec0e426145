#pragma once
// The editing state of a text input: its text, caret, selection and the
// input method's uncommitted text, and what each editing key does to them.
//
// Positions are UTF-16 offsets; the caret moves and deletes by whole
// grapheme clusters (an emoji with its modifiers, a letter with its accents)
// and, with the word modifier (Control or Alt), by words.
//
// Keys (`handleKey`):
// - printable text replaces the selection; a one-line input turns line
//   breaks into spaces;
// - Backspace / Delete remove the selection, else the cluster (or word)
//   before / after the caret;
// - Left / Right move (Shift extends the selection; a selection collapses to
//   its side), Home / End go to the start / end;
// - Control+A selects all; Control+C / X copy / cut the selection and
//   Control+V pastes (a secure input neither copies nor cuts);
// - Return (one-line input), Escape, Up and Down are not edits: they come
//   back as commands for the view to act on.
// While the input method composes, keys other than those it sends are not
// seen here (the composition is `preedit`, shown at the caret).
#include <QString>
#include <functional>
#include <optional>
#include <string>

#include "ui/hosting/KeyboardDispatcher.h"

namespace ui {

class ViewRuntime;

// Where copy, cut and paste go.
struct TextClipboard {
    std::function<std::optional<std::string>()> read;
    std::function<void(const std::string&)> write;
};

class TextEditing {
public:
    enum class Command : uint8_t { none, submit, cancel, moveUp, moveDown };
    struct Outcome {
        bool handled = false;
        bool textChanged = false;
        Command command = Command::none;
    };

    explicit TextEditing(bool multiline = false) : multiline_(multiline) {}

    const QString& text() const { return text_; }
    int cursor() const { return cursor_; }
    int anchor() const { return anchor_; }
    bool hasSelection() const { return cursor_ != anchor_; }
    int selectionStart() const { return std::min(cursor_, anchor_); }
    int selectionEnd() const { return std::max(cursor_, anchor_); }
    QString selectedText() const;
    const QString& preedit() const { return preedit_; }

    // Text set from outside: replaces everything, caret at the end.
    void setText(const QString& text);
    void setCursor(int position, bool extend = false);
    void selectAll();
    void insert(const QString& s);
    void backspace(bool word);
    void deleteForward(bool word);
    void moveLeft(bool word, bool extend);
    void moveRight(bool word, bool extend);
    void moveToStart(bool extend);
    void moveToEnd(bool extend);
    // The input method's composition: `commit` is inserted, `preedit` shown.
    void inputMethod(const QString& commit, const QString& preedit);

    Outcome handleKey(const KeyEvent& key, bool secure, const TextClipboard& clipboard);

private:
    int previousBoundary(int from, bool word) const;
    int nextBoundary(int from, bool word) const;
    void removeSelection();

    QString text_;
    int cursor_ = 0;
    int anchor_ = 0;
    QString preedit_;
    bool multiline_;
};

// The clipboard of a host: its pasteboard when it has one, else Qt's.
TextClipboard textClipboard(ViewRuntime* runtime);

}  // namespace ui
