/*
 * Holds a string with a caret and an anchor, and turns key events into edits of them. handleKey
 * picks the operation; its outcome says whether the key was taken, whether the text differs and
 * which command the view must carry out. The input method's composition is kept beside the text
 * and enters it only through a commit. Moving and deleting share the same two boundary searches,
 * so both agree on what a cluster or a word is.
 */
#include "ui/controls/TextEditing.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QTextBoundaryFinder>
#include <Qt>

#include "platform/Pasteboard.h"
#include "ui/hosting/ViewRuntime.h"

namespace ui {

QString TextEditing::selectedText() const {
    return text_.mid(selectionStart(), selectionEnd() - selectionStart());
}

// Any composition is dropped too, since its place at the old caret no longer exists.
void TextEditing::setText(const QString& text) {
    text_ = text;
    cursor_ = anchor_ = static_cast<int>(text_.size());
    preedit_.clear();
}

// The anchor stays put when extending, which makes the span between it and the caret the
// selection. Positions outside the text are clamped to its ends.
void TextEditing::setCursor(int position, bool extend) {
    cursor_ = std::clamp(position, 0, static_cast<int>(text_.size()));
    if (!extend) anchor_ = cursor_;
}

void TextEditing::selectAll() {
    anchor_ = 0;
    cursor_ = static_cast<int>(text_.size());
}

void TextEditing::removeSelection() {
    if (!hasSelection()) return;
    // The start is read before the text shrinks, and both offsets then go there so neither points
    // past the new end.
    const int start = selectionStart();
    text_.remove(start, selectionEnd() - start);
    cursor_ = anchor_ = start;
}

void TextEditing::insert(const QString& s) {
    QString piece = s;
    if (!multiline_) {
        // The pair goes first; otherwise a Windows line break would become two spaces.
        piece.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
        piece.replace(QChar('\n'), QChar(' '));
        piece.replace(QChar('\r'), QChar(' '));
    }
    // This also moves the caret to where the selection began, so the insertion below must come
    // after it.
    removeSelection();
    text_.insert(cursor_, piece);
    cursor_ = anchor_ = cursor_ + static_cast<int>(piece.size());
}

// Gives the offset a backward move or delete goes to, 0 when nothing lies before. By words, "foo
// bar " from 8 passes 7, where a space follows, and stops at 4, the start of "bar".
int TextEditing::previousBoundary(int from, bool word) const {
    if (from <= 0) return 0;
    QTextBoundaryFinder f(word ? QTextBoundaryFinder::Word : QTextBoundaryFinder::Grapheme, text_);
    f.setPosition(from);
    if (!word) return std::max(0, static_cast<int>(f.toPreviousBoundary()));
    // To the start of the word before the caret, over any spaces.
    int p = from;
    while (p > 0) {
        f.setPosition(p);
        const int b = static_cast<int>(f.toPreviousBoundary());
        if (b < 0) return 0;
        p = b;
        // A boundary counts when an item starts there and its first character is not white space;
        // otherwise the search goes on to the left.
        if (f.boundaryReasons() & QTextBoundaryFinder::StartOfItem) {
            if (!text_.mid(p, 1).trimmed().isEmpty()) return p;
        }
    }
    return 0;
}

// Mirror of previousBoundary, with the text's length as the limit. By words, "foo bar" from 3
// passes 4, as the character before it is a space, and stops at 7.
int TextEditing::nextBoundary(int from, bool word) const {
    const int n = static_cast<int>(text_.size());
    if (from >= n) return n;
    QTextBoundaryFinder f(word ? QTextBoundaryFinder::Word : QTextBoundaryFinder::Grapheme, text_);
    f.setPosition(from);
    if (!word) {
        const int b = static_cast<int>(f.toNextBoundary());
        return b < 0 ? n : b;
    }
    // To the end of the word after the caret, over any spaces.
    int p = from;
    while (p < n) {
        f.setPosition(p);
        const int b = static_cast<int>(f.toNextBoundary());
        if (b < 0) return n;
        p = b;
        if (f.boundaryReasons() & QTextBoundaryFinder::EndOfItem) {
            // p is the end of an item, so its last character is at p - 1.
            if (!text_.mid(p - 1, 1).trimmed().isEmpty()) return p;
        }
    }
    return n;
}

void TextEditing::backspace(bool word) {
    if (hasSelection()) {
        removeSelection();
        return;
    }
    // At the start of the text this returns 0, and the removal below then takes nothing.
    const int to = previousBoundary(cursor_, word);
    text_.remove(to, cursor_ - to);
    cursor_ = anchor_ = to;
}

void TextEditing::deleteForward(bool word) {
    if (hasSelection()) {
        removeSelection();
        return;
    }
    const int to = nextBoundary(cursor_, word);
    text_.remove(cursor_, to - cursor_);
    // The caret stays where it is because the removed text lay after it.
    anchor_ = cursor_;
}

void TextEditing::moveLeft(bool word, bool extend) {
    // A plain move only collapses the selection to its left side; it does not step further.
    if (hasSelection() && !extend) {
        cursor_ = anchor_ = selectionStart();
        return;
    }
    setCursor(previousBoundary(cursor_, word), extend);
}

void TextEditing::moveRight(bool word, bool extend) {
    if (hasSelection() && !extend) {
        cursor_ = anchor_ = selectionEnd();
        return;
    }
    setCursor(nextBoundary(cursor_, word), extend);
}

void TextEditing::moveToStart(bool extend) {
    setCursor(0, extend);
}

void TextEditing::moveToEnd(bool extend) {
    setCursor(static_cast<int>(text_.size()), extend);
}

// The commit goes in first and replaces any selection; the new composition, possibly empty, then
// replaces the old one.
void TextEditing::inputMethod(const QString& commit, const QString& preedit) {
    if (!commit.isEmpty()) insert(commit);
    preedit_ = preedit;
}

TextEditing::Outcome TextEditing::handleKey(const KeyEvent& key, bool secure,
                                            const TextClipboard& clipboard) {
    const bool word = key.control || key.alt;
    const QString before = text_;
    // Keys count as handled unless the default case finds no use for them, so copying with nothing
    // selected is still consumed.
    Outcome out{true, false, Command::none};
    switch (key.key) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            if (multiline_) {
                insert(QStringLiteral("\n"));
            } else {
                out.command = Command::submit;
            }
            break;
        case Qt::Key_Escape:
            out.command = Command::cancel;
            break;
        case Qt::Key_Up:
            out.command = Command::moveUp;
            break;
        case Qt::Key_Down:
            out.command = Command::moveDown;
            break;
        case Qt::Key_Backspace:
            backspace(word);
            break;
        case Qt::Key_Delete:
            deleteForward(word);
            break;
        case Qt::Key_Left:
            moveLeft(word, key.shift);
            break;
        case Qt::Key_Right:
            moveRight(word, key.shift);
            break;
        case Qt::Key_Home:
            moveToStart(key.shift);
            break;
        case Qt::Key_End:
            moveToEnd(key.shift);
            break;
        default:
            if (key.control && key.key == Qt::Key_A) {
                selectAll();
            } else if (key.control && (key.key == Qt::Key_C || key.key == Qt::Key_X)) {
                // A secure input keeps what it holds to itself.
                if (secure || !hasSelection()) break;
                if (clipboard.write) clipboard.write(selectedText().toStdString());
                if (key.key == Qt::Key_X) removeSelection();
            } else if (key.control && key.key == Qt::Key_V) {
                // A missing reader is treated like an empty clipboard: nothing is inserted.
                if (auto s = clipboard.read ? clipboard.read() : std::nullopt)
                    insert(QString::fromStdString(*s));
            } else if (!key.control && !key.text.empty() &&
                       !QString::fromStdString(key.text).at(0).isNonCharacter() &&
                       QString::fromStdString(key.text).at(0).isPrint()) {
                insert(QString::fromStdString(key.text));
            } else {
                out.handled = false;
            }
            break;
    }
    // Comparing whole texts covers every branch above: Backspace at the start, or typing "a" over
    // a selected "a", reports no change.
    out.textChanged = text_ != before;
    return out;
}

TextClipboard textClipboard(ViewRuntime* runtime) {
    if (platform::Pasteboard* pb = runtime ? runtime->pasteboard() : nullptr) {
        // The functions keep the raw pasteboard pointer, so they must not be called after the
        // pasteboard is gone.
        return {[pb] { return pb->string(); },
                [pb](const std::string& s) {
                    pb->clearContents();
                    pb->setString(s);
                }};
    }
    return {[]() -> std::optional<std::string> {
                QClipboard* c = QGuiApplication::clipboard();
                if (!c) return std::nullopt;
                const QString s = c->text();
                // An empty text is reported as nothing to paste, so pasting it leaves the
                // selection in place.
                if (s.isEmpty()) return std::nullopt;
                return s.toStdString();
            },
            [](const std::string& s) {
                if (QClipboard* c = QGuiApplication::clipboard())
                    c->setText(QString::fromStdString(s));
            }};
}

}  // namespace ui
