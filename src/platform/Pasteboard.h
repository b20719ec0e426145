#pragma once
// The general pasteboard, as far as plain text goes.
//
// Guarantees: every change of the contents raises `changeCount` by one, so
// a reader can tell whether anything changed since it last looked. Main
// thread only.
#include <optional>
#include <string>
#include <string_view>

namespace platform {

class Pasteboard {
public:
    virtual ~Pasteboard() = default;
    virtual long changeCount() const = 0;
    // Empties the pasteboard; returns the new change count.
    virtual long clearContents() = 0;
    // Sets the text (plain-text type); false when the pasteboard refused it.
    virtual bool setString(std::string_view text) = 0;
    virtual std::optional<std::string> string() const = 0;
};

}  // namespace platform
