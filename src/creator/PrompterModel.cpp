/*
 * Works out how far the prompter's script has scrolled, by one of two clocks. Without voice,
 * `offset` adds elapsed time times speed to a stored start; while listening, it eases towards the
 * line of the last word heard, which `hear` sets through `lineOffset` and `lineTop`. Pausing,
 * changing speed and losing the voice each store the current place first, so the text goes on from
 * there without a jump. `run_` grows with every start or hold, so a finish posted for an earlier
 * run has no effect.
 */
#include "creator/PrompterModel.h"

#include <QString>
#include <algorithm>
#include <cmath>
#include <functional>

#include "app/L10n.h"
#include "platform/Defaults.h"
#include "rt/Text.h"
#include "ui/drawing/TextLayout.h"

namespace creator {

namespace {

constexpr double kFinishAfterLastWord = 1.5;

template <class T>
rt::Subscription storeChanges(const rt::Published<T>& value, platform::DefaultsStore& defaults,
                              const char* key) {
    // The first delivery is the value read at creation: nothing to store.
    auto first = std::make_shared<bool>(true);
    // The flag is shared so that copies of the handler agree on it. `defaults` is held by
    // reference and must outlive the subscription.
    return value.sink([&defaults, key, first](const T& v) {
        if (*first) {
            *first = false;
            return;
        }
        defaults.set(key, platform::DefaultsValue(v));
    });
}

// Writes a number for the layout key, the same in every locale.
std::string plain(double value) {
    QString s = QString::number(value, 'g', 15);
    return s.toStdString();
}

}  // namespace

PrompterModel::PrompterModel(rt::MainLoop& loop, platform::DefaultsStore& defaults,
                             VoiceFollower::Services voice)
    : text(defaults.string("prompterText").value_or("")),
      loop_(loop),
      defaults_(defaults),
      startedAt_(loop.wallNow()),
      voice_(std::move(voice)) {
    // The settings file is the user's to edit: a number the steppers could
    // not have reached is brought within their range, and what is not a
    // number (or not there) keeps the default, so the row shows and steps it.
    if (auto v = defaults.doubleValue("prompterSpeed"))
        speed = speedWithin(*v);
    if (auto v = defaults.doubleValue("prompterFontSize"))
        fontSize = fontSizeWithin(*v);
    followsVoice = defaults.boolean("prompterFollowVoice").value_or(false);
    // Subscribed after the stored values are in place: a number brought within range is not
    // written back until it next changes.
    stores_.push_back(storeChanges(text, defaults_, "prompterText"));
    stores_.push_back(storeChanges(speed, defaults_, "prompterSpeed"));
    stores_.push_back(storeChanges(fontSize, defaults_, "prompterFontSize"));
    stores_.push_back(storeChanges(followsVoice, defaults_, "prompterFollowVoice"));
}

PrompterModel::~PrompterModel() = default;

std::vector<rt::Publisher<rt::Unit>> PrompterModel::changes() const {
    return {text.objectWillChange(),     speed.objectWillChange(),
            fontSize.objectWillChange(), paused.objectWillChange(),
            finished.objectWillChange(), hovering.objectWillChange(),
            followsVoice.objectWillChange(), listening.objectWillChange(),
            voiceNote.objectWillChange(), gettingReady.objectWillChange()};
}

void PrompterModel::start() {
    ++run_;
    startOffset_ = 0;
    startedAt_ = loop_.wallNow();
    paused = false;
    finished = false;
    finishing_ = false;
    follow();
}

void PrompterModel::holdAtTop() {
    // A finish still pending belongs to the run before the hold.
    ++run_;
    startOffset_ = 0;
    paused = true;
    finished = false;
    finishing_ = false;
    // The followed place is cleared as well, so `offset` answers 0 whether or not the voice is
    // listening.
    follower_.rewind();
    target_ = 0;
    current_ = 0;
    lastFrame_ = std::nullopt;
}

void PrompterModel::pause() {
    if (*paused || *finished) return;
    // Read before `paused` is set; afterwards `offset` would answer the old start.
    startOffset_ = offset(loop_.wallNow());
    paused = true;
}

void PrompterModel::togglePause() {
    if (*finished) {
        start();
    } else if (*paused) {
        // Restarting the clock leaves the paused time out of the distance.
        startedAt_ = loop_.wallNow();
        paused = false;
    } else {
        startOffset_ = offset(loop_.wallNow());
        paused = true;
    }
}

// The distance so far is banked at the old speed: after 10 s at 20 the place is 200, and a change
// to 30 goes on from 200 instead of jumping to 300.
void PrompterModel::changeSpeed(double delta) {
    const auto now = loop_.wallNow();
    startOffset_ = offset(now);
    startedAt_ = now;
    speed = speedWithin(*speed + delta);
}

bool PrompterModel::isEmpty() const {
    // All of Unicode's white space: a script of no-break or ideographic
    // spaces would run as an invisible script.
    return rt::trimmed(*text).empty();
}

double PrompterModel::offset(rt::WallTime date) {
    if (*listening) {
        const double dt = lastFrame_ ? rt::toSeconds(date - *lastFrame_) : 0;
        // Updated while paused too, so the pause does not count as one long frame on resuming.
        lastFrame_ = date;
        if (!*paused) {
            // Covers a share of the remaining way that grows with the time passed: about 7% for a
            // 1/60 s frame, all of it from 0.25 s on. A clock set back moves nothing.
            const double f = dt < 0 ? 0 : std::min(4 * dt, 1.0);
            current_ += (target_ - current_) * f;
        }
        return current_;
    }
    double position = *paused ? startOffset_
                              : startOffset_ + rt::toSeconds(date - startedAt_) * *speed;
    // With no content height yet there is no end to reach. The finish is posted rather than set
    // inside this query, and `finishing_` keeps repeated calls from posting it again.
    if (contentHeight > 0 && position >= contentHeight) {
        position = contentHeight;
        if (!*finished && !finishing_) {
            finishing_ = true;
            loop_.post(lifetime_.guard([this, run = run_] {
                finishing_ = false;
                if (run == run_ && !*finished) finished = true;
            }));
        }
    }
    return position;
}

// The time to scroll one pixel: at speed 40 and 2 pixels per point, 1/80 s. It is 0 when there is
// no steady speed to derive it from.
double PrompterModel::frameInterval() const {
    if (*listening || *speed <= 0 || pixelsPerPoint <= 0) return 0;
    return 1 / (*speed * pixelsPerPoint);
}

void PrompterModel::follow() {
    // Word positions refer to the text as it is now; a later edit is not followed until the next
    // `follow`.
    follower_ = ScriptFollower(*text);
    target_ = 0;
    current_ = 0;
    lastFrame_ = std::nullopt;
    if (*followsVoice) {
        listening = true;
        // A voice session already running is kept across a restart, with its handlers; only the
        // followed place starts over.
        if (!voice_.running) {
            voiceNote = std::nullopt;
            gettingReady = true;
            voice_.onListening = lifetime_.guard([this] { gettingReady = false; });
            voice_.onTranscript =
                lifetime_.guard([this](const std::string& t, bool final) { hear(t, final); });
            voice_.onFailure =
                lifetime_.guard([this](VoiceFollower::Failure f) { voiceFailed(f); });
            voice_.start(*text, microphoneID());
        }
    } else {
        stopVoice();
    }
}

void PrompterModel::stopVoice() {
    voice_.running = false;
    voice_.teardown();
    listening = false;
    gettingReady = false;
}

void PrompterModel::hear(const std::string& transcript, bool final) {
    if (!*listening || *paused || *finished) {
        // What is said meanwhile is not followed, and the next transcript
        // begins afresh.
        if (final) follower_.endUtterance();
        return;
    }
    const auto index = follower_.hear(transcript, final);
    if (!index) return;
    // The target never moves back, so a match on an earlier word does not scroll the script up.
    target_ = std::max(target_, lineOffset(*index));
    if (*index + 1 == static_cast<int>(follower_.words().size())) {
        // Leaves time to finish speaking. The finish is dropped if, by then, the run has changed,
        // listening has ended or the script is paused.
        loop_.after(rt::seconds(kFinishAfterLastWord), lifetime_.guard([this, run = run_] {
                        if (run == run_ && *listening && !*paused) finished = true;
                    }));
    }
}

void PrompterModel::voiceFailed(VoiceFollower::Failure failure) {
    listening = false;
    gettingReady = false;
    // Once `listening` is false, `offset` uses the timed clock, so that clock is set to begin at
    // the place the voice had reached.
    startOffset_ = current_;
    startedAt_ = loop_.wallNow();
    voiceNote = note(failure);
}

std::string PrompterModel::note(VoiceFollower::Failure failure) {
    switch (failure) {
        case VoiceFollower::Failure::permission:
            return app::L("Konuşma tanıma izni yok; metin hızla akıyor");
        case VoiceFollower::Failure::language:
            return app::L("Bu dilde cihaz üstü tanıma yok (Klavye → Dikte); metin hızla akıyor");
        case VoiceFollower::Failure::microphone:
            return app::L("Mikrofon dinlenemedi; metin hızla akıyor");
    }
    return {};
}

double PrompterModel::lineOffset(int word) {
    const auto& words = follower_.words();
    // Without a valid word or a width, the present target is answered, which leaves the scroll
    // where it is.
    if (word < 0 || word >= static_cast<int>(words.size()) || viewSize.width <= 0) return target_;
    const double top = lineTop(words[static_cast<size_t>(word)].range.location);
    // Keeps the line a tenth of the view below the top: a line at 200 in a view 300 high gives
    // 170. The first line would give -30 and is held at 0; the upper bound stays one font size
    // short of the content's end.
    return std::min(std::max(top - 0.1 * viewSize.height, 0.0),
                    std::max(contentHeight - *fontSize, 0.0));
}

double PrompterModel::lineTop(int character) {
    if (viewSize.width <= 0) return 0;
    // Laying out is repeated only when the text, width or font size changes.
    const std::string key = std::to_string(std::hash<std::string>()(*text)) + "|" +
                            plain(viewSize.width) + "|" + plain(*fontSize);
    if (!layout_ || layout_->key != key) {
        // Laid out the way the teleprompter view draws the script.
        ui::TextStyle style;
        style.font = ui::Font::system(*fontSize, ui::FontWeight::semibold);
        style.lineSpacing = *fontSize * 0.25;
        const QString script = QString::fromStdString(*text);
        const auto& laid = ui::layoutText(script, style, ui::ProposedSize{viewSize.width, std::nullopt});
        Layout next{key, {}, laid.lineAdvance};
        qsizetype from = 0;
        for (const auto& line : laid.lines) {
            // Wrapping drops the spaces and breaks between lines: each line
            // starts where its own text is found next.
            qsizetype at = line.text.isEmpty() ? from : script.indexOf(line.text, from);
            if (at < 0) at = from;
            next.lineStarts.push_back(static_cast<int>(at));
            from = at + line.text.size();
        }
        layout_ = std::move(next);
    }
    const auto& starts = layout_->lineStarts;
    if (starts.empty()) return 0;
    const auto it = std::upper_bound(starts.begin(), starts.end(), character);
    const auto line = it == starts.begin() ? 0 : (it - starts.begin()) - 1;
    return static_cast<double>(line) * layout_->lineAdvance;
}

}  // namespace creator
