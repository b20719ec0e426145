#pragma once
// Serial work queues (a named worker thread each) and the shared pool that
// stands in for the utility and user-initiated global queues.
//
// Guarantees:
// - `SerialQueue::async` runs work in FIFO order, one item at a time, on the
//   queue's own thread. `sync` runs work on that thread and waits for it;
//   calling `sync` from the queue's own thread runs it inline.
// - Descriptor sources (the dispatch sources of sockets) run their handlers
//   on the queue's thread, one at a time with the queued work, so what they
//   touch needs no lock. They are level-triggered: while the descriptor is
//   ready for what the source asks, the handler runs again on every turn;
//   error and hang-up count as ready for both directions. A source removed or
//   changed from a handler takes effect at once: a removed source's handler
//   never runs again, even later in the same turn. Sources do not own their
//   descriptors; whoever adds one closes it after removing the source.
// - A queue's thread (and each thread of a global queue) is made when work
//   first comes for it: a queue that is never used costs no thread.
// - Destroying a queue finishes the work already queued, then joins; it must
//   not happen on the queue's own thread.
// - Results go back to the main thread with `MainLoop::post`.
// - `globalQueue(qos)`: work may run concurrently and in any order.
#include <poll.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace rt {

class SerialQueue {
public:
    explicit SerialQueue(std::string label);
    ~SerialQueue();
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    void async(std::function<void()> fn);
    void sync(const std::function<void()>& fn);
    bool isCurrent() const { return std::this_thread::get_id() == id_.load(); }
    const std::string& label() const { return label_; }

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
    // Made by the first `async`, under the lock.
    std::thread thread_;
    std::atomic<std::thread::id> id_{};
};

enum class QoS { utility, userInitiated, userInteractive };

class GlobalQueue {
public:
    explicit GlobalQueue(size_t threads);
    ~GlobalQueue();
    void async(std::function<void()> fn);

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> work_;
    bool stopping_ = false;
    size_t maxThreads_;
    // Threads waiting for work; a new one is made only when none waits.
    size_t idle_ = 0;
    std::vector<std::thread> threads_;
};

GlobalQueue& globalQueue(QoS qos);

}  // namespace rt
