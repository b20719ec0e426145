#include "platform/desktop/PocketSphinxRecognition.h"

#include <pocketsphinx.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace platform {

namespace {

constexpr int kRate = 16000;
// Loading a model takes about a second; one that takes this long is not
// going to load.
constexpr int kTrialLoadMs = 30000;

struct ModelFiles {
    std::string hmm, lm, dict;
};

cmd_ln_t* configure(const ModelFiles& model) {
    return cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", model.hmm.c_str(), "-lm", model.lm.c_str(),
                       "-dict", model.dict.c_str(), "-logfn", "/dev/null", nullptr);
}

// Whether the recogniser loads the model. The library ends the process
// (exit) on model files it cannot read rather than reporting them, so the
// first load happens in a child process that nothing else depends on.
bool loadsInAChild(const ModelFiles& model) {
    const pid_t child = ::fork();
    if (child < 0) return false;
    if (child == 0) {
        // The parent's exit handlers and static destructors (sockets,
        // queues, temporary folders) must not run here: registered last,
        // this one runs first and leaves at once.
        std::atexit([] { ::_exit(1); });
        cmd_ln_t* config = configure(model);
        ps_decoder_t* ps = config ? ps_init(config) : nullptr;
        ::_exit(ps ? 0 : 1);
    }
    // Waits for the child without sleeping, up to the limit.
    const int watch = int(::syscall(SYS_pidfd_open, child, 0));
    if (watch >= 0) {
        pollfd ended{watch, POLLIN, 0};
        int ready;
        do ready = ::poll(&ended, 1, kTrialLoadMs);
        while (ready < 0 && errno == EINTR);
        ::close(watch);
        if (ready == 0) ::kill(child, SIGKILL);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// What the model's files are now: names, sizes and change times. A model
// that was tried is tried again only once this changes.
std::string signature(const ModelFiles& model) {
    std::string out;
    std::error_code ec;
    auto add = [&](const std::filesystem::path& file) {
        struct stat st {};
        if (::stat(file.c_str(), &st) != 0) return;
        out += file.string() + ' ' + std::to_string(st.st_size) + ' ' +
               std::to_string(st.st_mtim.tv_sec) + '.' + std::to_string(st.st_mtim.tv_nsec) + ' ' +
               std::to_string(st.st_ino) + '\n';
    };
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(model.hmm, ec)) files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    for (const auto& file : files) add(file);
    add(model.lm);
    add(model.dict);
    return out;
}

// Loaded by the first utterance, on its task's thread: a model takes about
// a second to load, which the thread that asks for a recogniser (the main
// one) must not wait for.
struct Decoder {
    explicit Decoder(ModelFiles m) : model(std::move(m)) {}
    ModelFiles model;
    cmd_ln_t* config = nullptr;
    ps_decoder_t* ps = nullptr;
    bool tried = false;
    std::mutex mutex;  // one utterance at a time
    // Under `mutex`.
    ps_decoder_t* loaded() {
        if (!tried) {
            tried = true;
            config = configure(model);
            ps = config ? ps_init(config) : nullptr;
        }
        return ps;
    }
    ~Decoder() {
        if (ps) ps_free(ps);
        if (config) cmd_ln_free_r(config);
    }
};

// Linear resampling to the model's 16 kHz, as 16-bit samples.
void toModelRate(const std::vector<float>& in, int rate, std::vector<int16_t>& out, double& phase) {
    out.clear();
    if (rate <= 0) return;
    const double step = static_cast<double>(rate) / kRate;
    for (; phase < static_cast<double>(in.size()); phase += step) {
        const size_t i = static_cast<size_t>(phase);
        const double t = phase - static_cast<double>(i);
        const float a = in[i];
        const float b = i + 1 < in.size() ? in[i + 1] : a;
        const double v = std::clamp(a + (b - a) * t, -1.0, 1.0);
        out.push_back(static_cast<int16_t>(std::lround(v * 32767)));
    }
    phase -= static_cast<double>(in.size());
}

class Task : public SpeechTask {
public:
    Task(std::shared_ptr<Decoder> decoder, std::shared_ptr<SpeechRequest> request,
         SpeechRecognizer::ResultHandler handler)
        : decoder_(std::move(decoder)), request_(std::move(request)), handler_(std::move(handler)) {
        thread_ = std::thread([this] { run(); });
    }
    ~Task() override { cancel(); }

    void cancel() override {
        cancelled_ = true;
        request_->interrupt();
        if (thread_.joinable()) thread_.join();
    }

private:
    void run() {
        std::lock_guard lock(decoder_->mutex);
        ps_decoder_t* ps = decoder_->loaded();
        if (!ps || ps_start_utt(ps) < 0) {
            if (!cancelled_) handler_("", true);
            return;
        }
        std::vector<float> chunk;
        std::vector<int16_t> pcm;
        double phase = 0;
        int rate = 0;
        bool spoke = false;
        std::string last;
        while (!cancelled_ && request_->read(chunk, rate)) {
            toModelRate(chunk, rate, pcm, phase);
            if (pcm.empty()) continue;
            ps_process_raw(ps, pcm.data(), pcm.size(), FALSE, FALSE);
            const bool inSpeech = ps_get_in_speech(ps) != 0;
            if (inSpeech) {
                spoke = true;
                int32 score = 0;
                const char* hyp = ps_get_hyp(ps, &score);
                if (hyp && *hyp && last != hyp) {
                    last = hyp;
                    if (!cancelled_) handler_(last, false);
                }
            } else if (spoke) {
                break;  // a pause after speech ends the utterance
            }
        }
        ps_end_utt(ps);
        if (cancelled_) return;
        int32 score = 0;
        const char* hyp = ps_get_hyp(ps, &score);
        handler_(hyp ? hyp : "", true);
    }

    std::shared_ptr<Decoder> decoder_;
    std::shared_ptr<SpeechRequest> request_;
    SpeechRecognizer::ResultHandler handler_;
    std::atomic<bool> cancelled_{false};
    std::thread thread_;
};

class Recognizer : public SpeechRecognizer {
public:
    explicit Recognizer(std::shared_ptr<Decoder> decoder) : decoder_(std::move(decoder)) {}
    bool supportsOnDeviceRecognition() const override { return true; }
    std::unique_ptr<SpeechTask> recognize(std::shared_ptr<SpeechRequest> request,
                                          ResultHandler handler) override {
        return std::make_unique<Task>(decoder_, std::move(request), std::move(handler));
    }

private:
    std::shared_ptr<Decoder> decoder_;
};

}  // namespace

PocketSphinxRecognition::PocketSphinxRecognition(std::filesystem::path models)
    : models_(std::move(models)) {}

void PocketSphinxRecognition::requestAuthorization(
    std::function<void(SpeechAuthorization)> answer) {
    answer(SpeechAuthorization::authorized);
}

std::filesystem::path PocketSphinxRecognition::folder(const std::string& locale) const {
    std::string lower;
    for (char c : locale) lower += c == '_' ? '-' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const auto dir = models_ / lower;
    std::error_code ec;
    if (std::filesystem::is_directory(dir / lower, ec) &&
        std::filesystem::is_regular_file(dir / (lower + ".lm.bin"), ec) &&
        std::filesystem::is_regular_file(dir / ("cmudict-" + lower + ".dict"), ec))
        return dir;
    return {};
}

std::unique_ptr<SpeechRecognizer> PocketSphinxRecognition::recognizer(const std::string& locale) {
    const auto dir = folder(locale);
    if (dir.empty()) return nullptr;
    std::string lower = dir.filename().string();
    const ModelFiles model{(dir / lower).string(), (dir / (lower + ".lm.bin")).string(),
                           (dir / ("cmudict-" + lower + ".dict")).string()};
    {
        std::lock_guard lock(trialsMutex_);
        auto& trial = trials_[dir.string()];
        const std::string now = signature(model);
        if (trial.signature != now) trial = {now, loadsInAChild(model)};
        if (!trial.loads) return nullptr;
    }
    return std::make_unique<Recognizer>(std::make_shared<Decoder>(model));
}

std::vector<std::string> PocketSphinxRecognition::supportedLocales() const {
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(models_, ec)) {
        const std::string name = entry.path().filename().string();
        if (!folder(name).empty()) {
            std::string id = name;
            if (auto dash = id.find('-'); dash != std::string::npos)
                for (size_t i = dash + 1; i < id.size(); ++i)
                    id[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(id[i])));
            out.push_back(id);
        }
    }
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace platform
