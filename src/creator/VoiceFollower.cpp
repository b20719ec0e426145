#include "creator/VoiceFollower.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <map>
#include <sstream>

#include "app/Log.h"
#include "creator/ScriptFollower.h"
#include "platform/MicrophoneAudio.h"
#include "platform/SpeechRecognition.h"

namespace creator {

namespace {

constexpr double kQuickTask = 2;       // a task shorter than this ended "at once"
constexpr double kQuickWindow = 20;    // quick restarts older than this are forgotten
constexpr size_t kQuickLimit = 6;      // the sixth quick restart within the window gives up
constexpr double kRestartDelay = 0.2;
constexpr size_t kDetectionLength = 2000;

const std::map<std::string, std::vector<std::string>>& fixedCandidates() {
    static const std::map<std::string, std::vector<std::string>> table{
        {"tr", {"tr-TR"}},          {"en", {"en-US", "en-GB"}}, {"de", {"de-DE"}},
        {"fr", {"fr-FR"}},          {"es", {"es-ES", "es-MX"}}, {"it", {"it-IT"}},
        {"pt", {"pt-BR", "pt-PT"}}, {"ja", {"ja-JP"}},          {"ko", {"ko-KR"}},
    };
    return table;
}

bool onDevice(platform::SpeechRecognition& speech, const std::string& locale) {
    auto recognizer = speech.recognizer(locale);
    return recognizer && recognizer->supportsOnDeviceRecognition();
}

}  // namespace

const char* VoiceFollower::name(Failure failure) {
    switch (failure) {
        case Failure::permission:
            return "permission";
        case Failure::language:
            return "language";
        case Failure::microphone:
            return "microphone";
    }
    return "";
}

void VoiceFollower::RequestBox::set(std::shared_ptr<platform::SpeechRequest> next) {
    std::lock_guard guard(lock);
    if (request) request->endAudio();
    request = std::move(next);
}

VoiceFollower::VoiceFollower(Services services) : s_(std::move(services)) {}

VoiceFollower::~VoiceFollower() {
    running = false;
    teardown();
}

void VoiceFollower::start(const std::string& script,
                          const std::optional<std::string>& microphoneID) {
    if (running) return;
    running = true;
    auto weak = lifetime_.token();
    auto loop = s_.loop.poster();
    // Whether a continuation still belongs to the run that asked for it.
    auto current = [this, weak, start = ++starts_] {
        return !weak.expired() && running && starts_ == start;
    };
    s_.speech.requestAuthorization([this, current, loop, script, microphoneID](
                                       platform::SpeechAuthorization status) {
        loop->post([this, current, loop, script, microphoneID, status] {
            if (!current()) return;
            if (status != platform::SpeechAuthorization::authorized) {
                fail(Failure::permission);
                return;
            }
            s_.microphone.requestAccess([this, current, loop, script, microphoneID](bool granted) {
                if (!current()) return;
                if (!granted) {
                    fail(Failure::permission);
                    return;
                }
                s_.speech.prepare([this, current, loop, script, microphoneID] {
                    loop->post([this, current, script, microphoneID] {
                        if (current()) begin(script, microphoneID);
                    });
                });
            });
        });
    });
}

void VoiceFollower::begin(const std::string& script,
                          const std::optional<std::string>& microphoneID) {
    const auto chosen = locale(script, s_.speech, s_.region, s_.applicationLanguage());
    if (!chosen) {
        fail(Failure::language);
        return;
    }
    auto recognizer = s_.speech.recognizer(*chosen);
    if (!recognizer) {
        fail(Failure::language);
        return;
    }
    auto input = s_.microphone.open(microphoneID);
    if (!input || input->sampleRate() <= 0 || input->channels() <= 0) {
        fail(Failure::microphone);
        return;
    }
    const int rate = input->sampleRate();
    const int channels = input->channels();
    hints_ = ScriptFollower::hints(script);
    script_ = script;
    // The first request is in the box before the microphone runs: its first
    // blocks come at once, and dropped they would shift every frame the
    // recogniser reads by however long this thread took to get here, which
    // on a busy machine turns one reading's words into others.
    gathering_ = std::make_shared<platform::SpeechRequest>(hints_, script_);
    buffer_->set(gathering_);
    std::string error;
    // The tap touches only the box, which it shares, so a late sample after
    // teardown finds no request and is dropped.
    const bool started = input->start(
        [box = buffer_, rate, channels](const float* samples, int frames) {
            std::lock_guard guard(box->lock);
            if (box->request) box->request->append(samples, frames, rate, channels);
        },
        error);
    if (!started) {
        app::Log::write("prompter sesi: mikrofon açılamadı: " + error);
        fail(Failure::microphone);
        return;
    }
    input_ = std::move(input);
    recognizer_ = std::move(recognizer);
    app::Log::write("prompter sesi: dinleniyor (" + *chosen + ", cihaz üstü)");
    startTask();
    onListening();
}

void VoiceFollower::startTask() {
    if (!running || !recognizer_) return;
    // The request that gathered the sound since the last utterance ended,
    // or a new one at the first start.
    auto request = std::move(gathering_);
    if (!request) {
        request = std::make_shared<platform::SpeechRequest>(hints_, script_);
        buffer_->set(request);
    }
    const rt::MonoTime started = s_.loop.now();
    auto weak = lifetime_.token();
    auto loop = s_.loop.poster();
    // Results of an older task that arrive after a restart are dropped: the
    // request they belong to is no longer the box's.
    std::weak_ptr<platform::SpeechRequest> mine = request;
    task_ = recognizer_->recognize(
        request, [this, weak, loop, started, mine](const std::string& text, bool ended) {
            loop->post([this, weak, started, mine, text, ended] {
                if (weak.expired() || !running) return;
                {
                    std::lock_guard guard(buffer_->lock);
                    if (mine.expired() || buffer_->request != mine.lock()) return;
                }
                if (!text.empty() || ended) onTranscript(text, ended);
                if (ended && running) restart(started);
            });
        });
}

void VoiceFollower::restart(rt::MonoTime started) {
    // The speaker goes on while the next task starts: what the microphone
    // hears from now on, and what the ended task had not read yet (all
    // that came after the pause, on a machine too busy to keep up), is
    // gathered for the next utterance. Dropped, it would leave the follower
    // behind by as many words as the recogniser lagged.
    task_.reset();
    gathering_ = std::make_shared<platform::SpeechRequest>(hints_, script_);
    {
        // Under the box's lock, so that no sample falls between the two.
        std::lock_guard guard(buffer_->lock);
        if (buffer_->request) {
            gathering_->carryOver(*buffer_->request);
            buffer_->request->endAudio();
        }
        buffer_->request = gathering_;
    }
    const rt::MonoTime now = s_.loop.now();
    if (rt::toSeconds(now - started) < kQuickTask) {
        std::erase_if(quickRestarts_,
                      [&](rt::MonoTime t) { return rt::toSeconds(now - t) >= kQuickWindow; });
        quickRestarts_.push_back(now);
        if (quickRestarts_.size() >= kQuickLimit) {
            fail(Failure::microphone);
            return;
        }
    }
    restartItem_ = s_.loop.after(rt::seconds(kRestartDelay), lifetime_.guard([this] { startTask(); }));
}

void VoiceFollower::teardown() {
    restartItem_.cancel();
    if (task_) task_->cancel();
    task_.reset();
    buffer_->set(nullptr);
    gathering_.reset();
    if (input_) input_->stop();
    input_.reset();
    recognizer_.reset();
    // The quick restarts are kept: a microphone that keeps breaking off
    // does so whether or not the user starts the run again, and the times
    // age out of the 20 s window by themselves.
}

void VoiceFollower::fail(Failure failure) {
    app::Log::write(std::string("prompter sesi: ") + name(failure));
    running = false;
    teardown();
    onFailure(failure);
}

std::optional<std::string> VoiceFollower::locale(const std::string& script,
                                                 platform::SpeechRecognition& speech,
                                                 const std::string& region,
                                                 const std::string& applicationLanguage) {
    std::string language = dominantLanguage(script.substr(0, kDetectionLength));
    if (language.empty()) language = applicationLanguage;
    std::vector<std::string> candidates;
    if (!region.empty()) candidates.push_back(language + "-" + region);
    if (auto it = fixedCandidates().find(language); it != fixedCandidates().end())
        candidates.insert(candidates.end(), it->second.begin(), it->second.end());
    for (const auto& candidate : candidates)
        if (onDevice(speech, candidate)) return candidate;
    auto supported = speech.supportedLocales();
    std::sort(supported.begin(), supported.end());
    for (const auto& candidate : supported) {
        const auto dash = candidate.find_first_of("-_");
        if (candidate.substr(0, dash) == language && onDevice(speech, candidate)) return candidate;
    }
    return std::nullopt;
}

std::string VoiceFollower::dominantLanguage(const std::string& text) {
    // Frequent short words of each language, and letters only Turkish uses
    // among them: enough to tell the languages a script is likely written in.
    static const std::map<std::string, std::vector<std::string>> common{
        {"tr", {"ve", "bir", "bu", "da", "de", "için", "ile", "çok", "ne", "ama", "gibi", "daha", "olan", "sonra", "kadar"}},
        {"en", {"the", "and", "is", "to", "of", "a", "in", "that", "it", "you", "for", "with", "this", "are", "we"}},
        {"de", {"der", "die", "und", "das", "ist", "nicht", "ich", "zu", "mit", "sie", "ein", "auf", "wir"}},
        {"fr", {"le", "la", "les", "et", "est", "un", "une", "des", "que", "pas", "pour", "nous", "vous"}},
        {"es", {"el", "los", "las", "y", "es", "que", "una", "por", "para", "con", "no", "del", "muy"}},
        {"it", {"il", "che", "di", "e", "non", "per", "una", "sono", "gli", "con", "della", "questo"}},
        {"pt", {"o", "os", "que", "não", "uma", "com", "para", "por", "mais", "como", "você", "isso"}},
    };
    std::map<std::string, int> score;
    std::istringstream words(text);
    std::string word;
    while (words >> word) {
        std::string lower;
        for (char c : word) {
            if (std::isalpha(static_cast<unsigned char>(c))) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            else if (static_cast<unsigned char>(c) >= 0x80) lower += c;
        }
        for (const auto& [code, list] : common)
            if (std::find(list.begin(), list.end(), lower) != list.end()) score[code] += 2;
        // ğ ş ı İ
        for (const char* mark : {"\xC4\x9F", "\xC5\x9F", "\xC4\xB1", "\xC4\xB0"})
            if (word.find(mark) != std::string::npos) score["tr"] += 1;
    }
    std::string best;
    int bestScore = 0;
    for (const auto& [code, s] : score)
        if (s > bestScore) {
            best = code;
            bestScore = s;
        }
    return best;
}

}  // namespace creator
