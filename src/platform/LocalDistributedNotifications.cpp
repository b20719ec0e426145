/*
 * Queues each post on the main loop and delivers it later to the observers registered under its
 * name. Posts are numbered and an observer records the first number it may receive, so one that
 * subscribes while a post is still queued does not get it. Queued posts and subscriptions hold the
 * state weakly and do nothing once it is gone.
 */
#include "platform/LocalDistributedNotifications.h"

namespace platform {

LocalDistributedNotifications::LocalDistributedNotifications(rt::MainLoop& loop) : loop_(loop) {}

rt::Publisher<std::optional<std::string>> LocalDistributedNotifications::observe(
    std::string_view name) {
    std::weak_ptr<State> weak = state_;
    return rt::Publisher<std::optional<std::string>>(
        [weak, name = std::string(name)](rt::Publisher<std::optional<std::string>>::Sink sink) {
            auto state = weak.lock();
            if (!state) return rt::Subscription();
            // After 3 posts `firstPost` is 4, so a queued post 3 is skipped.
            auto observer = std::make_shared<Observer>(Observer{std::move(sink), state->posts + 1});
            state->observers[name].push_back(observer);
            std::weak_ptr<Observer> weakObserver = observer;
            return rt::Subscription([weak, name, weakObserver] {
                auto observer = weakObserver.lock();
                if (!observer) return;
                observer->alive = false;
                if (auto state = weak.lock()) {
                    auto& list = state->observers[name];
                    std::erase(list, observer);
                    if (list.empty()) state->observers.erase(name);
                }
            });
        });
}

void LocalDistributedNotifications::post(std::string name, std::optional<std::string> object) {
    const uint64_t number = ++state_->posts;
    std::weak_ptr<State> weak = state_;
    loop_.post([weak, number, name = std::move(name), object = std::move(object)] {
        auto state = weak.lock();
        if (!state) return;
        auto found = state->observers.find(name);
        if (found == state->observers.end()) return;
        // A copy, since a sink may subscribe or cancel and change the list; `alive` excludes
        // observers cancelled during this delivery.
        auto snapshot = found->second;
        for (const auto& observer : snapshot)
            if (observer->alive && observer->firstPost <= number) observer->sink(object);
    });
}

}  // namespace platform
