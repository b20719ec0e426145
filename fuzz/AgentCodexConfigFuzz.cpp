// Connecting and disconnecting Codex on a fuzzed configuration file.
//
// The input's first byte picks how the rest is read:
// - as raw text: whatever it holds, connecting is handled without failing,
//   and the result reads as connected and needs no second change;
// - as a recipe for a TOML document built from the constructs that can
//   mislead a line-based reader (multi-line strings and arrays, quoted and
//   dotted keys, tables named like our key, comments, CRLF, a byte-order
//   mark, our own line and other programs' lines, some holding our marker).
//   For every such document that is valid TOML, the result is valid TOML,
//   keeps every other value, names our executable as its notifier unless
//   another program's notifier is there (then nothing changes), and
//   disconnecting gives the other values back. A notifier is replaced or
//   removed only when it runs some executable with exactly our arguments.
//
// The documents are generated rather than taken raw because the TOML reader
// used as the judge is itself not robust against arbitrary bytes.
#include <toml++/toml.h>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "FuzzCheck.h"
#include "agents/AgentSetup.h"

using fuzz::check;

namespace {

using agents::AgentSetup;

std::optional<toml::table> parse(const std::string& text) {
    try {
        return toml::parse(std::string_view(text), std::string_view("config.toml"));
    } catch (const toml::parse_error&) {
        return std::nullopt;
    }
}

class Recipe {
public:
    Recipe(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    bool more() const { return at_ < size_; }
    uint8_t next() { return at_ < size_ ? data_[at_++] : 0; }
    template <size_t N>
    const char* pick(const char* const (&options)[N]) {
        return options[next() % N];
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

// A notifier line we may replace runs some executable with "--agent-hook"
// and "codex", nothing else.
bool runsWithOurArguments(const toml::array* notify) {
    return notify && notify->size() == 3 && (*notify)[0].is_string() &&
           (*notify)[1].value<std::string>() == "--agent-hook" &&
           (*notify)[2].value<std::string>() == "codex";
}

std::string document(Recipe& r, const std::string& exe) {
    static const char* const keys[] = {
        "model",  "notify", "\"notify\"", "'notify'",       "notify.program", "a.b",
        "matrix", "note",   "x-y",        "\"quoted key\"", "notify_x",       "nested.notify"};
    static const char* const values[] = {
        "1",
        "\"text with \\\"quotes\\\" and [brackets]\"",
        "'literal [notify] = x'",
        "\"\"\"\nnotify = [\"inside\", \"a\", \"string\"]\n[not.a.table]\n\"\"\"",
        "'''\nnotify = 1\n[[nope]]\n'''",
        "[\"one\", \"two\"]",
        "[\n  [1, 2],\n  [3, 4],\n]",
        "[\n  # comment\n  \"x\", # another\n]",
        "{ a = 1, b = \"[c]\" }",
        "true",
        "1.5",
        "[\"--agent-hook\", \"codex\"]",
        "\"\"\"one \\\n  two\"\"\"",
    };
    static const char* const headers[] = {"[profiles.fast]", "[notify]",       "[notify.sub]",
                                          "[[servers]]",     "[ \"notify\" ]", "[mcp.\"x\"]",
                                          "[a]  # comment",  "[[notify]]"};
    const std::string own = AgentSetup::codexLine(exe);
    std::string out;
    const bool crlf = r.next() % 4 == 0;
    if (r.next() % 8 == 0) out += "\xEF\xBB\xBF";
    const char* eol = crlf ? "\r\n" : "\n";
    while (r.more()) {
        switch (r.next() % 8) {
            case 0:
            case 1:
            case 2:
                out += std::string(r.pick(keys)) + " = " + r.pick(values);
                break;
            case 3:
                out += r.pick(headers);
                break;
            case 4:
                out += r.next() % 2 ? "# notify = [\"commented\"]" : "";
                break;
            case 5:
                out += own;
                break;
            case 6:
                out += "notify = [\"/old/velkanotch\", \"--agent-hook\", \"codex\"]  # Velka Notch";
                break;
            case 7:
                out += r.next() % 2
                           ? "notify = [\"another-notifier\", \"--flag\"]"
                           : "notify = [\"/usr/local/bin/notifier\", \"--agent-hook\", \"x\"]";
                break;
        }
        out += eol;
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string executables[] = {"/usr/bin/velkanotch",
                                              "/home/o'brien/Velka Notch/velkanotch",
                                              "/opt/\"q\"\\b/\tnew\nline/\x7fvelkanotch"};
    if (size < 2 || size > 4096) return 0;
    const std::string& exe = executables[data[1] % 3];

    if (data[0] % 2 == 0) {
        const std::string text(reinterpret_cast<const char*>(data) + 2, size - 2);
        (void)AgentSetup::codexTextStatus(text);
        (void)AgentSetup::disconnectedCodexText(text);
        if (auto connected = AgentSetup::connectedCodexText(text, exe)) {
            check(AgentSetup::codexTextStatus(*connected) == AgentSetup::Status::connected);
            check(!AgentSetup::connectedCodexText(*connected, exe));
        }
        return 0;
    }

    Recipe recipe(data + 2, size - 2);
    const std::string text = document(recipe, exe);
    auto before = parse(text);
    if (!before) return 0;  // the recipe made something that is not TOML
    const auto status = AgentSetup::codexTextStatus(text);
    const auto connected = AgentSetup::connectedCodexText(text, exe);
    if (before->contains("notify") && (connected || AgentSetup::disconnectedCodexText(text)))
        check(runsWithOurArguments((*before)["notify"].as_array()));
    if (!connected) {
        check(status == AgentSetup::Status::otherNotify || status == AgentSetup::Status::connected);
        return 0;
    }
    check(status != AgentSetup::Status::otherNotify);
    auto after = parse(*connected);
    check(after.has_value());
    // A `notify` that was there is replaced only when it was ours.
    for (const auto& entry : *before) {
        const std::string key(entry.first.str());
        if (key != "notify") check((*after)[key] == (*before)[key]);
    }
    const toml::array* notify = (*after)["notify"].as_array();
    check(notify && notify->size() == 3 && (*notify)[0].value<std::string>() == exe);
    check(AgentSetup::codexTextStatus(*connected) == AgentSetup::Status::connected);
    check(!AgentSetup::connectedCodexText(*connected, exe));

    auto undone = AgentSetup::disconnectedCodexText(*connected);
    check(undone.has_value());
    auto restored = parse(*undone);
    check(restored.has_value() && !restored->contains("notify"));
    for (const auto& entry : *before) {
        const std::string key(entry.first.str());
        if (key != "notify") check((*restored)[key] == (*before)[key]);
    }
    return 0;
}
