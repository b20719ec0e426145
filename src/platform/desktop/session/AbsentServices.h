#pragma once
// Services a Linux machine does not have, as the features meet their
// absence: nothing to send files to nearby, no microphone modes, no song
// recognition, no accessibility interface to other programs, no device-model
// types; without a display server, no screens, no windows, no hot keys and no
// screen capture. Each answers as a system without the service would, so the
// features take their own unavailable paths.
#include <functional>
#include <memory>
#include <string>

#include "platform/Accessibility.h"
#include "platform/HotKeys.h"
#include "platform/MicrophoneModes.h"
#include "platform/Pasteboard.h"
#include "platform/ScreenCapture.h"
#include "platform/Screens.h"
#include "platform/Sharing.h"
#include "platform/SongRecognition.h"
#include "platform/UniformTypes.h"
#include "platform/WindowServer.h"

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

    bool available() const override { return false; }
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

class AbsentScreens : public Screens {
public:
    std::vector<Screen> screens() const override { return {}; }
    std::optional<Screen> mainScreen() const override { return std::nullopt; }
    double statusBarThickness() const override { return 24; }
    rt::Publisher<rt::Unit> didChangeScreenParameters() const override { return {}; }
};

class AbsentWindowServer : public WindowServer {
public:
    std::optional<std::vector<DisplaySpaces>> managedDisplaySpaces() const override { return std::nullopt; }
    std::optional<std::vector<WindowInfo>> onScreenWindows() const override { return std::nullopt; }
    std::optional<bool> sessionScreenIsLocked() const override { return std::nullopt; }
    LockScreenSpaceFunctions lockScreenSpaceFunctions() override { return {}; }
};

// No interface to other programs' elements: nothing is trusted, nothing is
// asked, and every element call answers that the interface is off.
class AbsentAccessibility : public Accessibility {
public:
    bool available() const override { return false; }
    bool isProcessTrusted() const override { return false; }
    bool isProcessTrustedWithPrompt() override { return false; }
    AXElement applicationElement(int) override { return {}; }
    AXElement systemWideElement() override { return {}; }
    AXError copyAttributeValue(AXElement, std::string_view, AXValue&) const override { return AXError::apiDisabled; }
    AXError isAttributeSettable(AXElement, std::string_view, bool&) const override { return AXError::apiDisabled; }
    AXError setAttributeValue(AXElement, std::string_view, const AXValue&) override { return AXError::apiDisabled; }
    AXError copyActionNames(AXElement, std::vector<std::string>&) const override { return AXError::apiDisabled; }
    AXError performAction(AXElement, std::string_view) override { return AXError::apiDisabled; }
    AXError pid(AXElement, int&) const override { return AXError::apiDisabled; }
    AXError createObserver(int, std::unique_ptr<AXObserver>&) override { return AXError::apiDisabled; }
};

// No device-model types (the system declares none here): devices are drawn
// by their kind alone.
class AbsentUniformTypes : public UniformTypes {
public:
    std::optional<std::string> declaredType(std::string_view, std::string_view) const override {
        return std::nullopt;
    }
    bool isKnown(std::string_view) const override { return false; }
    bool conforms(std::string_view, std::string_view) const override { return false; }
};

// Without a display server no key can be grabbed and none sent.
class AbsentHotKeys : public HotKeys {
public:
    bool registerHotKey(uint32_t, uint32_t, uint32_t) override { return false; }
    void unregisterHotKey(uint32_t) override {}
    void setHandler(Handler) override {}
    std::optional<uint32_t> keyCodeFor(char32_t) override { return std::nullopt; }
    bool postPasteKeystroke(uint32_t) override { return false; }
};

// A pasteboard that holds nothing and takes nothing: a real drag tells the
// island's window what it carries itself, so no drag pasteboard is read.
class AbsentPasteboard : public Pasteboard {
public:
    long changeCount() const override { return 0; }
    long clearContents() override { return 0; }
    bool setString(std::string_view) override { return false; }
    std::optional<std::string> string() const override { return std::nullopt; }
    std::vector<std::string> types() const override { return {}; }
    std::vector<std::string> fileURLs() const override { return {}; }
    std::optional<std::string> pngData() const override { return std::nullopt; }
    bool setFileURLs(const std::vector<std::string>&) override { return false; }
    bool setPNG(std::string_view) override { return false; }
};

// Without a display server there is no screen to record.
class AbsentScreenCapture : public ScreenCapture {
public:
    static constexpr const char* kReason = "no display server to record";
    std::unique_ptr<ScreenCaptureStream> open(const Request&, Capture::FrameSink, std::string* error) override {
        if (error) *error = kReason;
        return nullptr;
    }
};

}  // namespace platform
