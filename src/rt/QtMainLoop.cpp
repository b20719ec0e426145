#include "rt/QtMainLoop.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QObject>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>
#include <fcntl.h>
#include <sys/epoll.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <unordered_map>
#include <vector>

#include "rt/LoopCore.h"
#include "rt/ThreadCheck.h"

namespace rt {

struct QtMainLoop::Impl : std::enable_shared_from_this<QtMainLoop::Impl> {
    LoopCore core;
    QObject context;
    QTimer timer;
    std::atomic<bool> pumpQueued{false};
    // While a pump runs, what is posted or scheduled is seen by its next pass
    // or by the re-arming after it: no wake-up needed (one per frame drawn
    // would cost the event loop a turn of its own). Only where a nested event
    // loop (a menu, a dialog) that blocks inside a pump is seen to do so.
    std::atomic<bool> pumping{false};
    bool seesNestedLoops = false;

    // The descriptors watched, in one epoll set that the toolkit's loop
    // polls as a single descriptor: every wake of the loop would otherwise
    // poll each of them (a dozen and more: the buses, the display, the file
    // watches, children) and scan them all again after.
    struct Watcher {
        std::shared_ptr<WorkItem::State> state;
        bool writable = false;
    };
    struct Watched {
        // Tells an event of this registration from one of a descriptor
        // closed and opened again under the same number.
        uint32_t generation = 0;
        uint32_t events = 0;
        std::vector<Watcher> watchers;
        // Dispatches in a row that it fired in, the last one's number.
        uint32_t firedInRow = 0, firedAt = 0;
    };
    int epoll = -1;
    bool epollTried = false;
    QSocketNotifier* epollNotifier = nullptr;
    std::unordered_map<int, Watched> watched;
    uint32_t generations = 0;
    // Dispatches in a row that met an event of no live registration.
    int staleRuns = 0;
    uint32_t dispatches = 0;

    Impl() {
        timer.setSingleShot(true);
        timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer, &QTimer::timeout, &context, [this] { pump(); });
        if (auto* dispatcher = QAbstractEventDispatcher::instance()) {
            seesNestedLoops = true;
            QObject::connect(
                dispatcher, &QAbstractEventDispatcher::aboutToBlock, &context,
                [this] {
                    // A loop about to wait while a pump runs is a nested one:
                    // it needs the wake-ups the pump spared.
                    if (!pumping.exchange(false)) return;
                    if (core.hasQueuedWork()) requestPump();
                    rearm();
                },
                Qt::DirectConnection);
        }
    }

    void requestPump() {
        if (seesNestedLoops && pumping.load()) return;
        if (pumpQueued.exchange(true)) return;
        std::weak_ptr<Impl> weak = weak_from_this();
        QMetaObject::invokeMethod(
            &context,
            [weak] {
                if (auto self = weak.lock()) {
                    self->pumpQueued = false;
                    self->pump();
                }
            },
            Qt::QueuedConnection);
    }

    void pump() {
        auto mono = std::chrono::steady_clock::now();
        auto wall = std::chrono::system_clock::now();
        // A pump inside a pump (a nested event loop run by a handler) leaves
        // the flag to the outer one.
        const bool outer = !pumping.exchange(true);
        // Bounded so a steady stream of posted work cannot starve input events.
        for (int i = 0; i < 64; ++i) {
            if (core.runPass(mono, wall) == 0) break;
            mono = std::chrono::steady_clock::now();
            wall = std::chrono::system_clock::now();
        }
        if (outer) pumping = false;
        // After the flag is down: work posted from another thread while it
        // was up is found here.
        if (core.hasQueuedWork()) requestPump();
        rearm();
    }

    void rearm() {
        auto mono = std::chrono::steady_clock::now();
        auto next = core.nextWake(mono, std::chrono::system_clock::now());
        if (!next) {
            timer.stop();
            return;
        }
        // Rounded up: Qt's timers count whole milliseconds, and a deadline
        // less than one away would otherwise fire at once again and again
        // until it is due, spinning the loop.
        auto ms = std::chrono::ceil<std::chrono::milliseconds>(*next - mono).count();
        // Wall deadlines are re-checked at least every second in case the
        // wall clock jumps while we sleep.
        timer.start(static_cast<int>(std::clamp<long long>(ms, 0, 1000)));
    }

    ~Impl() {
        delete epollNotifier;
        if (epoll >= 0) ::close(epoll);
    }

    void openSet() {
        epoll = ::epoll_create1(EPOLL_CLOEXEC);
        if (epoll < 0) return;
        epollNotifier = new QSocketNotifier(epoll, QSocketNotifier::Read, &context);
        QObject::connect(epollNotifier, &QSocketNotifier::activated, epollNotifier,
                         [this] { dispatchSet(); });
    }

    // A descriptor closed before its watch was cancelled, while a duplicate
    // (or a child's copy) keeps its file open, stays in the set under a
    // number that no longer names it, and no call can take it out: a
    // readable one would keep the loop spinning. The set is made again
    // from the live registrations (an open descriptor's).
    void remakeSet() {
        epollNotifier->setEnabled(false);
        epollNotifier->deleteLater();
        epollNotifier = nullptr;
        ::close(epoll);
        openSet();
        staleRuns = 0;
        for (auto it = watched.begin(); it != watched.end();) {
            epoll_event ev{};
            ev.events = it->second.events;
            ev.data.u64 = tag(it->first, it->second.generation);
            if (epoll >= 0 && ::epoll_ctl(epoll, EPOLL_CTL_ADD, it->first, &ev) == 0) ++it;
            else it = watched.erase(it);
        }
    }

    static uint32_t interest(const Watched& w) {
        uint32_t events = 0;
        for (const Watcher& x : w.watchers) events |= x.writable ? EPOLLOUT : EPOLLIN;
        return events;
    }

    static uint64_t tag(int fd, uint32_t generation) {
        return (uint64_t(generation) << 32) | uint32_t(fd);
    }

    // False when the set cannot hold `fd` (a regular file, no epoll): the
    // caller then watches it on its own.
    bool addToSet(int fd, bool writable, const std::shared_ptr<WorkItem::State>& s) {
        if (!epollTried) {
            epollTried = true;
            openSet();
        }
        if (epoll < 0 || fd < 0) return false;
        auto it = watched.find(fd);
        if (it != watched.end()) {
            // A cancelled watch has left already (its cancel took it out).
            Watched& w = it->second;
            epoll_event ev{};
            ev.events = w.events | (writable ? EPOLLOUT : EPOLLIN);
            ev.data.u64 = tag(fd, w.generation);
            if (::epoll_ctl(epoll, EPOLL_CTL_MOD, fd, &ev) == 0) {
                w.watchers.push_back({s, writable});
                w.events = ev.events;
                return true;
            }
            // The descriptor of the old watchers was closed under them (the
            // set forgets a closed file by itself): they watch nothing now.
            if (errno != ENOENT) return false;
            watched.erase(it);
        }
        Watched w;
        w.generation = ++generations;
        w.watchers.push_back({s, writable});
        epoll_event ev{};
        ev.events = interest(w);
        ev.data.u64 = tag(fd, w.generation);
        if (::epoll_ctl(epoll, EPOLL_CTL_ADD, fd, &ev) != 0) return false;
        w.events = ev.events;
        watched.emplace(fd, std::move(w));
        return true;
    }

    void removeFromSet(int fd, uint32_t generation, const WorkItem::State* s) {
        auto it = watched.find(fd);
        if (it == watched.end() || it->second.generation != generation) return;
        Watched& w = it->second;
        std::erase_if(w.watchers, [s](const Watcher& x) { return x.state.get() == s; });
        if (w.watchers.empty()) {
            // Before the owner closes it: a descriptor shared with a child
            // or a duplicate would stay in the set after the close.
            ::epoll_ctl(epoll, EPOLL_CTL_DEL, fd, nullptr);
            watched.erase(it);
            return;
        }
        epoll_event ev{};
        ev.events = interest(w);
        ev.data.u64 = tag(fd, generation);
        if (ev.events != w.events && ::epoll_ctl(epoll, EPOLL_CTL_MOD, fd, &ev) == 0)
            w.events = ev.events;
    }

    void dispatchSet() {
        std::array<epoll_event, 32> events;
        const int n = ::epoll_wait(epoll, events.data(), int(events.size()), 0);
        ++dispatches;
        bool stale = false, lost = false;
        for (int i = 0; i < n; ++i) {
            const int fd = int(uint32_t(events[i].data.u64));
            const auto generation = uint32_t(events[i].data.u64 >> 32);
            const uint32_t got = events[i].events;
            const bool readable = got & (EPOLLIN | EPOLLHUP | EPOLLERR | EPOLLRDHUP);
            const bool writable = got & (EPOLLOUT | EPOLLHUP | EPOLLERR);
            // What runs is taken first: a handler may cancel or add watches
            // (or run a nested loop that dispatches the set again).
            std::array<std::shared_ptr<WorkItem::State>, 4> due;
            std::vector<std::shared_ptr<WorkItem::State>> more;
            size_t count = 0;
            if (auto it = watched.find(fd); it != watched.end() && it->second.generation == generation) {
                Watched& w = it->second;
                w.firedInRow = w.firedAt + 1 == dispatches ? w.firedInRow + 1 : 1;
                w.firedAt = dispatches;
                // Ready dispatch after dispatch: now and then its descriptor
                // is checked to be still open (closed under its watch, its
                // file kept by a duplicate, it would stay ready for ever).
                if (w.firedInRow % 64 == 0 && ::fcntl(fd, F_GETFD) < 0 && errno == EBADF) {
                    watched.erase(it);
                    lost = true;
                    continue;
                }
                for (const Watcher& x : w.watchers) {
                    if (!(x.writable ? writable : readable)) continue;
                    if (count < due.size()) due[count] = x.state;
                    else more.push_back(x.state);
                    ++count;
                }
            } else {
                stale = true;
            }
            for (size_t k = 0; k < std::min(count, due.size()); ++k) LoopCore::runItem(due[k]);
            for (const auto& state : more) LoopCore::runItem(state);
        }
        // One stale event can be a registration cancelled by a handler of
        // this very batch; a few dispatches in a row are a lost one.
        staleRuns = stale ? staleRuns + 1 : 0;
        if ((lost || staleRuns >= 3) && epollNotifier) remakeSet();
    }
};

QtMainLoop::QtMainLoop() : impl_(std::make_shared<Impl>()) {
    impl_->core.bindToCurrentThread();
    std::weak_ptr<Impl> weak = impl_;
    impl_->core.setWakeHandler([weak] {
        if (auto self = weak.lock()) self->requestPump();
    });
}

QtMainLoop::~QtMainLoop() {
    closePoster();
    impl_->core.setWakeHandler(nullptr);
}

void QtMainLoop::post(Fn fn) {
    impl_->core.post(std::move(fn));
}
void QtMainLoop::postNextPass(Fn fn) {
    impl_->core.postNextPass(std::move(fn));
}

WorkItem QtMainLoop::after(Duration delay, Fn fn) {
    return impl_->core.schedule(now() + delay, std::move(fn));
}
WorkItem QtMainLoop::afterWall(WallTime deadline, Fn fn) {
    return impl_->core.scheduleWall(deadline, std::move(fn));
}
Timer QtMainLoop::every(Duration interval, Fn fn, Duration tolerance) {
    return Timer(
        impl_->core.scheduleRepeating(now() + interval, interval, std::move(fn), tolerance));
}

FdWatch QtMainLoop::watch(int fd, Fn onReadable) {
    return addWatch(fd, QSocketNotifier::Read, std::move(onReadable));
}

FdWatch QtMainLoop::watchWritable(int fd, Fn onWritable) {
    return addWatch(fd, QSocketNotifier::Write, std::move(onWritable));
}

FdWatch QtMainLoop::addWatch(int fd, int type, Fn fn) {
    VELKA_MAIN_THREAD(*this);
    auto s = std::make_shared<WorkItem::State>();
    s->fn = std::move(fn);
    const bool writable = type == QSocketNotifier::Write;
    if (impl_->addToSet(fd, writable, s)) {
        std::weak_ptr<Impl> weak = impl_;
        const uint32_t generation = impl_->watched.at(fd).generation;
        s->onCancel = [weak, fd, generation, state = s.get()] {
            if (auto impl = weak.lock()) impl->removeFromSet(fd, generation, state);
        };
        return FdWatch(WorkItem(s));
    }
    auto* notifier =
        new QSocketNotifier(fd, static_cast<QSocketNotifier::Type>(type), &impl_->context);
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [s, notifier] {
        if (s->cancelled) {
            notifier->setEnabled(false);
            notifier->deleteLater();
            return;
        }
        LoopCore::runItem(s);
    });
    // The owner usually closes the descriptor right after cancelling: retire
    // the notifier then, so it never polls a closed (or reused) descriptor.
    QPointer<QSocketNotifier> guard(notifier);
    s->onCancel = [guard] {
        if (!guard) return;
        guard->setEnabled(false);
        guard->deleteLater();
    };
    return FdWatch(WorkItem(s));
}

MonoTime QtMainLoop::now() const {
    return std::chrono::steady_clock::now();
}
WallTime QtMainLoop::wallNow() const {
    return std::chrono::system_clock::now();
}
bool QtMainLoop::isLoopThread() const {
    return impl_->core.isOwnerThread();
}

bool QtMainLoop::runUntil(const std::function<bool()>& done, Duration timeout) {
    QElapsedTimer clock;
    clock.start();
    const auto limitMs = std::chrono::duration_cast<std::chrono::milliseconds>(timeout).count();
    // processEvents with a time limit never blocks, so a short repeating
    // timer is what lets the wait sleep between events instead of spinning.
    QTimer tick;
    tick.start(10);
    while (!done()) {
        if (clock.elapsed() >= limitMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

}  // namespace rt
