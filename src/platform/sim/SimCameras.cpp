/*
 * Keeps a table of simulated cameras and tells listeners, inside the changing call, when the table
 * or one camera's running state changes. Listeners share one multimap: adding or removing a camera
 * fires key 0, a running change fires that camera's own id. The multimap holds weak pointers, so a
 * listener lasts as long as somebody keeps the handle returned for it.
 */
#include "platform/sim/SimCameras.h"

namespace platform {

CameraID SimCameras::addCamera(std::optional<std::string> name) {
    const CameraID id = next_++;
    cameras_[id] = Camera{std::move(name), false};
    fire(0);
    return id;
}

void SimCameras::removeCamera(CameraID camera) {
    if (cameras_.erase(camera)) fire(0);
}

void SimCameras::setRunning(CameraID camera, bool running) {
    auto it = cameras_.find(camera);
    // An unknown camera or a repeated value fires nothing, so listeners hear real changes only.
    if (it == cameras_.end() || it->second.running == running) return;
    it->second.running = running;
    fire(camera);
}

size_t SimCameras::listenerCount() const {
    size_t n = 0;
    for (const auto& [key, weak] : listeners_) n += weak.expired() ? 0 : 1;
    return n;
}

void SimCameras::fire(CameraID key) {
    // The handlers are locked into a separate list before the first one runs, so a handler that
    // adds or drops listeners cannot disturb the iteration.
    std::vector<std::shared_ptr<Handler>> due;
    for (auto [it, end] = listeners_.equal_range(key); it != end; ++it)
        if (auto h = it->second.lock()) due.push_back(h);
    std::erase_if(listeners_, [](const auto& entry) { return entry.second.expired(); });
    for (auto& h : due) (*h)();
}

std::optional<std::vector<CameraID>> SimCameras::devices() const {
    std::vector<CameraID> ids;
    for (const auto& [id, camera] : cameras_) ids.push_back(id);
    return ids;
}

std::optional<std::string> SimCameras::name(CameraID camera) const {
    auto it = cameras_.find(camera);
    if (it == cameras_.end()) return std::nullopt;
    return it->second.name;
}

std::optional<uint32_t> SimCameras::isRunningSomewhere(CameraID camera) const {
    auto it = cameras_.find(camera);
    if (it == cameras_.end()) return std::nullopt;
    return it->second.running ? 1u : 0u;
}

Cameras::Listener SimCameras::addDevicesListener(std::function<void()> handler) {
    auto h = std::make_shared<Handler>(std::move(handler));
    listeners_.emplace(0, h);
    return h;
}

Cameras::Listener SimCameras::addRunningListener(CameraID camera, std::function<void()> handler) {
    auto h = std::make_shared<Handler>(std::move(handler));
    listeners_.emplace(camera, h);
    return h;
}

void SimCameras::addControlEvents(SimControl& control) {
    control.add("camera",
                "the built-in camera is in use by another application or not: {on, name?}",
                [this](const nlohmann::json& request) -> nlohmann::json {
                    const bool on = SimControl::flag(request, "on", true);
                    const auto name = SimControl::optionalText(request, "name");
                    if (cameras_.empty()) addCamera(name.value_or("FaceTime HD Camera"));
                    // Ids only grow, so the first key is the oldest camera still present; a name
                    // in the request counts only when the table was empty.
                    setRunning(cameras_.begin()->first, on);
                    return nullptr;
                });
}

}  // namespace platform
