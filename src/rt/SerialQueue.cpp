#include "rt/SerialQueue.h"

#include <pthread.h>

#include <future>

namespace rt {

SerialQueue::SerialQueue(std::string label) : label_(std::move(label)) {
    thread_ = std::thread([this] { run(); });
}

SerialQueue::~SerialQueue() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    cv_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void SerialQueue::async(std::function<void()> fn) {
    {
        std::lock_guard lock(mutex_);
        work_.push_back(std::move(fn));
    }
    cv_.notify_one();
}

void SerialQueue::sync(const std::function<void()>& fn) {
    if (isCurrent()) {
        fn();
        return;
    }
    std::promise<void> done;
    async([&] {
        fn();
        done.set_value();
    });
    done.get_future().wait();
}

void SerialQueue::run() {
    // Thread names are limited to 15 characters.
    pthread_setname_np(pthread_self(), label_.substr(0, 15).c_str());
    for (;;) {
        std::function<void()> fn;
        {
            std::unique_lock lock(mutex_);
            cv_.wait(lock, [this] { return stopping_ || !work_.empty(); });
            if (work_.empty()) return;  // stopping and drained
            fn = std::move(work_.front());
            work_.pop_front();
        }
        fn();
    }
}

GlobalQueue::GlobalQueue(size_t threads) {
    for (size_t i = 0; i < threads; ++i) {
        threads_.emplace_back([this] {
            for (;;) {
                std::function<void()> fn;
                {
                    std::unique_lock lock(mutex_);
                    cv_.wait(lock, [this] { return stopping_ || !work_.empty(); });
                    if (work_.empty()) return;
                    fn = std::move(work_.front());
                    work_.pop_front();
                }
                fn();
            }
        });
    }
}

GlobalQueue::~GlobalQueue() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    cv_.notify_all();
    for (auto& t : threads_) t.join();
}

void GlobalQueue::async(std::function<void()> fn) {
    {
        std::lock_guard lock(mutex_);
        work_.push_back(std::move(fn));
    }
    cv_.notify_one();
}

GlobalQueue& globalQueue(QoS qos) {
    // Leaked on purpose: work may still be running when static destructors
    // run at exit, and joining there could hang the exit.
    static GlobalQueue* utility = new GlobalQueue(2);
    static GlobalQueue* user = new GlobalQueue(4);
    return qos == QoS::utility ? *utility : *user;
}

}  // namespace rt
