#pragma once
// Recognising the song that plays near the computer: the microphone
// permission and a managed recognition session that listens by itself (the
// caller opens no audio input).
//
// Guarantees:
// - `requestMicrophoneAccess` calls `done` once, on any thread.
// - A session starts listening when its result is awaited and reports
//   exactly one result through `result`'s callback, on the main loop, never
//   inside the call: a match (with its media items, best first), no match,
//   or an error. `cancel` ends the listening soon; the result still comes
//   (whatever the session makes of the audio heard so far).
// - Destroying a session cancels it; its callback is not called after that.
// - Main thread only (except the permission answer, see above).
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform {

enum class MicrophoneAuthorization { notDetermined, restricted, denied, authorized };

struct MatchedMediaItem {
    std::optional<std::string> title;
    std::optional<std::string> artist;
    std::optional<std::string> artworkURL;
    std::optional<std::string> appleMusicURL;
    std::optional<std::string> webURL;
    bool operator==(const MatchedMediaItem&) const = default;
};

struct RecognitionResult {
    enum class Kind { match, noMatch, error };
    Kind kind = Kind::noMatch;
    std::vector<MatchedMediaItem> items;  // for a match
    std::string error;                    // for an error: its description
};

class RecognitionSession {
public:
    virtual ~RecognitionSession() = default;
    virtual void result(std::function<void(RecognitionResult)> done) = 0;
    virtual void cancel() = 0;
};

class SongRecognition {
public:
    virtual ~SongRecognition() = default;
    // Whether this system recognises songs at all; where it does not, no
    // permission is asked and nothing listens.
    virtual bool available() const { return true; }
    virtual MicrophoneAuthorization microphoneAuthorization() const = 0;
    virtual void requestMicrophoneAccess(std::function<void(bool granted)> done) = 0;
    virtual std::unique_ptr<RecognitionSession> makeSession() = 0;
};

}  // namespace platform
