#pragma once
// What another program offers on the clipboard, as the compositor lists it,
// and the reading of its text: both are outside input.
//
// - At most `maxTypes` types are kept, each at most `maxTypeLength` bytes;
//   later or longer ones are dropped.
// - The text type read is the first of UTF-8 text, plain text, the X
//   names of UTF-8 text, in that order; none when the offer has no text.
// - `ownType` marks what the application offers; since any program may
//   offer it too, it never tells that an offer is ours.
// - At most `maxBytes` of a text are kept: a longer one is cut there, on a
//   character boundary. It comes out as valid UTF-8 (each ill-formed
//   sequence stands for U+FFFD).
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

class ClipboardOffer {
public:
    static constexpr size_t maxTypes = 64;
    static constexpr size_t maxTypeLength = 255;
    // The application marks what it copies with this type.
    static constexpr const char* ownType = "application/x-velkanotch-copy";
    // The text types the application offers, its own mark first.
    static const std::vector<std::string>& offeredTypes();
    // Password managers mark a secret with this type; the clipboard history
    // reads it as the concealed type and keeps the copy out.
    static constexpr const char* passwordManagerHint = "x-kde-passwordManagerHint";
    static constexpr const char* concealedType = "org.nspasteboard.ConcealedType";

    void addType(std::string_view type);
    const std::vector<std::string>& types() const { return types_; }
    std::optional<std::string> textType() const;

private:
    std::vector<std::string> types_;
};

class OfferText {
public:
    static constexpr size_t maxBytes = size_t(1) << 20;
    // Adds what was read; false once the text is full (read no more).
    bool append(std::string_view bytes);
    std::string text() const;

private:
    std::string bytes_;
    bool full_ = false;
};

}  // namespace platform
