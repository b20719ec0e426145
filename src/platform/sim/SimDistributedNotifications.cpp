/*
 * Turns a control request into a call to `post`. Both fields are read first, so an `object` of the
 * wrong kind posts nothing, while a missing one is passed on as nullopt.
 */
#include "platform/sim/SimDistributedNotifications.h"

namespace platform {

std::vector<SimControlEvent> SimDistributedNotifications::controlEvents() {
    auto handler = [this](const nlohmann::json& request) -> nlohmann::json {
        auto name = simfield::optionalString(request, "name");
        if (!name || name->empty()) simfield::reject("name", "a notification name");
        auto object = simfield::optionalString(request, "object");
        post(std::move(*name), std::move(object));
        return nullptr;
    };
    return {{"distributed",
             "{\"name\":\"...\",\"object\":\"...\"}: posts a distributed notification", handler}};
}

}  // namespace platform
