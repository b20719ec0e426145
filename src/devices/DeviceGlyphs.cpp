/*
 * Chooses symbol names for a Bluetooth device in two stages. `family` first sorts the device into
 * an earbud or headphone family, by its declared model type and then by its name; `candidates`
 * supplies that family's lists, and `available` takes the first name that exists for each role. A
 * device without a family gets a single symbol by kind from `symbolFor`. The constructor runs
 * these steps in order and leaves a role empty when nothing fits, except for the pair, which falls
 * back to the general headphones symbol.
 */
#include "devices/DeviceGlyphs.h"

#include <array>
#include <initializer_list>
#include <vector>

#include "rt/Text.h"
#include "ui/drawing/Symbols.h"

namespace devices {

namespace {

using Kind = BluetoothMonitor::Kind;
using Names = std::vector<const char*>;

// Families differ in the symbols they can offer, not in every model difference: two declared
// generations share `airPods4`, and two headphone types share `beatsHeadphones`.
enum class Family {
    airPods,
    airPods3,
    airPods4,
    airPodsPro,
    airPodsMax,
    studioBuds,
    fitPro,
    powerbeatsPro,
    soloBuds,
    beatsHeadphones,
    earbuds,
    headphones
};

constexpr int kAppleVendor = 76;
constexpr const char* kModelCodeClass = "com.apple.device-model-code";

// These product numbers are looked up under the codes listed here instead of the general
// "Device1," form.
constexpr std::array<std::pair<int, const char*>, 3> kLegacyModelCodes{{
    {8194, "AirPods1,1"},
    {8207, "AirPods1,2"},
    {8206, "AirPodsPro1,1"},
}};

// Walked in order: a model type conforming to several takes the first.
constexpr std::array<std::pair<const char*, Family>, 12> kTypeFamilies{{
    {"com.apple.airpods-pro", Family::airPodsPro},
    {"com.apple.airpods-max", Family::airPodsMax},
    {"com.apple.airpods-gen4", Family::airPods4},
    {"com.apple.airpods-gen5", Family::airPods4},
    {"com.apple.airpods-gen3", Family::airPods3},
    {"com.apple.airpods", Family::airPods},
    {"com.apple.beats-studio-buds", Family::studioBuds},
    {"com.apple.beats-fit-pro", Family::fitPro},
    {"com.apple.power-beats-pro", Family::powerbeatsPro},
    {"com.apple.beats-solo-buds", Family::soloBuds},
    {"com.apple.beats-headphones", Family::beatsHeadphones},
    {"com.apple.beats-studio-pro", Family::beatsHeadphones},
}};

// One list of symbol names per role, best match first. An empty list means the family has no
// symbol for that role, as with over-ear models. The initialisers below are positional, so the
// order of the members matters.
struct Candidates {
    Names pair, left, right, chargingCase;
};

// The lists are built on the first call and stay for the life of the program, so the returned
// reference does not expire.
const Candidates& candidates(Family family) {
    static const Candidates airPods{
        {"airpods"}, {"airpod.left"}, {"airpod.right"}, {"airpods.chargingcase.fill"}};
    static const Candidates airPods3{
        {"airpods.gen3", "airpods"},
        {"airpod.gen3.left", "airpod.left"},
        {"airpod.gen3.right", "airpod.right"},
        {"airpods.gen3.chargingcase.wireless.fill", "airpods.chargingcase.wireless.fill"}};
    // Falls back generation by generation: where the gen4 names are missing the gen3 ones are
    // tried, then the oldest. Each role does this by itself, so the pair and the case may come
    // from different generations.
    static const Candidates airPods4{
        {"airpods.gen4", "airpods.gen3", "airpods"},
        {"airpods.gen4.left", "airpod.gen3.left", "airpod.left"},
        {"airpods.gen4.right", "airpod.gen3.right", "airpod.right"},
        {"airpods.gen4.chargingcase.wireless.fill", "airpods.gen3.chargingcase.wireless.fill",
         "airpods.chargingcase.wireless.fill"}};
    static const Candidates airPodsPro{
        {"airpods.pro", "airpodspro"},
        {"airpodpro.left"},
        {"airpodpro.right"},
        {"airpods.pro.chargingcase.wireless.fill", "airpodspro.chargingcase.wireless.fill"}};
    static const Candidates airPodsMax{{"airpods.max", "airpodsmax"}, {}, {}, {}};
    // The pair can fall back to the general earbuds symbol, but the sides and the case have no
    // substitute and stay empty when their own symbol is missing.
    static const Candidates studioBuds{{"beats.studiobuds", "earbuds"},
                                       {"beats.studiobuds.left"},
                                       {"beats.studiobuds.right"},
                                       {"beats.studiobuds.chargingcase.fill"}};
    static const Candidates fitPro{{"beats.fitpro", "earbuds"},
                                   {"beats.fitpro.left"},
                                   {"beats.fitpro.right"},
                                   {"beats.fitpro.chargingcase.fill"}};
    static const Candidates powerbeatsPro{
        {"beats.powerbeats.pro", "beats.powerbeatspro", "earbuds"},
        {"beats.powerbeats.pro.left"},
        {"beats.powerbeats.pro.right"},
        {"beats.powerbeats.pro.chargingcase.fill"}};
    static const Candidates soloBuds{
        {"beats.solobuds", "earbuds"},
        {"beats.solobuds.left"},
        {"beats.solobuds.right"},
        {"beats.solobuds.chargingcase.fill", "beats.solobuds.chargingcase"}};
    static const Candidates beatsHeadphones{{"beats.headphones"}, {}, {}, {}};
    static const Candidates earbuds{
        {"earbuds"}, {"earbud.left"}, {"earbud.right"}, {"earbuds.case.fill"}};
    static const Candidates headphones{{"headphones"}, {}, {}, {}};
    // Has no `default`, so a compiler can warn when a new family is added without a case. The last
    // family leaves the switch and takes the return below it.
    switch (family) {
        case Family::airPods:
            return airPods;
        case Family::airPods3:
            return airPods3;
        case Family::airPods4:
            return airPods4;
        case Family::airPodsPro:
            return airPodsPro;
        case Family::airPodsMax:
            return airPodsMax;
        case Family::studioBuds:
            return studioBuds;
        case Family::fitPro:
            return fitPro;
        case Family::powerbeatsPro:
            return powerbeatsPro;
        case Family::soloBuds:
            return soloBuds;
        case Family::beatsHeadphones:
            return beatsHeadphones;
        case Family::earbuds:
            return earbuds;
        case Family::headphones:
            break;
    }
    return headphones;
}

bool glyphNameContains(const std::string& text, std::string_view part) {
    return text.find(part) != std::string::npos;
}

// The order of the list is the order of preference. An empty list, or one with no existing name,
// gives no result.
std::optional<std::string> available(const Names& names, const DeviceGlyphs::SymbolExists& exists) {
    for (const char* name : names)
        if (exists(name)) return std::string(name);
    return std::nullopt;
}

// The declared type is more reliable than a name the user can change, so it is tried first. No
// result means that neither the type nor the name nor the kind points to earbuds or headphones.
std::optional<Family> family(const BluetoothMonitor::Device& device,
                             const platform::UniformTypes& types) {
    // A missing vendor number does not rule the type lookup out; a different vendor's number does,
    // since product numbers have a meaning only within one vendor.
    if (device.productID && (!device.vendorID || *device.vendorID == kAppleVendor)) {
        if (auto type = DeviceGlyphs::appleType(*device.productID, types)) {
            for (const auto& [identifier, result] : kTypeFamilies) {
                // Identifiers the system does not know are skipped before the conformance
                // question. When no entry matches, the name rules below still apply.
                if (!types.isKnown(identifier)) continue;
                if (types.conforms(*type, identifier)) return result;
            }
        }
    }
    // Lowercased once, so the word tests below can be written in lower case.
    const std::string name = rt::lowercased(device.name);
    // Tested before the kind, so a device with this word in its name gets its family even if it
    // was reported as some other kind.
    if (glyphNameContains(name, "airpods")) {
        // "max" before "pro": "AirPods Pro Max" is a Max.
        if (glyphNameContains(name, "max")) return Family::airPodsMax;
        // Comes before the digits: "AirPods Pro 3" is a Pro and not a third-generation model.
        if (glyphNameContains(name, "pro")) return Family::airPodsPro;
        if (glyphNameContains(name, "4")) return Family::airPods4;
        if (glyphNameContains(name, "3")) return Family::airPods3;
        return Family::airPods;
    }
    // Other names count for audio devices alone. One of the listed words makes the device earbuds,
    // otherwise it is headphones, so a device of these two kinds does not leave without a family.
    if (device.kind == Kind::airpods || device.kind == Kind::headphones) {
        for (const char* word : {"buds", "pods", "tws", "earbud", "earphone", "in-ear", "bp1"})
            if (glyphNameContains(name, word)) return Family::earbuds;
        return Family::headphones;
    }
    return std::nullopt;
}

// Kinds with one fixed symbol return it without asking `exists`; the lookup is made where a newer
// symbol has an older alternative.
std::optional<std::string> symbolFor(const BluetoothMonitor::Device& device,
                                     const DeviceGlyphs::SymbolExists& exists) {
    switch (device.kind) {
        case Kind::speaker:
            return "hifispeaker.fill";
        case Kind::keyboard:
            return "keyboard";
        case Kind::mouse:
            // This mouse has a symbol of its own, with the general mouse as the second choice.
            if (glyphNameContains(rt::lowercased(device.name), "magic mouse"))
                return available({"magicmouse.fill", "computermouse.fill"}, exists);
            return "computermouse.fill";
        case Kind::trackpad:
            return available({"trackpad.fill", "rectangle.and.hand.point.up.left.fill"}, exists);
        case Kind::gamepad:
            return "gamecontroller.fill";
        case Kind::other:
            return "dot.radiowaves.left.and.right";
        case Kind::airpods:
        case Kind::headphones:
            break;
    }
    return "headphones";
}

}  // namespace

std::optional<std::string> DeviceGlyphs::appleType(int productID,
                                                   const platform::UniformTypes& types) {
    // For example, 8206 becomes "AirPodsPro1,1", while a number outside the table, such as 9000,
    // becomes "Device1,9000".
    std::string code = "Device1," + std::to_string(productID);
    for (const auto& [id, legacy] : kLegacyModelCodes)
        if (id == productID) code = legacy;
    return types.declaredType(kModelCodeClass, code);
}

DeviceGlyphs::DeviceGlyphs(const BluetoothMonitor::Device& device,
                           const platform::UniformTypes& types, const SymbolExists& symbolExists) {
    // An empty `std::function` throws when called, so a missing argument is replaced before the
    // first use.
    const SymbolExists exists =
        symbolExists ? symbolExists
                     : SymbolExists([](std::string_view name) { return ui::symbolExists(name); });
    const auto found = family(device, types);
    if (!found) {
        // Keeps the pair from being empty when `symbolFor` finds no existing name. The sides and
        // the case stay unset.
        pair = symbolFor(device, exists).value_or("headphones");
        return;
    }
    if (*found == Family::headphones) {
        pair = "headphones";
        return;
    }
    const Candidates& c = candidates(*found);
    pair = available(c.pair, exists).value_or("headphones");
    // No substitute is filled in here, so a caller can tell that a side has no picture.
    left = available(c.left, exists);
    right = available(c.right, exists);
    chargingCase = available(c.chargingCase, exists);
}

}  // namespace devices
