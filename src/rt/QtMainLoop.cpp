#include "rt/QtMainLoop.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QObject>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>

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
