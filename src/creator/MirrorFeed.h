#pragma once
// The views of the camera's picture: `MirrorFeed` shows the stand-in when
// there is one, else the newest camera frame filling the space it is given
// (cropped, never letterboxed). Mirroring, zoom and clipping are the
// embedding view's. The feed alone is rebuilt with
// every frame (it observes `MirrorCamera::frames`).
#include <QImage>

#include "creator/MirrorCamera.h"
#include "ui/core/View.h"

namespace creator {

struct MirrorFeed {
    const MirrorCamera& mirror;

    ui::View body() const;
    static ui::View picture(const MirrorCamera& mirror);
};

// A frame as an image, sharing its pixels (no copy).
QImage frameImage(const platform::VideoFrame& frame);

}  // namespace creator
