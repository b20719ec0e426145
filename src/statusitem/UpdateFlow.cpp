/*
 * Holds the rules of the update state: how the byte counts become a fraction and how the user's
 * choice reaches the framework. The parked reply is taken out before it is called, so one question
 * gets at most one answer.
 */
#include "statusitem/UpdateFlow.h"

#include <algorithm>

namespace statusitem {

bool UpdateFlow::Phase::offersUpdate() const {
    return kind == Kind::found || kind == Kind::downloading || kind == Kind::preparing ||
           kind == Kind::installing;
}

std::string UpdateFlow::Phase::name() const {
    switch (kind) {
        case Kind::idle:
            return "idle";
        case Kind::checking:
            return "checking";
        case Kind::found:
            return "found";
        case Kind::downloading:
            return "downloading";
        case Kind::preparing:
            return "preparing";
        case Kind::installing:
            return "installing";
        case Kind::upToDate:
            return "upToDate";
        case Kind::failed:
            return "failed";
    }
    return "idle";
}

// Zero stands for an unknown length and is also kept out of the division. More bytes than
// announced still give 1.
std::optional<double> UpdateFlow::progress() const {
    if (*expected == 0) return std::nullopt;
    return std::min(1.0, double(*received) / double(*expected));
}

void UpdateFlow::later() {
    if (auto pending = std::exchange(reply, nullptr)) pending(platform::UpdateChoice::dismiss);
    phase = Phase{Kind::idle, ""};
}

// The phase stays at found until the driver reports the download; a second click meanwhile finds
// no reply and does nothing.
void UpdateFlow::install() {
    if (auto pending = std::exchange(reply, nullptr)) pending(platform::UpdateChoice::install);
}

// `userInitiated` and `reply` are plain members, so changing them alone redraws nothing.
std::vector<rt::Publisher<rt::Unit>> UpdateFlow::changes() const {
    return {phase.objectWillChange(), version.objectWillChange(), items.objectWillChange(),
            received.objectWillChange(), expected.objectWillChange()};
}

}  // namespace statusitem
