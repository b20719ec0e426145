#pragma once
// The cameras of the Mac as the media-capture service lists them, with the
// "running somewhere" flag that says some process is using one.
//
// Guarantees: reads answer absent where the service reports an error;
// listeners run on the main thread after the change is visible to reads,
// until their token is dropped. Main thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform {

using CameraID = uint32_t;

class Cameras {
public:
    using Listener = std::shared_ptr<void>;

    virtual ~Cameras() = default;
    virtual std::optional<std::vector<CameraID>> devices() const = 0;
    virtual std::optional<std::string> name(CameraID camera) const = 0;
    virtual std::optional<uint32_t> isRunningSomewhere(CameraID camera) const = 0;
    // The processes that hold the camera now, where the service can tell
    // (none where it only knows that someone does).
    virtual std::vector<int> holders(CameraID) const { return {}; }
    [[nodiscard]] virtual Listener addDevicesListener(std::function<void()> handler) = 0;
    [[nodiscard]] virtual Listener addRunningListener(CameraID camera,
                                                      std::function<void()> handler) = 0;
};

}  // namespace platform
