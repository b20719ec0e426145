/*
 * Connects one built-in display to the application in both directions. `start` binds the display
 * and registers a callback; announced levels are parsed by `levelIn`, posted to the main loop and
 * end in `changed`, which publishes them and then decides whether they deserve an event. `set`
 * goes the other way: it opens a quiet period, writes to the display and publishes the level
 * itself. Both paths need the display that `start` bound, and they share `quietUntil`.
 */
#include "devices/BrightnessMonitor.h"

#include <cmath>

#include "rt/LocaleFormat.h"

namespace devices {

namespace {

constexpr rt::Duration kBrightnessQuietAfterOwnWrite = rt::seconds(0.6);
constexpr double kNoticeableBrightnessChange = 0.015;
// Levels travel as 32-bit floats: 0.515 arrives as 0.51499998..., which
// must still count as a change of 0.015.
constexpr double kBrightnessSlack = 1e-6;

}  // namespace

struct BrightnessMonitor::Impl {
    Impl(BrightnessMonitor& owner, rt::MainLoop& loop, platform::Displays* displays)
        : owner(owner), loop(loop), displays(displays) {}

    // Stays valid for the callback: the owner holds the lasting reference to this object, so once
    // the owner is gone `current().lock()` yields nothing.
    BrightnessMonitor& owner;
    rt::MainLoop& loop;
    platform::Displays* displays;
    platform::BrightnessFunctions functions;
    std::optional<platform::DisplayID> display;
    // The earliest time means no quiet period is open before the first `set`.
    rt::MonoTime quietUntil = rt::MonoTime::min();

    // The monitor that started last; the callback delivers to it.
    static std::weak_ptr<Impl>& current() {
        static std::weak_ptr<Impl> instance;
        return instance;
    }

    std::optional<platform::DisplayID> builtInDisplay() const {
        auto list = displays->activeDisplays();
        if (!list || list->empty()) return std::nullopt;
        for (auto id : *list)
            if (displays->isBuiltin(id)) return id;
        return std::nullopt;
    }

    std::optional<double> read() const {
        if (!display || !functions.get) return std::nullopt;
        float level = 0;
        if (functions.get(*display, &level) != 0) return std::nullopt;
        return double(level);
    }

    // A notification without a usable level falls back to a fresh read. Publishing comes before
    // the checks, so a change that is too small or falls in the quiet period still updates
    // `brightness` and becomes the next `old`. From 0.500, a level of 0.515 sends an event and
    // 0.510 does not.
    void changed(std::optional<double> level) {
        if (!level) level = read();
        if (!level) return;
        // Copied before the assignment below replaces it; the comparison needs the earlier level.
        const std::optional<double> old = *owner.brightness;
        owner.brightness = level;
        if (loop.now() < quietUntil || !old) return;
        if (std::fabs(*level - *old) + kBrightnessSlack >= kNoticeableBrightnessChange) owner.changes.send();
    }
};

BrightnessMonitor::BrightnessMonitor(rt::MainLoop& loop, platform::Displays* displays)
    : impl_(std::make_shared<Impl>(*this, loop, displays)) {
    if (displays) impl_->functions = displays->brightnessFunctions();
}

BrightnessMonitor::~BrightnessMonitor() = default;

bool BrightnessMonitor::started() const {
    return impl_->display.has_value();
}

void BrightnessMonitor::start() {
    Impl& impl = *impl_;
    // A bound display ends the call here, so repeated calls do not register a second callback.
    if (impl.display || !impl.displays) return;
    auto found = impl.builtInDisplay();
    if (!found) return;
    if (!impl.functions.canChange || !impl.functions.canChange(*found)) return;
    impl.display = found;
    brightness = impl.read();
    // Set before registering, so that a notification finds its target from the start.
    Impl::current() = impl_;
    if (impl.functions.registerForChanges) {
        auto loop = impl.loop.poster();
        impl.functions.registerForChanges(*found,
                                          [loop](const std::optional<nlohmann::json>& userInfo) {
                                              auto level = levelIn(userInfo);
                                              loop->post([level] {
                                                  if (auto target = Impl::current().lock())
                                                      target->changed(level);
                                              });
                                          });
    }
}

void BrightnessMonitor::set(double level) {
    Impl& impl = *impl_;
    // A level that is not a number would pass both bounds and reach the
    // display as is.
    if (!impl.display || std::isnan(level)) return;
    const double clamped = level <= 0 ? 0.0 : level > 1 ? 1.0 : level;
    // Opened before the write, so the notification the write causes falls inside it. Each further
    // `set` moves the end forward.
    impl.quietUntil = impl.loop.now() + kBrightnessQuietAfterOwnWrite;
    if (impl.functions.set) impl.functions.set(*impl.display, float(clamped));
    brightness = clamped;
}

std::optional<double> BrightnessMonitor::levelIn(const std::optional<nlohmann::json>& userInfo) {
    if (!userInfo || !userInfo->is_object()) return std::nullopt;
    auto it = userInfo->find("value");
    if (it == userInfo->end()) return std::nullopt;
    std::optional<double> level;
    if (it->is_number()) level = it->get<double>();
    if (it->is_string()) level = rt::parseDouble(it->get<std::string>());
    // "nan" parses, and would pass every comparison after it.
    if (level && !std::isfinite(*level)) return std::nullopt;
    return level;
}

}  // namespace devices
