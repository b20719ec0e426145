// Arbitrary text typed into the search field, fed to every phrase reader:
// the calculator, timer phrases, event drafts and unit conversion. None may
// crash, hang or do anything undefined, whatever the bytes.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "app/L10n.h"
#include "app/Services.h"
#include "platform/sim/SimDefaults.h"
#include "platform/sim/SimFolders.h"
#include "platform/sim/SimSystemInfo.h"
#include "tools/Calculator.h"
#include "tools/EventDraft.h"
#include "tools/SearchModel.h"
#include "tools/UnitConversion.h"

namespace {

void installFrame() {
    static platform::SimDefaults defaults;
    static platform::SimSystemInfo system;
    static platform::SimFolders folders("/nonexistent-velka-fuzz-home");
    static bool installed = [] {
        system.setEnvironment("VELKA_LANG", "tr");
        app::installServices({&defaults, &system, &folders});
        app::L10n::load();
        return true;
    }();
    (void)installed;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    installFrame();
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    if (auto v = tools::Calculator::evaluate(text)) {
        (void)tools::Calculator::format(*v, "en_US");
        (void)tools::Calculator::format(*v, "tr_TR");
    }
    if (auto s = tools::SearchModel::timerSeconds(text)) (void)tools::SearchModel::duration(*s);
    (void)tools::UnitConversion::convert(text, "tr_TR");
    (void)tools::UnitConversion::convert(text, "en_US");

    // 2026-01-05 09:00 UTC, a Monday, in a zone with daylight saving.
    const rt::WallTime now{std::chrono::seconds(1767603600)};
    for (const auto& calendar : {tools::EventCalendar{"America/New_York", "en_US"},
                                 tools::EventCalendar{"Europe/Istanbul", "tr_TR"}}) {
        if (auto draft = tools::EventDraft::parse(text, now, calendar, calendar.locale)) {
            (void)draft->when(calendar.locale, calendar.timeZone, now);
        }
    }
    return 0;
}
