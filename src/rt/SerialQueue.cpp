/*
 * Runs queued functions on worker threads: either one dedicated thread that also polls file
 * descriptors, or a pool that grows on demand. In the serial queue, `async` appends under the
 * mutex and bumps an eventfd; the loop in `run` swaps the whole backlog out, runs it unlocked,
 * then sleeps in `poll` on that eventfd and the registered sources. The mutex guards the backlog
 * and the stop flag, while the source table has no lock and so belongs to the queue's thread. The
 * pool's threads share one backlog through a condition variable.
 */
#include "rt/SerialQueue.h"

#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include <future>

namespace rt {

SerialQueue::SerialQueue(std::string label) : label_(std::move(label)) {
    wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeFd_ < 0) {
        std::perror("serial queue: eventfd");
        std::abort();
    }
}

SerialQueue::~SerialQueue() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    // The flag must be set before this wake-up, or the thread could read it as false and go back
    // to sleep in `poll`.
    wake();
    if (thread_.joinable()) thread_.join();
    ::close(wakeFd_);
}

void SerialQueue::wake() {
    // The eventfd adds up what is written, so several wake-ups before a read merge into one. The
    // count also persists, so a wake-up sent just before `poll` still ends it.
    uint64_t one = 1;
    while (::write(wakeFd_, &one, sizeof one) < 0 && errno == EINTR) {
    }
}

void SerialQueue::async(std::function<void()> fn) {
    {
        std::lock_guard lock(mutex_);
        work_.push_back(std::move(fn));
        if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
    }
    wake();
}

void SerialQueue::sync(const std::function<void()>& fn) {
    if (isCurrent()) {
        fn();
        return;
    }
    std::promise<void> done;
    // Capturing by reference works because this frame stays blocked until `fn` has returned.
    async([&] {
        fn();
        done.set_value();
    });
    done.get_future().wait();
}

SerialQueue::SourceId SerialQueue::addSource(int fd, short events,
                                                       std::function<void()> onReady) {
    SourceId id = nextId_++;
    sources_.emplace(id, Source{fd, events, std::move(onReady)});
    return id;
}

void SerialQueue::setEvents(SourceId id, short events) {
    if (auto it = sources_.find(id); it != sources_.end()) it->second.events = events;
}

void SerialQueue::removeSource(SourceId id) {
    sources_.erase(id);
}

void SerialQueue::run() {
    id_.store(std::this_thread::get_id());
    // Thread names are limited to 15 characters.
    pthread_setname_np(pthread_self(), label_.substr(0, 15).c_str());
    std::vector<pollfd> fds;
    std::vector<SourceId> ids;
    for (;;) {
        // Queued work first, then readiness: both in one turn.
        std::deque<std::function<void()>> work;
        bool stopping;
        {
            std::lock_guard lock(mutex_);
            // Swapping lets the items run without the lock, so an item may call `async` itself;
            // what it adds runs on the next turn.
            work.swap(work_);
            stopping = stopping_;
        }
        for (auto& fn : work) fn();
        if (stopping) {
            std::lock_guard lock(mutex_);
            // The last batch may have queued more work, so the loop ends only once a turn leaves
            // the backlog empty.
            if (work_.empty()) return;
            continue;
        }

        fds.clear();
        ids.clear();
        // Slot 0 is the wake-up descriptor. Its id 0 matches no source, as ids start at 1, and
        // keeps both vectors aligned.
        fds.push_back(pollfd{wakeFd_, POLLIN, 0});
        ids.push_back(0);
        for (const auto& [id, s] : sources_) {
            fds.push_back(pollfd{s.fd, s.events, 0});
            ids.push_back(id);
        }
        int n = ::poll(fds.data(), fds.size(), -1);
        if (n < 0) {
            if (errno == EINTR) continue;
            std::perror("serial queue: poll");
            std::abort();
        }
        if (fds[0].revents) {
            uint64_t count;
            while (::read(wakeFd_, &count, sizeof count) < 0 && errno == EINTR) {
            }
        }
        for (size_t i = 1; i < fds.size(); ++i) {
            if (!fds[i].revents) continue;
            auto it = sources_.find(ids[i]);
            if (it == sources_.end()) continue;  // removed earlier in this turn
            // Copied: the handler may remove its own source.
            auto handler = it->second.onReady;
            handler();
        }
    }
}

GlobalQueue::GlobalQueue(size_t threads) : maxThreads_(threads) {}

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
        // More work than waiting threads: one more, up to the pool's size.
        if (work_.size() > idle_ && threads_.size() < maxThreads_) {
            threads_.emplace_back([this] {
                std::unique_lock lock(mutex_);
                for (;;) {
                    ++idle_;
                    cv_.wait(lock, [this] { return stopping_ || !work_.empty(); });
                    --idle_;
                    // The wait ends with an empty backlog only when stopping, so the remaining
                    // work is drained before a thread exits.
                    if (work_.empty()) return;
                    std::function<void()> fn = std::move(work_.front());
                    work_.pop_front();
                    lock.unlock();
                    fn();
                    // Whatever it held goes before the lock is taken again.
                    fn = nullptr;
                    lock.lock();
                }
            });
        }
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
