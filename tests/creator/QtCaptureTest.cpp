// The desktop's capture service on this machine: what it lists is what the
// mirror camera works with, and without a camera the mirror says so.
#include "platform/desktop/capture/QtCapture.h"

#include <gtest/gtest.h>

#include "creator/MirrorCamera.h"
#include "platform/sim/SimDefaults.h"
#include "platform/sim/SimWorkspace.h"
#include "rt/VirtualLoop.h"
#include "ui/UiTestSupport.h"

namespace creator {
namespace {

TEST(QtCapture, TheMirrorRunsOnTheDesktopsCamerasOrSaysThereIsNone) {
    uitest::guiApp();
    platform::QtCapture capture;
    EXPECT_EQ(capture.authorization(platform::CaptureMedia::video),
              platform::CaptureAuthorization::authorized);
    EXPECT_EQ(capture.openCamera("no such camera", [](const platform::VideoFrame&) {}), nullptr);
    rt::VirtualLoop loop;
    platform::SimDefaults defaults;
    platform::SimWorkspace workspace;
    MirrorCamera mirror(loop, capture, defaults.standard(), workspace);
    mirror.start();
    EXPECT_EQ(mirror.cameras->size(), capture.cameras().size());
    EXPECT_EQ(*mirror.state, capture.cameras().empty() ? MirrorCamera::State::unavailable
                                                      : MirrorCamera::State::running);
    mirror.stop();
}

}  // namespace
}  // namespace creator
