/*
 * Simulates input sources and a keyboard backlight that share no state with each other. Selecting
 * a source ends in setCurrent, which stores it and then posts the notification. Backlight changes,
 * whether from a key, a control event or a client, meet in setLevel, which applies the hold and
 * the range and then calls the registered blocks. Clients are bundles of callbacks into this
 * object, so it has to outlive them.
 */
#include "platform/sim/SimKeyboard.h"

#include <algorithm>
#include <cmath>

#include "platform/sim/SimDistributedNotifications.h"

namespace platform {

namespace {

// A power of two, so steps add up exactly in a float: eight presses up from 0.5 land on 1.0.
constexpr float kBacklightKeyStep = 1.0f / 16;

InputSourceProperties layout(const char* id, const char* name, const char* language) {
    return {std::string(id), std::string(name), nlohmann::json::array({language}), std::nullopt};
}

}  // namespace

// current_ copies the first of sources_, which works because sources_ is declared, and so
// initialized, before it.
SimKeyboard::SimKeyboard(SimDistributedNotifications& notifications)
    : notifications_(notifications),
      sources_{layout("com.apple.keylayout.Turkish-QWERTY-PC", "Türkçe Q", "tr"),
               layout("com.apple.keylayout.US", "U.S.", "en"),
               layout("com.apple.keylayout.British", "British", "en-GB")},
      current_(sources_.front()) {}

std::optional<InputSourceProperties> SimKeyboard::currentInputSource() {
    return current_;
}

bool SimKeyboard::select(const std::string& id) {
    auto it = std::find_if(sources_.begin(), sources_.end(),
                           [&](const InputSourceProperties& s) { return s.id == id; });
    if (it == sources_.end()) return false;
    // Passes a copy, so the list stays intact. Selecting the source that is already current posts
    // the notification again.
    setCurrent(*it);
    return true;
}

void SimKeyboard::setCurrent(std::optional<InputSourceProperties> source) {
    // Stored before the post, so an observer that asks for the current source on hearing the
    // notification gets the new one.
    current_ = std::move(source);
    notifications_.post(kInputSourceChangedNotification);
}

bool SimKeyboard::present(Method method) const {
    return std::find(removed_.begin(), removed_.end(), method) == removed_.end();
}

// Methods are tested once, here: removing one later does not change a client already made. A
// removed method leaves its member as default construction made it.
std::optional<KeyboardBacklightClient> SimKeyboard::makeBacklightClient() {
    if (!framework_) return std::nullopt;
    KeyboardBacklightClient client;
    if (present(Method::copyIDs)) client.copyKeyboardBacklightIDs = [this] { return ids_; };
    if (present(Method::brightness))
        client.brightnessForKeyboard = [this](uint64_t) { return level_; };
    if (present(Method::setBrightness))
        client.setBrightness = [this](float level, uint64_t) {
            // Records the level as asked for, before the clamp and the hold: a write of 1.5 is
            // kept as 1.5 while the level becomes 1.
            writes_.push_back(level);
            setLevel(level);
        };
    if (present(Method::registerNotification))
        client.registerNotification = [this](const std::vector<std::string>&, uint64_t,
                                             KeyboardBacklightClient::ChangeBlock block) {
            blocks_.push_back(std::move(block));
        };
    return client;
}

void SimKeyboard::setLevel(float level) {
    // While held off, each request ends at 0 and is not remembered, but the blocks are still
    // called.
    level_ = heldOff_ ? 0.0f : std::clamp(level, 0.0f, 1.0f);
    changed();
}

void SimKeyboard::press(Key key) {
    // Starts from the actual level: at 1.0 another press up stays at 1.0 and still notifies.
    setLevel(level_ + (key == Key::backlightUp ? kBacklightKeyStep : -kBacklightKeyStep));
}

void SimKeyboard::holdBacklightOff(bool hold) {
    heldOff_ = hold;
    // Releasing the hold does not bring the old level back; it stays 0 until something sets it.
    if (hold) setLevel(0);
}

void SimKeyboard::changed() {
    notify(nlohmann::json(level_));
}

void SimKeyboard::notify(const nlohmann::json& value) {
    // Iterates over a copy, because a block may register another one, and growing blocks_ would
    // invalidate the loop's iterators.
    auto blocks = blocks_;
    for (const auto& block : blocks) block(nullptr, value);
}

std::vector<SimControlEvent> SimKeyboard::controlEvents() {
    using Json = nlohmann::json;
    std::vector<SimControlEvent> events;
    events.push_back({"backlight", "the keyboard backlight set from outside: {\"value\":0...1}",
                      [this](const Json& request) -> Json {
                          const Json* value = simfield::find(request, "value");
                          // The range is checked before the conversion to float. The code after it
                          // relies on reject not returning, since it dereferences value.
                          if (!value || !value->is_number() ||
                              !std::isfinite(value->get<double>()) || value->get<double>() < 0 ||
                              value->get<double>() > 1)
                              simfield::reject("value", "a number from 0 to 1");
                          setLevel(value->get<float>());
                          return nullptr;
                      }});
    events.push_back(
        {"backlightKey",
         "a keyboard backlight key press: {\"direction\":\"up\"|\"down\"} (1/16 steps)",
         [this](const Json& request) -> Json {
             auto direction = simfield::optionalString(request, "direction");
             if (!direction || (*direction != "up" && *direction != "down"))
                 simfield::reject("direction", "\"up\" or \"down\"");
             press(*direction == "up" ? Key::backlightUp : Key::backlightDown);
             return nullptr;
         }});
    events.push_back({"inputSource",
                      "switches the keyboard input source: {\"id\":...} of an enabled source "
                      "(com.apple.keylayout.Turkish-QWERTY-PC, .US, .British)",
                      [this](const Json& request) -> Json {
                          auto id = simfield::optionalString(request, "id");
                          if (!id) simfield::reject("id", "a string");
                          if (!select(*id))
                              throw SimControl::BadRequest("no enabled input source has that id");
                          return nullptr;
                      }});
    return events;
}

}  // namespace platform
