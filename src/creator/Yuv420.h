#pragma once
// Screen pictures (BGRA, as every capture hands them over) to the 4:2:0
// planes the encoders take: studio range with the BT.601 weights, which is
// what FFmpeg's converter makes by default and what its decoder (and every
// player reading an untagged stream) turns back.
//
// FFmpeg's converter takes three times as long for a same-size conversion
// (a fifth of a core at 1080p and 30 frames a second); this loop does no
// scaling and vectorises.
#include <cstdint>

namespace creator {

struct Yuv420Planes {
    uint8_t* y = nullptr;
    int yStride = 0;
    uint8_t* u = nullptr;
    int uStride = 0;
    uint8_t* v = nullptr;
    int vStride = 0;
};

// Converts the even part of a `width` x `height` picture: an odd last row or
// column is left out. Each chroma sample is the mean of its 2 x 2 pixels.
void bgraToYuv420(const uint8_t* bgra, int stride, int width, int height, const Yuv420Planes& out);

}  // namespace creator
