#pragma once
// Distributed notifications within this process: what the application's own
// sources post (the session's lock, a layout switch, the media players'
// state) reaches the features that observe them. `post` queues the
// notification on the main loop and returns; observers receive it on a later
// turn of the loop (never inside `post`), in the order they were added, and
// only those that were observing when it was posted. An observer cancelled
// before delivery receives nothing. Main thread only.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/DistributedNotifications.h"
#include "rt/MainLoop.h"

namespace platform {

class LocalDistributedNotifications : public DistributedNotifications {
public:
    explicit LocalDistributedNotifications(rt::MainLoop& loop);

    rt::Publisher<std::optional<std::string>> observe(std::string_view name) override;
    void post(std::string name, std::optional<std::string> object = std::nullopt);

private:
    struct Observer {
        std::function<void(const std::optional<std::string>&)> sink;
        // Posts made before the observer was added do not reach it.
        uint64_t firstPost = 0;
        bool alive = true;
    };
    struct State {
        std::map<std::string, std::vector<std::shared_ptr<Observer>>, std::less<>> observers;
        uint64_t posts = 0;
    };

    rt::MainLoop& loop_;
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace platform
