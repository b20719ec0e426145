/*
 * Checks a picture's header and byte count, then shrinks it to RGBA by averaging boxes of source
 * pixels. Scaling runs the byte check, which runs the header check first, so sizes are in range
 * before any arithmetic or read relies on them.
 */
#include "platform/desktop/notifications/NotificationPixels.h"

#include <algorithm>

namespace platform {

bool NotificationPixels::headerValid() const {
    if (bitsPerSample != 8) return false;
    if (!((channels == 3 && !hasAlpha) || (channels == 4 && hasAlpha))) return false;
    if (width < 1 || height < 1 || width > maxSide || height > maxSide) return false;
    const int64_t row = int64_t(width) * channels;
    return rowStride >= row && rowStride <= row + 64 * 1024;
}

bool NotificationPixels::valid(size_t byteCount) const {
    if (!headerValid()) return false;
    const int64_t row = int64_t(width) * channels;
    // The last row needs no padding: 3 by 2 pixels of 3 channels with a stride of 12 need 12 + 9 =
    // 21 bytes, not 24.
    const uint64_t needed = uint64_t(int64_t(rowStride) * (height - 1) + row);
    return byteCount >= needed;
}

std::optional<NotificationImage> NotificationPixels::scaled(std::string_view bytes) const {
    if (!valid(bytes.size())) return std::nullopt;
    const int side = NotificationImage::maxSide;
    const double factor = std::min(1.0, double(side) / double(std::max(width, height)));
    NotificationImage out;
    // The short side of a very flat picture can round to 0, so 1 is the least.
    out.width = std::max(1, int(width * factor + 0.5));
    out.height = std::max(1, int(height * factor + 0.5));
    out.rgba.resize(size_t(out.width) * out.height * 4);
    const auto* src = reinterpret_cast<const uint8_t*>(bytes.data());
    for (int y = 0; y < out.height; ++y) {
        // Neighbouring boxes share their edge: 10 rows onto 4 give 0-2, 2-5, 5-7 and 7-10, ends
        // excluded. The y0 + 1 below keeps a box from being empty, so n is not zero.
        const int y0 = int(int64_t(y) * height / out.height);
        const int y1 = std::max(y0 + 1, int(int64_t(y + 1) * height / out.height));
        for (int x = 0; x < out.width; ++x) {
            const int x0 = int(int64_t(x) * width / out.width);
            const int x1 = std::max(x0 + 1, int(int64_t(x + 1) * width / out.width));
            uint64_t sum[4] = {0, 0, 0, 0};
            for (int sy = y0; sy < y1; ++sy) {
                const uint8_t* row = src + int64_t(sy) * rowStride;
                for (int sx = x0; sx < x1; ++sx) {
                    const uint8_t* p = row + int64_t(sx) * channels;
                    sum[0] += p[0];
                    sum[1] += p[1];
                    sum[2] += p[2];
                    sum[3] += channels == 4 ? p[3] : 255;
                }
            }
            const uint64_t n = uint64_t(y1 - y0) * uint64_t(x1 - x0);
            uint8_t* d = &out.rgba[(size_t(y) * out.width + x) * 4];
            for (int c = 0; c < 4; ++c) d[c] = uint8_t(sum[c] / n);
        }
    }
    return out;
}

}  // namespace platform
