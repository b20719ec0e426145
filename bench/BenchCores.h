#pragma once
// The share of one core the process uses while its own event loop runs
// undisturbed: what an idle or steady service costs, every thread counted.
#include <sys/resource.h>

#include <QEventLoop>
#include <QTimer>
#include <chrono>

namespace bench {

inline double cpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Runs the application's own event loop (no harness polling) for `seconds`.
inline double coresOver(double seconds) {
    QEventLoop events;
    QTimer::singleShot(int(seconds * 1000), &events, &QEventLoop::quit);
    const auto wall0 = std::chrono::steady_clock::now();
    const double cpu0 = cpuSeconds();
    events.exec();
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
    return (cpuSeconds() - cpu0) / wall;
}

}  // namespace bench
