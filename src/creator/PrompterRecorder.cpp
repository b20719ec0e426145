/*
 * Turns the recorder's state into the plain values and callbacks that the teleprompter's views
 * draw from. Each read builds a new snapshot, and the recorder's own change publishers tell the
 * views when to read again. The callbacks hold plain pointers to the recorder and the workspace
 * and look at the recorder afresh when they run, so a click acts on the state of that moment and
 * not on the snapshot's.
 */
#include "creator/PrompterRecorder.h"

#include "creator/HubMirrorPage.h"
#include "creator/MirrorCamera.h"
#include "platform/Workspace.h"

namespace creator {

namespace {

PrompterRecording recordingOf(CreatorRecorder& r, platform::Workspace& workspace) {
    using Phase = CreatorRecorder::State::Phase;
    PrompterRecording rec;
    // One copy serves the whole switch, so the phase and the seconds or start time that go with it
    // belong together.
    const auto state = *r.state;
    switch (state.phase) {
        case Phase::idle:
            rec.phase = PrompterRecording::Phase::idle;
            break;
        case Phase::countdown:
            rec.phase = PrompterRecording::Phase::countdown;
            rec.secondsLeft = state.secondsLeft;
            break;
        case Phase::recording:
            rec.phase = PrompterRecording::Phase::recording;
            rec.since = state.since;
            break;
    }
    rec.screenKind = *r.kind == CreatorRecorder::Kind::screen;
    rec.cameraOn = *r.cameraOn;
    rec.microphoneOn = *r.microphoneOn;
    rec.hidesIsland = r.leavesWindowsOut();
    if (*r.lastFile) rec.lastFile = (*r.lastFile)->string();
    rec.error = *r.error;
    CreatorRecorder* recorder = &r;
    rec.start = [recorder] { recorder->start(); };
    rec.stop = [recorder] { recorder->stop(); };
    rec.revealLastFile = [recorder, ws = &workspace] {
        // The file may have been forgotten since the snapshot was built, so it is tested again at
        // the click. Clearing it afterwards leaves the next snapshot without a file, which takes
        // the saved button away.
        if (!*recorder->lastFile) return;
        ws->activateFileViewerSelecting({**recorder->lastFile});
        recorder->lastFile = std::nullopt;
    };
    rec.setKind = [recorder](bool screen) {
        recorder->setKind(screen ? CreatorRecorder::Kind::screen : CreatorRecorder::Kind::camera);
    };
    rec.toggleCamera = [recorder] { recorder->setCameraOn(!*recorder->cameraOn); };
    rec.toggleMicrophone = [recorder] { recorder->setMicrophoneOn(!*recorder->microphoneOn); };
    rec.deviceMenu = [recorder](bool cameras, ui::View label) {
        return ui::View(MirrorDeviceMenu{recorder->mirror(), cameras, !cameras, std::move(label)});
    };
    return rec;
}

}  // namespace

PrompterRecordingSource recordingSource(CreatorRecorder& recorder, platform::Workspace& workspace,
                                        std::function<bool()> onMirrorPage) {
    CreatorRecorder* r = &recorder;
    PrompterRecordingSource source;
    source.read = [r, ws = &workspace] { return recordingOf(*r, *ws); };
    source.changes = recorder.changes();
    source.pageShown = [r] { r->startPreview(); };
    source.pageGone = [r, onMirrorPage = std::move(onMirrorPage)] {
        // Asked when the page goes, not when the source is made; an empty function counts as not
        // being on the mirror page.
        r->endPreview(onMirrorPage && onMirrorPage());
    };
    return source;
}

}  // namespace creator
