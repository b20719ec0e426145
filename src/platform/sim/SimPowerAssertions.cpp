/*
 * Gives out power assertions under ids counted up from 1 and, with a real backend, pairs each with
 * the id the backend answered. A creation passes the refusal check, then the backend if there is
 * one, and enters the table just before the caller hears its id. Release undoes both sides through
 * that one id.
 */
#include "platform/sim/SimPowerAssertions.h"

namespace platform {

void SimPowerAssertions::create(std::string_view type, std::string_view name, Done done) {
    if (refuse) {
        done({.id = std::nullopt, .reason = Unavailable::refused, .detail = *refuse});
        return;
    }
    auto hold = [this, type = std::string(type), name = std::string(name)](
                    std::optional<uint32_t> realId) {
        const uint32_t id = next_++;
        held_[id] = {type, name};
        if (realId) realIds_[id] = *realId;
        return id;
    };
    if (!real_) {
        done({.id = hold(std::nullopt)});
        return;
    }
    real_->create(type, name,
                  [hold, real = real_, weak = std::weak_ptr<char>(alive_),
                   done = std::move(done)](Outcome outcome) {
                      // This check must come before `hold`, which writes through `this`. When the
                      // object is gone, the real assertion is given back and `done` is not called.
                      if (weak.expired()) {
                          if (outcome.id) real->release(*outcome.id);
                          return;
                      }
                      // The caller gets the simulated id in place of the real one; a real failure
                      // holds nothing and is passed on unchanged.
                      if (outcome.id) outcome.id = hold(outcome.id);
                      done(std::move(outcome));
                  });
}

void SimPowerAssertions::release(uint32_t id) {
    held_.erase(id);
    if (auto it = realIds_.find(id); it != realIds_.end()) {
        if (real_) real_->release(it->second);
        realIds_.erase(it);
    }
}

std::vector<SimControlEvent> SimPowerAssertions::controlEvents() {
    using Json = nlohmann::json;
    return {{"keepAwake",
             "the power assertions: {\"refuse\"? (a reason creation fails with, null: none)}; "
             "answers the `held` assertions' names",
             [this](const Json& request) -> Json {
                 const Json* r = simfield::find(request, "refuse");
                 if (r && !r->is_null() && !r->is_string())
                     simfield::reject("refuse", "a reason or null");
                 // A missing field leaves the refusal as it is, while null clears it.
                 if (r) refuse = r->is_null() ? std::nullopt : std::optional(r->get<std::string>());
                 Json names = Json::array();
                 for (const auto& [id, held] : held_) names.push_back(held.name);
                 return {{"held", names}};
             }}};
}

}  // namespace platform
