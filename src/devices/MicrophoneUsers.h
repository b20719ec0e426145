#pragma once
// Which applications use the microphone now, as the microphone-mode panel
// and the island controller need to know it: the microphone's name and the
// applications, one per bundle identifier, never this application itself.
// The monitor of camera and microphone use stands behind this; the
// application's own reasons to use the microphone (the mirror camera, song
// recognition) are told to it, and while any is held it reports none.
//
// Main thread only.
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/Workspace.h"
#include "rt/Published.h"

namespace devices {

struct MicrophoneApp {
    std::string bundleID;
    std::string name;
    std::optional<platform::Icon> icon;
    bool operator==(const MicrophoneApp&) const = default;
};

struct MicrophoneUse {
    // The microphone now in use; none while no application uses one.
    std::optional<std::string> microphoneName;
    std::vector<MicrophoneApp> apps;
    bool operator==(const MicrophoneUse&) const = default;
};

class MicrophoneUsers {
public:
    virtual ~MicrophoneUsers() = default;
    virtual const rt::Published<MicrophoneUse>& use() const = 0;
    // Holds or lets go of one of the application's own reasons.
    virtual void ignore(const std::string& reason, bool on) = 0;
    virtual const std::set<std::string>& ignored() const = 0;
};

// The use as its owner reports it, blanked while a reason is held.
class MicrophoneUseStore : public MicrophoneUsers {
public:
    void report(MicrophoneUse use);

    const rt::Published<MicrophoneUse>& use() const override { return shown_; }
    void ignore(const std::string& reason, bool on) override;
    const std::set<std::string>& ignored() const override { return ignored_; }

private:
    void publish();

    MicrophoneUse reported_;
    std::set<std::string> ignored_;
    rt::Published<MicrophoneUse> shown_;
};

}  // namespace devices
