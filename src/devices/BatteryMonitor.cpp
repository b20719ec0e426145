/*
 * Keeps the published battery snapshot current. The timer, the system notifications and a changed
 * charge limit all end in refresh(), which starts a limit check if one is due, reads the battery,
 * smooths estimated times, samples the power draw and publishes any difference. The limit arrives
 * later from a worker, so a refresh uses the last one known.
 */
#include "devices/BatteryMonitor.h"

#include <cmath>
#include <utility>

#include "rt/SerialQueue.h"

namespace devices {

BatteryMonitor::BatteryMonitor(rt::MainLoop& loop, platform::Power* power)
    : loop_(loop), power_(power) {}

BatteryMonitor::~BatteryMonitor() = default;

void BatteryMonitor::start() {
    refresh(false);
    schedule(5);
    if (auto sources = power_->powerSourcesChanged())
        observers_.push_back(
            sources->sink(lifetime_.guard([this](const rt::Unit&) { refresh(true); })));
    observers_.push_back(power_->powerStateChanged().sink(
        lifetime_.guard([this](const rt::Unit&) { refresh(false); })));
    observers_.push_back(
        power_->didWake().sink(lifetime_.guard([this](const rt::Unit&) { refresh(false); })));
}

void BatteryMonitor::schedule(double every) {
    timer_ = loop_.every(rt::seconds(every), lifetime_.guard([this] { refresh(false); }),
                         rt::seconds(every * 0.2));
}

void BatteryMonitor::refresh(bool checkChargeLimit) {
    refreshChargeLimit(checkChargeLimit);
    BatterySnapshot next = BatteryReader::read(*power_);
    next.chargeLimit = chargeLimit_;

    // Time to full and time to empty are different quantities, so the running average must not
    // carry over when the power side changes.
    if (next.onAC != snapshot->onAC) {
        smoothedEstimate_.reset();
        if (next.timeIsEstimate) smooth(next);
    } else if (next.timeIsEstimate) {
        smooth(next);
    } else {
        smoothedEstimate_.reset();
    }

    const auto now = loop_.now();
    // Refreshes can come in quick succession after notifications; the spacing stops them from
    // crowding the history.
    if (next.systemPower &&
        (!lastHistorySample_ || now - *lastHistorySample_ >= rt::seconds(kHistorySpacing))) {
        powerHistory.modify([&](std::vector<double>& history) {
            history.push_back(*next.systemPower);
            if (history.size() > kHistoryLimit)
                history.erase(history.begin(),
                              history.end() - static_cast<std::ptrdiff_t>(kHistoryLimit));
        });
        lastHistorySample_ = now;
    }

    if (next != *snapshot) snapshot = next;
}

// An exponential average: a new estimate weighs 0.3 against the running one.
void BatteryMonitor::smooth(BatterySnapshot& next) {
    auto& field = next.onAC ? next.minutesToFull : next.minutesToEmpty;
    if (!field) return;
    const double raw = static_cast<double>(*field);
    // With a running value of 100, a raw 120 gives 0.3 × 120 + 0.7 × 100 = 106. The unrounded
    // value is kept, so rounding errors do not build up.
    const double s = smoothedEstimate_ ? 0.3 * raw + 0.7 * *smoothedEstimate_ : raw;
    smoothedEstimate_ = s;
    field = static_cast<int64_t>(std::round(s));
}

void BatteryMonitor::refreshChargeLimit(bool force) {
    // Even a forced check is dropped while another one is running.
    if (checking_) return;
    if (!force && chargeLimitCheckedAt_ && loop_.now() - *chargeLimitCheckedAt_ <= rt::seconds(60))
        return;
    checking_ = true;
    platform::Power* power = power_;
    auto done = lifetime_.guard([this](std::optional<int64_t> result) {
        checking_ = false;
        // Stamped for an empty result too, so a failed read also waits out the minute. It also
        // keeps the refresh below from starting another check.
        chargeLimitCheckedAt_ = loop_.now();
        if (result != chargeLimit_) {
            chargeLimit_ = result;
            refresh(false);
        }
    });
    auto loop = loop_.poster();
    rt::globalQueue(rt::QoS::utility).async([power, loop, done]() mutable {
        auto result = BatteryReader::readChargeLimit(*power);
        loop->post([done, result]() mutable { done(result); });
    });
}

}  // namespace devices
