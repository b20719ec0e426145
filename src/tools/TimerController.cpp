/*
 * Keeps a countdown with an alarm and a stopwatch as published variants that store instants and
 * spans, not a ticking count. Queries such as remaining() and elapsed() derive their figures from
 * that state and the instant the caller passes. A countdown runs through schedule(), which
 * publishes the running state and books finish() for the end; finish() starts the alarm, which
 * books its own dismissal. The stopwatch needs no delayed work. The formatting functions at the
 * end turn seconds into clock and spoken texts.
 */
#include "tools/TimerController.h"

#include <cmath>
#include <cstdio>

#include "app/L10n.h"
#include "app/Log.h"
#include "platform/Sounds.h"

namespace tools {

namespace {

double between(rt::WallTime from, rt::WallTime to) {
    return std::chrono::duration<double>(to - from).count();
}

rt::WallTime plus(rt::WallTime t, double seconds) {
    return t + std::chrono::duration_cast<rt::WallTime::duration>(
                   std::chrono::duration<double>(seconds));
}

// Durations far outside what a clock shows are clamped rather than cast
// out of range.
long long whole(double v) {
    // NaN would pass through std::clamp unchanged, and casting it to an integer is undefined.
    // Infinities also become 0 here instead of reaching the clamp's limits.
    if (!std::isfinite(v)) return 0;
    return static_cast<long long>(std::clamp(v, -9.2e18, 9.2e18));
}

std::string clock(long long n) {
    char text[64];
    if (n < 3600) {
        std::snprintf(text, sizeof text, "%lld:%02lld", n / 60, n % 60);
    } else {
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", n / 3600, (n % 3600) / 60, n % 60);
    }
    return text;
}

}  // namespace

TimerController::TimerController(rt::MainLoop& loop, platform::Sounds& sounds)
    : loop_(loop), sounds_(sounds) {}

TimerController::~TimerController() {
    endWork_.cancel();
    alarmWork_.cancel();
    if (alarm_) sounds_.stop(*alarm_);
}

double TimerController::remaining(rt::WallTime at) const {
    if (auto* r = std::get_if<TimerRunning>(&*timer_)) return std::max(between(at, r->end), 0.0);
    if (auto* p = std::get_if<TimerPaused>(&*timer_)) return p->remaining;
    return 0;
}

// The share still left, so it falls from 1 to 0: 45 of 60 s left gives 0.75. Finished and idle
// leave total at 0 and skip the division.
double TimerController::progress(rt::WallTime at) const {
    double total = 0;
    if (auto* r = std::get_if<TimerRunning>(&*timer_)) total = r->total;
    if (auto* p = std::get_if<TimerPaused>(&*timer_)) total = p->total;
    return total > 0 ? remaining(at) / total : 0;
}

double TimerController::elapsed(rt::WallTime at) const {
    if (auto* r = std::get_if<StopwatchRunning>(&*stopwatch_))
        return r->accumulated + std::max(between(r->start, at), 0.0);
    if (auto* p = std::get_if<StopwatchPaused>(&*stopwatch_)) return p->accumulated;
    return 0;
}

rt::WallTime TimerController::stopwatchSecondsOrigin() const {
    const auto* r = std::get_if<StopwatchRunning>(&*stopwatch_);
    if (!r) return rt::WallTime{};
    // With 12.72 s accumulated the origin lies 0.72 s before the start; one second after it, 0.28
    // s into the run, the elapsed time is 13.00.
    const double fraction = r->accumulated - std::floor(r->accumulated);
    return r->start - std::chrono::duration_cast<rt::WallTime::duration>(
                          std::chrono::duration<double>(fraction));
}

// Laps are stored as durations, not as split times, so the current one is what is left after their
// sum: 95 s elapsed with laps of 30 and 40 gives 25.
double TimerController::currentLap(rt::WallTime at) const {
    double sum = 0;
    for (double l : *laps_) sum += l;
    return elapsed(at) - sum;
}

// The earlier work item must be cancelled first, or finish() would also fire at the old deadline
// and end the new countdown early.
void TimerController::schedule(rt::WallTime end, double total) {
    endWork_.cancel();
    timer_ = TimerRunning{end, total};
    endWork_ = loop_.afterWall(end, lifetime_.guard([this] { finish(); }));
}

void TimerController::start(double seconds) {
    // Written as a negation so that NaN is rejected along with zero and negatives.
    if (!(seconds > 0)) return;
    stopAlarm();
    schedule(plus(loop_.wallNow(), seconds), seconds);
}

void TimerController::toggleTimer() {
    const auto now = loop_.wallNow();
    if (auto* r = std::get_if<TimerRunning>(&*timer_)) {
        endWork_.cancel();
        // The end instant is turned into a span, so time spent paused costs nothing; resuming adds
        // that span to the current time.
        timer_ = TimerPaused{std::max(between(now, r->end), 0.0), r->total};
    } else if (auto* p = std::get_if<TimerPaused>(&*timer_)) {
        schedule(plus(now, p->remaining), p->total);
    }
}

void TimerController::addMinute() {
    const TimerState state = *timer_;
    if (auto* r = std::get_if<TimerRunning>(&state)) {
        // The total grows with the end, so progress stays a true share: 30 of 120 s left becomes
        // 90 of 180, from 0.25 to 0.5.
        schedule(plus(r->end, 60), r->total + 60);
    } else if (auto* p = std::get_if<TimerPaused>(&state)) {
        timer_ = TimerPaused{p->remaining + 60, p->total + 60};
    } else if (std::holds_alternative<TimerFinished>(state)) {
        stopAlarm();
        schedule(plus(loop_.wallNow(), 60), 60);
    }
}

void TimerController::cancelTimer() {
    endWork_.cancel();
    stopAlarm();
    timer_ = Idle{};
}

void TimerController::finish() {
    auto* r = std::get_if<TimerRunning>(&*timer_);
    if (!r) return;
    timer_ = TimerFinished{r->total};
    playAlarm();
}

void TimerController::playAlarm() {
    stopAlarm();
    alarm_ = sounds_.play(soundName(), true);
    if (!alarm_) alarm_ = sounds_.play("Glass", true);
    // The countdown still ends on the island; only the sound is missing.
    if (!alarm_) app::Log::write("zamanlayıcı: alarm sesi çalınamadı");
    // Booked even when no sound could start, so the finished state still clears after
    // alarmSeconds.
    alarmWork_ =
        loop_.after(rt::seconds(alarmSeconds), lifetime_.guard([this] { dismissFinished(); }));
}

void TimerController::stopAlarm() {
    if (alarm_) sounds_.stop(*alarm_);
    alarm_.reset();
    alarmWork_.cancel();
    alarmWork_ = {};
}

void TimerController::dismissFinished() {
    stopAlarm();
    if (std::holds_alternative<TimerFinished>(*timer_)) timer_ = Idle{};
}

void TimerController::startStopwatch() {
    // Laps go first: clearing them after the restart would publish a zero stopwatch with the old
    // laps, whose sum would make the current lap negative.
    laps_ = std::vector<double>();
    stopwatch_ = StopwatchRunning{loop_.wallNow(), 0};
}

void TimerController::toggleStopwatch() {
    const auto now = loop_.wallNow();
    if (auto* r = std::get_if<StopwatchRunning>(&*stopwatch_)) {
        // A wall clock set back while running would otherwise take time off
        // (or make the total negative).
        stopwatch_ = StopwatchPaused{r->accumulated + std::max(between(r->start, now), 0.0)};
    } else if (auto* p = std::get_if<StopwatchPaused>(&*stopwatch_)) {
        stopwatch_ = StopwatchRunning{now, p->accumulated};
    } else {
        startStopwatch();
    }
}

void TimerController::lap() {
    if (!std::holds_alternative<StopwatchRunning>(*stopwatch_)) return;
    auto laps = *laps_;
    // After the wall clock is set back, the elapsed time can be less than the sum of the laps;
    // such a lap is stored as 0.
    laps.push_back(std::max(currentLap(loop_.wallNow()), 0.0));
    laps_ = std::move(laps);
}

void TimerController::resetStopwatch() {
    laps_ = std::vector<double>();
    stopwatch_ = Idle{};
}

void TimerController::override(std::optional<TimerState> timer,
                               std::optional<StopwatchState> stopwatch, std::vector<double> laps) {
    if (timer) timer_ = *timer;
    if (stopwatch) stopwatch_ = *stopwatch;
    laps_ = std::move(laps);
}

std::string TimeFormat::countdown(double seconds) {
    return clock(whole(std::ceil(seconds)));
}

std::string TimeFormat::stopwatch(double seconds, bool hundredths) {
    const long long n = whole(std::trunc(seconds));
    std::string text = clock(n);
    if (!hundredths) return text;
    const long long h = whole(std::trunc((seconds - static_cast<double>(n)) * 100));
    char digits[32];
    std::snprintf(digits, sizeof digits, "%02lld", h);
    return text + (app::L10n::locale() == "tr_TR" ? "," : ".") + digits;
}

std::string TimeFormat::spoken(double seconds) {
    // Rounding comes before the split: 59.6 becomes 60 and reads as one minute, not as 60 seconds.
    const long long n = whole(std::round(seconds));
    std::string out;
    auto part = [&](const char* key, long long value) {
        if (!out.empty()) out += ' ';
        out += app::L(key, {std::to_string(value)});
    };
    if (n >= 3600) part("%@ sa", n / 3600);
    if ((n % 3600) / 60 >= 1) part("%@ dk", (n % 3600) / 60);
    // Zero parts are left out, but a zero duration still needs a text and gets its seconds.
    if (n % 60 > 0 || out.empty()) part("%@ sn", n % 60);
    return out;
}

}  // namespace tools
