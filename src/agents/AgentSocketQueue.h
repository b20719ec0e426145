#pragma once
// The agent socket's serial queue: one named thread that runs queued work and
// the readiness handlers of the descriptors it watches, one at a time, so the
// server and its connections need no locks.
//
// Guarantees:
// - `async` work runs in FIFO order on the queue's thread; `sync` waits for
//   its work (inline when called on the queue's thread).
// - Source handlers run on the queue's thread, level-triggered: while the
//   descriptor is ready for what the source asks, its handler runs again on
//   every turn. Error and hang-up count as ready for both directions.
// - A source removed (or changed) from a handler takes effect at once: a
//   removed source's handler never runs again, even later in the same turn.
// - Sources do not own their descriptors; whoever adds one closes it after
//   removing the source.
// - Destruction runs the work already queued, then joins the thread. It must
//   not happen on the queue's own thread.
#include <poll.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace agents {

class AgentSocketQueue {
public:
    explicit AgentSocketQueue(std::string label);
    ~AgentSocketQueue();
    AgentSocketQueue(const AgentSocketQueue&) = delete;
    AgentSocketQueue& operator=(const AgentSocketQueue&) = delete;

    void async(std::function<void()> fn);
    void sync(const std::function<void()>& fn);
    bool isCurrent() const { return std::this_thread::get_id() == thread_.get_id(); }

    using SourceId = uint64_t;
    // Queue thread only. `events` is POLLIN, POLLOUT or both.
    SourceId addSource(int fd, short events, std::function<void()> onReady);
    void setEvents(SourceId id, short events);
    void removeSource(SourceId id);

private:
    void run();
    void wake();

    struct Source {
        int fd;
        short events;
        std::function<void()> onReady;
    };

    std::string label_;
    int wakeFd_ = -1;
    std::mutex mutex_;
    std::deque<std::function<void()>> work_;
    bool stopping_ = false;
    // Touched only on the queue's thread.
    std::map<SourceId, Source> sources_;
    SourceId nextId_ = 1;
    std::thread thread_;
};

}  // namespace agents
