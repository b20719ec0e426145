/*
 * Keeps one shared `App` per bundle identifier and hands out state objects that read and write its
 * keys. `moduleState` gives a state a share of the `App` in the map, so what the state writes
 * shows in `keys`. `setApp` puts a new `App` in its place, and states handed out before stay on
 * the old one. The control event goes through `setApp` too. States record their writes in the
 * owner, which must outlive them.
 */
#include "platform/sim/SimMicrophoneModes.h"

#include <algorithm>

namespace platform {

class SimMicrophoneModes::State : public MicrophoneModuleState {
public:
    State(SimMicrophoneModes& owner, std::string bundleID, std::shared_ptr<App> app)
        : owner_(owner), bundleID_(std::move(bundleID)), app_(std::move(app)) {}

    // Only the selector set counts here. `value` and `setValue` do not look at it, so a key can be
    // held while its selector is missing.
    bool respondsTo(std::string_view selector) const override {
        return app_->selectors.contains(std::string(selector));
    }
    nlohmann::json value(std::string_view key) const override {
        auto it = app_->keys.find(key);
        return it == app_->keys.end() ? nlohmann::json() : *it;
    }
    void setValue(std::string_view key, const nlohmann::json& value) override {
        // Recorded before any check, so `writes` also holds the writes that are ignored or refused
        // below.
        owner_.writes_.push_back({bundleID_, std::string(key), value});
        if (app_->ignoresWrites) return;
        if (key == "microphoneMode") {
            // A missing list reads as null, which is no array, so the mode is refused. With [0, 1]
            // supported, writing 1 is stored and writing 2 leaves the old mode. Other keys are
            // stored unchecked.
            const auto& supported = app_->keys["supportedMicrophoneModes"];
            if (!supported.is_array() ||
                std::find(supported.begin(), supported.end(), value) == supported.end())
                return;
        }
        app_->keys[std::string(key)] = value;
    }

private:
    SimMicrophoneModes& owner_;
    std::string bundleID_;
    std::shared_ptr<App> app_;
};

SimMicrophoneModes::App SimMicrophoneModes::app(int mode, std::vector<int> supported,
                                                bool isActive) {
    App app;
    app.keys = {
        {"microphoneMode", mode}, {"supportedMicrophoneModes", supported}, {"isActive", isActive}};
    return app;
}

void SimMicrophoneModes::setApp(const std::string& bundleID, App app) {
    apps_[bundleID] = std::make_shared<App>(std::move(app));
}

// A state handed out earlier shares the `App` and goes on answering; only new look-ups find
// nothing.
void SimMicrophoneModes::removeApp(const std::string& bundleID) {
    apps_.erase(bundleID);
}

nlohmann::json SimMicrophoneModes::keys(const std::string& bundleID) const {
    auto it = apps_.find(bundleID);
    return it == apps_.end() ? nlohmann::json() : it->second->keys;
}

int SimMicrophoneModes::preferredMicrophoneMode() {
    ++preferredReads_;
    return 0;
}

bool SimMicrophoneModes::moduleStateClassResponds(std::string_view selector) const {
    return classPresent_ && lookupAnswered_ && selector == "moduleStateForBundleID:";
}

// Null stands for each way the look-up can fail: no class, no answer to the selector, an unknown
// application, or an answer that is not an object.
std::shared_ptr<MicrophoneModuleState> SimMicrophoneModes::moduleState(std::string_view bundleID) {
    if (!classPresent_ || !lookupAnswered_) return nullptr;
    auto it = apps_.find(bundleID);
    if (it == apps_.end() || it->second->answersNonObject) return nullptr;
    return std::make_shared<State>(*this, std::string(bundleID), it->second);
}

std::vector<SimControlEvent> SimMicrophoneModes::controlEvents() {
    std::vector<SimControlEvent> events;
    events.push_back({"microphoneMode",
                      "an application's microphone mode: {\"bundleID\":string, \"mode\":0|1|2,"
                      " \"supported\"?:[0|1|2...], \"active\"?:bool}",
                      [this](const nlohmann::json& request) -> nlohmann::json {
                          auto bundleID = simfield::optionalString(request, "bundleID");
                          // The code after each `reject` relies on it not returning: the optionals
                          // tested here are dereferenced below.
                          if (!bundleID || bundleID->empty())
                              simfield::reject("bundleID", "a bundle identifier");
                          auto mode = simfield::optionalInteger(request, "mode", 0, 2);
                          if (!mode) simfield::reject("mode", "0, 1 or 2");
                          // Without a list all three modes are offered. The mode is not compared
                          // with the list, so a request can set one that is not offered.
                          std::vector<int> supported{0, 1, 2};
                          if (const auto* list = simfield::find(request, "supported")) {
                              if (!list->is_array())
                                  simfield::reject("supported", "a list of 0, 1 and 2");
                              supported.clear();
                              for (const auto& entry : *list) {
                                  // Read as 64 bits before the range check, so that a number such
                                  // as 4294967297 is refused and not narrowed to 1.
                                  if (!entry.is_number_integer() || entry.get<int64_t>() < 0 ||
                                      entry.get<int64_t>() > 2)
                                      simfield::reject("supported", "a list of 0, 1 and 2");
                                  supported.push_back(entry.get<int>());
                              }
                          }
                          const bool active =
                              simfield::optionalBool(request, "active").value_or(true);
                          // Replaces the whole `App`: its selectors and both flags go back to
                          // their defaults.
                          setApp(*bundleID, app(static_cast<int>(*mode), supported, active));
                          return nullptr;
                      }});
    return events;
}

}  // namespace platform
