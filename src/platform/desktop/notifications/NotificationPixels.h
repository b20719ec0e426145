#pragma once
// A notification's picture sent as pixels (the "image-data" hint: width,
// height, row stride, alpha, bits per sample, channels, bytes), checked and
// scaled down to the size the island shows.
//
// - Only what the freedesktop notification format allows is read: 8 bits a
//   sample, 3 channels without alpha or 4 with; sides of 1 to `maxSide`;
//   a row stride that holds a row, and bytes that hold every row (the last
//   one may stop at its pixels). Anything else gives no picture.
// - The result is at most `NotificationImage::maxSide` a side, the aspect
//   kept, each pixel the average of the box it covers.
// Pure, any thread; the work is bounded by the result's size times the box.
#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/NotificationServer.h"

namespace platform {

struct NotificationPixels {
    static constexpr int maxSide = 4096;
    int32_t width = 0;
    int32_t height = 0;
    int32_t rowStride = 0;
    bool hasAlpha = false;
    int32_t bitsPerSample = 0;
    int32_t channels = 0;

    // The header alone, before the bytes are taken out of the message.
    bool headerValid() const;
    bool valid(size_t byteCount) const;
    std::optional<NotificationImage> scaled(std::string_view bytes) const;
};

}  // namespace platform
