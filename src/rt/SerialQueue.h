#pragma once
// Serial work queues (a named worker thread each) and the shared pool that
// stands in for the utility and user-initiated global queues.
//
// Guarantees:
// - `SerialQueue::async` runs work in FIFO order, one item at a time, on the
//   queue's own thread. `sync` runs work on that thread and waits for it;
//   calling `sync` from the queue's own thread runs it inline.
// - Destroying a queue finishes the work already queued, then joins.
// - Results go back to the main thread with `MainLoop::post`.
// - `globalQueue(qos)`: work may run concurrently and in any order.
#include <condition_variable>
#include <deque>
#include <functional>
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
    bool isCurrent() const { return std::this_thread::get_id() == thread_.get_id(); }
    const std::string& label() const { return label_; }

private:
    void run();
    std::string label_;
    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> work_;
    bool stopping_ = false;
    std::thread thread_;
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
    std::vector<std::thread> threads_;
};

GlobalQueue& globalQueue(QoS qos);

}  // namespace rt
