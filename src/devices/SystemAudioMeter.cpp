/*
 * Measures the sound the Mac plays and pushes it into the level meter. Opening makes a process
 * tap, joins it with the default output in an aggregate device, and registers a callback whose
 * closure owns the analyzer. Each block that arrives is mixed to mono, split into four bands and
 * pushed together with its duration. The ids of the audio objects go into members as soon as they
 * exist, so `stop` can also undo an opening that failed halfway.
 */
#include "devices/SystemAudioMeter.h"

#include "rt/Uuid.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "app/Log.h"
#include "platform/Audio.h"
#include "platform/SystemInfo.h"

namespace devices {

namespace {

constexpr platform::OperatingSystemVersion kFirstWithTaps{14, 2, 0};
constexpr const char* kName = "Velka Notch";
constexpr const char* kAggregatePrefix = "app.velkanotch.meter.";

}  // namespace

// --- Analyzer

SystemAudioMeter::Analyzer::Analyzer(island::LevelMeter& meter,
                                     const platform::StreamFormat& format)
    : meter_(meter),
      channels_(std::max<int>(1, int(format.channelsPerFrame))),
      interleaved_(!(format.formatFlags & platform::StreamFormat::nonInterleavedFlag)),
      sampleRate_(format.sampleRate),
      alphas_(alphas(format.sampleRate)) {}

// Each coefficient is 1 - exp(-2π · corner / rate). At 48000 Hz this gives about 0.019, 0.076 and
// 0.325: the higher the corner, the faster the filter follows its input. The rate must be above
// zero, which `open` checks before it builds an analyzer.
SystemAudioMeter::Analyzer::Alphas SystemAudioMeter::Analyzer::alphas(double sampleRate) {
    Alphas out{};
    const double corners[3] = {150, 600, 3000};
    for (size_t k = 0; k < 3; ++k)
        out[k] = float(1 - std::exp(-2 * std::numbers::pi * corners[k] / sampleRate));
    return out;
}

// Three low-pass filters run side by side on the same sample. The lowest band is the first
// filter's output, the next two are the differences between neighbouring filters, and the fourth
// is what the last filter leaves over, so the four parts add up to the sample. With empty memory
// at 48000 Hz, a sample of 1 splits into about 0.019, 0.056, 0.249 and 0.675.
SystemAudioMeter::Analyzer::Levels SystemAudioMeter::Analyzer::levels(
    const std::vector<float>& mono, const Alphas& alphas, Alphas& memory) {
    double energy[4] = {0, 0, 0, 0};
    double total = 0;
    for (float x : mono) {
        float prev = 0;
        for (size_t k = 0; k < 3; ++k) {
            memory[k] = memory[k] + (x - memory[k]) * alphas[k];
            const float d = memory[k] - prev;
            energy[k] += double(d) * d;
            prev = memory[k];
        }
        const float rest = x - prev;
        energy[3] += double(rest) * rest;
        total += double(x) * x;
    }
    Levels out;
    // Without samples the mean below would divide by zero; the caller still gets four bands, all
    // silent, and the filter memory stays as it was.
    if (mono.empty()) {
        out.bands.assign(4, 0.0f);
        return out;
    }
    const double n = double(mono.size());
    for (double e : energy) out.bands.push_back(float(std::sqrt(e / n)));
    out.rms = float(std::sqrt(total / n));
    return out;
}

void SystemAudioMeter::Analyzer::process(const std::vector<platform::AudioBufferView>& input,
                                         rt::WallTime now) {
    std::vector<float>& mono = mono_;
    // Clearing keeps the capacity, which is what spares later blocks an allocation.
    mono.clear();
    if (interleaved_) {
        for (const auto& buffer : input) {
            if (!buffer.data) continue;
            const auto* samples = static_cast<const float*>(buffer.data);
            // Samples are 4-byte floats: 4096 bytes with 2 channels make 512 frames. An incomplete
            // frame at the end is dropped by the division.
            const size_t frames = (buffer.dataByteSize / 4) / size_t(channels_);
            mono.reserve(mono.size() + frames);
            for (size_t f = 0; f < frames; ++f) {
                float sum = 0;
                for (int c = 0; c < channels_; ++c) sum += samples[f * channels_ + c];
                mono.push_back(sum / float(channels_));
            }
        }
    } else {
        std::vector<const float*> buffers;
        size_t n = 0;
        for (const auto& buffer : input) {
            if (!buffer.data) continue;
            const size_t count = buffer.dataByteSize / 4;
            // The shortest buffer sets the length, so the loop below reads past the end of none of
            // them.
            n = buffers.empty() ? count : std::min(n, count);
            buffers.push_back(static_cast<const float*>(buffer.data));
        }
        if (buffers.empty() || n < 1) return;
        mono.resize(n);
        for (size_t j = 0; j < n; ++j) {
            float sum = 0;
            for (const float* b : buffers) sum += b[j];
            // Divides by the buffers that had data, not by `channels_`, so a skipped empty one
            // does not halve the level.
            mono[j] = sum / float(buffers.size());
        }
    }
    if (mono.empty()) return;
    const Levels result = levels(mono, alphas_, memory_);
    // The third argument is the block's length in seconds: 512 frames at 48000 Hz last about 10.7
    // ms.
    meter_.push(result.rms, result.bands, double(mono.size()) / sampleRate_, now);
}

// --- Meter

SystemAudioMeter::SystemAudioMeter(island::LevelMeter& meter, platform::AudioTaps& taps,
                                   platform::Audio& audio, platform::SystemInfo& system)
    : meter_(meter),
      taps_(taps),
      audio_(audio),
      system_(system),
      queue_(std::make_shared<rt::SerialQueue>(queueLabel)) {}

bool SystemAudioMeter::tapsAvailable() const {
    return system_.isOperatingSystemAtLeast(kFirstWithTaps);
}

std::string SystemAudioMeter::failureLine(const std::string& failure) {
    return "müzik ışığı: ses ölçer açılamadı (" + failure + ")";
}

void SystemAudioMeter::start() {
    if (isRunning() || !tapsAvailable()) return;
    if (auto failure = open()) {
        app::Log::write(failureLine(*failure));
        stop();
    }
}

// Tears down in the reverse order of `open`: the callback, then the aggregate device that uses the
// tap, then the tap. Each step checks and resets its own member, so a partial opening is undone as
// far as it got.
void SystemAudioMeter::stop() {
    if (proc_) {
        (void)taps_.stopDevice(aggregate_, *proc_);
        (void)taps_.destroyIOProc(aggregate_, *proc_);
        proc_.reset();
    }
    if (aggregate_ != 0) {
        (void)taps_.destroyAggregateDevice(aggregate_);
        aggregate_ = 0;
    }
    if (tap_ != 0 && tapsAvailable()) {
        (void)taps_.destroyProcessTap(tap_);
        tap_ = 0;
    }
}

std::optional<std::string> SystemAudioMeter::defaultOutputUID() const {
    auto device =
        audio_.uint32(platform::kAudioSystemObject, {platform::audio::defaultSystemOutputDevice});
    if (!device) return std::nullopt;
    return audio_.string(*device, {platform::audio::deviceUID});
}

// Each step needs the result of the one before it, and the first failure returns at once with a
// short text that `start` logs before it calls `stop`.
std::optional<std::string> SystemAudioMeter::open() {
    platform::TapDescription tapDescription;
    tapDescription.uuid = rt::newUUID();
    tapDescription.name = kName;
    tapDescription.isPrivate = true;
    tapDescription.muteBehavior = 0;
    if (auto status = taps_.createProcessTap(tapDescription, tap_))
        return "tap " + std::to_string(status);

    auto outputUID = defaultOutputUID();
    if (!outputUID) return std::string("çıkış aygıtı yok");

    platform::AggregateDeviceDescription aggregate;
    aggregate.name = kName;
    aggregate.uid = kAggregatePrefix + rt::newUUID();
    aggregate.mainSubdevice = *outputUID;
    aggregate.isPrivate = true;
    aggregate.isStacked = false;
    aggregate.tapAutoStart = true;
    aggregate.subdevices = {*outputUID};
    // The tap's UUID is what links it to the aggregate device, so it must be the one given to the
    // tap description above.
    aggregate.taps = {{tapDescription.uuid, true}};
    if (auto status = taps_.createAggregateDevice(aggregate, aggregate_))
        return "aggregate " + std::to_string(status);

    platform::StreamFormat format;
    // Written as a negated comparison so that a rate that is not a number is refused along with
    // zero and negative ones.
    if (taps_.tapFormat(tap_, format) != 0 || !(format.sampleRate > 0))
        return std::string("biçim okunamadı");

    // A new analyzer for each opening starts with empty filters and the current format; the
    // callback's closure keeps it alive.
    auto analyzer = std::make_shared<Analyzer>(meter_, format);
    platform::AudioIOProcID proc = 0;
    auto status = taps_.createIOProc(
        aggregate_, queue_,
        [analyzer](const std::vector<platform::AudioBufferView>& input, rt::WallTime now) {
            analyzer->process(input, now);
        },
        proc);
    if (status != 0 || proc == 0) return "ioproc " + std::to_string(status);
    // Stored before the device starts, so that after a failed start `stop` still removes the
    // callback.
    proc_ = proc;

    if (auto started = taps_.startDevice(aggregate_, proc))
        return "start " + std::to_string(started);
    return std::nullopt;
}

}  // namespace devices
