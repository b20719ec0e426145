// What the island keeps in memory over a long session with real drawing:
// music playing with its glow and record, the hub opened and closed now and
// then. The resident size comes from /proc, so the bounds are generous: they
// catch memory that grows with the session, not a few megabytes either way.
#include <malloc.h>

#include <fstream>

#include "IslandControllerFixture.h"
#include "island/IslandGlow.h"
#include "media/NowPlayingMonitor.h"
#include "ui/drawing/KeptImages.h"

namespace islandtest {
namespace {

constexpr size_t kMemoryMiB = size_t(1) << 20;

// The process's resident size, after the heap gave back what it holds free
// (what a long session would hand back anyway, and noise here).
size_t memoryResident() {
    malloc_trim(0);
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return size_t(std::stoull(line.substr(6))) * 1024;
    return 0;
}

class IslandMemoryTest : public IslandControllerTest {
protected:
    void play() {
        media::NowPlayingMonitor::Media m;
        m.title = "Uzun Hava";
        m.artist = "Ayşe Kaya";
        m.duration = 3600;
        m.isPlaying = true;
        m.controllable = true;
        m.app = media::NowPlayingMonitor::SourceApp{"com.apple.Music", "Music", std::nullopt};
        controller->nowPlaying().override(m, std::nullopt, {});
        advance(0.01);
    }
    // Music with the glow breathing to beats, then a visit to the hub.
    void round() {
        advance(20);
        controller->toggleHub();
        advance(5);
        controller->toggleHub();
        advance(2);
    }
};

TEST_F(IslandMemoryTest, ASessionOfMusicAndHubVisitsDoesNotGrowAndHidingLetsPicturesGo) {
    make();
    audioTaps.play(platform::SimAudioTaps::beats(120, 0.5));
    play();
    ASSERT_TRUE(*controller->glow().music);
    // The glow breathes in the layer behind the island.
    ui::Scene& glowLayer = *controller->panel().backdrop();

    // Every step of the glow and the hub's pages drawn once.
    round();
    round();
    const size_t warm = memoryResident();
    const uint64_t framesBefore = glowLayer.frameCount();
    for (int i = 0; i < 4; ++i) round();
    const size_t later = memoryResident();
    // Really drawn: the glow breathes as often as its levels come, thirty
    // frames a second, while the hub is closed.
    EXPECT_GT(glowLayer.frameCount() - framesBefore, 30u * 70);
    EXPECT_LT(later, warm + 24 * kMemoryMiB)
        << "warm " << warm / kMemoryMiB << " MiB, later " << later / kMemoryMiB << " MiB";
    // Back in the compact island, only its glow and record stay kept.
    EXPECT_LT(ui::keptImagesBytes(), 8 * kMemoryMiB);

    // Without the card the island has nothing to show and hides; what its
    // frames kept goes once it has settled.
    setStyle([](app::StatusStyle& s) { s.islandNowPlaying = false; });
    advance(3);
    ASSERT_EQ(model().presentation(), island::IslandModel::Presentation::hidden);
    EXPECT_LT(ui::keptImagesBytes(), kMemoryMiB / 2);
}

}  // namespace
}  // namespace islandtest
