// The media data side's hot paths: the helper's output split into lines as
// it arrives (an artwork line of a megabyte comes in pipe-sized chunks), and
// the lyrics line for a playback position, asked on every redraw.
#include <benchmark/benchmark.h>

#include <QBuffer>
#include <QGuiApplication>
#include <QImage>
#include <fstream>

#include "media/LyricsStore.h"
#include "media/NowPlayingMonitor.h"
#include "platform/sim/SimBundle.h"
#include "platform/sim/SimDistributedNotifications.h"
#include "platform/sim/SimScriptRunner.h"
#include "platform/sim/SimWorkspace.h"
#include "rt/VirtualLoop.h"

namespace {

// Takes the place of the helper process: each write reports success and goes nowhere.
class NullLink : public media::HelperLink {
public:
    bool write(std::string_view) override { return true; }
    void terminate() override {}
};

void BM_HelperArtworkLineInChunks(benchmark::State& state) {
    rt::VirtualLoop loop;
    platform::SimWorkspace workspace;
    platform::SimBundle bundle;
    platform::SimDistributedNotifications distributed(loop);
    platform::SimScriptRunner scripts(loop);
    const auto folder = std::filesystem::temp_directory_path() / "velka-media-bench";
    std::filesystem::create_directories(folder);
    // An empty file under the helper library's name, in the folder the bundle is set to report,
    // both in place before startHelper is called.
    std::ofstream(folder / media::NowPlayingMonitor::kHelperLibrary) << "";
    bundle.layout().privateFrameworksFolder = folder;
    media::HelperEvents events;
    media::NowPlayingMonitor monitor({loop, workspace, bundle, distributed, scripts,
                                      [&](const std::filesystem::path&, media::HelperEvents e) {
                                          // Keeps the monitor's callbacks and starts no process,
                                          // so the loop below can deliver output itself, as a
                                          // reader of the helper's pipe would.
                                          events = std::move(e);
                                          return std::make_unique<NullLink>();
                                      }});
    monitor.startHelper();
    // Noise does not compress: about a megabyte of PNG.
    QImage image(600, 600, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) image.setPixel(x, y, static_cast<QRgb>((x * 2654435761u) ^ (y * 40503u)));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    // The closing newline ends the line; without it one pass would run on into the next.
    const std::string line = "{\"title\":\"Song\",\"playing\":true,\"pid\":0,\"artwork\":\"" +
                             png.toBase64().toStdString() + "\"}\n";
    constexpr size_t kChunk = 65536;
    for (auto _ : state) {
        // substr cuts the last chunk to what is left: 150,000 bytes would go as 65,536, 65,536 and
        // 18,928.
        for (size_t at = 0; at < line.size(); at += kChunk) events.onOutput(std::string_view(line).substr(at, kChunk));
        benchmark::DoNotOptimize(monitor.accent.value());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * line.size()));
}
BENCHMARK(BM_HelperArtworkLineInChunks)->Unit(benchmark::kMillisecond);

void BM_LyricsLineForPosition(benchmark::State& state) {
    std::string lrc;
    // One line a second for ten minutes, the seconds without a leading zero: i = 65 gives
    // [1:5.00].
    for (int i = 0; i < 600; ++i) lrc += "[" + std::to_string(i / 60) + ":" + std::to_string(i % 60) + ".00]line\n";
    const auto lines = media::LyricsStore::parse(lrc);
    double position = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(media::LyricsStore::index(lines, position));
        // Steps a quarter of a second, so about four look-ups fall on each line, and starts again
        // once past 600, beyond the last line at 599.
        position = position > 600 ? 0 : position + 0.25;
    }
}
BENCHMARK(BM_LyricsLineForPosition);

void BM_LyricsParse(benchmark::State& state) {
    std::string lrc = "[ar:Someone]\n[ti:Song]\n";
    // The times are neither sorted nor unique: i = 49 gives [00:59.50], i = 50 gives [00:10.50] as
    // i = 0 did, and i = 60 gives [01:20.50].
    for (int i = 0; i < 80; ++i)
        lrc += "[0" + std::to_string(i / 60) + ":" + std::to_string(10 + i % 50) + ".50]A line of words " + std::to_string(i) + "\n";
    for (auto _ : state) benchmark::DoNotOptimize(media::LyricsStore::parse(lrc));
}
BENCHMARK(BM_LyricsParse);

}  // namespace
