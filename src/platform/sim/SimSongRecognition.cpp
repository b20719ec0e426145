/*
 * Matches simulated microphone audio against a catalogue by comparing fingerprints bit by bit.
 * Sessions that are listening collect what feedMicrophone hands them, evaluate the whole recording
 * once it is long enough or when cancelled, and post the outcome to the main loop. Songs, sessions
 * and open permission questions live in one Shared object, owned by the recognition and held
 * weakly by the sessions. Only the question list is locked, so the rest belongs on a single
 * thread.
 */
#include "platform/sim/SimSongRecognition.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <mutex>
#include <random>
#include <utility>

#include "platform/MediaModule.h"

namespace platform {

namespace {

// Closer than this share of differing bits is the same recording; unrelated
// audio sits near one half.
constexpr double kMatchDistance = 0.3;

std::atomic<SimSongRecognition::Fingerprinter> songFingerprinter{nullptr};

}  // namespace

struct SimSongRecognition::Shared {
    struct Song {
        MatchedMediaItem item;
        std::vector<uint32_t> print;
    };
    mutable std::mutex mutex;  // guards `questions` (answers come from any thread)
    std::vector<std::function<void(bool)>> questions;
    std::vector<Song> catalogue;
    std::vector<std::weak_ptr<class SimSongRecognition::Session>> sessions;
};

// Waits until result supplies a callback, listens until finished_ is set, then never listens
// again. It must be owned by a shared_ptr, since deliver uses weak_from_this.
class SimSongRecognition::Session : public RecognitionSession,
                                    public std::enable_shared_from_this<Session> {
public:
    Session(rt::MainLoop& loop, std::weak_ptr<Shared> shared, std::optional<std::string> error)
        : loop_(loop), shared_(std::move(shared)), error_(std::move(error)) {}

    void result(std::function<void(RecognitionResult)> done) override {
        // Only the first call counts: a callback passed later, or after cancel, is dropped without
        // being run.
        if (done_ || finished_) return;
        done_ = std::move(done);
        if (error_) {
            RecognitionResult r;
            r.kind = RecognitionResult::Kind::error;
            r.error = *error_;
            deliver(std::move(r));
        }
    }
    void cancel() override {
        if (!done_ || finished_) {
            finished_ = true;
            return;
        }
        deliver(evaluate());
    }
    bool listening() const { return done_ && !finished_; }
    void hear(const std::vector<int16_t>& samples) {
        if (!listening()) return;
        heard_.insert(heard_.end(), samples.begin(), samples.end());
        // The limit is 6 * 11025 = 66150 samples. From then on each feed evaluates all the audio
        // again, and a miss keeps the session listening.
        if (static_cast<double>(heard_.size()) < kListenSeconds * kSampleRate) return;
        RecognitionResult r = evaluate();
        if (r.kind == RecognitionResult::Kind::match) deliver(std::move(r));
    }

private:
    RecognitionResult evaluate() {
        RecognitionResult r;
        r.kind = RecognitionResult::Kind::noMatch;
        auto shared = shared_.lock();
        if (!shared || heard_.empty()) return r;
        const auto print = fingerprint(heard_);
        double best = 1;
        const Shared::Song* bestSong = nullptr;
        for (const auto& song : shared->catalogue) {
            const double d = distance(print, song.print);
            if (d < best) {
                best = d;
                bestSong = &song;
            }
        }
        // With 20 items compared, or 640 bits, 128 differing bits give 0.2 and match, while 320
        // give 0.5 and do not. On equal distances the song added first wins.
        if (bestSong && best < kMatchDistance) {
            r.kind = RecognitionResult::Kind::match;
            r.items = {bestSong->item};
        }
        return r;
    }
    void deliver(RecognitionResult r) {
        // Set before the post, so that more audio or a second cancel cannot queue another result.
        finished_ = true;
        std::weak_ptr<Session> weak = weak_from_this();
        loop_.post([weak, r = std::move(r)] {
            // The callback is skipped if the session is gone by the time the loop runs this. It is
            // moved out before the call, so it runs once, and self keeps the session alive even if
            // the callback destroys the handle.
            if (auto self = weak.lock()) {
                auto done = std::move(self->done_);
                if (done) done(r);
            }
        });
    }

    rt::MainLoop& loop_;
    std::weak_ptr<Shared> shared_;
    std::optional<std::string> error_;
    std::function<void(RecognitionResult)> done_;
    std::vector<int16_t> heard_;
    bool finished_ = false;
};

namespace {
// Sessions are shared with the recognition (to hear the microphone); the
// caller's handle owns them.
class SessionHandle : public RecognitionSession {
public:
    explicit SessionHandle(std::shared_ptr<RecognitionSession> s) : s_(std::move(s)) {}
    // The result posted by this cancel normally finds the session expired, as the handle held its
    // only lasting owner, so dropping a handle silences its callback.
    ~SessionHandle() override { s_->cancel(); }
    void result(std::function<void(RecognitionResult)> done) override {
        s_->result(std::move(done));
    }
    void cancel() override { s_->cancel(); }

private:
    std::shared_ptr<RecognitionSession> s_;
};
}  // namespace

SimSongRecognition::SimSongRecognition(rt::MainLoop& loop)
    : loop_(loop), shared_(std::make_shared<Shared>()) {}

SimSongRecognition::~SimSongRecognition() = default;

void SimSongRecognition::requestMicrophoneAccess(std::function<void(bool)> done) {
    if (autoAnswer) {
        const bool granted = *autoAnswer;
        authorization_ =
            granted ? MicrophoneAuthorization::authorized : MicrophoneAuthorization::denied;
        loop_.post([done = std::move(done), granted] { done(granted); });
        return;
    }
    std::lock_guard lock(shared_->mutex);
    shared_->questions.push_back(std::move(done));
}

void SimSongRecognition::answerPermission(bool granted) {
    std::vector<std::function<void(bool)>> questions;
    {
        std::lock_guard lock(shared_->mutex);
        // Taken out under the lock but called without it, so a callback may ask again or read
        // openQuestions without a deadlock; a new question waits for the next answer. The
        // callbacks run on the calling thread.
        questions.swap(shared_->questions);
    }
    authorization_ =
        granted ? MicrophoneAuthorization::authorized : MicrophoneAuthorization::denied;
    for (auto& q : questions) q(granted);
}

size_t SimSongRecognition::openQuestions() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->questions.size();
}

std::unique_ptr<RecognitionSession> SimSongRecognition::makeSession() {
    ++sessionsMade_;
    // The exchange clears failNextSession, so just this session gets the error, and it is reported
    // when its result is asked for.
    auto session =
        std::make_shared<Session>(loop_, shared_, std::exchange(failNextSession, std::nullopt));
    shared_->sessions.push_back(session);
    return std::make_unique<SessionHandle>(session);
}

size_t SimSongRecognition::listeningSessions() const {
    size_t n = 0;
    for (const auto& weak : shared_->sessions)
        if (auto s = weak.lock(); s && s->listening()) ++n;
    return n;
}

void SimSongRecognition::addSong(CatalogueSong song) {
    // The fingerprint is taken now, so a song added while no fingerprinter is found stays
    // unmatched even if one appears later.
    shared_->catalogue.push_back({std::move(song.item), fingerprint(song.audio)});
}

void SimSongRecognition::feedMicrophone(const std::vector<int16_t>& samples) {
    std::erase_if(shared_->sessions, [](const auto& weak) { return weak.expired(); });
    auto sessions = shared_->sessions;
    for (const auto& weak : sessions)
        if (auto s = weak.lock()) s->hear(samples);
}

// ---- audio and fingerprints ------------------------------------------------------

std::vector<int16_t> SimSongRecognition::melody(uint32_t seed, double seconds) {
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> note(0, 24);
    const size_t count = static_cast<size_t>(seconds * kSampleRate);
    const size_t noteLength = static_cast<size_t>(0.3 * kSampleRate);
    std::vector<int16_t> out(count);
    double frequency = 0;
    double phase = 0;
    for (size_t i = 0; i < count; ++i) {
        // Semitones above 220 Hz: 12 gives 440 and 24 gives 880. The phase carries over between
        // notes, so the wave has no jump. The partials sum to at most 0.87, or 17400 once scaled,
        // within 16 bits.
        if (i % noteLength == 0) frequency = 220.0 * std::pow(2.0, note(random) / 12.0);
        phase += 2 * M_PI * frequency / kSampleRate;
        const double v =
            0.5 * std::sin(phase) + 0.25 * std::sin(2 * phase) + 0.12 * std::sin(3 * phase);
        out[i] = static_cast<int16_t>(std::lround(v * 20000));
    }
    return out;
}

std::vector<int16_t> SimSongRecognition::noise(uint32_t seed, double seconds, double level) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> sample(-1, 1);
    std::vector<int16_t> out(static_cast<size_t>(seconds * kSampleRate));
    for (auto& s : out) s = static_cast<int16_t>(std::lround(sample(random) * level * 32767));
    return out;
}

std::vector<int16_t> SimSongRecognition::clip(const std::vector<int16_t>& audio, double from,
                                              double seconds) {
    // Both ends are clamped: 5 s from second 8 of a 10 s recording gives 2 s. Neither time may be
    // negative, since both are cast to an unsigned type.
    const size_t begin = std::min(audio.size(), static_cast<size_t>(from * kSampleRate));
    const size_t end = std::min(audio.size(), begin + static_cast<size_t>(seconds * kSampleRate));
    return {audio.begin() + static_cast<std::ptrdiff_t>(begin),
            audio.begin() + static_cast<std::ptrdiff_t>(end)};
}

std::vector<int16_t> SimSongRecognition::mix(const std::vector<int16_t>& a,
                                             const std::vector<int16_t>& b, double bLevel) {
    // The result has the length of a, and a shorter b leaves the rest unchanged. Sums are clamped:
    // 30000 + 0.5 * 10000 gives 32767.
    std::vector<int16_t> out(a);
    for (size_t i = 0; i < out.size() && i < b.size(); ++i)
        out[i] = static_cast<int16_t>(
            std::clamp<long>(std::lround(out[i] + bLevel * b[i]), -32768, 32767));
    return out;
}

void SimSongRecognition::provide(Fingerprinter fingerprinter) {
    songFingerprinter.store(fingerprinter);
}

std::vector<uint32_t> SimSongRecognition::fingerprint(const std::vector<int16_t>& samples) {
    if (auto print = mediamodule::provided(songFingerprinter)) return print(samples, kSampleRate);
    return {};
}

double SimSongRecognition::distance(const std::vector<uint32_t>& heard,
                                    const std::vector<uint32_t>& song, size_t minOverlap) {
    double best = 1;
    const auto h = static_cast<std::ptrdiff_t>(heard.size());
    const auto s = static_cast<std::ptrdiff_t>(song.size());
    // Item i of heard meets item i + offset of song. With 30 heard and 100 song items, offset -5
    // compares heard items 5 to 29; offset 90 leaves 10 in common, below the default 20, and is
    // skipped.
    for (std::ptrdiff_t offset = -h; offset < s; ++offset) {
        const std::ptrdiff_t from = std::max<std::ptrdiff_t>(0, -offset);
        const std::ptrdiff_t to = std::min(h, s - offset);
        if (to - from < static_cast<std::ptrdiff_t>(minOverlap)) continue;
        size_t bits = 0;
        for (std::ptrdiff_t i = from; i < to; ++i)
            bits += static_cast<size_t>(std::popcount(heard[static_cast<size_t>(i)] ^
                                                      song[static_cast<size_t>(i + offset)]));
        // Dividing by the bits compared puts overlaps of different lengths on one scale.
        best = std::min(best, static_cast<double>(bits) / (32.0 * static_cast<double>(to - from)));
    }
    return best;
}

}  // namespace platform
