#pragma once
// What an X server shows, as a person would see it: the screen (or a
// rectangle of it) in one GetImage of the root window (a 24-bit TrueColor
// server, 32 bits a pixel), and a count of the pixels of a rectangle that
// pass a test of their colour. One request on purpose: reading window by
// window fails when one of them changes in between.
#include <QColor>
#include <QImage>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

namespace testsupport {

// The rectangle (clipped to the screen; the whole screen when `width` is
// 0); a null image when it cannot be read or is empty.
inline QImage rootImage(const std::string& display, int left = 0, int top = 0, int width = 0, int height = 0) {
    xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
    QImage image;
    if (!xcb_connection_has_error(c)) {
        const xcb_screen_t* s = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
        if (width == 0) {
            left = top = 0;
            width = s->width_in_pixels;
            height = s->height_in_pixels;
        }
        const int right = std::min(left + width, int(s->width_in_pixels));
        const int bottom = std::min(top + height, int(s->height_in_pixels));
        left = std::max(left, 0);
        top = std::max(top, 0);
        width = right - left;
        height = bottom - top;
        xcb_get_image_reply_t* reply =
            width <= 0 || height <= 0
                ? nullptr
                : xcb_get_image_reply(c,
                                      xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, s->root, int16_t(left),
                                                    int16_t(top), uint16_t(width), uint16_t(height), ~0u),
                                      nullptr);
        const size_t stride = size_t(width) * 4;
        if (reply && reply->depth == 24 && size_t(xcb_get_image_data_length(reply)) >= stride * size_t(height)) {
            image = QImage(width, height, QImage::Format_RGB32);
            const uint8_t* data = xcb_get_image_data(reply);
            for (int y = 0; y < height; ++y) {
                auto* line = reinterpret_cast<uint32_t*>(image.scanLine(y));
                std::memcpy(line, data + size_t(y) * stride, stride);
                for (int x = 0; x < width; ++x) line[x] |= 0xff000000u;
            }
        }
        std::free(reply);
    }
    xcb_disconnect(c);
    return image;
}

// The pixels of `image` in the rectangle (clipped to the image) whose colour
// passes `test`.
inline int countPixels(const QImage& image, int left, int top, int width, int height,
                       const std::function<bool(const QColor&)>& test) {
    int count = 0;
    for (int y = std::max(top, 0); y < std::min(top + height, image.height()); ++y)
        for (int x = std::max(left, 0); x < std::min(left + width, image.width()); ++x)
            if (test(image.pixelColor(x, y))) ++count;
    return count;
}

}  // namespace testsupport
