// A recording's every picture is turned from BGRA into the encoder's 4:2:0
// planes before it is encoded: the recordings' own loop beside FFmpeg's
// converter, at a 1080p screen's size and at 3024 x 1964.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

extern "C" {
#include <libswscale/swscale.h>
}

#include "creator/Yuv420.h"

namespace {

// Input and output buffers for one picture, with no padding between rows. The two colour planes
// hold a quarter of the pixels each, so width and height must be even: 1920 x 1080 gives 2,073,600
// bytes of y and 518,400 each of u and v.
struct Picture {
    int width, height;
    std::vector<uint8_t> bgra, y, u, v;
    Picture(int w, int h)
        : width(w), height(h), bgra(size_t(w) * size_t(h) * 4), y(size_t(w) * size_t(h)),
          u(size_t(w) * size_t(h) / 4), v(size_t(w) * size_t(h) / 4) {
        // A fixed seed, so both converters get the same bytes at each size.
        std::mt19937 random(3);
        for (auto& b : bgra) b = uint8_t(random());
    }
};

void BM_PictureToYuv420(benchmark::State& state) {
    Picture p(int(state.range(0)), int(state.range(1)));
    // Points into the vectors of `p`, which must outlive it and keep their size.
    const creator::Yuv420Planes out{p.y.data(), p.width, p.u.data(), p.width / 2, p.v.data(), p.width / 2};
    for (auto _ : state) {
        creator::bgraToYuv420(p.bgra.data(), p.width * 4, p.width, p.height, out);
        benchmark::DoNotOptimize(p.y.data());
    }
    state.SetLabel("own loop");
}
BENCHMARK(BM_PictureToYuv420)->Args({1920, 1080})->Args({3024, 1964})->Unit(benchmark::kMillisecond);

void BM_PictureToYuv420FFmpeg(benchmark::State& state) {
    Picture p(int(state.range(0)), int(state.range(1)));
    // Made once, outside the timed loop. Source and target have the same size, so the picture
    // itself isn't scaled.
    SwsContext* sws = sws_getContext(p.width, p.height, AV_PIX_FMT_BGRA, p.width, p.height, AV_PIX_FMT_YUV420P,
                                     SWS_BILINEAR, nullptr, nullptr, nullptr);
    const uint8_t* src[1] = {p.bgra.data()};
    // Strides count bytes, four to a pixel: 7,680 for a row of 1,920.
    const int srcStride[1] = {p.width * 4};
    uint8_t* dst[3] = {p.y.data(), p.u.data(), p.v.data()};
    const int dstStride[3] = {p.width, p.width / 2, p.width / 2};
    for (auto _ : state) {
        // Row 0 and the full height: the whole picture goes in as one slice.
        sws_scale(sws, src, srcStride, 0, p.height, dst, dstStride);
        benchmark::DoNotOptimize(p.y.data());
    }
    sws_freeContext(sws);
    state.SetLabel("FFmpeg's converter");
}
BENCHMARK(BM_PictureToYuv420FFmpeg)->Args({1920, 1080})->Args({3024, 1964})->Unit(benchmark::kMillisecond);

}  // namespace
