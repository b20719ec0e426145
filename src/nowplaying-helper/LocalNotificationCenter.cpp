/*
 * Keeps one process-wide list of observers behind a mutex; a post copies the entries whose name
 * matches while holding the lock, then calls them after releasing it.
 */
#include "LocalNotificationCenter.h"

#include <mutex>
#include <string>
#include <vector>

namespace {

struct Observer {
    std::string name;
    VelkaNotificationObserver observer;
    void* context;
};

// Never destroyed: posts may come from threads still running while the
// process ends.
std::mutex& centreMutex() {
    static auto* mutex = new std::mutex;
    return *mutex;
}

std::vector<Observer>& observers() {
    static auto* list = new std::vector<Observer>;
    return *list;
}

}  // namespace

void VelkaNotificationCenterAddObserver(const char* name, VelkaNotificationObserver observer,
                                        void* context) {
    if (!name || !observer) return;
    std::lock_guard lock(centreMutex());
    // The name is copied, but the context stays the caller's to keep valid. Adding the same
    // observer twice gets it called twice per matching post.
    observers().push_back({name, observer, context});
}

void VelkaNotificationCenterPost(const char* name) {
    if (!name) return;
    std::vector<Observer> matching;
    {
        std::lock_guard lock(centreMutex());
        for (const auto& entry : observers()) {
            // Compares the text, not the pointers.
            if (entry.name == name) matching.push_back(entry);
        }
    }
    for (const auto& entry : matching) entry.observer(name, entry.context);
}
