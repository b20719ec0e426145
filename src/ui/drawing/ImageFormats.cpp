/*
 * Matches a picture's leading bytes against fixed signatures and hands Qt the resulting format
 * name with automatic detection off. Two entry points share that matcher: one prepares a reader
 * the caller already has by peeking at its device, the other decodes bytes held in memory. Neither
 * looks at more than the first 4096 bytes to decide.
 */
#include "ui/drawing/ImageFormats.h"

#include <QBuffer>
#include <QIODevice>

namespace ui {

namespace {

constexpr qint64 kHeadBytes = 4096;

// substr stops at the end of a shorter text, which then compares unequal, so callers need no
// length check first.
bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

}  // namespace

QByteArray imageFormatOf(std::string_view head) {
    using namespace std::string_view_literals;
    if (startsWith(head, "\x89PNG\r\n\x1a\n"sv)) return "png";
    if (startsWith(head, "\xff\xd8\xff"sv)) return "jpeg";
    if (startsWith(head, "GIF87a"sv) || startsWith(head, "GIF89a"sv)) return "gif";
    if (head.size() >= 12 && startsWith(head, "RIFF"sv) && head.substr(8, 4) == "WEBP"sv) return "webp";
    if (startsWith(head, "BM"sv) && head.size() >= 14) return "bmp";
    // The sv suffix counts the embedded zero byte; as a plain C string the second signature would
    // end after "MM".
    if (startsWith(head, "II*\0"sv) || startsWith(head, "MM\0*"sv)) return "tiff";
    // Reserved zero, type 1 (an icon), at least one image.
    if (head.size() >= 6 && startsWith(head, "\0\0\1\0"sv) && (head[4] != 0 || head[5] != 0)) return "ico";
    if (startsWith(head, "/* XPM */"sv)) return "xpm";
    // SVG: an XML text (after a byte-order mark and white space) whose
    // first bytes hold its root element.
    std::string_view text = head.substr(0, size_t(kHeadBytes));
    if (startsWith(text, "\xef\xbb\xbf"sv)) text.remove_prefix(3);
    while (!text.empty() && (text[0] == ' ' || text[0] == '\t' || text[0] == '\r' || text[0] == '\n'))
        text.remove_prefix(1);
    if (startsWith(text, "<"sv) && text.find("<svg") != std::string_view::npos) return "svg";
    return {};
}

bool readKnownFormatOnly(QImageReader& reader) {
    QIODevice* device = reader.device();
    if (!device || (!device->isOpen() && !device->open(QIODevice::ReadOnly))) return false;
    // Peeking leaves the read position where it was, so the decoder still starts at the signature.
    const QByteArray head = device->peek(kHeadBytes);
    const QByteArray format = imageFormatOf(std::string_view(head.constData(), size_t(head.size())));
    // Unknown: a format no decoder has, so that nothing is tried.
    reader.setFormat(format.isEmpty() ? QByteArray("velka-none") : format);
    reader.setAutoDetectImageFormat(false);
    return !format.isEmpty();
}

QImage decodeImage(std::string_view bytes) {
    const QByteArray format = imageFormatOf(bytes.substr(0, size_t(kHeadBytes)));
    if (format.isEmpty()) return {};
    // Wraps the caller's bytes without copying them; they need to last only until read() returns
    // below.
    QByteArray data = QByteArray::fromRawData(bytes.data(), qsizetype(bytes.size()));
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, format);
    reader.setAutoDetectImageFormat(false);
    return reader.read();
}

}  // namespace ui
