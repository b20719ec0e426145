/*
 * Answers the "airDrop" control event from the state that `service` and `perform` in the header
 * use, so a switch made here decides whether the next lookup finds the service.
 */
#include "platform/sim/SimSharing.h"

#include "platform/sim/SimControlEvents.h"

namespace platform {

void SimSharing::addControlEvents(SimControl& control) {
    control.add("airDrop",
                "what was sent to nearby devices: {available?} switches the service on or off "
                "first; answers \"available\" and \"sent\" (a list of file lists, oldest first)",
                [this](const nlohmann::json& request) -> nlohmann::json {
                    // Left out, the switch stays as it is and the request only reads.
                    if (auto available = simfield::optionalBool(request, "available"))
                        airDropAvailable_ = *available;
                    // An explicit array, so no sends answer [] and not null.
                    nlohmann::json sends = nlohmann::json::array();
                    for (const auto& send : sent_) {
                        nlohmann::json files = nlohmann::json::array();
                        for (const auto& file : send) files.push_back(file.string());
                        sends.push_back(std::move(files));
                    }
                    return {{"available", airDropAvailable_}, {"sent", std::move(sends)}};
                });
}

}  // namespace platform
