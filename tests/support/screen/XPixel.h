#pragma once
// One pixel of an X window as the server shows it: 0xRRGGBB, or 0xdeadbeef
// where it cannot be read.
#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace testsupport {

inline uint32_t xPixel(xcb_connection_t* c, uint32_t window, int x, int y) {
    xcb_get_image_reply_t* reply = xcb_get_image_reply(
        c,
        xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, window, int16_t(x), int16_t(y), 1, 1, ~0u),
        nullptr);
    if (!reply) return 0xdeadbeef;
    uint32_t value = 0;
    std::memcpy(&value, xcb_get_image_data(reply), 4);
    std::free(reply);
    return value & 0xffffff;
}

// A rectangle of an X window as the server shows it, row by row, each pixel
// 0xRRGGBB; empty where it cannot be read.
inline std::vector<uint32_t> xArea(xcb_connection_t* c, uint32_t window, int x, int y, int width, int height) {
    if (width <= 0 || height <= 0) return {};
    xcb_get_image_reply_t* reply = xcb_get_image_reply(
        c,
        xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, window, int16_t(x), int16_t(y), uint16_t(width),
                      uint16_t(height), ~0u),
        nullptr);
    if (!reply) return {};
    std::vector<uint32_t> pixels;
    // Four bytes a pixel at the depths Xvfb runs with; another layout is unread.
    if (xcb_get_image_data_length(reply) == width * height * 4) {
        pixels.resize(size_t(width) * size_t(height));
        std::memcpy(pixels.data(), xcb_get_image_data(reply), pixels.size() * 4);
        for (auto& p : pixels) p &= 0xffffff;
    }
    std::free(reply);
    return pixels;
}

}  // namespace testsupport
