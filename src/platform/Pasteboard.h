#pragma once
// The general pasteboard: plain text, file lists and PNG images, with the
// type identifiers that marked content (passwords, generated text) carries.
//
// Guarantees: every change of the contents raises `changeCount` by at least
// one, so a reader can tell whether anything changed since it last looked.
// Writers replace what was there. Main thread only.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Type identifiers a pasteboard offers.
inline constexpr const char* kPasteboardTypeString = "public.utf8-plain-text";
inline constexpr const char* kPasteboardTypePNG = "public.png";
inline constexpr const char* kPasteboardTypeTIFF = "public.tiff";
inline constexpr const char* kPasteboardTypeFileURL = "public.file-url";

class Pasteboard {
public:
    virtual ~Pasteboard() = default;
    virtual long changeCount() const = 0;
    // Empties the pasteboard; returns the new change count.
    virtual long clearContents() = 0;
    // Sets the text (plain-text type); false when the pasteboard refused it.
    virtual bool setString(std::string_view text) = 0;
    virtual std::optional<std::string> string() const = 0;

    // The type identifiers of what is on the pasteboard, in no set order.
    virtual std::vector<std::string> types() const = 0;
    // The POSIX paths of the file URLs on the pasteboard, in its order; a
    // path may hold any byte but NUL, line feeds included.
    virtual std::vector<std::string> fileURLs() const = 0;
    // The image as PNG data (other image formats converted); none without one.
    virtual std::optional<std::string> pngData() const = 0;
    // Replace the contents with file URLs / a PNG image; false when refused.
    virtual bool setFileURLs(const std::vector<std::string>& paths) = 0;
    virtual bool setPNG(std::string_view png) = 0;
};

}  // namespace platform
