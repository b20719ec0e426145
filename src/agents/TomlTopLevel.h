#pragma once
// Finds where a TOML text defines a top-level key, reading the text as TOML
// does: a line inside a multi-line string or a multi-line array is no
// statement and no table header, quoted keys count as the bare key they
// spell, and a dotted key or a table of the same name also defines it.
// Lenient: text that is not valid TOML gives some answer, never a failure.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace agents {

struct TomlTopLevel {
    struct Statement {
        size_t firstLine = 0;  // the lines [firstLine, lastLine] hold it and nothing else
        size_t lastLine = 0;
    };
    // The top-level statement `key = value`, when there is one.
    std::optional<Statement> statement;
    // The key is also defined in another way (`key.sub = ...`, `[key]`,
    // `[key.sub]`, `[[key]]`), so no `key = ...` line may be added.
    bool definedOtherwise = false;

    // `lines` is the text split at each "\n" (a line may end in "\r").
    static TomlTopLevel find(const std::vector<std::string>& lines, std::string_view key);
};

}  // namespace agents
