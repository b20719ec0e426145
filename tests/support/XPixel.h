#pragma once
// One pixel of an X window as the server shows it: 0xRRGGBB, or 0xdeadbeef
// where it cannot be read.
#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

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

}  // namespace testsupport
