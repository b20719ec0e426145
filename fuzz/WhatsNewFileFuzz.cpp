// Arbitrary bytes as the release-notes file of the bundle (a resource folder
// is only as trustworthy as the disk it lies on; the application reads the
// file at every start after an upgrade).
//
// Holds for every text: reading neither crashes nor recurses without bound;
// the file is usable in both languages or in neither, with the same versions
// and the same symbols in each; and what the launch offers comes from the
// file and is never an empty list.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

#include "FuzzCheck.h"
#include "platform/sim/SimDefaults.h"
#include "statusitem/WhatsNew.h"

using fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using statusitem::WhatsNew;
    const std::optional<std::string> text(std::string(reinterpret_cast<const char*>(data), size));
    const auto english = WhatsNew::all(text, false);
    const auto turkish = WhatsNew::all(text, true);
    check(english.size() == turkish.size());
    size_t everything = 0;
    for (const auto& [version, items] : english) {
        const auto other = turkish.find(version);
        check(other != turkish.end() && other->second.size() == items.size());
        for (size_t i = 0; i < items.size(); ++i) check(items[i].symbol == other->second[i].symbol);
        everything += items.size();
    }

    // An upgrade from "0" to the version the file names last.
    platform::SimDefaults defaults;
    auto& store = defaults.standard();
    store.set(WhatsNew::kLastLaunchedVersionKey, std::string("0"));
    const std::string current = english.empty() ? "1" : english.rbegin()->first;
    const auto pending = WhatsNew::pendingAtLaunch(store, current, text, false);
    check(store.string(WhatsNew::kLastLaunchedVersionKey) == current);
    if (pending) {
        check(pending->version == current);
        check(!pending->items.empty() && pending->items.size() <= everything);
    }
    return 0;
}
