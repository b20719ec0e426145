/*
 * Runs one song recognition at a time and shows its progress in state. start goes through the
 * microphone permission if it must, listen opens a session and sets its time limit, and finish
 * turns the session's result into the final state. attempt_ ties these steps together: each
 * callback carries the number it began with and does nothing once start or cancel has raised it.
 * With sample set, a fixed song is shown after a short wait and no session is made.
 */
#include "media/SongRecognizer.h"

#include "app/L10n.h"
#include "app/Log.h"

namespace media {

using Kind = SongRecognizer::State::Kind;

SongRecognizer::SongRecognizer(rt::MainLoop& loop, platform::SongRecognition* recognition)
    : loop_(loop), recognition_(recognition) {
    // The page says so from the first look, before anything is asked.
    if (recognition_ && !recognition_->available()) state = State::of(Kind::unavailable);
}

SongRecognizer::~SongRecognizer() {
    timeout_.cancel();
    session_.reset();
}

void SongRecognizer::start() {
    if (state->kind == Kind::listening) return;
    const uint64_t attempt = ++attempt_;
    if (sample) {
        state = State::of(Kind::listening);
        loop_.after(rt::seconds(1.5), lifetime_.guard([this, attempt] {
            // The sample is checked again because it may have been cleared during the 1.5 s wait.
            if (attempt == attempt_ && state->kind == Kind::listening && sample)
                state = State{Kind::found, *sample, {}};
        }));
        return;
    }
    if (!recognition_) {
        state = State::of(Kind::denied);
        return;
    }
    if (!recognition_->available()) {
        state = State::of(Kind::unavailable);
        return;
    }
    switch (recognition_->microphoneAuthorization()) {
        case platform::MicrophoneAuthorization::notDetermined: {
            state = State::of(Kind::listening);
            // The answer may come on another thread and after this object is gone, so the outer
            // callback uses only its own copies. Members are touched in the posted step alone,
            // once the token shows that the object still exists.
            std::weak_ptr<void> alive = lifetime_.token();
            recognition_->requestMicrophoneAccess([this, alive, attempt,
                                                   loop = &loop_](bool granted) {
                loop->post([this, alive, attempt, granted] {
                    if (alive.expired() || attempt != attempt_ || state->kind != Kind::listening)
                        return;
                    if (granted) {
                        state = State::of(Kind::idle);
                        listen();
                    } else {
                        state = State::of(Kind::denied);
                    }
                });
            });
            break;
        }
        case platform::MicrophoneAuthorization::authorized:
            listen();
            break;
        case platform::MicrophoneAuthorization::restricted:
        case platform::MicrophoneAuthorization::denied:
            state = State::of(Kind::denied);
            break;
    }
}

void SongRecognizer::listen() {
    const uint64_t attempt = attempt_;
    session_ = recognition_->makeSession();
    state = State::of(Kind::listening);
    onListeningChange(true);
    // The time limit only ends the listening; the session's result decides.
    timeout_ = loop_.after(rt::seconds(kTimeLimit), lifetime_.guard([this, attempt] {
        if (attempt == attempt_ && session_) session_->cancel();
    }));
    session_->result(lifetime_.guard([this, attempt](platform::RecognitionResult result) {
        if (attempt != attempt_) return;
        timeout_.cancel();
        finish(std::move(result));
    }));
}

void SongRecognizer::finish(platform::RecognitionResult result) {
    // The session may be the caller: let it go after this turn.
    if (session_)
        loop_.post([done = std::shared_ptr<platform::RecognitionSession>(std::move(session_))] {});
    timeout_ = rt::WorkItem();
    onListeningChange(false);
    switch (result.kind) {
        case platform::RecognitionResult::Kind::match: {
            // A match without items has nothing to show and counts as not found.
            if (result.items.empty()) {
                state = State::of(Kind::notFound);
                return;
            }
            const auto& item = result.items.front();
            Song song;
            song.title = item.title.value_or(app::L("Bilinmeyen şarkı"));
            song.artist = item.artist.value_or("");
            song.artwork = item.artworkURL;
            // The Apple Music page is preferred; the web page is used only without it.
            song.link = item.appleMusicURL ? item.appleMusicURL : item.webURL;
            state = State{Kind::found, song, {}};
            return;
        }
        case platform::RecognitionResult::Kind::noMatch:
            state = State::of(Kind::notFound);
            return;
        case platform::RecognitionResult::Kind::error:
            app::Log::write("şarkı tanıma: " + result.error);
            state = State{Kind::failed, {}, result.error};
            return;
    }
}

// The number is raised before the session is cancelled, so a result delivered from inside that
// call is already stale and finish does not run for it. A final state such as found or failed
// stays; only listening goes back to idle.
void SongRecognizer::cancel() {
    const bool hadSession = session_ != nullptr;
    ++attempt_;
    timeout_.cancel();
    timeout_ = rt::WorkItem();
    if (session_) {
        session_->cancel();
        session_.reset();
    }
    if (state->kind == Kind::listening) state = State::of(Kind::idle);
    if (hadSession) onListeningChange(false);
}

void SongRecognizer::openPrivacySettings(platform::Workspace& workspace) {
    workspace.openURL("x-apple.systempreferences:com.apple.preference.security?Privacy_Microphone");
}

}  // namespace media
