/*
 * Turns packed 32-bit pixels into one full-size luma plane and two half-size chroma planes with
 * integer arithmetic alone. Rows go in pairs: one loop writes luma for both, the next reduces each
 * 2 x 2 block to one sample of `u` and of `v`. The output buffers belong to the caller and must
 * have room for the even part of the picture.
 */
#include "creator/Yuv420.h"

#include <cstddef>
#include <cstring>

namespace creator {

namespace {

// One pixel as a word: the compiler turns these loads and masks into vector
// shuffles, which byte-wise reads of interleaved channels defeat.
inline uint32_t pixel(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

inline uint32_t blue(uint32_t p) { return p & 255; }
inline uint32_t green(uint32_t p) { return (p >> 8) & 255; }
inline uint32_t red(uint32_t p) { return (p >> 16) & 255; }

inline uint8_t luma(uint32_t p) {
    // White gives (220 * 255 + 128) >> 8 = 219, plus 16 is 235; black gives 16.
    return uint8_t(((66 * red(p) + 129 * green(p) + 25 * blue(p) + 128) >> 8) + 16);
}

}  // namespace

void bgraToYuv420(const uint8_t* bgra, int stride, int width, int height, const Yuv420Planes& out) {
    const int w = width & ~1;
    for (int row = 0; row + 1 < height; row += 2) {
        const uint8_t* __restrict a = bgra + ptrdiff_t(row) * stride;
        const uint8_t* __restrict b = a + stride;
        uint8_t* __restrict ya = out.y + ptrdiff_t(row) * out.yStride;
        uint8_t* __restrict yb = ya + out.yStride;
        uint8_t* __restrict u = out.u + ptrdiff_t(row / 2) * out.uStride;
        uint8_t* __restrict v = out.v + ptrdiff_t(row / 2) * out.vStride;
        for (int x = 0; x < w; ++x) {
            ya[x] = luma(pixel(a + 4 * x));
            yb[x] = luma(pixel(b + 4 * x));
        }
        for (int x = 0; x < w / 2; ++x) {
            const uint32_t p0 = pixel(a + 8 * x), p1 = pixel(a + 8 * x + 4);
            const uint32_t q0 = pixel(b + 8 * x), q1 = pixel(b + 8 * x + 4);
            const int B = int(blue(p0) + blue(p1) + blue(q0) + blue(q1));
            const int G = int(green(p0) + green(p1) + green(q0) + green(q1));
            const int R = int(red(p0) + red(p1) + red(q0) + red(q1));
            // Four pixels' sums: the weights' 8 bits and the mean's 2.
            u[x] = uint8_t(((-38 * R - 74 * G + 112 * B + 512) >> 10) + 128);
            // The weights add up to zero, so any grey gives 128. The sum may be negative, which
            // the signed shift relies on.
            v[x] = uint8_t(((112 * R - 94 * G - 18 * B + 512) >> 10) + 128);
        }
    }
}

}  // namespace creator
