/*
 * Finds where a top-level key is assigned in TOML text, without interpreting the values. find()
 * walks the text statement by statement: key() reads the name and skipValue() moves to the line
 * after the value, so text inside strings and arrays is not mistaken for keys or tables. All of
 * them move one shared Cursor, which refers to the caller's lines and does not copy them. The
 * result holds the line range of the first plain assignment and a flag for a key that is a table
 * or has dotted parts.
 */
#include "agents/TomlTopLevel.h"

namespace agents {

namespace {

// A cursor over the lines; the end of a line reads as '\n'.
class Cursor {
public:
    explicit Cursor(const std::vector<std::string>& lines) : lines_(lines) {}

    bool atEnd() const { return line_ >= lines_.size(); }
    size_t line() const { return line_; }
    // Looks across line ends, each counting as one character: over the lines "ab" and "c", peek(2)
    // is '\n' and peek(3) is 'c'. Past the last line it gives '\0', so callers can look ahead
    // without a check.
    char peek(size_t ahead = 0) const {
        size_t l = line_, c = col_ + ahead;
        while (l < lines_.size()) {
            const std::string& s = lines_[l];
            if (c < s.size()) return s[c];
            if (c == s.size()) return '\n';
            c -= s.size() + 1;
            ++l;
        }
        return '\0';
    }
    // Passing a line end costs one step, the same count that peek() uses, so advance(n) lands on
    // what peek(n) showed.
    void advance(size_t n = 1) {
        while (n-- > 0 && !atEnd()) {
            if (col_ < lines_[line_].size())
                ++col_;
            else {
                ++line_;
                col_ = 0;
            }
        }
    }
    void nextLine() {
        if (!atEnd()) {
            ++line_;
            col_ = 0;
        }
    }
    void skipBlanks() {
        while (peek() == ' ' || peek() == '\t') advance();
    }
    bool startsWith(std::string_view s) const {
        for (size_t i = 0; i < s.size(); ++i)
            if (peek(i) != s[i]) return false;
        return true;
    }

private:
    const std::vector<std::string>& lines_;
    size_t line_ = 0;
    size_t col_ = 0;
};

bool isBareKeyChar(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-';
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A basic string's content up to its closing quote (on one line). Escapes
// are decoded as far as comparing with an ASCII key needs: a non-ASCII
// character stands as a byte that no key of ours holds.
std::string basicString(Cursor& c) {
    std::string out;
    c.advance();  // opening quote
    // An unclosed string stops before the line end, which is left for the caller to handle.
    while (!c.atEnd() && c.peek() != '\n') {
        char ch = c.peek();
        if (ch == '"') {
            c.advance();
            return out;
        }
        if (ch == '\\') {
            char e = c.peek(1);
            // Both characters are taken together, so an escaped quote does not close the string.
            c.advance(2);
            switch (e) {
                case 'b':
                    out += '\b';
                    break;
                case 't':
                    out += '\t';
                    break;
                case 'n':
                    out += '\n';
                    break;
                case 'f':
                    out += '\f';
                    break;
                case 'r':
                    out += '\r';
                    break;
                case 'u':
                case 'U': {
                    size_t digits = e == 'u' ? 4 : 8;
                    unsigned long cp = 0;
                    for (size_t i = 0; i < digits; ++i) {
                        int h = hexValue(c.peek());
                        if (h < 0) break;
                        cp = cp * 16 + static_cast<unsigned long>(h);
                        c.advance();
                    }
                    out += cp < 0x80 ? static_cast<char>(cp) : '\x80';
                    break;
                }
                default:
                    out += e;
                    break;
            }
            continue;
        }
        out += ch;
        c.advance();
    }
    return out;
}

std::string literalString(Cursor& c) {
    std::string out;
    // A literal string has no escapes: a backslash is content, and the next single quote closes
    // it.
    c.advance();
    while (!c.atEnd() && c.peek() != '\n' && c.peek() != '\'') {
        out += c.peek();
        c.advance();
    }
    if (c.peek() == '\'') c.advance();
    return out;
}

// A (dotted) key; its parts, unquoted.
std::vector<std::string> key(Cursor& c) {
    // A dot inside quotes does not separate: a."b.c" gives the two parts a and b.c. The result is
    // empty when the cursor stands on no key, and find() relies on that to pass over the line.
    std::vector<std::string> parts;
    for (;;) {
        c.skipBlanks();
        char ch = c.peek();
        if (ch == '"')
            parts.push_back(basicString(c));
        else if (ch == '\'')
            parts.push_back(literalString(c));
        else if (isBareKeyChar(ch)) {
            std::string bare;
            while (isBareKeyChar(c.peek())) {
                bare += c.peek();
                c.advance();
            }
            parts.push_back(bare);
        } else
            break;
        c.skipBlanks();
        if (c.peek() != '.') break;
        c.advance();
    }
    return parts;
}

// Moves past a multi-line string whose opening delimiter (three of `quote`)
// the cursor stands on.
void skipMultilineString(Cursor& c, char quote) {
    c.advance(3);
    while (!c.atEnd()) {
        char ch = c.peek();
        // Only the double-quoted form has escapes; passing the pair keeps an escaped quote from
        // counting towards the closing three.
        if (quote == '"' && ch == '\\') {
            c.advance(2);
            continue;
        }
        if (ch == quote && c.peek(1) == quote && c.peek(2) == quote) {
            c.advance(3);
            // Up to two more quotes may close the content.
            for (int i = 0; i < 2 && c.peek() == quote; ++i) c.advance();
            return;
        }
        c.advance();
    }
}

// Moves past a value and whatever follows it on its last line.
void skipValue(Cursor& c) {
    // Counts open brackets and braces, since a line end closes the value only outside them. An
    // array opened on one line and closed two lines later is passed as one value. Strings and
    // comments are skipped whole, so brackets inside them do not count.
    int depth = 0;
    while (!c.atEnd()) {
        char ch = c.peek();
        if (ch == '\n') {
            if (depth <= 0) {
                c.nextLine();
                return;
            }
            c.advance();
        } else if (ch == '#') {
            // A comment runs to the end of its line.
            while (!c.atEnd() && c.peek() != '\n') c.advance();
        } else if (c.startsWith("\"\"\"")) {
            // Three quotes must be tested before one; otherwise they would read as an empty string
            // followed by a new opening quote.
            skipMultilineString(c, '"');
        } else if (c.startsWith("'''")) {
            skipMultilineString(c, '\'');
        } else if (ch == '"') {
            basicString(c);
        } else if (ch == '\'') {
            literalString(c);
        } else {
            if (ch == '[' || ch == '{')
                ++depth;
            else if (ch == ']' || ch == '}')
                --depth;
            c.advance();
        }
    }
}

}  // namespace

TomlTopLevel TomlTopLevel::find(const std::vector<std::string>& lines, std::string_view wanted) {
    TomlTopLevel result;
    Cursor c(lines);
    bool topLevel = true;
    while (!c.atEnd()) {
        c.skipBlanks();
        char ch = c.peek();
        // A lone '\r' is what remains of an empty line when the text has CRLF ends and was split
        // at '\n'.
        if (ch == '\n' || ch == '\r' || ch == '#') {
            c.nextLine();
            continue;
        }
        if (ch == '[') {
            // Keys after a header belong to its table, so from here on no assignment can be
            // top-level.
            topLevel = false;
            c.advance();
            if (c.peek() == '[') c.advance();
            auto parts = key(c);
            // Looks at the first part only, so [wanted.sub] and [[wanted]] count as well as
            // [wanted].
            if (!parts.empty() && parts[0] == wanted) result.definedOtherwise = true;
            c.nextLine();
            continue;
        }
        // Taken before the value is skipped, as that moves the cursor to a later line.
        size_t first = c.line();
        auto parts = key(c);
        c.skipBlanks();
        if (parts.empty() || c.peek() != '=') {
            c.nextLine();  // not TOML; go on with the next line
            continue;
        }
        c.advance();
        // Done for unwanted keys too: a multi-line value may hold lines that look like assignments
        // or headers.
        skipValue(c);
        if (!topLevel || parts[0] != wanted) continue;
        if (parts.size() > 1) {
            result.definedOtherwise = true;
        } else if (!result.statement) {
            size_t last = c.atEnd() ? lines.size() - 1 : c.line() - 1;
            result.statement = Statement{first, last};
        }
    }
    return result;
}

}  // namespace agents
