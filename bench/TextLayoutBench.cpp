// Laying out long texts in the views that show them: a clipboard item of
// 100,000 characters in its one-line row of the hub (no break opportunity:
// the worst case for wrapping) and a 5,000-character notification body in
// its card's two lines. Each iteration lays out a text not seen before, as
// the first layout after a copy or a new notification does.
#include <benchmark/benchmark.h>

#include <string>

#include "BenchApp.h"
#include "ui/core/Layout.h"
#include "ui/drawing/Shape.h"
#include "ui/drawing/Text.h"
#include "ui/stacks/Stack.h"

using namespace ui;

namespace {

// The text with a counter in front, so that no cached layout is reused. The
// counter is the process's: the library runs each benchmark several times
// (to choose its iterations, then once per repetition), and a count from
// zero in each run would lay out again the texts of the run before, which a
// cache large enough still keeps.
std::string fresh(const std::string& text) {
    static int64_t n = 0;
    return std::to_string(++n) + text;
}

void BM_ClipboardRowOf100000Characters(benchmark::State& s) {
    bench::ensureApp();
    std::string text;
    for (int i = 0; i < 100000; ++i) text += static_cast<char>('a' + i % 26);
    for (auto _ : s) {
        // The row's label beside its picture, as the hub's clipboard tab has it.
        const View row = HStack({.spacing = 8},
                                {Rectangle().frame(24, 24),
                                 Text(fresh(text))
                                     .font(11.5, FontWeight::medium)
                                     .lineLimit(1)
                                     .truncationMode(TruncationMode::middle)
                                     .id("title"),
                                 Spacer(0)})
                             .frame({.width = 380});
        LayoutResult r(row, {380, 40});
        benchmark::DoNotOptimize(r.frame("title"));
    }
}
BENCHMARK(BM_ClipboardRowOf100000Characters)->Unit(benchmark::kMillisecond);

void BM_NotificationBodyOf5000Characters(benchmark::State& s) {
    bench::ensureApp();
    std::string body;
    for (int i = 0; i < 1000; ++i) body += "word ";
    for (auto _ : s) {
        const View card = HStack({.alignment = VerticalAlignment::top, .spacing = 10},
                                 {Rectangle().frame(34, 34),
                                  VStack({.alignment = HorizontalAlignment::leading},
                                         {Text("Sender").font(13, FontWeight::semibold).lineLimit(1),
                                          Text(fresh(body))
                                              .font(12)
                                              .lineLimit(2)
                                              .fixedSize(false, true)
                                              .id("message")})})
                              .frame({.width = 360});
        LayoutResult r(card, {360, 120});
        benchmark::DoNotOptimize(r.frame("message"));
    }
}
BENCHMARK(BM_NotificationBodyOf5000Characters)->Unit(benchmark::kMillisecond);

}  // namespace
