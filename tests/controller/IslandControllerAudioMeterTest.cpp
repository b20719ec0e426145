// The system audio meter follows the output device.
#include "IslandControllerFixture.h"
#include "devices/SystemAudioMeter.h"

namespace islandtest {
namespace {

class IslandAudioMeterTest : public IslandControllerTest {
protected:
    // The output the running meter's aggregate device is built on.
    std::string meteredOutput() {
        // Exactly one aggregate, one tap and one running proc may exist while metering, so a
        // reopening that left the old ones behind fails here. A failed EXPECT does not stop the
        // helper, which is why the map is tested again before begin() is read.
        EXPECT_EQ(audioTaps.aggregates().size(), 1u);
        EXPECT_EQ(audioTaps.taps().size(), 1u);
        EXPECT_EQ(audioTaps.runningCount(), 1u);
        return audioTaps.aggregates().empty()
                   ? ""
                   : audioTaps.aggregates().begin()->second.mainSubdevice;
    }
    std::string uidOf(platform::AudioObjectID device) {
        return audio.string(device, {platform::audio::deviceUID}).value_or("?");
    }
    void chooseOutput(platform::AudioObjectID device) {
        // The new default output is set first; running the loop for 1 ms then gives the meter its
        // chance to react before the caller checks it.
        audio.setDefaultOutput(device);
        loop.advance(std::chrono::milliseconds(1));
    }
};

TEST_F(IslandAudioMeterTest, ANewOutputReopensARunningMeterOnIt) {
    make();
    const auto airPods = audio.addDevice(platform::SimAudio::Preset::airPods);
    auto& meter = controller->audioMeter();
    EXPECT_EQ(&meter, &controller->audioMeter());

    // A stopped meter stays stopped.
    chooseOutput(airPods);
    EXPECT_FALSE(meter.isRunning());
    EXPECT_TRUE(audioTaps.aggregates().empty());

    meter.start();
    EXPECT_EQ(meteredOutput(), uidOf(airPods));
    chooseOutput(speakers);
    ASSERT_TRUE(meter.isRunning());
    EXPECT_EQ(meteredOutput(), uidOf(speakers));

    // Reopening can fail: logged, and nothing is left behind.
    audioTaps.fail(platform::SimAudioTaps::Operation::createAggregate, 1852797029);
    // Leaving the speakers forces a reopening, which meets the createAggregate failure set above.
    // Taps are checked as well as aggregates, so a tap made before the failing step must be gone
    // too.
    chooseOutput(airPods);
    EXPECT_FALSE(meter.isRunning());
    EXPECT_TRUE(audioTaps.taps().empty());
    EXPECT_TRUE(audioTaps.aggregates().empty());
    EXPECT_EQ(audioTaps.ioProcCount(), 0u);
    EXPECT_NE(logText().find("müzik ışığı: ses ölçer açılamadı (aggregate 1852797029)"),
              std::string::npos);
}

}  // namespace
}  // namespace islandtest
