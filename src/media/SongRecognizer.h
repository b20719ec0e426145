#pragma once
// The model behind the hub's song page: asks for the microphone when needed,
// listens through the platform's recognition session for at most 15 s, and
// turns the first matched item into a `Song`.
//
// Guarantees:
// - Main thread only; the permission answer (any thread) is moved to the
//   main loop before it is looked at.
// - Every attempt has its own number: a late permission answer, a late
//   sample or a late session result acts only when its own attempt is still
//   the current one, so a cancel followed by a new start can never be
//   finished by the old attempt.
// - `onListeningChange` gets exactly one false for every true: from the end
//   of the session, or from `cancel` when it ends a running session.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/SongRecognition.h"
#include "platform/Workspace.h"
#include "rt/MainLoop.h"
#include "rt/Published.h"

namespace media {

class SongRecognizer {
public:
    struct Song {
        std::string title;
        std::string artist;
        std::optional<std::string> artwork;  // URL of the cover image
        std::optional<std::string> link;     // the song's page at the music service
        bool operator==(const Song&) const = default;
    };
    struct State {
        // `unavailable`: the system recognises no songs.
        enum class Kind { idle, listening, found, notFound, denied, failed, unavailable };
        Kind kind = Kind::idle;
        Song song;          // for `found`
        std::string error;  // for `failed`: the error's description
        bool operator==(const State&) const = default;
        static State of(Kind k) { return {k, {}, {}}; }
    };

    static constexpr double kTimeLimit = 15;

    // `recognition` may be null for the demo and preview (which use `sample`).
    SongRecognizer(rt::MainLoop& loop, platform::SongRecognition* recognition);
    ~SongRecognizer();
    SongRecognizer(const SongRecognizer&) = delete;
    SongRecognizer& operator=(const SongRecognizer&) = delete;

    rt::Published<State> state;
    std::function<void(bool)> onListeningChange = [](bool) {};
    // A fixed answer for the demo; the microphone is then never used.
    std::optional<Song> sample;

    void start();
    void cancel();
    static void openPrivacySettings(platform::Workspace& workspace);

private:
    void listen();
    void finish(platform::RecognitionResult result);

    rt::MainLoop& loop_;
    platform::SongRecognition* recognition_;
    rt::Lifetime lifetime_;
    std::unique_ptr<platform::RecognitionSession> session_;
    rt::WorkItem timeout_;
    uint64_t attempt_ = 0;
};

}  // namespace media
