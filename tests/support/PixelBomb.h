#pragma once
// A picture that is small on disk and huge once decoded: a black-and-white
// PNG of `width` × `height` pixels, all black, whose rows compress to almost
// nothing. A few hundred kilobytes can claim billions of pixels.
#include <QByteArray>
#include <QtEndian>
#include <cstdint>
#include <string>

namespace testsupport {

inline uint32_t pngCrc(const QByteArray& bytes) {
    uint32_t crc = 0xffffffffu;
    for (const char c : bytes) {
        crc ^= static_cast<uint8_t>(c);
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

inline QByteArray pngChunk(const char* type, const QByteArray& data) {
    QByteArray body = QByteArray(type, 4) + data;
    QByteArray out(4, '\0');
    qToBigEndian<uint32_t>(static_cast<uint32_t>(data.size()), out.data());
    out += body;
    QByteArray crc(4, '\0');
    qToBigEndian<uint32_t>(pngCrc(body), crc.data());
    return out + crc;
}

inline std::string pixelBombPng(int width, int height) {
    QByteArray header(13, '\0');
    qToBigEndian<uint32_t>(static_cast<uint32_t>(width), header.data());
    qToBigEndian<uint32_t>(static_cast<uint32_t>(height), header.data() + 4);
    header[8] = 1;  // one bit a pixel, grey
    const qsizetype row = 1 + (width + 7) / 8;  // the filter byte, then the bits
    // qCompress gives a zlib stream after a four-byte length.
    const QByteArray rows = qCompress(QByteArray(row * height, '\0'), 9).mid(4);
    const QByteArray png = QByteArray("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", header) +
                           pngChunk("IDAT", rows) + pngChunk("IEND", {});
    return png.toStdString();
}

}  // namespace testsupport
