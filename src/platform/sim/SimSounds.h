/*
 * Accepts a play request only for a name still in its set, and keeps two records: the sounds not
 * yet stopped, by handle, and each accepted name in order.
 */
#pragma once
// The system sounds of a simulated Mac: the usual names, played silently and
// recorded so tests see what plays.
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/Sounds.h"

namespace platform {

class SimSounds : public Sounds {
public:
    struct Playing {
        std::string name;
        bool loops = false;
    };

    SimSounds() {
        for (const auto name : kSystemSoundNames) names_.emplace(name);
    }

    std::optional<uint64_t> play(std::string_view name, bool loops) override {
        if (!names_.count(std::string(name))) return std::nullopt;
        // The counter goes up before use, so the first handle is 1; a refused name uses up no
        // handle.
        playing_[++next_] = {std::string(name), loops};
        played_.emplace_back(name);
        return next_;
    }
    // Nothing here times a sound out, so one that does not loop also stays in `playing_` until
    // this call.
    void stop(uint64_t handle) override { playing_.erase(handle); }

    void removeSound(const std::string& name) { names_.erase(name); }
    const std::map<uint64_t, Playing>& playing() const { return playing_; }
    const std::vector<std::string>& played() const { return played_; }

private:
    std::set<std::string> names_;
    std::map<uint64_t, Playing> playing_;
    std::vector<std::string> played_;
    uint64_t next_ = 0;
};

}  // namespace platform
