#pragma once
// The sharing services of a simulated Mac: sending to a nearby device is
// there (unless a test or the control socket takes it away) and records
// every send, so tests and the control socket ("airDrop") see what went.
#include <filesystem>
#include <vector>

#include "platform/Sharing.h"

namespace platform {

class SimControl;

class SimSharing : public Sharing, private SharingService {
public:
    using Send = std::vector<std::filesystem::path>;

    SharingService* service(SharingServiceName name) override {
        if (name == SharingServiceName::sendViaAirDrop && airDropAvailable_) return this;
        return nullptr;
    }

    void setAirDropAvailable(bool available) { airDropAvailable_ = available; }
    bool airDropAvailable() const { return airDropAvailable_; }
    // Every send, oldest first.
    const std::vector<Send>& sent() const { return sent_; }

    // "airDrop": {available?}: switches the service on or off; answers
    // every send so far.
    void addControlEvents(SimControl& control);

private:
    void perform(const std::vector<std::filesystem::path>& items) override {
        sent_.push_back(items);
    }

    bool airDropAvailable_ = true;
    std::vector<Send> sent_;
};

}  // namespace platform
