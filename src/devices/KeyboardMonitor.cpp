/*
 * Keeps the published input source and backlight level in step with the system and turns real
 * changes into events. start() reads the source, subscribes to the system's notification and binds
 * a backlight client; the notification and the client's change block then feed the same published
 * fields. The client is stored only after it has handed over a non-empty list of numeric ids, so
 * its presence is what the backlight calls test before they act. Setting a level opens a quiet
 * window and may schedule a read-back, and both meet the change path in the shared level and
 * blocked flag.
 */
#include "devices/KeyboardMonitor.h"

#include <cmath>
#include <filesystem>

#include "rt/Text.h"

namespace devices {

namespace {

// Counted from the latest own write, since each one moves the deadline: a drag that writes every
// 0.1 s stays quiet until 0.6 s after its last step.
constexpr rt::Duration kKeyboardQuietAfterOwnWrite = rt::seconds(0.6);
constexpr rt::Duration kReadBackDelay = rt::seconds(1.0);
constexpr double kNoticeableKeyboardChange = 0.04;
// Levels travel as 32-bit floats; a change of exactly 0.04 must count.
constexpr double kKeyboardSlack = 1e-6;
constexpr const char* kBacklightKey = "KeyboardBacklightBrightness";

double clamped(double level) {
    return level <= 0 ? 0.0 : level > 1 ? 1.0 : level;
}

// A single entry that is not a string voids the whole list: ["tr", 5] gives "" and not "tr", and
// the label then falls back to the source's name.
std::string firstLanguage(const std::optional<nlohmann::json>& languages) {
    if (!languages || !languages->is_array() || languages->empty()) return "";
    for (const auto& entry : *languages)
        if (!entry.is_string()) return "";
    return (*languages)[0].get<std::string>();
}

// Returns the first non-empty piece between hyphens: "en-US" gives "en", and "-tr" skips the empty
// piece before the hyphen and gives "tr". Text without any piece ends the loop because start moves
// one past the size.
std::string firstPiece(const std::string& text) {
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('-', start);
        if (end == std::string::npos) end = text.size();
        if (end > start) return text.substr(start, end - start);
        start = end + 1;
    }
    return "";
}

// No path and an image that cannot be loaded both give none, so a source that has an icon has one
// that can be drawn.
std::optional<InputSource::Icon> iconAt(const std::optional<std::string>& path) {
    if (!path) return std::nullopt;
    ui::Image image = ui::Image::fromFile(*path);
    if (image.isNull()) return std::nullopt;
    // The platform's convention: an image file named "…Template" is a mask.
    const std::string stem = std::filesystem::path(*path).stem().string();
    const bool isTemplate = stem.size() >= 8 && stem.ends_with("Template");
    return InputSource::Icon{std::move(image), isTemplate};
}

}  // namespace

struct KeyboardMonitor::Impl {
    Impl(KeyboardMonitor& owner, rt::MainLoop& loop, platform::Keyboard* keyboard,
         platform::DistributedNotifications* notifications)
        : owner(owner), loop(loop), keyboard(keyboard), notifications(notifications) {}

    KeyboardMonitor& owner;
    rt::MainLoop& loop;
    platform::Keyboard* keyboard;
    platform::DistributedNotifications* notifications;
    std::optional<rt::Subscription> observer;
    std::optional<platform::KeyboardBacklightClient> client;
    // The first id the client lists. The 0 is never sent, because it is replaced as soon as a
    // client is stored.
    uint64_t keyboardID = 0;
    // The minimum means no window is open before the first own write.
    rt::MonoTime quietUntil = rt::MonoTime::min();
    rt::WorkItem verifyWork;
    // As the last member it is destroyed first, before the observer and the client whose callbacks
    // were wrapped by its guard.
    rt::Lifetime lifetime;

    // Uses `keyboard` without a test; it is reached only through start(), which returns early when
    // that pointer is null.
    std::optional<InputSource> currentInputSource() const {
        auto properties = keyboard->currentInputSource();
        if (!properties) return std::nullopt;
        return inputSourceFrom(*properties);
    }

    void inputSourceChanged() {
        auto now = currentInputSource();
        // Losing the source (none) counts as a change as well. A repeat of the same id and name
        // leaves the published value alone, icon included.
        if (now == *owner.inputSource) return;
        owner.inputSource = std::move(now);
        owner.inputSourceChanges.send();
    }

    std::optional<double> readBacklight() const {
        if (!client || !client->brightnessForKeyboard) return std::nullopt;
        return double(client->brightnessForKeyboard(keyboardID));
    }

    void startBacklight() {
        auto made = keyboard->makeBacklightClient();
        if (!made || !made->copyKeyboardBacklightIDs) return;
        const nlohmann::json ids = made->copyKeyboardBacklightIDs();
        if (!ids.is_array() || ids.empty()) return;
        // The whole list is checked although only the first id is used, because get<uint64_t>
        // throws on a value such as a string.
        for (const auto& id : ids)
            if (!id.is_number()) return;
        client = std::move(made);
        keyboardID = ids[0].get<uint64_t>();
        // Read before registering, so that the first reported change has an old level to be
        // measured against.
        owner.backlight = readBacklight();
        if (!client->registerNotification) return;
        rt::MainLoop* mainLoop = &loop;
        auto deliver =
            lifetime.guard([this](std::optional<double> level) { backlightChanged(level); });
        client->registerNotification(
            {kBacklightKey}, keyboardID,
            [mainLoop, deliver](const nlohmann::json&, const nlohmann::json& second) mutable {
                // Stays none when the payload holds no finite number. It is posted all the same,
                // and backlightChanged then asks the client for the level.
                std::optional<double> level;
                if (second.is_number() && std::isfinite(second.get<double>()))
                    level = second.get<double>();
                mainLoop->post([deliver, level]() mutable { deliver(level); });
            });
    }

    void backlightChanged(std::optional<double> level) {
        if (!level) level = readBacklight();
        if (!level) return;
        // Light above 1 % shows that the keyboard is not kept dark. This comes before the quiet
        // test, so a report that follows an own write clears the flag too.
        if (*level > 0.01) owner.backlightBlocked = false;
        // Copied before the new level is published; afterwards the difference would be 0.
        const std::optional<double> old = *owner.backlight;
        owner.backlight = level;
        // The level has been published by now even when no event follows, so the next change is
        // measured from it. Without an old level there is nothing to compare.
        if (loop.now() < quietUntil || !old) return;
        // From 0.5 to a 32-bit 0.46 the difference is about 0.03999999, which the slack lifts over
        // the threshold. Each report is compared with the one before, so 0.50, 0.53, 0.56 sends no
        // event.
        if (std::fabs(*level - *old) + kKeyboardSlack >= kNoticeableKeyboardChange)
            owner.backlightChanges.send();
    }

    // Scheduled only after a level above 0.05 was set, so a reading under 0.01 is not simply the
    // level asked for. Sends no event.
    void readBack() {
        if (!client || !client->brightnessForKeyboard) return;
        const double level = double(client->brightnessForKeyboard(keyboardID));
        owner.backlight = level;
        owner.backlightBlocked = level < 0.01;
    }
};

KeyboardMonitor::KeyboardMonitor(rt::MainLoop& loop, platform::Keyboard* keyboard,
                                 platform::DistributedNotifications* notifications)
    : impl_(std::make_unique<Impl>(*this, loop, keyboard, notifications)) {}

KeyboardMonitor::~KeyboardMonitor() {
    // A pending read-back refers to the Impl that is about to be destroyed.
    impl_->verifyWork.cancel();
}

void KeyboardMonitor::start() {
    Impl& impl = *impl_;
    // The observer doubles as the mark that start() has run, which makes a second call do nothing.
    if (impl.observer || !impl.keyboard || !impl.notifications) return;
    inputSource = impl.currentInputSource();
    impl.observer = impl.notifications->observe(platform::kInputSourceChangedNotification)
                        .sink(impl.lifetime.guard([&impl](const std::optional<std::string>&) {
                            impl.inputSourceChanged();
                        }));
    impl.startBacklight();
}

void KeyboardMonitor::setBacklight(double level) {
    Impl& impl = *impl_;
    // A level that is not a number would pass both bounds and reach the
    // keyboard as is.
    if (!impl.client || std::isnan(level)) return;
    const double value = clamped(level);
    // Opened before the write, so that a report caused by the write already finds the window in
    // place.
    impl.quietUntil = impl.loop.now() + kKeyboardQuietAfterOwnWrite;
    if (impl.client->setBrightness) impl.client->setBrightness(float(value), impl.keyboardID);
    // Published at once, without waiting for the keyboard to report, so a slider follows the drag.
    backlight = value;
    // Each write replaces the read-back of the one before: in a drag only the last level is
    // checked, 1 s after it was set.
    impl.verifyWork.cancel();
    impl.verifyWork = {};
    if (value > 0.05)
        impl.verifyWork =
            impl.loop.after(kReadBackDelay, impl.lifetime.guard([&impl] { impl.readBack(); }));
}

void KeyboardMonitor::refreshBacklight() {
    Impl& impl = *impl_;
    if (!impl.client) return;
    auto level = impl.readBacklight();
    // A failed read keeps the last known level instead of publishing none.
    backlight = level ? level : *backlight;
}

void KeyboardMonitor::override(std::optional<InputSource> source, std::optional<double> level,
                               bool blocked) {
    // A read-back that ran later would replace the sample level and flag with the real keyboard's.
    impl_->verifyWork.cancel();
    impl_->verifyWork = {};
    inputSource = std::move(source);
    backlight = level;
    backlightBlocked = blocked;
}

InputSource KeyboardMonitor::inputSourceFrom(const platform::InputSourceProperties& properties) {
    InputSource source;
    source.id = properties.id.value_or("");
    source.name = properties.localizedName.value_or(source.id);
    std::string language = firstPiece(firstLanguage(properties.languages));
    if (language.empty()) language = source.name;
    // "tr-TR" arrives here as "tr" and becomes "TR"; a source without a language, named "Dvorak",
    // becomes "DV". The second cut is needed because uppercasing can lengthen text: Unicode's full
    // mapping turns "ß" into "SS".
    source.shortLabel = rt::graphemePrefix(rt::uppercased(rt::graphemePrefix(language, 2)), 2);
    source.icon = iconAt(properties.iconPath);
    return source;
}

}  // namespace devices
