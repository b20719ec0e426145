// The teleprompter: matching one transcript against a long script, and one
// 60 Hz frame of the running view at 2x while the script scrolls.
#include <benchmark/benchmark.h>

#include "BenchApp.h"

#include "creator/PrompterModel.h"
#include "creator/PrompterView.h"
#include "creator/ScriptFollower.h"
#include "platform/sim/SimDefaults.h"
#include "platform/sim/SimMicrophoneAudio.h"
#include "platform/sim/SimSpeechRecognition.h"
#include "rt/VirtualLoop.h"
#include "ui/hosting/Scene.h"

namespace {

// Fifteen words, the number that `longScript` and BM_ScriptFollowerHear wrap their index at;
// change all three together.
const char* const kWords[] = {"merhaba", "bugün",   "size",     "yeni",    "projemizi",
                              "anlatmak", "istiyorum", "üç",     "ay",      "boyunca",
                              "küçük",   "bir",     "ekip",     "olarak",  "çalıştık"};

std::string longScript(int words) {
    std::string script;
    for (int i = 0; i < words; ++i) {
        script += kWords[i % 15];
        // A sentence ends after every twelfth word (i = 11, 23, ...). With 15 words in the cycle,
        // the text repeats only after 60 words.
        script += i % 12 == 11 ? ".\n" : " ";
    }
    return script;
}

// A transcript that grows word by word as a recogniser's partial results
// do, over a 5,000-word script; the follower restarts at the top when it
// reaches the end.
void BM_ScriptFollowerHear(benchmark::State& state) {
    const std::string script = longScript(5000);
    creator::ScriptFollower follower(script);
    std::string transcript;
    int spoken = 0;
    for (auto _ : state) {
        // The transcript starts afresh every 40 words, so `hear` gets between 1 and 40 words
        // however far the script has come.
        if (spoken == 5000 || spoken % 40 == 0) transcript.clear();
        if (spoken == 5000) {
            // This rebuild falls inside the timed loop, but only once in 5,000 iterations.
            follower = creator::ScriptFollower(script);
            spoken = 0;
        }
        // The same index as in `longScript`, so the words heard are the script's own in order,
        // without its full stops.
        transcript += kWords[spoken % 15];
        transcript += ' ';
        ++spoken;
        benchmark::DoNotOptimize(follower.hear(transcript));
    }
}
BENCHMARK(BM_ScriptFollowerHear)->Unit(benchmark::kMicrosecond);

// The order of the members matters: the model is built from the loop, defaults, speech and
// microphone, so they come first, and the scene, whose closure reads the model, is destroyed
// before it. That closure holds `this`, so the object must stay where it was built.
struct Running {
    Running() {
        bench::ensureApp();
        model.text = longScript(600);
        model.start();
        scene = std::make_unique<ui::Scene>(
            loop,
            [this] {
                return creator::PrompterView::body(model, {})
                    .frame(380, 228);
            },
            ui::Size{380, 228}, ui::SceneOptions{.scale = 2});
        scene->renderNow();
        // Lets the first second after the start pass before anything is measured.
        loop.advance(rt::seconds(1));
    }
    rt::VirtualLoop loop;
    platform::SimDefaults defaults;
    platform::SimSpeechRecognition speech;
    platform::SimMicrophoneAudio microphone{loop};
    creator::PrompterModel model{loop, defaults.standard(),
                                 creator::VoiceFollower::Services{loop, speech, microphone, ""}};
    std::unique_ptr<ui::Scene> scene;
};

void BM_PrompterViewFrame2x(benchmark::State& state) {
    // The library may call this function several times to settle the iteration count; the script
    // then scrolls on from where it was, which is why the frame count is taken as a difference.
    static Running running;
    const auto first = running.scene->frameCount();
    int iterations = 0;
    for (auto _ : state) {
        running.loop.advance(rt::seconds(1.0 / 60));
        benchmark::DoNotOptimize(running.scene->image().constBits());
        ++iterations;
    }
    // Shows whether each step really drew: 600 steps with 300 new frames would give 0.5. The max
    // avoids dividing by zero when no iteration ran.
    state.counters["frames_per_iteration"] =
        static_cast<double>(running.scene->frameCount() - first) / std::max(1, iterations);
}
BENCHMARK(BM_PrompterViewFrame2x)->Unit(benchmark::kMicrosecond)->MeasureProcessCPUTime();

}  // namespace
