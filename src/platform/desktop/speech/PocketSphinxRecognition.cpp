#include "platform/desktop/speech/PocketSphinxRecognition.h"

#include <pocketsphinx.h>
#include <sphinxbase/ngram_model.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/desktop/speech/ScriptLanguageModel.h"
#include "rt/Files.h"
#include "rt/Process.h"

namespace platform {

namespace {

constexpr int kRate = 16000;
// Loading a model takes about a second; one that takes this long is not
// going to load now.
constexpr auto kTrialLoad = std::chrono::seconds(30);

struct ModelFiles {
    std::string hmm, lm, dict;
};

cmd_ln_t* configure(const ModelFiles& model) {
    return cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", model.hmm.c_str(), "-lm", model.lm.c_str(),
                       "-dict", model.dict.c_str(), "-logfn", "/dev/null", nullptr);
}

std::string lowerLocale(const std::string& locale) {
    std::string lower;
    for (char c : locale) lower += c == '_' ? '-' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower;
}

// The folder of a locale's model when its files are there, else empty.
std::filesystem::path modelFolder(const std::filesystem::path& models, const std::string& locale) {
    const std::string lower = lowerLocale(locale);
    const auto dir = models / lower;
    std::error_code ec;
    if (std::filesystem::is_directory(dir / lower, ec) &&
        std::filesystem::is_regular_file(dir / (lower + ".lm.bin"), ec) &&
        std::filesystem::is_regular_file(dir / ("cmudict-" + lower + ".dict"), ec))
        return dir;
    return {};
}

ModelFiles filesIn(const std::filesystem::path& dir) {
    const std::string lower = dir.filename().string();
    return {(dir / lower).string(), (dir / (lower + ".lm.bin")).string(),
            (dir / ("cmudict-" + lower + ".dict")).string()};
}

// The model folders under `models`, by locale ("en-US").
std::map<std::string, std::filesystem::path> installedModels(const std::filesystem::path& models) {
    std::map<std::string, std::filesystem::path> out;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(models, ec)) {
        const std::string name = entry.path().filename().string();
        const auto dir = modelFolder(models, name);
        if (dir.empty()) continue;
        std::string id = name;
        if (auto dash = id.find('-'); dash != std::string::npos)
            for (size_t i = dash + 1; i < id.size(); ++i)
                id[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(id[i])));
        out.emplace(id, dir);
    }
    return out;
}

// Whether the recogniser loads the model, tried by `command` in a process
// of its own; nothing when the trial gave no answer (it could not start, or
// did not end in time).
std::optional<bool> loadsInATrial(const std::filesystem::path& command, const ModelFiles& model) {
    const auto result = rt::run({.executable = command.string(),
                                 .arguments = {std::string(PocketSphinxRecognition::kTrialOption),
                                               model.hmm, model.lm, model.dict},
                                 .stdinMode = rt::Stdio::null,
                                 .stdoutMode = rt::Stdio::null,
                                 .stderrMode = rt::Stdio::null},
                                {.timeout = kTrialLoad, .killGrace = std::chrono::seconds(1)});
    if (!result.launched || result.timedOut) return std::nullopt;
    return result.status.success();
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

// Memory of its own, as a file the library can open by name: the models
// made for a script never go to a folder others could reach. -1 on failure.
int memoryFile(const char* name, const std::string& data) {
    const int fd = ::memfd_create(name, MFD_CLOEXEC);
    if (fd < 0) return -1;
    for (size_t at = 0; at < data.size();) {
        const ssize_t n = ::write(fd, data.data() + at, data.size() - at);
        if (n <= 0) {
            ::close(fd);
            return -1;
        }
        at += static_cast<size_t>(n);
    }
    return fd;
}

std::string memoryPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// The pronunciation dictionary is the system's model file, read whole.
constexpr size_t kMaxDictionary = 64u << 20;

struct LoadedDecoder {
    cmd_ln_t* config = nullptr;
    ps_decoder_t* ps = nullptr;
    void reset() {
        if (ps) ps_free(ps);
        if (config) cmd_ln_free_r(config);
        ps = nullptr;
        config = nullptr;
    }
    ~LoadedDecoder() { reset(); }
};

// Loaded by the first utterance, on its task's thread: a model takes about
// a second to load, which the thread that asks for a recogniser (the main
// one) must not wait for.
//
// An utterance of a script is decoded with a language model and a
// dictionary made from that script alone: the general model hears any
// English, and on a reading of the script turns its words into others,
// short common ones among them, that the script has further on. (The
// library maps every dictionary word into a new language model, which
// with the whole dictionary takes seconds: hence a dictionary of the
// script's words.) A script none of whose words the dictionary knows is
// decoded with the general model.
struct Decoder {
    explicit Decoder(ModelFiles m) : model(std::move(m)) {}
    ModelFiles model;
    std::mutex mutex;  // one utterance at a time

    // Under `mutex`: the decoder for an utterance of `script` ("": any
    // speech), or nothing when no model loads.
    ps_decoder_t* loaded(const std::string& script) {
        if (!script.empty()) {
            if (!scriptTried || script != scriptText) {
                scriptTried = true;
                scriptText = script;
                scripted.reset();
                loadScript();
            }
            if (scripted.ps) return scripted.ps;
        }
        if (!generalTried) {
            generalTried = true;
            general.config = configure(model);
            general.ps = general.config ? ps_init(general.config) : nullptr;
        }
        return general.ps;
    }

private:
    void loadScript() {
        const auto full = rt::readRegularFile(model.dict, kMaxDictionary);
        if (!full.result) return;
        const auto dictionary = ScriptLanguageModel::dictionary(scriptText, full.data);
        const std::string arpa = ScriptLanguageModel::arpa(
            scriptText, [&](const std::string& word) { return dictionary.words.count(word) > 0; });
        if (arpa.empty()) return;
        const int dict = memoryFile("velka-script-dict", dictionary.text);
        const int lm = memoryFile("velka-script-lm", arpa);
        if (dict >= 0 && lm >= 0) {
            const std::string dictPath = memoryPath(dict);
            scripted.config = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", model.hmm.c_str(), "-dict",
                                          dictPath.c_str(), "-logfn", "/dev/null", nullptr);
            scripted.ps = scripted.config ? ps_init(scripted.config) : nullptr;
            ngram_model_t* model = scripted.ps
                                       ? ngram_model_read(scripted.config, memoryPath(lm).c_str(),
                                                          NGRAM_ARPA, ps_get_logmath(scripted.ps))
                                       : nullptr;
            const bool set = model && ps_set_lm(scripted.ps, kSearch, model) == 0 &&
                             ps_set_search(scripted.ps, kSearch) == 0;
            if (model) ngram_model_free(model);  // the search keeps its own reference
            if (!set) scripted.reset();
        }
        if (dict >= 0) ::close(dict);
        if (lm >= 0) ::close(lm);
    }

    static constexpr const char* kSearch = "velka-script";
    LoadedDecoder general;
    bool generalTried = false;
    LoadedDecoder scripted;
    std::string scriptText;
    bool scriptTried = false;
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
        ps_decoder_t* ps = decoder_->loaded(request_->script());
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

struct PocketSphinxRecognition::Trials {
    struct Verdict {
        std::string signature;
        bool loads = false;
    };
    std::filesystem::path models;
    std::filesystem::path command;
    std::mutex round;  // one round of trials at a time
    std::mutex mutex;  // guards `verdicts`
    std::map<std::string, Verdict> verdicts;  // by model folder

    // Tries each installed model whose files changed since its last trial.
    void tryModels() {
        std::lock_guard one(round);
        for (const auto& [locale, dir] : installedModels(models)) {
            const ModelFiles files = filesIn(dir);
            const std::string now = signature(files);
            {
                std::lock_guard lock(mutex);
                if (auto it = verdicts.find(dir.string()); it != verdicts.end() && it->second.signature == now)
                    continue;
            }
            const auto loads = loadsInATrial(command, files);
            std::lock_guard lock(mutex);
            if (loads) verdicts[dir.string()] = {now, *loads};
            else verdicts.erase(dir.string());
        }
    }

    bool loads(const std::filesystem::path& dir) {
        std::lock_guard lock(mutex);
        auto it = verdicts.find(dir.string());
        return it != verdicts.end() && it->second.loads;
    }
};

PocketSphinxRecognition::PocketSphinxRecognition(std::filesystem::path models,
                                                 std::filesystem::path trialCommand)
    : models_(std::move(models)), trials_(std::make_shared<Trials>()) {
    trials_->models = models_;
    // The application's command is the running executable; a binary that
    // links this code in (a test) has no trial mode of its own.
    std::error_code ec;
    trials_->command = trialCommand.empty()
                           ? std::filesystem::read_symlink("/proc/self/exe", ec).parent_path() / "velkanotch"
                           : std::move(trialCommand);
}

PocketSphinxRecognition::~PocketSphinxRecognition() = default;

void PocketSphinxRecognition::requestAuthorization(
    std::function<void(SpeechAuthorization)> answer) {
    answer(SpeechAuthorization::authorized);
}

void PocketSphinxRecognition::prepare(std::function<void()> ready) {
    // A thread of its own: a trial may take its whole time limit, which a
    // shared pool's worker must not wait out.
    std::thread([trials = trials_, ready = std::move(ready)] {
        trials->tryModels();
        ready();
    }).detach();
}

std::filesystem::path PocketSphinxRecognition::folder(const std::string& locale) const {
    return modelFolder(models_, locale);
}

std::unique_ptr<SpeechRecognizer> PocketSphinxRecognition::recognizer(const std::string& locale) {
    const auto dir = folder(locale);
    if (dir.empty() || !trials_->loads(dir)) return nullptr;
    return std::make_unique<Recognizer>(std::make_shared<Decoder>(filesIn(dir)));
}

std::vector<std::string> PocketSphinxRecognition::supportedLocales() const {
    std::vector<std::string> out;
    for (const auto& [locale, dir] : installedModels(models_)) out.push_back(locale);
    return out;
}

}  // namespace platform

// The trial mode: loads one model and says by the exit status whether it
// loaded. The library ends the process itself (exit) on files it cannot
// read; registered last, this handler runs first and makes any such end a
// failure.
extern "C" __attribute__((visibility("default"))) int velka_speech_model_trial(int argc, char** argv) {
    if (argc != 5) return 2;
    std::atexit([] { ::_exit(1); });
    cmd_ln_t* config = platform::configure({argv[2], argv[3], argv[4]});
    ps_decoder_t* ps = config ? ps_init(config) : nullptr;
    ::_exit(ps ? 0 : 1);
}
