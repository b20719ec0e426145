#pragma once
// The picture formats the application reads (artwork, notification
// pictures, icons, screenshots, copied pictures): PNG, JPEG, GIF, WebP,
// BMP, TIFF, ICO, XPM and SVG, told by their first bytes, never by a name or by
// asking every decoder. Qt, left to find a picture's format itself, opens
// each of its format plugins in turn (TIFF, TGA, MNG, ICNS, ...) and keeps
// them all mapped; told the format, it opens that one's plugin only.
//
// A picture in any other format, or bytes that are none, is read as
// nothing.
#include <QByteArray>
#include <QImage>
#include <QImageReader>
#include <string_view>

namespace ui {

// Qt's name of the format of a picture that begins with `head` (the first
// 4 KiB are enough), or empty when it is none of the above.
QByteArray imageFormatOf(std::string_view head);

// Sets `reader` (on a device, or on a file by name) to the format of what
// it is about to read, and makes it try no other; false, reading nothing,
// when that is none of the formats above or cannot be opened.
bool readKnownFormatOnly(QImageReader& reader);

// The picture `bytes` hold, or a null image.
QImage decodeImage(std::string_view bytes);

}  // namespace ui
