#pragma once
// Simulated cameras: added, removed and switched on by tests and by the
// control socket ("camera"). Listeners run inside the changing call.
#include <map>

#include "platform/Cameras.h"
#include "platform/sim/SimControl.h"

namespace platform {

class SimCameras : public Cameras {
public:
    CameraID addCamera(std::optional<std::string> name);
    void removeCamera(CameraID camera);
    void setRunning(CameraID camera, bool running);
    size_t listenerCount() const;

    std::optional<std::vector<CameraID>> devices() const override;
    std::optional<std::string> name(CameraID camera) const override;
    std::optional<uint32_t> isRunningSomewhere(CameraID camera) const override;
    Listener addDevicesListener(std::function<void()> handler) override;
    Listener addRunningListener(CameraID camera, std::function<void()> handler) override;

    // "camera": {on: bool, name?}: the first camera (made when missing) is
    // used by some application or not.
    void addControlEvents(SimControl& control);

private:
    struct Camera {
        std::optional<std::string> name;
        bool running = false;
    };
    using Handler = std::function<void()>;
    void fire(CameraID key);

    std::map<CameraID, Camera> cameras_;
    CameraID next_ = 100;
    // Listeners by the camera they watch; key 0 is the device list.
    std::multimap<CameraID, std::weak_ptr<Handler>> listeners_;
};

}  // namespace platform
