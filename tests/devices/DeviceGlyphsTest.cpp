/*
 * Checks which symbols stand for a Bluetooth device: one for the pair and, where they exist, one
 * each for left, right and case. The choice goes from the model type found through the product
 * code, to words in the name, to the device kind, and the cases set these against each other to
 * fix which wins. Symbols and system types can be taken away, so the fallbacks are covered as
 * well.
 */
#include "devices/DeviceGlyphs.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>

#include "platform/sim/SimUniformTypes.h"
#include "ui/drawing/Symbols.h"

namespace devices {
namespace {

using ::testing::ElementsAre;
using Device = BluetoothMonitor::Device;
using Kind = BluetoothMonitor::Kind;

// A system that lacks some of the symbols the table has.
DeviceGlyphs::SymbolExists without(std::set<std::string> missing) {
    // Answers from the real symbol table minus the listed names. The set is captured by value
    // since the returned function outlives this call, and the view is copied into a string because
    // a plain std::set<std::string> is searched by string.
    return [missing](std::string_view name) {
        return ui::symbolExists(name) && !missing.contains(std::string(name));
    };
}

struct Case {
    // Becomes part of the test's name, so it has to be unique and made of letters, digits or
    // underscores.
    const char* name;
    Device device;
    // Symbols to hide from the choice; empty leaves the full table available.
    std::set<std::string> missing;
    DeviceGlyphs expected;
};

class GlyphChoice : public testing::TestWithParam<Case> {
protected:
    platform::SimUniformTypes types;
};

// Compares the four glyphs at once, so a case also states which of them must be absent.
TEST_P(GlyphChoice, BestAvailableSymbols) {
    EXPECT_EQ(DeviceGlyphs(GetParam().device, types, without(GetParam().missing)),
              GetParam().expected);
}

// The id and the empty battery are fixed; the cases vary the rest. Mind the order of the last two:
// product comes before vendor.
Device named(const char* name, Kind kind, std::optional<int> product = {},
             std::optional<int> vendor = {}) {
    return Device{"id", name, kind, {}, product, vendor};
}

const DeviceGlyphs kPro{"airpods.pro", "airpodpro.left", "airpodpro.right",
                        "airpods.pro.chargingcase.wireless.fill"};
const DeviceGlyphs kEarbuds{"earbuds", "earbud.left", "earbud.right", "earbuds.case.fill"};
// A device in one piece has a single symbol and no left, right or case.
const DeviceGlyphs kHeadphonesGlyphs{"headphones", {}, {}, {}};

// A model type beats the name: product 8206 from vendor 76 gives the Pro symbols to a device
// called Kulaklık, while 8206 from vendor 1 is not looked up and the word Buds decides. Among
// names, Max wins over Pro ("AirPods Pro Max"), and so does In-Ear ("In-Ear Pro"). The glyphs fall
// back separately: with the Pro pair, left and case symbols hidden, the pair becomes headphones,
// left and case are empty, and airpodpro.right remains.
INSTANTIATE_TEST_SUITE_P(
    Devices, GlyphChoice,
    testing::Values(
        // The model type decides, whatever the name says.
        Case{"legacyModelCodeOfPro", named("Kulaklık", Kind::headphones, 8206, 76), {}, kPro},
        Case{"deviceModelCodeWithoutVendor", named("Kulaklık", Kind::other, 8212), {}, kPro},
        Case{"thirdGeneration",
             named("Deniz's", Kind::airpods, 8211, 76),
             {},
             {"airpods.gen3", "airpod.gen3.left", "airpod.gen3.right",
              "airpods.gen3.chargingcase.wireless.fill"}},
        Case{"thirdGenerationOnAnOlderSystem",
             named("Deniz's", Kind::airpods, 8211, 76),
             {"airpods.gen3", "airpod.gen3.left", "airpod.gen3.right",
              "airpods.gen3.chargingcase.wireless.fill"},
             {"airpods", "airpod.left", "airpod.right", "airpods.chargingcase.wireless.fill"}},
        Case{"fourthGeneration",
             named("X", Kind::airpods, 8217, 76),
             {},
             {"airpods.gen4", "airpods.gen4.left", "airpods.gen4.right",
              "airpods.gen4.chargingcase.wireless.fill"}},
        Case{"firstGeneration",
             named("X", Kind::airpods, 8194, 76),
             {},
             {"airpods", "airpod.left", "airpod.right", "airpods.chargingcase.fill"}},
        // Another vendor's product id is not looked up: the name decides.
        Case{"otherVendorByName", named("Sport Buds 2", Kind::headphones, 8206, 1), {}, kEarbuds},
        Case{"unknownModelByName", named("AirPods Pro", Kind::airpods, 9999, 76), {}, kPro},
        Case{"maxByName", named("AirPods Max", Kind::airpods), {}, {"airpods.max", {}, {}, {}}},
        Case{"maxWhereOnlyTheOldNameExists",
             named("AirPods Max", Kind::airpods),
             {"airpods.max"},
             {"airpodsmax", {}, {}, {}}},
        Case{"maxBeforePro",
             named("AirPods Pro Max", Kind::airpods),
             {},
             {"airpods.max", {}, {}, {}}},
        Case{"proWithNothingAvailable",
             named("AirPods Pro", Kind::airpods),
             {"airpods.pro", "airpodspro", "airpodpro.left",
              "airpods.pro.chargingcase.wireless.fill", "airpodspro.chargingcase.wireless.fill"},
             {"headphones", {}, "airpodpro.right", {}}},
        Case{"fourByName",
             named("AirPods 4", Kind::airpods),
             {},
             {"airpods.gen4", "airpods.gen4.left", "airpods.gen4.right",
              "airpods.gen4.chargingcase.wireless.fill"}},
        Case{"threeByName",
             named("airpods (3rd generation)", Kind::airpods),
             {},
             {"airpods.gen3", "airpod.gen3.left", "airpod.gen3.right",
              "airpods.gen3.chargingcase.wireless.fill"}},
        Case{"earbudsByWord", named("TWS-X", Kind::headphones), {}, kEarbuds},
        Case{"earbudsWithoutCaseSymbol",
             named("In-Ear Pro", Kind::airpods),
             {"earbuds.case.fill"},
             {"earbuds", "earbud.left", "earbud.right", {}}},
        Case{"headphonesDirect",
             named("Travel Headphones", Kind::headphones),
             {"headphones"},
             kHeadphonesGlyphs},
        Case{"speaker",
             named("Living Room Speaker", Kind::speaker),
             {},
             {"hifispeaker.fill", {}, {}, {}}},
        Case{"keyboard",
             named("Magic Keyboard", Kind::keyboard, 668, 76),
             {},
             {"keyboard", {}, {}, {}}},
        Case{"magicMouse", named("Magic Mouse", Kind::mouse), {}, {"magicmouse.fill", {}, {}, {}}},
        Case{"magicMouseOlderSystem",
             named("Magic Mouse", Kind::mouse),
             {"magicmouse.fill"},
             {"computermouse.fill", {}, {}, {}}},
        Case{"otherMouse",
             named("Gaming Mouse", Kind::mouse),
             {},
             {"computermouse.fill", {}, {}, {}}},
        Case{
            "trackpad", named("Magic Trackpad", Kind::trackpad), {}, {"trackpad.fill", {}, {}, {}}},
        Case{"trackpadWithoutItsSymbol",
             named("Magic Trackpad", Kind::trackpad),
             {"trackpad.fill"},
             {"rectangle.and.hand.point.up.left.fill", {}, {}, {}}},
        Case{"trackpadWithNeither",
             named("Magic Trackpad", Kind::trackpad),
             {"trackpad.fill", "rectangle.and.hand.point.up.left.fill"},
             kHeadphonesGlyphs},
        Case{"gamepad",
             named("Wireless Controller", Kind::gamepad),
             {},
             {"gamecontroller.fill", {}, {}, {}}},
        Case{"other",
             named("Desk Lamp Remote", Kind::other),
             {},
             {"dot.radiowaves.left.and.right", {}, {}, {}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DeviceGlyphTypes, ModelCodesAskedAndUndeclaredTypesSkipped) {
    platform::SimUniformTypes types;
    (void)DeviceGlyphs(named("X", Kind::other, 8206, 76), types);
    (void)DeviceGlyphs(named("X", Kind::other, 8212), types);
    // asked() keeps the lookups in order. With vendor 76, 8206 is asked by a model name; without a
    // vendor, 8212 is asked as Device1 plus the decimal product code.
    EXPECT_THAT(types.asked(), ElementsAre("AirPodsPro1,1", "Device1,8212"));

    // A tag that resolves to a dynamic type is no type.
    types.tagDynamic(platform::SimUniformTypes::modelCodeClass, "Device1,8212");
    EXPECT_EQ(DeviceGlyphs::appleType(8212, types), std::nullopt);
    // With no type and no telling name, the kind is left to decide, and this is the symbol for
    // other.
    EXPECT_EQ(DeviceGlyphs(named("X", Kind::other, 8212), types).pair,
              "dot.radiowaves.left.and.right");

    // A family type the system does not know is skipped for the next: a Pro
    // model that also conforms to the plain family comes out plain.
    platform::SimUniformTypes older;
    older.declare("com.apple.airpods-pro-9", {"com.apple.airpods-pro", "com.apple.airpods"});
    older.tag(platform::SimUniformTypes::modelCodeClass, "Device1,8300", "com.apple.airpods-pro-9");
    // The type is reached through the families it conforms to; both match here, and Pro is
    // preferred.
    EXPECT_EQ(DeviceGlyphs(named("X", Kind::other, 8300), older), kPro);
    older.forget("com.apple.airpods-pro");
    // With the Pro family gone, the same device still matches the plain one and does not drop to
    // the symbol of its kind.
    EXPECT_EQ(DeviceGlyphs(named("X", Kind::other, 8300), older).pair, "airpods");
}

// Guards the table itself: a name dropped from it would quietly turn into a fallback. The list
// goes beyond the cases above, with beats.studiobuds and ellipsis, and a failure prints the name.
TEST(DeviceGlyphTypes, TheSymbolTableHasTheFirstChoiceOfEveryKind) {
    // The symbol table decides what exists: the running application shows
    // these, not their fallbacks.
    for (const char* name :
         {"airpods", "airpods.pro", "airpods.max", "airpods.gen3", "airpods.gen4", "earbuds",
          "earbud.left", "earbuds.case.fill", "beats.studiobuds", "headphones", "keyboard",
          "hifispeaker.fill", "magicmouse.fill", "computermouse.fill", "trackpad.fill",
          "gamecontroller.fill", "dot.radiowaves.left.and.right", "ellipsis"})
        EXPECT_TRUE(ui::symbolExists(name)) << name;
}

}  // namespace
}  // namespace devices
