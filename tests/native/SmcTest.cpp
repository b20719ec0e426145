/*
 * Checks how SMC values are read and decoded by running the read functions against a simulated
 * driver. A test stores a key with its type and raw bytes in the simulator, reads it back, then
 * checks the value or the simulator's counts of openings and calls. The read functions take no
 * client argument and use the one last attached, so this is state shared between tests.
 */
#include "native/smc.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/sim/SimSmc.h"

namespace {

class SmcTest : public testing::Test {
protected:
    platform::SimSmc sim;
    void SetUp() override { native::attachSmc(&sim); }
    // The simulator dies with the fixture, so the pointer must be withdrawn or later reads would
    // use a destroyed object.
    void TearDown() override { native::attachSmc(nullptr); }
};

// Copies the float in the host's own byte order, unlike the integer types in the table below,
// whose high byte comes first.
std::vector<uint8_t> floatBytes(float f) {
    std::vector<uint8_t> b(4);
    std::memcpy(b.data(), &f, 4);
    return b;
}

struct DecodeCase {
    const char* name;
    const char* type;
    std::vector<uint8_t> bytes;
    bool ok;
    double value;
};

class SmcDecoding : public SmcTest, public testing::WithParamInterface<DecodeCase> {};

TEST_P(SmcDecoding, DecodesTheFiveTypesThroughTheDriverRecord) {
    const DecodeCase& c = GetParam();
    sim.set("TB0T", {c.type, c.bytes});
    // An unlikely start value makes it visible if a failed read writes to the result.
    double out = -12345;
    EXPECT_EQ(smc_read_double("TB0T", &out), c.ok);
    EXPECT_DOUBLE_EQ(out, c.ok ? c.value : -12345);  // untouched on failure
}

// sp78 is signed with 8 fraction bits: 0x1E80 is 7808, and 7808 / 256 = 30.5. fpe2 has 2 fraction
// bits: 256 / 4 = 64. The bytes FF FE give 65534 unsigned and -2 signed. The last three rows fail
// because the type is unknown or the byte count does not fit it.
INSTANTIATE_TEST_SUITE_P(
    Smc, SmcDecoding,
    testing::Values(DecodeCase{"sp78", "sp78", {0x1E, 0x80}, true, 30.5},
                    DecodeCase{"sp78Negative", "sp78", {0xFF, 0x00}, true, -1.0},
                    DecodeCase{"fpe2", "fpe2", {0x01, 0x00}, true, 64.0},
                    DecodeCase{"ui16", "ui16", {0xFF, 0xFE}, true, 65534},
                    DecodeCase{"si16", "si16", {0xFF, 0xFE}, true, -2},
                    DecodeCase{"flt", "flt ", floatBytes(36.625f), true, 36.625},
                    DecodeCase{"unknownType", "ui32", {0, 0, 0, 1}, false, 0},
                    DecodeCase{"sizeMismatch", "sp78", {0x1E, 0x80, 0x00, 0x00}, false, 0},
                    DecodeCase{"fltOfTwoBytes", "flt ", {0x00, 0x01}, false, 0}),
    [](const testing::TestParamInfo<DecodeCase>& info) { return std::string(info.param.name); });

TEST_F(SmcTest, KeysOfOtherLengthsNeverReachTheDriver) {
    double out = 0;
    EXPECT_FALSE(smc_read_double("TB0", &out));
    EXPECT_FALSE(smc_read_double("TB0TX", &out));
    EXPECT_FALSE(smc_read_double(nullptr, &out));
    sim.set("TB0T", {"sp78", {0x1E, 0x80}});
    // The key is valid and present here, so it is the null result pointer alone that stops the
    // read before the connection is opened.
    EXPECT_FALSE(smc_read_double("TB0T", nullptr));
    EXPECT_EQ(sim.callCount(), 0);
    EXPECT_EQ(sim.openCount(), 0);
}

TEST_F(SmcTest, ConnectionIsOpenedOnceAndReused) {
    sim.set("B0AV", {"ui16", {0x2E, 0xE0}});
    double out = 0;
    EXPECT_TRUE(smc_read_double("B0AV", &out));
    EXPECT_TRUE(smc_read_double("B0AV", &out));
    // 0x2EE0 is 12000.
    EXPECT_DOUBLE_EQ(out, 12000);
    EXPECT_EQ(sim.openCount(), 1);
    EXPECT_EQ(sim.callCount(), 4);  // two round trips per read
}

TEST_F(SmcTest, FailedOpenIsTriedAgainLater) {
    sim.setServicePresent(false);
    EXPECT_FALSE(smc_open());
    sim.set("TB0T", {"sp78", {0x1E, 0x80}});
    double out = 0;
    EXPECT_FALSE(smc_read_double("TB0T", &out));
    sim.setServicePresent(true);
    EXPECT_TRUE(smc_open());
    EXPECT_TRUE(smc_read_double("TB0T", &out));
    // Failed attempts count too: the first `smc_open`, the read that tried again, and the
    // `smc_open` that succeeded. The last read reuses that connection.
    EXPECT_EQ(sim.openCount(), 3);
}

TEST_F(SmcTest, DriverFailuresAreFalse) {
    double out = 7;
    EXPECT_FALSE(smc_read_double("NONE", &out));  // the driver's result byte says "not found"
    sim.set("TB0T", {"sp78", {0x1E, 0x80}});
    sim.setCallsFail(true);
    EXPECT_FALSE(smc_read_double("TB0T", &out));
    // Still 7 after both kinds of failure, a missing key and a failing call.
    EXPECT_DOUBLE_EQ(out, 7);
}

// Uses no fixture, so it detaches the client itself and does not depend on which test ran before.
TEST(SmcWithoutClient, OpenFails) {
    native::attachSmc(nullptr);
    double out = 0;
    EXPECT_FALSE(smc_open());
    EXPECT_FALSE(smc_read_double("TB0T", &out));
}

TEST(SmcKey, PacksTheFirstCharacterHighest) {
    // The characters s, p, 7 and 8 are 0x73, 0x70, 0x37 and 0x38. In "flt " the trailing space
    // counts as the fourth character, 0x20.
    EXPECT_EQ(native::smcKey("sp78"), 0x73703738u);
    EXPECT_EQ(native::smcKey("flt "), 0x666C7420u);
}

}  // namespace
