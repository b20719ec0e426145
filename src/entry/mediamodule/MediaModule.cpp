// The media module's entry: when the module is opened (or a binary links
// its code in), its backends go to the slots their users keep. Everything
// else of ours it calls lives in the application library it links against.
#include <memory>

#include "creator/FFmpegMovieWriter.h"
#include "platform/desktop/capture/DesktopCapture.h"
#include "platform/desktop/speech/DesktopSpeechRecognition.h"
#include "platform/desktop/capture/PipeWireScreenFrames.h"
#include "platform/desktop/speech/PocketSphinxRecognition.h"
#include "platform/desktop/capture/QtCapture.h"
#include "platform/sim/ChromaprintFingerprint.h"
#include "platform/sim/SimSongRecognition.h"

namespace {

[[maybe_unused]] const bool mediaModuleProvided = [] {
    creator::MovieWriter::provide(&creator::FFmpegMovieWriter::open);
    platform::DesktopCapture::provide([]() -> std::unique_ptr<platform::Capture> {
        return std::make_unique<platform::QtCapture>();
    });
    platform::DesktopSpeechRecognition::provide(
        []() -> std::unique_ptr<platform::SpeechRecognition> {
            return std::make_unique<platform::PocketSphinxRecognition>();
        });
    platform::SimSongRecognition::provide(&platform::chromaprintFingerprint);
    platform::PipeWireFrames::provide(&platform::openPipeWireScreenFrames);
    return true;
}();

}  // namespace
