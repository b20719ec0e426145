#pragma once
// Services a Linux machine does not have, as the features meet their
// absence: nothing to send files to nearby, no microphone modes, no song
// recognition. Each answers as a system without the service would, so the
// features take their own unavailable paths.
#include <functional>
#include <memory>
#include <string>

#include "platform/MicrophoneModes.h"
#include "platform/Sharing.h"
#include "platform/SongRecognition.h"

namespace platform {

class AbsentSharing : public Sharing {
public:
    SharingService* service(SharingServiceName) override { return nullptr; }
};

class AbsentMicrophoneModes : public MicrophoneModes {
public:
    int preferredMicrophoneMode() override { return 0; }
    bool hasModuleStateClass() const override { return false; }
    bool moduleStateClassResponds(std::string_view) const override { return false; }
    std::shared_ptr<MicrophoneModuleState> moduleState(std::string_view) override { return nullptr; }
    void showSystemUserInterface(int) override {}
};

// No recognition service: the question is never asked, and a session that
// is started anyway ends at once with the reason.
class AbsentSongRecognition : public SongRecognition {
public:
    static constexpr const char* kReason = "Song recognition is not available on this system";

    MicrophoneAuthorization microphoneAuthorization() const override { return MicrophoneAuthorization::restricted; }
    void requestMicrophoneAccess(std::function<void(bool)> done) override {
        if (done) done(false);
    }
    std::unique_ptr<RecognitionSession> makeSession() override { return std::make_unique<Session>(); }

private:
    class Session : public RecognitionSession {
    public:
        void result(std::function<void(RecognitionResult)> done) override {
            if (done) done({RecognitionResult::Kind::error, {}, kReason});
        }
        void cancel() override {}
    };
};

}  // namespace platform
