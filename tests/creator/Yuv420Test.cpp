// The recordings' own picture conversion, held against FFmpeg's: a player
// turns the planes back with FFmpeg's weights, so what comes back must be
// the colour that went in.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <vector>

extern "C" {
#include <libswscale/swscale.h>
}

#include "creator/Yuv420.h"

namespace creator {
namespace {

struct Planes {
    int width, height;
    std::vector<uint8_t> y, u, v;
    Planes(int w, int h) : width(w), height(h), y(size_t(w * h)), u(size_t(w * h / 4)), v(size_t(w * h / 4)) {}
    Yuv420Planes view() { return {y.data(), width, u.data(), width / 2, v.data(), width / 2}; }
};

// FFmpeg's way there and back, for comparison.
void theirs(const std::vector<uint8_t>& bgra, int w, int h, Planes& out) {
    SwsContext* s = sws_getContext(w, h, AV_PIX_FMT_BGRA, w, h, AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr,
                                   nullptr, nullptr);
    const uint8_t* src[1] = {bgra.data()};
    const int srcStride[1] = {w * 4};
    uint8_t* dst[3] = {out.y.data(), out.u.data(), out.v.data()};
    const int dstStride[3] = {w, w / 2, w / 2};
    sws_scale(s, src, srcStride, 0, h, dst, dstStride);
    sws_freeContext(s);
}

std::vector<uint8_t> back(Planes& in) {
    const int w = in.width, h = in.height;
    std::vector<uint8_t> bgra(size_t(w * h * 4));
    SwsContext* s = sws_getContext(w, h, AV_PIX_FMT_YUV420P, w, h, AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr,
                                   nullptr, nullptr);
    const uint8_t* src[3] = {in.y.data(), in.u.data(), in.v.data()};
    const int srcStride[3] = {w, w / 2, w / 2};
    uint8_t* dst[1] = {bgra.data()};
    const int dstStride[1] = {w * 4};
    sws_scale(s, src, srcStride, 0, h, dst, dstStride);
    sws_freeContext(s);
    return bgra;
}

int maxDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    int most = 0;
    for (size_t i = 0; i < a.size(); ++i) most = std::max(most, std::abs(int(a[i]) - int(b[i])));
    return most;
}

TEST(Yuv420, SolidColoursComeBackAsTheyWentIn) {
    constexpr int w = 64, h = 32;
    const struct {
        const char* name;
        uint8_t r, g, b;
    } colours[] = {{"black", 0, 0, 0},       {"white", 255, 255, 255}, {"red", 255, 0, 0},
                   {"green", 0, 255, 0},     {"blue", 0, 0, 255},      {"island grey", 28, 28, 30},
                   {"accent", 10, 132, 255}, {"amber", 255, 159, 10}};
    for (const auto& c : colours) {
        std::vector<uint8_t> bgra;
        for (int i = 0; i < w * h; ++i) bgra.insert(bgra.end(), {c.b, c.g, c.r, 255});
        Planes ours(w, h), ffmpeg(w, h);
        bgraToYuv420(bgra.data(), w * 4, w, h, ours.view());
        theirs(bgra, w, h, ffmpeg);
        EXPECT_LE(maxDifference(ours.y, ffmpeg.y), 1) << c.name;
        EXPECT_LE(maxDifference(ours.u, ffmpeg.u), 1) << c.name;
        EXPECT_LE(maxDifference(ours.v, ffmpeg.v), 1) << c.name;
        const auto returned = back(ours);
        // Studio range keeps 219 of 256 luma steps: a step or two either way.
        EXPECT_LE(maxDifference(returned, bgra), 3) << c.name;
    }
}

TEST(Yuv420, DetailMatchesFFmpegInLumaAndAGradientInChroma) {
    constexpr int w = 320, h = 180;
    std::mt19937 random(7);
    std::vector<uint8_t> noise(size_t(w * h * 4)), gradient(size_t(w * h * 4));
    for (auto& b : noise) b = uint8_t(random());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = &gradient[size_t((y * w + x) * 4)];
            p[0] = uint8_t(x * 255 / w), p[1] = uint8_t(y * 255 / h), p[2] = uint8_t(255 - x * 255 / w), p[3] = 255;
        }
    Planes ours(w, h), ffmpeg(w, h);
    bgraToYuv420(noise.data(), w * 4, w, h, ours.view());
    theirs(noise, w, h, ffmpeg);
    // Every pixel's own luma; chroma of noise depends on where each
    // converter puts its samples, so it is held only on the gradient.
    EXPECT_LE(maxDifference(ours.y, ffmpeg.y), 1);
    bgraToYuv420(gradient.data(), w * 4, w, h, ours.view());
    theirs(gradient, w, h, ffmpeg);
    EXPECT_LE(maxDifference(ours.y, ffmpeg.y), 1);
    EXPECT_LE(maxDifference(ours.u, ffmpeg.u), 2);
    EXPECT_LE(maxDifference(ours.v, ffmpeg.v), 2);
}

TEST(Yuv420, ReadsOnlyThePictureInPaddedRowsAndLeavesOutAnOddEdge) {
    // 7 x 5 pixels in rows of 12: the padding and the odd last row and
    // column are white, the picture black with one 2 x 2 block of four
    // colours, whose chroma is their mean.
    constexpr int w = 7, h = 5, stride = 12 * 4;
    std::vector<uint8_t> bgra(size_t(stride * h), 255);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x) {
            uint8_t* p = &bgra[size_t(y * stride + x * 4)];
            p[0] = p[1] = p[2] = 0;
        }
    const uint8_t block[4][3] = {{0, 0, 255}, {0, 255, 0}, {255, 0, 0}, {255, 255, 255}};  // b, g, r
    for (int i = 0; i < 4; ++i) {
        uint8_t* p = &bgra[size_t((2 + i / 2) * stride + (2 + i % 2) * 4)];
        p[0] = block[i][0], p[1] = block[i][1], p[2] = block[i][2];
    }
    // Planes of 6 x 4 inside larger ones filled with a mark, to see what is written.
    std::vector<uint8_t> y(10 * 6, 7), u(5 * 3, 7), v(5 * 3, 7);
    bgraToYuv420(bgra.data(), stride, w, h, {y.data(), 10, u.data(), 5, v.data(), 5});
    for (int row = 0; row < 6; ++row)
        for (int x = 0; x < 10; ++x) {
            const bool inside = row < 4 && x < 6;
            const bool block = inside && row >= 2 && x >= 2 && x < 4;
            if (!block) {
                EXPECT_EQ(y[size_t(row * 10 + x)], inside ? 16 : 7) << row << "," << x;
            }
        }
    EXPECT_EQ(y[2 * 10 + 2], 82);   // red
    EXPECT_EQ(y[3 * 10 + 3], 235);  // white
    EXPECT_EQ(u[0], 128);
    EXPECT_EQ(u[1 * 5 + 3], 7);
    EXPECT_EQ(u[2 * 5 + 0], 7);
    // The mean of red, green, blue and white is a light grey: no colour.
    EXPECT_NEAR(u[1 * 5 + 1], 128, 1);
    EXPECT_NEAR(v[1 * 5 + 1], 128, 1);
}

}  // namespace
}  // namespace creator
