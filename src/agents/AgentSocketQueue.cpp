/*
 * Runs queued functions and poll handlers on one thread, so they never overlap. Each turn of the
 * loop takes the queued work, runs it, then polls the wake descriptor together with the registered
 * sources and calls the handlers of those that are ready. The mutex covers the work list and the
 * stop flag, but not the sources, so sources must be added, changed and removed on the queue's own
 * thread, for instance from a function passed to `async`.
 */
#include "agents/AgentSocketQueue.h"

#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <vector>

namespace agents {

AgentSocketQueue::AgentSocketQueue(std::string label) : label_(std::move(label)) {
    wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeFd_ < 0) {
        std::perror("agent socket queue: eventfd");
        std::abort();
    }
    thread_ = std::thread([this] { run(); });
}

// The flag is set before the wake, so the thread woken from `poll` sees it on its next turn.
AgentSocketQueue::~AgentSocketQueue() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake();
    if (thread_.joinable()) thread_.join();
    ::close(wakeFd_);
}

// The eventfd keeps a count, so a wake sent before the thread reaches `poll` makes that `poll`
// return at once.
void AgentSocketQueue::wake() {
    uint64_t one = 1;
    while (::write(wakeFd_, &one, sizeof one) < 0 && errno == EINTR) {
    }
}

void AgentSocketQueue::async(std::function<void()> fn) {
    {
        std::lock_guard lock(mutex_);
        work_.push_back(std::move(fn));
    }
    wake();
}

// Run directly when already on the queue's thread, which would otherwise wait for itself.
// Capturing by reference works because the caller's frame outlives the wait.
void AgentSocketQueue::sync(const std::function<void()>& fn) {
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

AgentSocketQueue::SourceId AgentSocketQueue::addSource(int fd, short events,
                                                       std::function<void()> onReady) {
    SourceId id = nextId_++;
    sources_.emplace(id, Source{fd, events, std::move(onReady)});
    return id;
}

void AgentSocketQueue::setEvents(SourceId id, short events) {
    if (auto it = sources_.find(id); it != sources_.end()) it->second.events = events;
}

void AgentSocketQueue::removeSource(SourceId id) {
    sources_.erase(id);
}

void AgentSocketQueue::run() {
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
            work.swap(work_);
            stopping = stopping_;
        }
        for (auto& fn : work) fn();
        if (stopping) {
            // Work run above may have queued more: leave only once the list is empty.
            std::lock_guard lock(mutex_);
            if (work_.empty()) return;
            continue;
        }

        fds.clear();
        ids.clear();
        fds.push_back(pollfd{wakeFd_, POLLIN, 0});
        // Placeholder for the wake descriptor, keeping `ids[i]` matched to `fds[i]`.
        ids.push_back(0);
        for (const auto& [id, s] : sources_) {
            fds.push_back(pollfd{s.fd, s.events, 0});
            ids.push_back(id);
        }
        int n = ::poll(fds.data(), fds.size(), -1);
        if (n < 0) {
            if (errno == EINTR) continue;
            std::perror("agent socket queue: poll");
            std::abort();
        }
        if (fds[0].revents) {
            // One read resets the count, however many wakes it holds.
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

}  // namespace agents
