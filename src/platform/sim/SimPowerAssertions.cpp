#include "platform/sim/SimPowerAssertions.h"

namespace platform {

std::optional<uint32_t> SimPowerAssertions::create(std::string_view type, std::string_view name) {
    if (refuse) {
        error_ = *refuse;
        return std::nullopt;
    }
    std::optional<uint32_t> realId;
    if (real_) {
        realId = real_->create(type, name);
        if (!realId) {
            error_ = real_->lastError();
            return std::nullopt;
        }
    }
    const uint32_t id = next_++;
    held_[id] = {std::string(type), std::string(name)};
    if (realId) realIds_[id] = *realId;
    error_.clear();
    return id;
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
                 if (r) refuse = r->is_null() ? std::nullopt : std::optional(r->get<std::string>());
                 Json names = Json::array();
                 for (const auto& [id, held] : held_) names.push_back(held.name);
                 return {{"held", names}};
             }}};
}

}  // namespace platform
